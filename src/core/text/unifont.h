#pragma once
// Installed fonts for text that no standard font can show: choosing a face that covers a text,
// reading the metrics its PDF font needs, shaping a line into positioned glyphs (bidirectional
// reordering with FriBidi, then HarfBuzz per visual run) and greedy word wrapping measured by
// that shaping. The font files come from the system font database (core/fonts.h).
//
// Threads: every function may run on any thread. The font choice keeps a process-wide cache
// of answers under its own mutex, which is never held while the font database's lock is
// taken. No operation reports an error: a face that cannot be parsed is skipped, gives none
// or gives an empty glyph list.
//
// Units: everything a UniFont or a ShapedGlyph holds is in font units (no scaling).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/fonts.h"

namespace quorsel_core::unifont {

// A face's global bounding box from the head table, in font units.
struct BBox {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  friend bool operator==(const BBox&, const BBox&) = default;
};

// A loaded face; cheap to copy (the font file's bytes are shared).
struct UniFont {
  std::string name;  // the face's PostScript name
  fonts::Bytes data;  // the whole font file
  double units_per_em = 1000;
  double ascender = 0;   // see load()
  double descender = 0;  // negative below the baseline
  BBox bbox;
  std::uint32_t index = 0;  // face index within the file
  bool has_cff = false;     // CFF outlines ('CFF ' table), else TrueType outlines
};

// One positioned glyph of a shaped line.
struct ShapedGlyph {
  // The characters of the glyph's cluster for the first glyph of a cluster; empty for the
  // cluster's later glyphs (a ligature carries all its characters, what follows it nothing).
  std::string text;
  double advance = 0;
  double x_offset = 0, y_offset = 0;
  std::uint16_t glyph = 0;  // glyph id in the loaded face, before any subsetting
  std::uint16_t face = 0;   // which of the faces shaped with (0 with a single face)
  bool rtl = false;         // from a right-to-left run (never in a vertical column)

  friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

// The faces a text is written with: one when an installed face covers it all, else one per
// run of the text that another face covers; and what no installed face covers.
struct FontChoice {
  std::vector<UniFont> fonts;     // the first is the face of the text's first cluster
  std::vector<char32_t> missing;  // in the order of first appearance, each once
};

// Parses face `index` of the shared file and prepares it for shaping; none when either fails
// (not an sfnt face, no such index, no head table). Metrics: units_per_em and the bounding box
// from `head`; ascender from OS/2 sTypoAscender when fsSelection bit 7 (USE_TYPO_METRICS) is
// set in an OS/2 table of version 4 or later, else hhea's ascender, else (0) sTypoAscender,
// else (0) usWinAscent; descender likewise from sTypoDescender, hhea, then -usWinDescent.
// Does not copy the bytes.
std::optional<UniFont> load(fonts::Bytes data, std::uint32_t index, std::string name);

// True when the face's Unicode character map has a glyph for every character of the UTF-8
// text except U+0000–U+0020, U+007F–U+009F and White_Space characters (an empty or
// all-skipped text is always covered). Parses the face from the shared bytes, no copy.
bool covers(const UniFont& font, std::string_view text);
bool covers(std::span<const std::uint8_t> data, std::uint32_t index, std::string_view text);

// An installed regular face (weight 400, normal style) that covers every character of the
// text: first the families of the text's scripts (candidate_families), then any regular face
// in database order (find_font); none when no face covers. Coverage comes from fontconfig's
// character sets (fonts::SystemFonts::face_for_text): only outline faces the embedder can
// subset are chosen. Every answer, none included, is cached for the text's character set
// (character_set_key) for the life of the process, so fonts installed later are not seen for
// a set already answered.
std::optional<UniFont> font_for_text(std::string_view text);

// The first family that has a face in the asked weight (700 when bold, else 400) and style,
// when that face parses and covers the text; otherwise font_for_text(text), whose answer does
// not honour the style. Not cached.
std::optional<UniFont> styled_font(std::span<const std::string_view> families, bool bold,
                                   bool italic, std::string_view text);

// The last resort of font_for_text: the first face of the database, in its order, with normal
// style and weight exactly 400 that covers the text and can be embedded, loaded. Not cached.
std::optional<UniFont> find_font(std::string_view text);

// font_for_text(text) as the only face when it gives one; otherwise the text's grapheme
// clusters in order, each kept with a face already chosen that covers it, else given
// font_for_text(cluster), else (the cluster's characters one by one) font_for_text(character);
// the characters that none of these covers are the missing ones. No faces when none covers
// anything (also with QUORSEL_NO_SYSTEM_FONTS set).
FontChoice fonts_for_text(std::string_view text);

// The characters of the text that no installed face covers, as fonts_for_text finds them.
std::vector<char32_t> uncovered(std::string_view text);

// "U+0378 U+E000": the characters as code points for a message.
std::string describe_characters(std::span<const char32_t> chars);

// The families font_for_text tries, in order: those of each script group found in the text
// (Arabic, Hebrew, kana, Hangul, Han, Indic, Thai, in that order), then the general ones,
// each family once.
std::vector<std::string_view> candidate_families(std::string_view text);

// The cache key of a text: its characters at or above U+0020 other than U+007F–U+009F,
// sorted by code point, without duplicates, as UTF-8.
std::string character_set_key(std::string_view text);

// What the font cache holds for the text's character set: nothing when the set was never
// answered, else the stored answer (a font or none). For tests and diagnostics.
std::optional<std::optional<UniFont>> cached_font(std::string_view text);

// One line of UTF-8 text as glyphs in visual order, left to right. Each paragraph of the text
// (split after bidi paragraph separators) gets its level from its first strong character,
// left-to-right when it has none; its visual runs are shaped one by one (direction from the
// run's level, script and language guessed, default features). Empty when the face cannot be
// parsed.
std::vector<ShapedGlyph> shape_line(const UniFont& font, std::string_view text);

// The text as one vertical column, top to bottom (vertical forms and advances of the face):
// each advance is the distance down to the next glyph's vertical origin, offsets are from the
// pen to the glyph's own origin. Empty when the face cannot be parsed.
std::vector<ShapedGlyph> shape_column(const UniFont& font, std::string_view text);

// Greedy word wrap: a line feed ends a paragraph (a final one gives a last, empty line),
// carriage returns stay in the text, words are split at every U+0020, and a word joins the
// current line when size × (sum of the shaped advances of "line word") / units_per_em is at
// most max_width. A word is never broken: one wider than max_width stands alone and overflows.
// Always at least one line per paragraph.
std::vector<std::string> wrap(const UniFont& font, std::string_view text, double size,
                              double max_width);

// size × (sum of the advances of shape_line(font, text)) / units_per_em; 0 when the face
// cannot be parsed.
double text_width(const UniFont& font, std::string_view text, double size);

// The same with several faces: each grapheme cluster goes to the face of the cluster before
// when that face covers it, else to the first face that covers it, else to the first face
// (which shows its missing glyph for it, still mapped to the text); each paragraph's visual
// runs are split into runs of one face, shaped one by one and placed in visual order. Glyphs
// carry their face's index; advances are in their own face's units. One face behaves as
// the single-face functions.
std::vector<ShapedGlyph> shape_line(std::span<const UniFont> fonts, std::string_view text);
double text_width(std::span<const UniFont> fonts, std::string_view text, double size);
std::vector<std::string> wrap(std::span<const UniFont> fonts, std::string_view text, double size,
                              double max_width);

}  // namespace quorsel_core::unifont
