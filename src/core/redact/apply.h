#pragma once
// Applying redaction marks: the content under them leaves the page for good, each area gets
// its box and overlay text, and the annotations and form fields under the marks go too.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/redact/marks.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::redact {

struct PageReport {
  std::size_t page = 0;
  std::uint64_t removed_glyphs = 0;
  std::vector<std::string> went_whole;        // drawn objects removed whole ("image Im0")
  std::vector<std::string> kept_overlapping;  // overlapping content that stays
  // For the check of what is left: the new content stream, its bytes without the overlay
  // text, and the rectangles.
  obj::ObjRef content;
  std::string without_overlay;
  std::vector<obj::Rect> rects;
  std::vector<obj::ObjRef> dropped;  // images and forms the page no longer draws by their old name
};

struct ApplyReport {
  std::uint64_t removed_glyphs = 0;
  std::vector<PageReport> pages;
};

// Applies the marks to one page: the count of glyphs removed. NoSuchPage; Malformed
// "redaction mark" for a non-finite coordinate, "page N content cannot be read"; Unsupported
// "the page is too complex to redact".
std::expected<std::uint64_t, Error> apply_page(edit::Edit& edit, std::size_t page, std::span<const Mark> marks,
                                               PageReport* report = nullptr);

// Erases the areas at once under one white box that is no mark (no overlay text); 0 and no
// change for no rectangles. Errors of apply_page.
std::expected<std::uint64_t, Error> whiteout(edit::Edit& edit, std::size_t page, std::span<const obj::Rect> rects);

// Applies every mark of the listed pages (all pages for an empty list); pages without marks
// and indices past the end are skipped. Stops at the first error. Then reads the marked pages
// as the edit leaves them (without the overlay text): a character whose box lies wholly in a
// mark fails with Unsupported "text under a redaction mark could not be removed (page N)".
std::expected<ApplyReport, Error> apply(edit::Edit& edit, std::span<const std::size_t> pages);

// The structure elements owning the marked content (StructParents key, MCID) lose ActualText,
// Alt and E; an MCID of -1 names an object that is a content item as a whole.
void drop_structure_text(edit::Edit& edit, const std::vector<std::pair<std::int64_t, std::int64_t>>& items);

}  // namespace quorsel_core::redact
