#pragma once
// The drawing device of one page analysis: glyph runs become placed characters with a table
// of font styles, raster images become encoded image records, and thin straight strokes and
// fills become ruling lines. It paints nothing, and clips, groups and masks do not hide
// anything from it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/layout/model.h"
#include "platform/pdf/interp.h"

namespace quorsel_export::layout {

// The family a font name stands for: the subset tag and the style suffix removed, common
// families by their usual names ("ABCDEF+TimesNewRomanPS-BoldMT" gives "Times New Roman",
// "MyriadPro-Regular" gives "Myriad Pro"). `serif` and `mono` choose the family of a
// nameless font. The name may be any bytes; the result is valid UTF-8.
std::string font_family(std::string_view name, bool serif, bool mono);

// The style of a font the interpreter reports; a font without program data (Type 3
// included) is plain Arial.
FontStyle font_style(const tirven::platform::pdf::GlyphFont& font);

class Collector final : public tirven::platform::pdf::Device {
 public:
  explicit Collector(bool images, const MarkedLanguages* marked = nullptr) : images_(images), marked_(marked) {}

  void glyph_run(const tirven::platform::pdf::GlyphRun& run) override;
  void begin_marked_content(std::string_view, std::optional<std::uint32_t> mcid) override;
  void end_marked_content() override;
  void actual_text(std::string_view text) override;
  void marked_language(std::string_view tag) override;
  bool wants_images() const override { return images_; }
  void image(const tirven::platform::pdf::DrawnImage& image) override;
  bool wants_paths() const override { return true; }
  void path(const tirven::platform::pdf::DrawnPath& path) override;

  std::vector<PlacedChar> chars;  // in drawing order
  std::vector<FontStyle> fonts;   // each distinct style once, in order of first use
  std::vector<ImageBlock> images;
  std::vector<Rule> rules;
  std::vector<std::string> languages{""};  // what PlacedChar::lang counts into

 private:
  std::size_t style_of(const tirven::platform::pdf::GlyphFont* font);
  const std::vector<char32_t>& cmap_of(std::span<const std::uint8_t> program);
  void add_rule(double x0, double y0, double x1, double y1, bool horizontal);
  void stroke_rules(const tirven::platform::pdf::DrawnPath& path);
  void fill_rule(const tirven::platform::pdf::DrawnPath& path);
  void replace_with_actual();

  std::uint16_t language_of(std::string_view tag);

  bool images_;
  const MarkedLanguages* marked_;
  std::vector<std::uint16_t> open_languages_;  // per open sequence: the language inside it
  std::uint64_t seq_ = 0;
  // The open marked-content sequences, and the outermost one with an ActualText: where its
  // characters begin, its depth and its text, which stands for its glyphs' when it ends.
  std::size_t depth_ = 0;
  bool actual_open_ = false;
  std::size_t actual_start_ = 0, actual_depth_ = 0;
  std::u32string actual_;
  std::unordered_map<const void*, std::size_t> style_cache_;
  std::unordered_map<const void*, std::vector<char32_t>> cmap_cache_;
  std::u32string scratch_;
};

}  // namespace quorsel_export::layout
