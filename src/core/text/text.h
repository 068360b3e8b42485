#pragma once
// The page-text layer: the characters a page draws, with their geometry, in reading order
// (extraction and layout), the queries over them (lines, words, paragraphs, hit tests,
// highlight rectangles, search), and the character helpers shared with standard-font text.
//
// Coordinates are page display space: points, origin at the top-left corner of the visible
// page area (crop box clipped to media box) after the page's rotation, x right, y down.
// Everything here keeps no state between calls and may run on any thread; a TextPage is a
// plain value, never changed after extraction, safe to read from many threads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "platform/pdf/interp.h"

namespace quorsel_core::text {

// The base letter of an accented Latin letter of Latin-1 and Latin Extended-A (Å → A,
// ł → l, ÿ → y); every other character, ß and Æ included, is returned unchanged. For the
// widths of the standard fonts; searches fold through core/text/fold.h.
char32_t fold_diacritic(char32_t c) noexcept;

// The text with each character of the compatibility blocks (CJK radicals and Kangxi
// radicals U+2E80–U+2FDF, CJK compatibility ideographs U+F900–U+FAFF and
// U+2F800–U+2FA1F, presentation forms U+FB00–U+FDFF and U+FE70–U+FEFF) replaced by its
// NFKC form taken alone; all other bytes are copied as they are, invalid UTF-8 included.
// Text without such characters costs one scan and a plain copy.
std::string normalize_text(std::string_view text);

// ---- characters and pages --------------------------------------------------------------------

struct Point {
  double x = 0, y = 0;
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// A gap along the line of more than this share of the font size between two glyphs reads as
// a space, whatever the font's codes: TeX's thin space (1/6 em) and justified word spaces do,
// kerning and tracking inside words do not. A font that gives the width of its space moves it
// to kSpaceShare of that width, kept within [kWordGapMin, kWordGapMax]: a wide space widens it
// but never so far that a word space is lost, and a narrow one never brings it below the share
// the peers break at, where kerned and tracked words would part. A font of fixed pitch keeps
// kWordGap: its space is one more advance, no measure of the gap between its words.
inline constexpr double kWordGap = 0.15;
inline constexpr double kSpaceShare = 0.45;
inline constexpr double kWordGapMin = 0.15;
inline constexpr double kWordGapMax = 0.2;

// The word gap share for glyphs of this font (kWordGap for none).
double word_gap(const tirven::platform::pdf::GlyphFont* font) noexcept;

// One character of a page.
struct TextChar {
  // The MCID of the innermost open marked-content sequence that has one when drawn.
  std::optional<std::uint32_t> mcid;
  Box box;           // x0 <= x1, y0 <= y1
  Point origin;      // on the baseline, where the character begins
  double dx = 1, dy = 0;  // unit vector along the baseline in the writing direction
  double size = 0;   // em size of the font in page units
  char32_t ch = 0;
  // Counted from 1 per extraction in drawing order; the characters of one glyph (a ligature)
  // share it. -1 for a character inserted by the layout.
  std::int32_t glyph = -1;
  bool inserted = false;  // a space or line break inserted by the layout
  // Drawn by a vertical font: `origin` is the pen at the top of its cell, not a baseline.
  bool vertical = false;
  // Begins a piece of its line drawn after a piece to its right (right-to-left text drawn run by
  // run in the order typed).
  bool rejoined = false;
  std::uint8_t index_in_glyph = 0;  // position among its glyph's characters, 255 for later ones
  float word_gap = static_cast<float>(kWordGap);  // of `size`: a wider gap next to it is a space
};

// [start, end) into a TextPage's characters.
struct Range {
  std::size_t start = 0, end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Line {
  std::size_t start = 0, end = 0;  // the line break is not part of the line
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

struct TextPage {
  std::vector<TextChar> chars;  // in reading order
  double width = 0, height = 0;  // display space (turned for a rotation of 90 or 270)

  // The page text: lines without trailing white space, trailing empty lines dropped, joined
  // with U+000A. Leading and inner empty lines stay.
  std::string text() const;
  // The characters of [start, end) as they are, inserted separators included. Both are
  // clamped to the character count; a start after the end gives "".
  std::string text_in(std::size_t start, std::size_t end) const;
  std::vector<Line> lines() const;
  // Lines grouped by vertical gap and font size, each trimmed, hyphenated words rejoined.
  std::vector<std::string> paragraphs() const;
  // The line around `index` (clamped to the character count); on a line break, the line that
  // the break ends.
  Range line_at(std::size_t index) const;
  // The word around `index` (clamped); a character that is not a word character alone; at
  // the character count the empty range there.
  Range word_at(std::size_t index) const;
  // Indices, ascending, of the drawn (not inserted) characters whose box centre lies in the
  // rectangle, x0 and y0 inclusive, x1 and y1 exclusive.
  std::vector<std::size_t> chars_in(const Box& rect) const;
  // The text of chars_in, with a line break or a space between characters that are not
  // neighbours (a line break when an inserted one lies between them).
  std::string text_in_area(const Box& rect) const;
  // One rectangle per line of the range to highlight it.
  std::vector<Box> rects(std::size_t start, std::size_t end) const;
  // The drawn character at (x, y). Not exact: else the nearest one by
  // dx + 4·dy below 400 points (earlier wins ties). Never an inserted character.
  std::optional<std::size_t> hit_test(bool exact, double x, double y) const;
};

// ---- extraction --------------------------------------------------------------------------------

// The text of one page: the glyphs whose boxes meet its visible area. NoSuchPage when the
// index is not below the page count. Interpreter errors are not failures: what was drawn
// before one is kept. Costs one interpretation of the page under the view's lock.
std::expected<TextPage, Error> extract(const tirven::platform::pdf::View& pdf, std::size_t page);
std::expected<TextPage, Error> extract(const document::Document& doc, std::size_t page);

// The page's display size and the transform of default user space into display space.
struct PageGeometry {
  double width = 0, height = 0;
  tirven::platform::pdf::Matrix ctm;
};
PageGeometry page_geometry(const tirven::platform::pdf::Box& media,
                           const tirven::platform::pdf::Box& crop, int rotation);

// The drawing device of one extraction: keeps glyphs as characters, in drawing order.
class Collector final : public tirven::platform::pdf::Device {
 public:
  void glyph_run(const tirven::platform::pdf::GlyphRun& run) override;
  void begin_marked_content(std::string_view tag, std::optional<std::uint32_t> mcid) override;
  void end_marked_content() override;
  void actual_text(std::string_view text) override;

  const std::vector<TextChar>& chars() const noexcept { return chars_; }
  std::vector<TextChar> take() noexcept { return std::move(chars_); }

 private:
  // Glyph id to character from a font program's own cmap; built once per program.
  const std::vector<char32_t>& reverse_cmap(std::span<const std::uint8_t> program);

  // The outermost open sequence with an ActualText: where its characters begin, its text and
  // its depth among the open sequences. The text replaces the glyphs' when it ends.
  struct ActualSpan {
    std::size_t start = 0, depth = 0;
    std::u32string text;
  };
  void replace_with_actual(const ActualSpan& span);

  std::vector<TextChar> chars_;
  std::vector<std::optional<std::uint32_t>> marked_;
  std::optional<ActualSpan> actual_;
  std::unordered_map<const void*, std::vector<char32_t>> reverse_;
  std::uint32_t glyphs_ = 0;
  std::u32string scratch_;
};

// For each glyph id of an sfnt font program (a TrueType, OpenType or collection file, first
// face), the smallest Unicode scalar value its Unicode cmap subtables map to it; 0 where none
// does. Empty when the program has no usable cmap table.
std::vector<char32_t> reverse_cmap(std::span<const std::uint8_t> program);

// How an ActualText shares out among the glyphs of its span, given each glyph's own text in
// drawing order: the glyphs keep what of it they read in turn (an ActualText mostly repeats
// its glyphs' text and adds to it), the rest goes to the glyph where the two part (the last
// glyph with text when all agree). One text per glyph; the texts joined are `actual`.
std::vector<std::u32string> share_actual_text(std::span<const std::u32string> drawn, std::u32string_view actual);

// The k-th of n equal shares of a box along the axis nearer the direction (dx, dy), counted
// in that direction: its box, and where it begins on that axis (x when `along_x`).
struct BoxShare {
  Box box;
  bool along_x = true;
  double start = 0;
};
BoxShare share_of_box(const Box& b, double dx, double dy, std::size_t k, std::size_t n);

// Vertical writing set with a horizontal font (word processors do this): each character
// stands upright under the one before, and a Latin word among them is turned to run down the
// column. A character as the column finder sees it, boxed as a horizontal glyph is (from 780
// thousandths of an em above its baseline to 220 below), in display space.
struct StackCell {
  Box box;
  double dx = 1, dy = 0;  // the writing direction
  double size = 0;
  char32_t ch = 0;
  bool vertical = false;  // drawn by a vertical font, or no drawn character at all
  bool whole = true;      // the only character of its glyph
};
// For characters in drawing order, which stand upright in a column of such writing: runs of at
// least three ideographs or kana (punctuation and full-width forms among them), each under the
// one before by about its height and across from it within a quarter of an em, with turned
// words between them; and a shorter column just after one, the last of its paragraph. Tables
// and lists of letters, digits or full-width digits one per line are no columns. Linear.
std::vector<bool> stacked_in_columns(std::span<const StackCell> cells);
// Where such a character stands in its column: the box of its cell, and the top middle of
// the cell, where a vertical font's pen would be.
struct StackedCell {
  Box box;
  Point top;
};
StackedCell stacked_cell(const Box& box, double baseline, double size) noexcept;

// Glyphs drawn again over themselves taken once, columns of upright Chinese and Japanese
// characters of a horizontal font stacked down the page turned into vertical lines,
// separators, overprint removal and right-to-left lines, in that order, over the characters
// in drawing order.
std::vector<TextChar> layout(std::vector<TextChar> chars);

// Right-to-left text drawn in visual order names each mirrored glyph (a bracket) by the shape
// drawn or by the character it stands for, as its producer chose. Over text that reads right
// to left, in reading order: +1 for each kind of pair whose first member is a closing one (the
// shapes are named and must be mirrored), -1 for each whose first is an opening one.
int bracket_order_vote(std::u32string_view text);
// The Bidi_Mirrored counterpart of the character ("(" for ")", "»" for "«"), or itself.
char32_t mirror_char(char32_t c) noexcept;

// Sorts each run of neighbouring characters of one glyph (not -1) by index in glyph, stably.
void restore_glyph_order(std::span<TextChar> chars);

// ---- search ------------------------------------------------------------------------------------

struct FindOptions {
  bool case_sensitive = false;
  bool whole_words = false;
  bool fold_diacritics = false;  // every combining mark ignored, in every script
};

// Where the query matches, in order, not overlapping, both folded alike (core/text/fold.h).
// White space in the query and the characters matches any run of white space; a word broken
// by a hyphen at a line's end matches whole (with its hyphen when the query has one); an
// empty or blank query matches nowhere.
std::vector<Range> find_in_chars(std::span<const TextChar> chars, std::string_view query,
                                 const FindOptions& options);
std::vector<Range> find_in_chars(std::span<const char32_t> chars, std::string_view query,
                                 const FindOptions& options);

// ---- Unicode properties used above ---------------------------------------------------------------

bool is_white_space(char32_t c) noexcept;   // White_Space
bool is_alphabetic(char32_t c) noexcept;    // Alphabetic
bool is_lowercase(char32_t c) noexcept;     // Lowercase
bool is_numeric(char32_t c) noexcept;       // general category Nd, Nl or No
bool is_word_char(char32_t c) noexcept;     // alphabetic, numeric, ' U+2019 _
bool is_right_to_left(char32_t c) noexcept; // in a right-to-left script block
bool is_combining_mark(char32_t c) noexcept; // general category Mn, Mc or Me
// Han, kana, their punctuation and vertical forms: scripts written without word spaces.
bool is_unspaced_script(char32_t c) noexcept;
bool is_cjk_full_stop(char32_t c) noexcept;  // 。！？ and their full-width and vertical forms

}  // namespace quorsel_core::text
