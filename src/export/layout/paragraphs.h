#pragma once
// Lines of one region or table cell grouped into paragraphs, with alignment, first-line
// indent, list marker and heading level.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/layout/model.h"

namespace quorsel_export::layout {

// The lines as paragraphs, top to bottom. Only the left and right edges of `container` (the
// region's or cell's box) are used; `body` is the page's body size, 0 inside table cells
// (which makes no headings).
std::vector<Paragraph> paragraphs(std::vector<Line> lines, const Box& container,
                                  std::span<const FontStyle> fonts, double body);

// One paragraph of the lines, in the order given.
Paragraph make_paragraph(std::vector<Line> lines, const Box& container, std::span<const FontStyle> fonts,
                         double body);

// The list marker that starts the text: a bullet followed by white space, or a short token
// such as "1." "12)" "b)" "iv." "(3)" followed by more text.
std::optional<std::string> list_marker(std::string_view text);

// The text's first strong character reads right to left (its paragraph direction).
bool starts_rtl(std::string_view text);
// Some strong character of the text reads right to left.
bool holds_rtl(std::string_view text);

// More than half of the spans' characters are in bold styles.
bool style_bold(std::span<const Span> spans, std::span<const FontStyle> fonts);

// Level 1 to 4 by the paragraph's size against the body size (or a bold one-liner at body
// size that reads as a title); none for long, listed, pale or unsized text.
std::optional<std::uint8_t> heading_level(const Paragraph& paragraph, std::span<const FontStyle> fonts,
                                          double body);

// Recomputes the heading level of the page's paragraph blocks (not of table cells) against
// another body size, such as the whole document's.
void reassign_headings(PageLayout& page, double body);

}  // namespace quorsel_export::layout
