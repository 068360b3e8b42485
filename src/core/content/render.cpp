#include "core/content/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/text/fonts.h"
#include "core/text/text.h"
#include "platform/pdf/parser.h"
#include "platform/pdf/render.h"

namespace quorsel_core::render {

namespace pdf = tirven::platform::pdf;

thread_local Quality QUALITY{};

namespace {

constexpr std::uint32_t kMaxSide = 65535;

bool system_font(const char* name, bool bold, bool italic, pdf::SystemFont* out) noexcept {
  try {
    const fonts::ResolvedFont font = fonts::resolve(fonts::request_for_name(name, bold, italic));
    // The engine picks a closer substitute itself: it sees the descriptor's flags.
    if (font.origin == fonts::FontOrigin::Substitute || !font.data || font.data->empty()) return false;
    // The database keeps the bytes for the life of the process.
    out->program = std::span<const std::uint8_t>(*font.data);
    out->index = font.index;
    return true;
  } catch (...) {
    return false;
  }
}

// In place, premultiplied to straight alpha.
void unpremultiply(std::span<std::uint8_t> px) noexcept {
  // Most pixels of a page are opaque and stay as they are: runs of eight are passed over with
  // one test of their alpha bytes, read as four 64-bit words.
  constexpr std::size_t kRun = 32;
  constexpr std::uint64_t kAlpha = 0xFF000000FF000000ULL;  // the alpha bytes of two pixels
  std::size_t i = 0;
  for (; i + kRun <= px.size(); i += kRun) {
    std::uint64_t w[4];
    std::memcpy(w, px.data() + i, sizeof w);
    if ((w[0] & w[1] & w[2] & w[3] & kAlpha) == kAlpha) continue;
    for (std::size_t j = i; j < i + kRun; j += 4) {
      const unsigned a = px[j + 3];
      if (a == 0 || a == 255) continue;
      for (std::size_t k = 0; k < 3; ++k)
        px[j + k] = static_cast<std::uint8_t>(std::min(255u, (px[j + k] * 255u + a / 2) / a));
    }
  }
  for (; i + 4 <= px.size(); i += 4) {
    const unsigned a = px[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t k = 0; k < 3; ++k)
      px[i + k] = static_cast<std::uint8_t>(std::min(255u, (px[i + k] * 255u + a / 2) / a));
  }
}

// A bitmap's pixels holding the background, premultiplied, written once (a zeroed buffer
// filled afterwards would be written twice).
std::vector<std::uint8_t> background_pixels(const std::array<std::uint8_t, 4>& background,
                                            std::uint32_t width, std::uint32_t height) {
  const std::size_t count = std::size_t{width} * height;
  const unsigned a = background[3];
  const std::uint8_t px[4] = {static_cast<std::uint8_t>((background[0] * a + 127) / 255),
                              static_cast<std::uint8_t>((background[1] * a + 127) / 255),
                              static_cast<std::uint8_t>((background[2] * a + 127) / 255),
                              static_cast<std::uint8_t>(a)};
  if (px[0] == px[1] && px[1] == px[2] && px[2] == px[3]) return std::vector<std::uint8_t>(count * 4, px[0]);
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  for (std::size_t i = 0; i < row.size(); i += 4) std::copy(px, px + 4, row.begin() + static_cast<std::ptrdiff_t>(i));
  std::vector<std::uint8_t> out;
  out.reserve(count * 4);
  for (std::uint32_t y = 0; y < height; ++y) out.insert(out.end(), row.begin(), row.end());
  return out;
}

pdf::Matrix scaled(const pdf::Matrix& m, double s) {
  return pdf::Matrix{m.a * s, m.b * s, m.c * s, m.d * s, m.e * s, m.f * s};
}

std::expected<Bitmap, Error> draw(const pdf::View& view, std::size_t index,
                                  const RenderOptions& options, const pdf::Matrix& ctm,
                                  std::uint32_t width, std::uint32_t height, std::int32_t x = 0,
                                  std::int32_t y = 0) {
  pdf::install_system_font_loader(system_font);
  Bitmap out;
  try {
    out.pixels = background_pixels(options.background, width, height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::unsupported("the bitmap is too large for the memory available"));
  }
  out.width = width;
  out.height = height;
  const Quality q = QUALITY;
  pdf::RasterRequest request{ctm,         width,           height, x, y, options.background,
                             q.antialias, q.smooth_images, options.with_annotations, true};
  bool opaque = false;
  if (auto drawn = pdf::render(view, index, request, out.pixels, &opaque); !drawn) {
    // A page the worker's own engine could not draw says so; anything else is a page not there.
    if (drawn.error() == pdf::kPageNotDrawn) return std::unexpected(Error::unsupported(drawn.error()));
    return std::unexpected(Error::no_such_page(index));
  }
  // Opaque pixels read the same straight or premultiplied: the pass over every pixel is
  // needed only where something may have let the background through.
  if (!opaque) unpremultiply(out.pixels);
  if (options.color_replacement) options.color_replacement->apply(out);
  return out;
}

text::PageGeometry geometry(const pdf::View& view, std::size_t index) {
  const pdf::Page& p = view.pages()[index];
  return text::page_geometry(p.media_box, p.crop_box, p.rotation);
}

}  // namespace

void install_fonts() noexcept { pdf::install_system_font_loader(system_font); }

ThreadEngine::ThreadEngine() noexcept { pdf::OwnEngine::enter(); }
ThreadEngine::~ThreadEngine() { pdf::OwnEngine::leave(); }
void ThreadEngine::prune() noexcept { pdf::OwnEngine::prune(); }
std::size_t ThreadEngine::documents() noexcept { return pdf::OwnEngine::documents(); }

std::expected<PagePixels, Error> page_pixels(const pdf::View& view, std::size_t index, float scale) {
  if (index >= view.pages().size()) return std::unexpected(Error::no_such_page(index));
  const text::PageGeometry g = geometry(view, index);
  const float w = std::max(static_cast<float>(g.width), 1.0f);
  const float h = std::max(static_cast<float>(g.height), 1.0f);
  // NaN falls to the floor as well.
  float s = std::min({scale, 16000.0f / w, 16000.0f / h});
  if (!(s >= 0.01f)) s = 0.01f;
  // A page below one pixel still gets one. Like MuPDF's own rounding, a side a hair under a
  // whole pixel (792 pt at 150 / 72 in float is 1649.9999) counts as that whole pixel.
  auto side = [](float v) {
    return std::clamp(static_cast<std::uint32_t>(std::min(v + 0.001f, 65535.0f)), 1u, kMaxSide);
  };
  return PagePixels{s, side(w * s), side(h * s)};
}

std::expected<Bitmap, Error> render_page(const pdf::View& view, std::size_t index,
                                         const RenderOptions& options) {
  auto px = page_pixels(view, index, options.scale);
  if (!px) return std::unexpected(px.error());
  const pdf::Matrix ctm = scaled(geometry(view, index).ctm, px->scale);
  return draw(view, index, options, ctm, px->width, px->height);
}

std::expected<Bitmap, Error> render_tile(const pdf::View& view, std::size_t index,
                                         const RenderOptions& options, PixelRect rect) {
  if (index >= view.pages().size()) return std::unexpected(Error::no_such_page(index));
  const std::uint32_t width = std::clamp(rect.width, 1u, kMaxSide);
  const std::uint32_t height = std::clamp(rect.height, 1u, kMaxSide);
  pdf::Matrix ctm = scaled(geometry(view, index).ctm, options.scale);
  // Near the origin the tile is drawn at an offset, so it matches the whole page exactly; far
  // out, the translation moves into the transform.
  constexpr std::uint32_t kNear = 1u << 29;
  if (rect.x < kNear && rect.y < kNear)
    return draw(view, index, options, ctm, width, height, static_cast<std::int32_t>(rect.x),
                static_cast<std::int32_t>(rect.y));
  ctm.e -= rect.x;
  ctm.f -= rect.y;
  return draw(view, index, options, ctm, width, height);
}

Bitmap to_bitmap(std::span<const std::uint8_t> premultiplied, std::uint16_t width,
                 std::uint16_t height) {
  Bitmap out;
  out.pixels.assign(premultiplied.begin(), premultiplied.end());
  out.width = width;
  out.height = height;
  unpremultiply(out.pixels);
  return out;
}

void ColorReplacement::apply(Bitmap& bitmap) const noexcept {
  auto& px = bitmap.pixels;
  for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
    const std::uint8_t r = px[i], g = px[i + 1], b = px[i + 2];
    if (keep_colors && std::max({r, g, b}) - std::min({r, g, b}) > 40) continue;
    const float l = (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f;
    for (std::size_t k = 0; k < 3; ++k) {
      const float d = dark[k], v = d + (static_cast<float>(light[k]) - d) * l;
      px[i + k] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
    }
  }
}

}  // namespace quorsel_core::render
