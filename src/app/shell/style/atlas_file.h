#pragma once
// The font atlas as a cache file: what a build of the toolkit's atlas leaves behind (the
// texture's coverage bytes and each font's glyph table), so that a later start with the same
// fonts, sizes and ranges takes it instead of rasterizing every glyph again. Plain data, no
// toolkit types: the reader checks every count and coordinate before anything trusts it.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::style::atlas_file {

struct Glyph {
  std::uint32_t codepoint = 0;
  bool colored = false;
  bool visible = false;
  float advance_x = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

struct Font {
  float ascent = 0, descent = 0;
  std::int32_t metrics_total_surface = 0;
  // The configs that gave the font glyphs (a merged one whose glyphs all came earlier gives none).
  std::uint32_t config_count = 0;
  std::vector<Glyph> glyphs;
  friend bool operator==(const Font&, const Font&) = default;
};

// A packed rectangle of the atlas's own (the white pixel and cursors, the baked lines).
struct Rect {
  std::uint16_t width = 0, height = 0, x = 0, y = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Atlas {
  std::uint32_t width = 0, height = 0;
  bool use_colors = false;
  float white_u = 0, white_v = 0;
  std::vector<std::array<float, 4>> lines;
  std::vector<Rect> rects;
  std::vector<Font> fonts;
  std::vector<std::uint8_t> pixels;  // width * height coverage bytes
  friend bool operator==(const Atlas&, const Atlas&) = default;
};

// The largest texture side and font count a file may describe.
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::size_t kMaxFonts = 256;

// `key` describes the inputs of the build (fonts, sizes, ranges, toolkit version); a file
// made for another key is refused, so that a change of any input builds afresh.
std::vector<std::uint8_t> encode(const Atlas& atlas, std::string_view key);
std::expected<Atlas, std::string> decode(std::span<const std::uint8_t> bytes, std::string_view key);

}  // namespace tirven::style::atlas_file
