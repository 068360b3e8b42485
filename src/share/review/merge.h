#pragma once
// Merging the other participants' comments into a review document as one edit: new comments
// are added, changed ones replaced and removed ones deleted, each marked with the key of the
// participant it came from, so that merging the same files again changes nothing. Only the
// comment subtypes of a review come in, and without anything that points outside themselves.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "share/review/comments.h"
#include "share/review/meta.h"

namespace quorsel_share::review {

// What the merge knows of one named review comment of the document.
struct Local {
  std::optional<std::string> from;
  std::optional<std::string> modified;
  std::optional<std::string> contents;
  std::optional<std::string> state;
  quorsel_core::obj::ObjRef object;
  bool in_base = false;
};

struct MergeReport {
  // Display name and count of the comments added from each participant (review-state
  // replies not counted), in the order of the records given.
  std::vector<std::pair<std::string, std::uint64_t>> added;
  std::uint64_t changed = 0;
  std::uint64_t removed = 0;

  // "3 new comments from Ann Lee, 1 from Bob, 2 changed, 1 removed", or "No new comments".
  std::string summary() const;

  friend bool operator==(const MergeReport&, const MergeReport&) = default;
};

struct Merged {
  std::optional<std::vector<std::uint8_t>> bytes;  // none when nothing was added, changed or removed
  MergeReport report;
};

// Records of the user himself are left out; of several records with one key the first counts.
std::expected<Merged, quorsel_core::Error> merge(const quorsel_core::document::Document& doc, const ReviewMeta& meta,
                                                 const Person& user, std::span<const Published> records);

}  // namespace quorsel_share::review
