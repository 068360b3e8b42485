#include "core/content/extract.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/content/images.h"
#include "core/syntax/try.h"
#include "core/text/text.h"

namespace quorsel_core::extract {

namespace pdf = tirven::platform::pdf;

namespace {

// JPEG data is kept as stored only when it is exactly a JPEG file: a filter before DCTDecode
// would leave other bytes, and a Decode array changes the colours it shows.
bool plain_jpeg(const pdf::DrawnImage& image) {
  return image.filters.size() == 1 && image.filters[0] == "DCTDecode" && !image.has_decode &&
         !image.stored.empty();
}

}  // namespace

std::vector<std::uint8_t> rgba_pixels(const pdf::DrawnImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.components < 1) return {};
  const auto w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
  const auto comps = static_cast<std::size_t>(image.components);
  const std::size_t n = std::min(w * h, image.samples.size() / comps);
  std::vector<std::uint8_t> out(w * h * 4, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* s = &image.samples[i * comps];
    std::uint8_t* d = &out[i * 4];
    d[0] = s[0];
    d[1] = comps == 3 ? s[1] : s[0];
    d[2] = comps == 3 ? s[2] : s[0];
    d[3] = 255;
  }
  // An alpha plane of another size (a mask at its own resolution) is not matched up.
  if (!image.alpha.empty() && image.alpha_width == image.width && image.alpha_height == image.height) {
    const std::size_t m = std::min(w * h, image.alpha.size());
    for (std::size_t i = 0; i < m; ++i) out[i * 4 + 3] = image.alpha[i];
  }
  return out;
}

void Collector::image(const pdf::DrawnImage& image) {
  const obj::ObjRef key =
      image.ref ? obj::ObjRef{static_cast<std::uint32_t>(image.ref->num),
                              static_cast<std::uint16_t>(image.ref->gen)}
                : obj::ObjRef{};
  if (!seen_.insert(key).second) return;
  if (image.width <= 0 || image.height <= 0) return;

  ExtractedImage out;
  if (plain_jpeg(image)) out.jpeg.emplace(image.stored.begin(), image.stored.end());
  out.pixels = rgba_pixels(image);
  for (std::size_t i = 3; out.jpeg && i < out.pixels.size(); i += 4)
    if (out.pixels[i] != 255) out.jpeg.reset();

  out.page = page_;
  if (key.num > 0) out.object = key;
  out.width = static_cast<std::uint32_t>(image.width);
  out.height = static_cast<std::uint32_t>(image.height);
  const pdf::Matrix& m = image.transform;
  const double xs[4] = {m.e, m.a + m.e, m.c + m.e, m.a + m.c + m.e};
  const double ys[4] = {m.f, m.b + m.f, m.d + m.f, m.b + m.d + m.f};
  out.x0 = *std::min_element(xs, xs + 4);
  out.x1 = *std::max_element(xs, xs + 4);
  out.y0 = *std::min_element(ys, ys + 4);
  out.y1 = *std::max_element(ys, ys + 4);
  images_.push_back(std::move(out));
}

std::expected<std::vector<ExtractedImage>, Error> page_images(const pdf::View& view,
                                                              std::size_t page) {
  const auto& pages = view.pages();
  if (page >= pages.size()) return std::unexpected(Error::no_such_page(page));
  const pdf::Page& p = pages[page];
  const text::PageGeometry geo = text::page_geometry(p.media_box, p.crop_box, p.rotation);
  Collector collector(page);
  // Interpreter errors keep what was drawn before them.
  (void)pdf::run_page(view, page, geo.ctm, collector);
  return collector.take();
}

namespace {

// Creates or truncates the file and writes the bytes through an 8192-byte buffer.
std::expected<void, Error> write_file(const std::filesystem::path& path,
                                      std::span<const std::uint8_t> bytes) {
  auto fail = [] { return std::unexpected(Error::io(std::error_code(errno, std::generic_category()))); };
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail();
  char buffer[8192];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    errno = err ? err : (errno ? errno : EIO);
    return fail();
  }
  return {};
}

}  // namespace

std::expected<std::size_t, Error> export_images(const pdf::View& view,
                                                const std::filesystem::path& folder) {
  std::size_t written = 0;
  for (std::size_t page = 0; page < view.pages().size(); ++page) {
    const auto found = TRY(page_images(view, page));
    std::size_t number = 0;
    for (const ExtractedImage& image : found) {
      ++number;
      const std::string stem = "page" + std::to_string(page + 1) + "_image" + std::to_string(number);
      if (image.jpeg) {
        TRY(write_file(folder / (stem + ".jpg"), *image.jpeg));
      } else {
        auto png = images::encode_png(image.pixels, image.width, image.height);
        if (!png) return std::unexpected(Error::io(std::make_error_code(std::errc::io_error)));
        TRY(write_file(folder / (stem + ".png"), *png));
      }
      ++written;
    }
  }
  return written;
}

}  // namespace quorsel_core::extract
