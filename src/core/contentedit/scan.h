#pragma once
// The page content scanner: builds the editable model of one page (model.h) from a document.
// It parses the page's content streams, has the editing interpreter record runs and images,
// gives each run its Unicode text by matching the page's extracted characters to the runs'
// glyphs by position, and groups the runs into paragraphs. Reads only.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "core/contentedit/model.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/text/text.h"

namespace quorsel_core::contentedit {

// NoSuchPage for an index past the end or a page without an object reference; Malformed "page"
// when the page dictionary cannot be read; the extraction's error when the page has runs and
// its text cannot be extracted. Unreadable content streams keep their place with no operations.
// Costs one parse of the content, one interpretation for text extraction (skipped when no run
// was found) and near-linear matching; runs on the caller's thread.
std::expected<PageContent, Error> scan(const document::Document& doc, std::size_t page);

// The page's own content and, after it, the content of each form XObject that content draws
// and that shows text (its first placement; forms inside forms stay foreign), each as an
// editable view of its own (PageContent::form set). One interpretation of the page and one
// text extraction serve them all.
struct PageParts {
  PageContent own;
  std::vector<PageContent> forms;
};
std::expected<PageParts, Error> scan_parts(const document::Document& doc, std::size_t page);

// The matching step on its own: gives `runs` their text and chars from the extracted
// characters (reading order, display space) mapped to page space through `to_page`. Characters
// whose nearest glyph is one of `foreign` (glyphs drawn outside the editable content: forms and
// page-mark streams) are dropped rather than given to a run.
void assign_text(std::vector<TextRun>& runs, std::span<const text::TextChar> chars, const Matrix& to_page,
                 std::span<const Point> foreign = {});

}  // namespace quorsel_core::contentedit
