#pragma once
// Fonts for text that the editor writes into content: a standard font (never embedded) or an
// installed font embedded as a subset of the glyphs actually drawn.
//
// FontUse collects the glyphs one output draws with one UniFont and, once the output is
// finished, gives the Type0 font (Identity-H, widths, subset font program, ToUnicode) that
// shows exactly those glyphs. Subset glyph ids are the character codes and CIDs written into
// content and the glyph ids of the embedded program. For TrueType outlines they are handed out
// in order of first use (glyph 0 stays 0; identity CID-to-glyph map); CFF outlines are subset
// with their glyph ids kept, so there a glyph's subset id is its own id.
// LineFont is the per-text choice between a standard font and such an embedded font.
//
// Threads: a FontUse or LineFont belongs to one output; distinct ones may be used on distinct
// threads.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/syntax/obj.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"

namespace quorsel_core::unifont {

class FontUse {
 public:
  FontUse(UniFont font, std::string name);

  const UniFont& font() const noexcept { return font_; }
  // The resource name the font is used under in content (no slash).
  const std::string& name() const noexcept { return name_; }
  // Subset glyph id -> (glyph id in the loaded face, text the glyph stands for).
  const std::map<std::uint16_t, std::pair<std::uint16_t, std::string>>& used() const noexcept {
    return used_;
  }
  // The subset id a loaded-face glyph has received, if any (glyph 0 always maps to 0).
  std::optional<std::uint16_t> subset_id(std::uint16_t glyph) const;

  // Content text for one line: "BT /name size Tf", one Tm + Tj per glyph at the shaper's
  // position, "ET". Records the glyphs.
  std::string draw(const std::vector<ShapedGlyph>& glyphs, double size, double x, double y);

  // Items for a TJ array (two-byte strings, with kerning numbers where the shaped advance
  // differs from the face's own by more than 0.5 font units) and the line's width in em.
  // Records the glyphs.
  std::pair<obj::Array, double> tj_items(const std::vector<ShapedGlyph>& glyphs);

  // The Type0 font dictionary for the glyphs recorded so far (all dictionaries direct, to be
  // hoisted when stored); none when the font program cannot be subset or parsed. Does not
  // change the FontUse. Costs a subset of the font program: take it once the output is done.
  std::optional<obj::Dict> font_dict() const;

  // The ToUnicode CMap text for the glyphs recorded so far.
  std::string to_unicode_cmap() const;
  // The six-letter subset tag for the glyphs recorded so far ("DEHNLM" with none).
  std::string subset_tag() const;

 private:
  std::uint16_t record(const ShapedGlyph& glyph);

  UniFont font_;
  std::string name_;
  std::unordered_map<std::uint16_t, std::uint16_t> remapper_;
  std::map<std::uint16_t, std::pair<std::uint16_t, std::string>> used_;
};

class LineFont {
 public:
  struct Standard {
    metrics::StdFont font;
  };
  struct Embedded {
    FontUse use;
  };

  explicit LineFont(Standard s) : v_(std::move(s)) {}
  explicit LineFont(Embedded e) : v_(std::move(e)) {}

  // Standard when every character of the text is at most U+00FF (the font database is not
  // consulted); otherwise an embedded font covering the text under `embedded_name`, or the
  // standard font when no installed font covers it.
  static LineFont for_text(metrics::StdFont std_font, std::string_view text,
                           std::string_view embedded_name);

  bool is_embedded() const noexcept { return std::holds_alternative<Embedded>(v_); }
  const Standard* standard() const noexcept { return std::get_if<Standard>(&v_); }
  const FontUse* embedded() const noexcept {
    auto* e = std::get_if<Embedded>(&v_);
    return e ? &e->use : nullptr;
  }

  // Content text for one line whose baseline starts at (x, y). `std_resource` names the
  // standard font's resource; an embedded font uses its own name.
  std::string show(std::string_view std_resource, std::string_view text, double size, double x,
                   double y);
  double width(std::string_view text, double size) const;
  std::vector<std::string> wrap(std::string_view text, double size, double max_width) const;
  // The embedded font's resource name and Type0 dictionary (glyphs drawn so far); none for a
  // standard font or when the subset cannot be made.
  std::optional<std::pair<std::string, obj::Dict>> resource() const;

 private:
  std::variant<Standard, Embedded> v_;
};

}  // namespace quorsel_core::unifont
