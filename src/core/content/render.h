#pragma once
// Page rendering: a page, or a pixel rectangle of it, as straight RGBA pixels at a scale, on a
// background, optionally with the page colours replaced for reading.
//
// Pixel space is the page's display space (text.h, page_geometry) times the scale.
//
// Threads: every function may run on many threads at once over one shared view. The quality
// setting is per thread, so workers with different settings do not disturb each other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/syntax/error.h"

namespace tirven::platform::pdf {
class View;
}

namespace quorsel_core::render {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom, no padding.
struct Bitmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// Recolours for reading: white becomes `light`, black `dark`, greys a mix by luminance.
struct ColorReplacement {
  bool keep_colors = false;  // pixels with a channel spread above 40 keep their colour
  std::array<std::uint8_t, 3> light{255, 255, 255};
  std::array<std::uint8_t, 3> dark{0, 0, 0};

  // Every whole 4-byte pixel; alpha is kept, trailing bytes are left alone.
  void apply(Bitmap& bitmap) const noexcept;
};

struct RenderOptions {
  float scale = 1;  // pixels per point
  std::array<std::uint8_t, 4> background{255, 255, 255, 255};  // RGBA
  std::optional<ColorReplacement> color_replacement{};
  bool with_annotations = false;  // draw annotation appearance streams
};

struct Quality {
  bool antialias = true;
  bool smooth_images = false;  // interpolate every scaled image, not only those that ask
};

// This thread's quality; a thread that never set it has the defaults above.
extern thread_local Quality QUALITY;

// Sets QUALITY for its lifetime and puts back the previous value.
class ScopedQuality {
 public:
  explicit ScopedQuality(Quality q) noexcept : previous_(QUALITY) { QUALITY = q; }
  ~ScopedQuality() { QUALITY = previous_; }
  ScopedQuality(const ScopedQuality&) = delete;
  ScopedQuality& operator=(const ScopedQuality&) = delete;

 private:
  Quality previous_;
};

// While one lives on a thread, that thread's renders use an engine of its own rather than
// the shared one: its own caches and its own parsed copy of each document it draws (opened
// again from the same shared bytes), so threads that render in parallel never wait on each
// other's locks. Costs a parsed copy (cross-reference table and loaded objects) per document
// and thread, and a cache of up to 64 MiB; for threads that render many pages, like the
// view's workers. Scopes nest.
class ThreadEngine {
 public:
  ThreadEngine() noexcept;
  ~ThreadEngine();
  ThreadEngine(const ThreadEngine&) = delete;
  ThreadEngine& operator=(const ThreadEngine&) = delete;

  // Lets go of the copies of documents that are gone; for a worker about to wait for work.
  static void prune() noexcept;
  // How many parsed copies this thread holds now.
  static std::size_t documents() noexcept;
};

// A rectangle of pixel space.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The whole page. The scale is clamped so that no side exceeds 16000 pixels and the scale is
// at least 0.01. NoSuchPage when index >= the page count.
std::expected<Bitmap, Error> render_page(const tirven::platform::pdf::View& view, std::size_t index,
                                         const RenderOptions& options);

// What render_page will use for the page: the clamped scale and the bitmap size.
struct PagePixels {
  float scale = 1;
  std::uint32_t width = 1, height = 1;
};
std::expected<PagePixels, Error> page_pixels(const tirven::platform::pdf::View& view,
                                             std::size_t index, float scale);

// One rectangle of the page at the options' scale, unclamped; width and height are clamped to
// 1..65535. NoSuchPage when index >= the page count.
std::expected<Bitmap, Error> render_tile(const tirven::platform::pdf::View& view, std::size_t index,
                                         const RenderOptions& options, PixelRect rect);

// Lets the engine take installed fonts for fonts a file does not embed, as rendering does;
// for callers that interpret pages without rendering first. Idempotent.
void install_fonts() noexcept;

// Premultiplied RGBA pixels (width * height * 4 bytes) as a straight-alpha bitmap.
Bitmap to_bitmap(std::span<const std::uint8_t> premultiplied, std::uint16_t width,
                 std::uint16_t height);

}  // namespace quorsel_core::render
