#pragma once
// Images out of PDF: the images a page draws, as the content interpreter draws them, and the
// export of every page's images into a folder (JPEG data kept byte for byte where possible).
// Nothing here keeps state between calls; every function may run on any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "platform/pdf/interp.h"

namespace quorsel_core::extract {

struct ExtractedImage {
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha, rows from top to bottom
  // The stream's stored bytes when it is a JPEG (the filter chain is DCTDecode alone, with no
  // Decode array) and the image is fully opaque.
  std::optional<std::vector<std::uint8_t>> jpeg;
  std::size_t page = 0;             // 0-based
  std::optional<obj::ObjRef> object;  // absent for inline images
  std::uint32_t width = 0, height = 0;
  // Where it is first drawn: the bounding box of the image's unit square in page display
  // space (points, origin top-left of the visible area, y down).
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The images of page `page` in the order they are first drawn: one entry per image XObject
// however often it is drawn, and only the first inline image of the page. Stencil masks and
// images that do not decode are left out. NoSuchPage when the index is not below the page
// count; interpreter errors keep what was found before them. Costs one interpretation of the
// page under the view's lock, with every image decoded.
std::expected<std::vector<ExtractedImage>, Error> page_images(
    const tirven::platform::pdf::View& pdf, std::size_t page);

// Writes the images of every page into `folder` as "page{P}_image{I}.jpg" (JPEG data as
// stored) or ".png" (RGBA), pages and images numbered from 1, overwriting files of those
// names. Returns how many were written. Stops at the first failure: the error of page_images,
// or Io for a file that cannot be created, written or encoded; files written before stay.
std::expected<std::size_t, Error> export_images(const tirven::platform::pdf::View& pdf,
                                                const std::filesystem::path& folder);

// The image's samples as RGBA, its alpha plane applied when that has the image's own size;
// empty for an image without pixels.
std::vector<std::uint8_t> rgba_pixels(const tirven::platform::pdf::DrawnImage& image);

// The drawing device of one page run: records images as described for page_images.
class Collector final : public tirven::platform::pdf::Device {
 public:
  explicit Collector(std::size_t page) : page_(page) {}

  void glyph_run(const tirven::platform::pdf::GlyphRun&) override {}
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
  bool wants_images() const override { return true; }
  void image(const tirven::platform::pdf::DrawnImage& image) override;

  std::vector<ExtractedImage> take() noexcept { return std::move(images_); }

 private:
  std::vector<ExtractedImage> images_;
  std::set<obj::ObjRef> seen_;
  std::size_t page_;
};

}  // namespace quorsel_core::extract
