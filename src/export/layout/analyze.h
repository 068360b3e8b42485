#pragma once
// Page layout analysis: a page's characters built into lines, and the recursive X-Y cut that
// orders lines, tables and images into reading-order groups.
//
// Every sort here is stable and ascending; positions are finite (the collector drops
// anything else), so every comparison has a defined order.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "export/layout/model.h"
#include "platform/pdf/parser.h"

namespace quorsel_export::layout {

// Page `index` read as styled lines, ruled tables and images in reading order. NoSuchPage
// when the index is not below the page count; a page the interpreter cannot draw (in full)
// gives what was drawn, possibly nothing. Keeps no state: pages may be analysed on any thread.
std::expected<PageLayout, quorsel_core::Error> analyze(const quorsel_core::document::Document& doc,
                                                       std::size_t index, const AnalyzeOptions& options);
std::expected<PageLayout, quorsel_core::Error> analyze(const tirven::platform::pdf::View& view,
                                                       std::size_t index, const AnalyzeOptions& options);

// The unit of the X-Y cut: a line no table took, a table, or an image.
using Item = std::variant<Line, Table, ImageBlock>;
const Box& box_of(const Item& item) noexcept;

// The characters grouped by baseline, ordered along it, overprinted copies dropped, split
// at wide gaps and built into lines of styled spans (spaces inserted at word gaps). Blank
// lines are left out. Lines come out by direction, then baseline, then along the baseline.
// A vertical rule drawn between two neighbours of left-to-right text also splits the line, so
// that words either side of a table's column rule never join; so does a gap of 0.8 em or more
// that the lines within 4 em above and below leave blank while text stands either side of it
// (the gutter of two columns set close together, as on an index page).
std::vector<Line> segments(std::span<const PlacedChar> chars, std::span<const Rule> rules = {});

// The upper middle of the values (the body font size of a page from its span sizes); 10 for
// no values.
double median(std::vector<double> values);

struct Gap {
  double size = 0;  // the width of the gap
  double pos = 0;   // its middle
};
// The widest gap between (start, end) extents, the first one on ties; none when they overlap
// throughout.
std::optional<Gap> best_gap(std::span<const std::pair<double, double>> extents);

// The items split into reading-order groups by alternating column and row cuts, with `body`
// the page's body font size: a column cut needs a gutter of 0.8 body sizes and at least three
// lines on each side, else a row gap of 0.8 body sizes is cut first. When the two sides of a
// column cut line up in rows (most of their blocks, parted by half a body size, start on
// shared baselines, at least three), they are a table without rules: read row by row, each
// row's cells left to right. Items keep their order within a group.
std::vector<std::vector<Item>> xy_cut(std::vector<Item> items, double body);

}  // namespace quorsel_export::layout
