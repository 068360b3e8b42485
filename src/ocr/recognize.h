#pragma once
// Recognising the text of a document's pages: render, recognise, map the words onto the page,
// and write every recognised page in one edit, as an invisible layer or as editable text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "ocr/ocr.h"

namespace quorsel_ocr {

// Whether the page carries real text already: a drawn character that is not white space.
// Text of an earlier OCR layer does not count; a page that cannot be read has none.
bool page_has_text(const quorsel_core::document::Document& doc, std::size_t page);

// The engine's words (in pixels of the page image rendered at `scale` pixels per unit) in the
// page's default user space; words whose text is only white space are dropped.
std::expected<std::vector<PageWord>, OcrError> to_page_words(const quorsel_core::document::Document& doc,
                                                             std::size_t page, std::span<const Word> words,
                                                             double scale);

struct DocumentResult {
  std::vector<std::uint8_t> bytes;  // the document as opened plus one incremental update
  std::vector<std::pair<std::size_t, PageOutcome>> outcomes;  // in page-list order
};

// Asked with (pages handed out so far, total) before each page, and once with (total, total)
// at the end; false stops the run (the pages not yet started are Cancelled).
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

// The default number of pages recognised at once: the hardware threads, at most 8.
std::size_t default_workers();

// Recognises the listed pages (empty: all) with up to `workers` threads (0: default_workers())
// and returns the new file bytes with one outcome per listed page. Outcomes and bytes do not
// depend on the number of workers. The progress callback runs on the calling thread only.
std::expected<DocumentResult, OcrError> recognize_document(const quorsel_core::document::Document& doc,
                                                           std::span<const std::size_t> pages, const Engine& engine,
                                                           const Options& options, const Progress& progress,
                                                           std::size_t workers = 0);

}  // namespace quorsel_ocr
