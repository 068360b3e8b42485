#pragma once
// Where a range of page text lies, in the terms marks use, and the text that lies under the
// marks a document already has.

#include <cstddef>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"

namespace quorsel_core::redact {

// The rectangles (one per line run) of the characters [first, end) of `text`, the page's
// extracted text, in default user space, zero-area ones dropped. Empty for a page index not
// below the page count.
std::vector<obj::Rect> text_areas(const document::Document& doc, std::size_t page, const text::TextPage& text,
                                  std::size_t first, std::size_t end);

// The lines of text under the marks of every page, white space collapsed, each once, in the
// order first found; lines with fewer than two letters or digits are left out, as are pages
// whose text does not extract. Never fails.
std::vector<std::string> text_under_marks(const document::Document& doc);

}  // namespace quorsel_core::redact
