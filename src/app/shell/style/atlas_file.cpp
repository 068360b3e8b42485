#include "app/shell/style/atlas_file.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tirven::style::atlas_file {

namespace {

constexpr std::string_view kMagic = "TIRVEN FONT ATLAS 2\n";

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

class Writer {
 public:
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + n);
  }
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) { u8(static_cast<std::uint8_t>(v)), u8(static_cast<std::uint8_t>(v >> 8)); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  std::vector<std::uint8_t> out;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return in_.size() - at_; }
  std::span<const std::uint8_t> take(std::size_t n) {
    if (!ok_ || n > left()) {
      ok_ = false;
      return {};
    }
    auto s = in_.subspan(at_, n);
    at_ += n;
    return s;
  }
  std::uint8_t u8() {
    auto s = take(1);
    return s.empty() ? 0 : s[0];
  }
  std::uint16_t u16() {
    auto s = take(2);
    return s.empty() ? 0 : static_cast<std::uint16_t>(s[0] | (s[1] << 8));
  }
  std::uint32_t u32() {
    auto s = take(4);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < s.size(); ++i) v |= std::uint32_t{s[i]} << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    auto s = take(8);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < s.size(); ++i) v |= std::uint64_t{s[i]} << (8 * i);
    return v;
  }
  // A finite float, else the read fails.
  float f32() {
    const float v = std::bit_cast<float>(u32());
    if (!std::isfinite(v)) ok_ = false;
    return v;
  }
  // A count of items of at least `item_size` bytes each, no more than the bytes left hold.
  std::size_t count(std::size_t item_size) {
    const std::size_t n = u32();
    if (item_size > 0 && n > left() / item_size) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

constexpr std::size_t kGlyphBytes = 4 + 1 + 9 * 4;

// The coverage bytes as runs: a count of zeros, then a count of bytes as they are. An atlas
// is mostly empty space between glyphs.
void write_pixels(Writer& w, std::span<const std::uint8_t> pixels) {
  std::size_t i = 0;
  while (i < pixels.size()) {
    std::size_t zeros = 0;
    while (i + zeros < pixels.size() && pixels[i + zeros] == 0) ++zeros;
    i += zeros;
    std::size_t start = i;
    // A literal run ends at a run of 8 zeros or more (shorter ones cost less kept in).
    while (i < pixels.size()) {
      if (pixels[i] == 0) {
        std::size_t z = 0;
        while (i + z < pixels.size() && pixels[i + z] == 0 && z < 8) ++z;
        if (z >= 8 || i + z == pixels.size()) break;
        i += z;
      } else {
        ++i;
      }
    }
    w.u32(static_cast<std::uint32_t>(zeros));
    w.u32(static_cast<std::uint32_t>(i - start));
    w.bytes(pixels.data() + start, i - start);
  }
}

bool read_pixels(Reader& r, std::vector<std::uint8_t>& pixels, std::size_t total) {
  pixels.assign(total, 0);
  std::size_t at = 0;
  while (at < total && r.ok()) {
    const std::size_t zeros = r.u32();
    const std::size_t literal = r.u32();
    if (!r.ok() || zeros > total - at) return false;
    at += zeros;
    if (literal > total - at) return false;
    auto bytes = r.take(literal);
    if (!r.ok()) return false;
    if (literal > 0) std::memcpy(pixels.data() + at, bytes.data(), literal);
    at += literal;
    // A run pair that moves nothing would let a file loop without end.
    if (zeros == 0 && literal == 0) return false;
  }
  return r.ok() && at == total;
}

bool in_unit(float v) { return v >= 0.0f && v <= 1.0f; }

}  // namespace

std::vector<std::uint8_t> encode(const Atlas& a, std::string_view key) {
  Writer w;
  w.bytes(kMagic.data(), kMagic.size());
  w.u32(static_cast<std::uint32_t>(key.size()));
  w.bytes(key.data(), key.size());
  w.u32(a.width);
  w.u32(a.height);
  w.u8(a.use_colors ? 1 : 0);
  w.f32(a.white_u);
  w.f32(a.white_v);
  w.u32(static_cast<std::uint32_t>(a.lines.size()));
  for (const auto& l : a.lines)
    for (float v : l) w.f32(v);
  w.u32(static_cast<std::uint32_t>(a.rects.size()));
  for (const auto& r : a.rects) {
    w.u16(r.width);
    w.u16(r.height);
    w.u16(r.x);
    w.u16(r.y);
  }
  w.u32(static_cast<std::uint32_t>(a.fonts.size()));
  for (const auto& f : a.fonts) {
    w.f32(f.ascent);
    w.f32(f.descent);
    w.u32(static_cast<std::uint32_t>(f.metrics_total_surface));
    w.u32(f.config_count);
    w.u32(static_cast<std::uint32_t>(f.glyphs.size()));
    for (const auto& g : f.glyphs) {
      w.u32(g.codepoint);
      w.u8(static_cast<std::uint8_t>((g.colored ? 1 : 0) | (g.visible ? 2 : 0)));
      for (float v : {g.advance_x, g.x0, g.y0, g.x1, g.y1, g.u0, g.v0, g.u1, g.v1}) w.f32(v);
    }
  }
  write_pixels(w, a.pixels);
  w.u64(fnv1a(w.out));
  return std::move(w.out);
}

std::expected<Atlas, std::string> decode(std::span<const std::uint8_t> bytes, std::string_view key) {
  if (bytes.size() < kMagic.size() + 8 ||
      std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
    return std::unexpected("not a font atlas file");
  const auto body = bytes.first(bytes.size() - 8);
  Reader tail(bytes.last(8));
  if (tail.u64() != fnv1a(body)) return std::unexpected("the file is damaged (its checksum differs)");
  Reader r(body.subspan(kMagic.size()));
  const std::size_t key_size = r.count(1);
  auto stored_key = r.take(key_size);
  if (!r.ok() || std::string_view(reinterpret_cast<const char*>(stored_key.data()), stored_key.size()) != key)
    return std::unexpected("the file was made for other fonts");
  Atlas a;
  a.width = r.u32();
  a.height = r.u32();
  if (!r.ok() || a.width == 0 || a.height == 0 || a.width > kMaxSide || a.height > kMaxSide)
    return std::unexpected("the texture size is out of range");
  const std::uint8_t colors = r.u8();
  if (colors > 1) return std::unexpected("the colour flag is out of range");
  a.use_colors = colors == 1;
  a.white_u = r.f32();
  a.white_v = r.f32();
  if (!r.ok() || !in_unit(a.white_u) || !in_unit(a.white_v)) return std::unexpected("the white pixel is out of range");
  a.lines.resize(r.count(16));
  for (auto& l : a.lines)
    for (float& v : l) {
      v = r.f32();
      if (r.ok() && !in_unit(v)) return std::unexpected("a line's coordinates are out of range");
    }
  a.rects.resize(r.count(8));
  for (auto& rect : a.rects) {
    rect.width = r.u16();
    rect.height = r.u16();
    rect.x = r.u16();
    rect.y = r.u16();
    if (r.ok() && (std::uint32_t{rect.x} + rect.width > a.width || std::uint32_t{rect.y} + rect.height > a.height))
      return std::unexpected("a rectangle lies outside the texture");
  }
  const std::size_t fonts = r.count(20);
  if (!r.ok() || fonts > kMaxFonts) return std::unexpected("the font count is out of range");
  a.fonts.resize(fonts);
  for (auto& f : a.fonts) {
    f.ascent = r.f32();
    f.descent = r.f32();
    f.metrics_total_surface = static_cast<std::int32_t>(r.u32());
    f.config_count = r.u32();
    f.glyphs.resize(r.count(kGlyphBytes));
    for (auto& g : f.glyphs) {
      g.codepoint = r.u32();
      const std::uint8_t flags = r.u8();
      float* fields[] = {&g.advance_x, &g.x0, &g.y0, &g.x1, &g.y1, &g.u0, &g.v0, &g.u1, &g.v1};
      for (float* v : fields) *v = r.f32();
      if (!r.ok()) break;
      if (g.codepoint > 0x10FFFF || flags > 3) return std::unexpected("a glyph is out of range");
      g.colored = (flags & 1) != 0;
      g.visible = (flags & 2) != 0;
      if (!in_unit(g.u0) || !in_unit(g.v0) || !in_unit(g.u1) || !in_unit(g.v1))
        return std::unexpected("a glyph's texture coordinates are out of range");
    }
    if (!r.ok()) break;
  }
  if (!r.ok()) return std::unexpected("the file ends early");
  if (!read_pixels(r, a.pixels, std::size_t{a.width} * a.height)) return std::unexpected("the texture's bytes are damaged");
  if (r.left() != 0) return std::unexpected("the file has bytes after its end");
  return a;
}

}  // namespace tirven::style::atlas_file
