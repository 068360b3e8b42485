#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "checks.h"
#include "core/text/font_subset.h"
#include "core/text/fonts.h"
#include "core/text/linefont.h"
#include "core/text/unifont.h"

namespace tirven::fuzz {
namespace {

using namespace quorsel_core;
using GlyphMap = std::unordered_map<std::uint16_t, std::uint16_t>;

class Face {
 public:
  Face(const std::uint8_t* data, std::size_t size) {
    if (FT_Init_FreeType(&lib_) != 0) return;
    if (FT_New_Memory_Face(lib_, data, static_cast<FT_Long>(size), 0, &face_) != 0) face_ = nullptr;
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FT_Face get() const { return face_; }
  bool loads(std::uint16_t glyph) const {
    return face_ && glyph < face_->num_glyphs &&
           FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// A subset that is made opens, has room for every id asked for, and every glyph FreeType
// loads from the input loads from the subset under its new id.
std::string check_subset(Input input, const Face& original, const GlyphMap& remap, bool cff,
                         const font_subset::Copies& copies = {}) {
  const auto subset = font_subset::subset(input, 0, remap, cff, copies);
  if (!subset) return {};
  const Face made(subset->data(), subset->size());
  const std::string kind = cff ? "CFF" : "TrueType";
  if (!made.get()) return kind + " subset does not load in FreeType";
  for (const auto& [from, to] : remap) {
    if (original.loads(from) && !made.loads(to)) {
      return kind + " subset lost glyph " + std::to_string(from) + " (now " + std::to_string(to) + ")";
    }
  }
  for (const auto& [to, copy] : copies) {
    if (original.loads(copy.first) && !made.loads(to)) {
      return kind + " subset lost the copy of glyph " + std::to_string(copy.first) + " (" + std::to_string(to) + ")";
    }
  }
  return {};
}

}  // namespace

std::string check_font(Input input) {
  const auto shared = std::make_shared<const std::vector<std::uint8_t>>(input.begin(), input.end());
  (void)fonts::describe_faces(shared);
  (void)fonts::face_covers(input, 0, "Ab\xC3\xA9");
  (void)fonts::embeddable(input, 0);
  if (const auto face = unifont::load(shared, 0, "fuzz")) {
    (void)unifont::covers(*face, "fi Ab");
    (void)unifont::shape_line(*face, "fi Ab \xD7\xA9");
    // A cluster of two glyphs: the second is drawn from its outline, the first copied with
    // the cluster's advance into the subset.
    unifont::FontUse use(*face, "F");
    unifont::ShapedGlyph first, second;
    first.glyph = 1;
    first.text = "ab";
    first.advance = 300;
    second.glyph = 2;
    second.advance = 200;
    (void)use.draw({first, second}, 10, 0, 0);
    (void)use.font_dict();
  }

  const Face original(input.data(), input.size());
  // Moved ids (with a gap at 5 and 6) and kept ids, for both kinds of outlines, and copies.
  const GlyphMap moved{{0, 0}, {1, 3}, {2, 1}, {3, 7}, {5, 2}, {36, 4}};
  const GlyphMap kept{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {36, 36}};
  const font_subset::Copies copies{{9, {1, std::uint16_t{1234}}}, {10, {36, std::nullopt}}};
  for (const bool cff : {false, true}) {
    for (const GlyphMap* map : {&moved, &kept})
      if (auto failure = check_subset(input, original, *map, cff); !failure.empty()) return failure;
    if (auto failure = check_subset(input, original, moved, cff, copies); !failure.empty()) return failure;
  }
  return {};
}

}  // namespace tirven::fuzz
