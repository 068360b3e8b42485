#pragma once
// Heading styles for bookmarks: the text styles of analysed pages summed up with a suggested
// heading level each, and the paragraphs of chosen styles listed as headings.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/structure/autobookmarks.h"
#include "export/layout/model.h"

namespace quorsel_export::headings {

struct StyleKey {
  std::string font;  // family; empty when the span's style is unknown
  std::uint32_t half_points = 1;  // at least 1
  bool bold = false;
  bool italic = false;

  friend bool operator==(const StyleKey&, const StyleKey&) = default;
  friend std::strong_ordering operator<=>(const StyleKey&, const StyleKey&) = default;

  // "Helvetica 12 pt bold", "Unknown font 10.5 pt italic".
  std::string label() const;
};

struct StyleStat {
  bool selected = false;  // suggested as a heading style
  std::uint8_t level = 0;  // suggested level 1 to 6; 0 when not suggested
  StyleKey key;
  std::string example;  // the first paragraph in the style, shortened to 60 characters
  std::size_t paragraphs = 0;
  std::size_t pages = 0;  // distinct pages holding such a paragraph
};

using AnalysedPage = std::pair<std::size_t, layout::PageLayout>;

// The pages analysed without images or tables, heading levels then re-derived against the body
// size of them all. `progress` gets (position, count) before each page and stops the analysis
// by answering false; what was analysed stays. Pages that fail are skipped.
std::vector<AnalysedPage> analyze(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                                  const std::function<bool(std::size_t, std::size_t)>& progress);

// The upper middle span size of every page line; 11 without spans.
double body_size(std::span<const AnalysedPage> pages);

// The style holding most of the paragraph's visible characters (the larger size on ties).
std::optional<StyleKey> paragraph_style(std::span<const layout::Line> lines, std::span<const layout::FontStyle> fonts);

// Every style found, largest first, with suggestions: a style is suggested when most of its
// paragraphs were classed as headings, and the suggested styles get levels 1 to 6 in order.
std::vector<StyleStat> styles(std::span<const AnalysedPage> pages);

// The paragraphs of the mapped styles as headings, in page and reading order, placed in the
// page's user space.
std::vector<quorsel_core::docedit::bookmarks::Heading> headings(
    const quorsel_core::document::Document& doc, std::span<const AnalysedPage> pages,
    std::span<const std::pair<StyleKey, std::uint8_t>> mapping);

// White space runs made single spaces, ends trimmed; longer than `limit` characters: its first
// `limit` characters and "…".
std::string shorten(std::string_view text, std::size_t limit);

}  // namespace quorsel_export::headings
