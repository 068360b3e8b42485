#pragma once
// What one question sends, built on the job thread from a shared read-only document: the
// chosen pages' text and, for Claude, a PDF of just those pages. Annotations that carry files
// or media (FileAttachment, Sound, Movie, Screen, RichMedia) stay behind: the user is told
// which pages go, and their files would reach the service unasked.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "core/document/document.h"

namespace tirven::assistant {

inline constexpr char kNoCopyMessage[] =
    "This document's security settings do not allow copying its content, so it cannot be sent to the assistant.";

// Whether the document's permissions let its content be copied (and so sent).
bool may_send(const quorsel_core::document::Document& doc);

// The chosen pages (0-based, ascending) as a PDF on its own, without file and media
// annotations; the error's display text on failure.
std::expected<std::vector<std::uint8_t>, std::string> pages_pdf(const quorsel_core::document::Document& doc,
                                                               const std::vector<std::size_t>& pages);

struct Prepare {
  std::string title;
  std::vector<std::size_t> pages;   // 0-based, ascending
  std::vector<std::string> labels;  // one per page of `pages`
  quorsel_ai::Task task;
  std::uint64_t revision = 0;
  bool send_pdf = false;
};

// The request: each page's text (empty when it cannot be extracted), no pages for Rewrite,
// the PDF when asked for.
std::expected<quorsel_ai::Request, std::string> prepare_request(const quorsel_core::document::Document& doc,
                                                                const Prepare& what);

}  // namespace tirven::assistant
