#pragma once
// Fonts for text that the editor writes into content: a standard font (never embedded) or an
// installed font embedded as a subset of the glyphs actually drawn.
//
// FontUse collects the glyphs one output draws with one UniFont and, once the output is
// finished, gives the Type0 font (Identity-H, widths, subset font program, ToUnicode) that
// shows exactly those glyphs. A code (the CID written into content) stands for one glyph with
// one text, so readers map each drawn glyph back to what it stands for wherever it is used.
// Codes are handed out in order of first use (glyph 0 stays 0) and each code is a glyph of
// the subset program (TrueType: identity CID-to-glyph map; CFF: a CID-keyed program whose
// CIDs are its glyph ids): a glyph drawn with a second text, or with another advance, gets a
// copy of itself under a new code.
//
// A cluster that the shaper turned into several glyphs (a pre-base vowel, a conjunct with a
// vowel sign, a base with its marks) is written so that its text is read exactly once: draw()
// shows one glyph of it as text, carrying the cluster's whole text and its whole advance (the
// copy's own advance in the program, which readers measure words by), and fills the outlines
// of the others as paths, which no reader takes for text.
// Readers reverse a right-to-left glyph's text with its word, so there a glyph stands for one
// character: in draw(), the shown glyph of a right-to-left cluster (with the clusters without
// advance before it, such as a letter that a ligature draws in no room of its own) carries its
// first character, and each further character gets a zero-width copy of the space glyph
// (none in a face without one), on the baseline just left of the cluster, written after it.
// Right-to-left clusters are written in logical order, so that readers that keep the order of
// the content read them as typed too.
// LineFont is the per-text choice between a standard font and such an embedded font.
//
// Threads: a FontUse or LineFont belongs to one output; distinct ones may be used on distinct
// threads.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"

namespace quorsel_core::unifont {

class FontUse {
 public:
  // `vertical`: the font is written for vertical writing (Identity-V, each code one em down
  // the column, glyphs shaped with shape_column).
  FontUse(UniFont font, std::string name, bool vertical = false);
  bool vertical() const noexcept { return vertical_; }

  const UniFont& font() const noexcept { return font_; }
  // The resource name the font is used under in content (no slash).
  const std::string& name() const noexcept { return name_; }
  // Code -> (glyph id in the loaded face, text the code stands for).
  const std::map<std::uint16_t, std::pair<std::uint16_t, std::string>>& used() const noexcept {
    return used_;
  }
  // The subset id a loaded-face glyph has received, if any (glyph 0 always maps to 0).
  std::optional<std::uint16_t> subset_id(std::uint16_t glyph) const;

  // Content text for one line: "BT /name size Tf", one Tm + Tj per glyph at the shaper's
  // position, "ET". A glyph with empty text after one with text belongs to that glyph's
  // cluster: the cluster's first glyph with an advance (else its first) is shown as text
  // with the cluster's text and summed advance, the others are filled as outlines between
  // "ET" and a new "BT /name size Tf". Right-to-left text: see the top of this file (its
  // carriers stand 1/500 em apart). Records the shown glyphs.
  std::string draw(const std::vector<ShapedGlyph>& glyphs, double size, double x, double y);

  // A glyph of a cluster that a TJ array leaves out, to be filled as an outline.
  struct OutlineGlyph {
    std::string path;     // "x y m ... h" in font units; never empty
    // Font units from the line's start, the shaper's offsets included (vertical: from the
    // first pen, y down the column negative).
    double x = 0, y = 0;
    std::size_t codes_before = 0;  // codes the array shows before it (each takes Tc)
  };
  struct TjLine {
    obj::Array items;
    double width = 0;        // the line's shaped advance in em (vertical: down the column)
    std::size_t codes = 0;   // codes the array shows
    std::vector<OutlineGlyph> outlines;
  };
  // Items for a TJ array (two-byte strings, with kerning numbers where the shaped advance
  // differs from the code's width by more than 0.5 font units). Clusters are read once as in
  // draw(): the shown glyph of a cluster of several carries its text and whole advance, the
  // others (with an outline) come back as outlines for the caller to fill. A line with
  // right-to-left text is written as draw() writes it (carriers, logical order), each code
  // placed by a number before it and a last number back to the line's end; `char_spacing`
  // is the Tc the array is shown with, in em, which those numbers count. Records the codes.
  TjLine tj_items(const std::vector<ShapedGlyph>& glyphs, double char_spacing = 0);

  // The Type0 font dictionary for the glyphs recorded so far (all dictionaries direct, to be
  // hoisted when stored); none when the font program cannot be subset or parsed. Does not
  // change the FontUse. Costs a subset of the font program: take it once the output is done.
  std::optional<obj::Dict> font_dict() const;

  // The ToUnicode CMap text for the glyphs recorded so far.
  std::string to_unicode_cmap() const;
  // The six-letter subset tag for the glyphs recorded so far ("DEHNLM" with none).
  std::string subset_tag() const;

 private:
  // The code for the glyph with this text; `advance` (font units) is the width its code gets
  // in the font when it is new, none for the glyph's own advance.
  std::uint16_t record(std::uint16_t glyph, const std::string& text,
                       std::optional<double> advance = std::nullopt);
  // An empty glyph whose copies carry the further characters of a right-to-left cluster.
  std::optional<std::uint16_t> carrier_glyph() const;
  // The width a recorded code has in the font dictionary, in font units.
  template <class Own>
  double code_width(std::uint16_t code, const Own& own) const;

  UniFont font_;
  std::string name_;
  bool vertical_ = false;
  std::unordered_map<std::uint16_t, std::uint16_t> remapper_;  // face glyph -> subset glyph
  std::map<std::pair<std::uint16_t, std::string>, std::uint16_t> codes_;
  std::map<std::uint16_t, std::pair<std::uint16_t, std::string>> used_;
  std::map<std::uint16_t, double> advances_;  // codes whose width is not their glyph's own
  // Codes that are copies of a glyph already in the subset, or of a glyph with another
  // advance: code -> (face glyph, advance).
  std::map<std::uint16_t, std::pair<std::uint16_t, std::optional<std::uint16_t>>> copies_;
  std::uint16_t next_code_ = 1;
};

class LineFont {
 public:
  struct Standard {
    metrics::StdFont font;
  };
  // One or more faces (see fonts_for_text); the first is the text's main face.
  struct Embedded {
    FontUse use;
    std::vector<FontUse> more{};
  };

  explicit LineFont(Standard s) : v_(std::move(s)) {}
  explicit LineFont(Embedded e) : v_(std::move(e)) {}

  // Standard when every character of the text is at most U+00FF (the font database is not
  // consulted); otherwise the faces of fonts_for_text under `embedded_name`, then
  // `embedded_name` with 2, 3, ... appended; the standard font when no installed face covers
  // any of it. Characters no face covers are drawn with the main face's missing glyph (and
  // still read as themselves); an edit should have refused them (missing_characters).
  static LineFont for_text(metrics::StdFont std_font, std::string_view text,
                           std::string_view embedded_name);

  // The characters of the text that for_text could not give a face for: none when every
  // character is at most U+00FF, else uncovered(text).
  static std::vector<char32_t> missing_characters(std::string_view text);
  // Unsupported "No installed font can show “…” (U+…)." naming the missing characters, for an
  // edit to refuse before it writes anything; success when there are none.
  static std::expected<void, Error> require_faces(std::string_view text);
  // That refusal for characters already found missing (in their order).
  static Error refusal(std::span<const char32_t> missing);

  bool is_embedded() const noexcept { return std::holds_alternative<Embedded>(v_); }
  const Standard* standard() const noexcept { return std::get_if<Standard>(&v_); }
  // The main face.
  const FontUse* embedded() const noexcept {
    auto* e = std::get_if<Embedded>(&v_);
    return e ? &e->use : nullptr;
  }
  // Every face, the main one first; empty for a standard font.
  std::vector<const FontUse*> embedded_all() const;

  // Content text for one line whose baseline starts at (x, y). `std_resource` names the
  // standard font's resource; an embedded font uses its own names.
  std::string show(std::string_view std_resource, std::string_view text, double size, double x,
                   double y);
  double width(std::string_view text, double size) const;
  std::vector<std::string> wrap(std::string_view text, double size, double max_width) const;
  // Each embedded face's resource name and Type0 dictionary (glyphs drawn so far); none for a
  // standard font or when a subset cannot be made.
  std::optional<std::vector<std::pair<std::string, obj::Dict>>> resources() const;

 private:
  std::vector<UniFont> faces() const;

  std::variant<Standard, Embedded> v_;
};

}  // namespace quorsel_core::unifont
