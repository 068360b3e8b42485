#pragma once
// What layout analysis makes of one page, and what every writer that reflows text reads:
// styled lines, paragraphs, ruled tables and images in reading order.
//
// Coordinates are points in the page as displayed: origin at the top-left corner, x right,
// y down. A box has x0 <= x1 and y0 <= y1, so y0 is its top edge. A PageLayout is a plain
// value that owns everything in it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorsel_export::layout {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// The smallest box holding both.
Box unite(const Box& a, const Box& b) noexcept;

using Rgb = std::array<std::uint8_t, 3>;

// One character on the page, as the collector found it.
struct PlacedChar {
  Box bbox;
  Point origin;       // pen position on the baseline
  Point dir{1, 0};    // unit vector of the writing direction
  double size = 0;    // font size on the page
  std::size_t font = 0;  // index into the page's fonts
  std::uint64_t seq = 0;  // drawing order, from 1
  std::uint8_t part = 0;  // index among its glyph's characters (a ligature's): seq - part is the glyph's first
  char32_t ch = 0;
  bool invisible = false;  // drawn in the invisible text mode (an OCR layer)
  bool vertical = false;   // drawn by a vertical font (down a column)
  std::uint16_t lang = 0;  // into the page's languages; 0 for none
  Rgb rgb{0, 0, 0};
  double word_gap = 0.15;  // of `size`: a wider gap next to it is a space
};

struct FontStyle {
  std::string family;
  bool bold = false;
  bool italic = false;
  bool serif = false;
  bool monospace = false;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

struct ImageBlock {
  std::vector<std::uint8_t> data;  // a whole JPEG file when `jpeg`, else a whole PNG file
  Box bbox;
  std::uint32_t width = 0, height = 0;  // pixels
  bool jpeg = false;
};

// A ruling line: `pos` is y of a horizontal rule, x of a vertical one; from <= to along it.
struct Rule {
  double pos = 0;
  double from = 0, to = 0;
  bool horizontal = true;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// The language tag structure elements give each marked-content sequence (by MCID) of a page.
using MarkedLanguages = std::unordered_map<std::uint32_t, std::string>;

struct AnalyzeOptions {
  bool images = true;  // collect raster images
  bool tables = true;  // detect ruled tables
  const MarkedLanguages* languages = nullptr;  // of the page analysed; none when null
};

// A run of characters of one style.
struct Span {
  std::string text;  // UTF-8, with the spaces the line builder inserted
  std::size_t font = 0;
  double size = 0;  // rounded to the nearest half point
  Box bbox;
  Rgb rgb{0, 0, 0};
  std::uint16_t lang = 0;  // into the page's languages
};

struct Line {
  std::vector<Span> spans;  // in reading order (right-to-left runs turned into it)
  Box bbox;                 // union of the spans' boxes
  double baseline = 0;      // origin y of the first character
  bool vertical = false;    // a column of vertical writing (turned to read left to right)

  std::string text() const;
};

enum class Align : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3 };

struct Paragraph {
  std::vector<Line> lines;            // top to bottom
  std::optional<std::string> marker;  // a bullet, or a token such as "1." "a)" "(iv)"
  Box bbox;
  double indent = 0;  // how far the first line starts past the second (from the right when rtl); 0 for one line
  std::optional<std::uint8_t> heading;  // 1 to 4
  Align align = Align::Left;  // as the page shows it, left and right unturned for either direction
  bool rtl = false;           // its first strong character reads right to left
  std::uint16_t lang = 0;     // the language all its text is marked with, 0 for none or several

  // The lines' trimmed texts joined with spaces; a hyphen at a line's end before a lower-case
  // letter joins the word instead.
  std::string text() const;
  // The styled text writers emit: spans of equal style merged across lines, joined as text().
  std::vector<Span> runs() const;
};

struct Cell {
  std::vector<Paragraph> paragraphs;
  std::uint32_t row_span = 1, col_span = 1;
  bool covered = false;  // inside another cell's span: no text, writers skip it

  std::string text() const;  // the paragraphs' texts, one a line
};

struct Table {
  std::vector<double> row_edges;  // ascending; rows = count - 1
  std::vector<double> col_edges;  // ascending; columns = count - 1
  std::vector<Cell> cells;        // rows x columns, row-major
  Box bbox;

  std::size_t rows() const noexcept { return row_edges.size() < 2 ? 0 : row_edges.size() - 1; }
  std::size_t columns() const noexcept { return col_edges.size() < 2 ? 0 : col_edges.size() - 1; }
  // Row r, column c; both must be in range.
  const Cell& at(std::size_t r, std::size_t c) const { return cells[r * columns() + c]; }
  Cell& at(std::size_t r, std::size_t c) { return cells[r * columns() + c]; }
};

// One entry of the reading order.
using Block = std::variant<Paragraph, Table, ImageBlock>;

struct PageLayout {
  double width = 0, height = 0;  // after the page's rotation and the turning of its text
  std::vector<FontStyle> fonts;
  std::vector<std::string> languages{""};  // language tags the document marks text with; 0 is none
  std::vector<Block> blocks;  // reading order
  std::vector<Line> lines;    // every line outside tables, in reading order
  bool scanned = false;       // an OCR layer over a page image (the image was dropped)
};

}  // namespace quorsel_export::layout
