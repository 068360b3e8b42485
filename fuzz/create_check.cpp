#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "core/content/images.h"
#include "core/create/create.h"
#include "core/document/document.h"

namespace tirven::fuzz {

std::string check_create(Input input) {
  using namespace quorsel_core;
  const std::vector<std::vector<std::uint8_t>> files{std::vector<std::uint8_t>(input.begin(), input.end())};
  const auto decoded = images::decode_file(input);
  // A few hundred bytes can describe an image of tens of millions of pixels; under the
  // sanitizers each pass over them takes seconds, and making the page takes several. The
  // decoders' own limit is the image target's; the page is checked for all smaller images.
  constexpr std::uint64_t kMostPixels = 16u << 20;
  if (decoded && std::uint64_t{decoded->width} * decoded->height > kMostPixels) return {};
  auto pdf = create::from_images_at(files, 72);
  if (!pdf) {
    if (decoded) return "a decodable image was refused: " + pdf.error().debug();
    if (pdf.error() != Error::unsupported("unsupported image format")) return "refused with " + pdf.error().debug();
    return {};
  }
  if (!decoded) return "an image the decoder refuses made a page";
  auto doc = document::Document::from_bytes(std::move(*pdf));
  if (!doc) return "the new file does not open: " + doc.error().debug();
  if (doc->was_repaired()) return "the new file opens only by repairing it";
  if (doc->page_count() != 1) return "pages: " + std::to_string(doc->page_count());
  const obj::Rect box = doc->page(0)->media_box;
  const double w = box.x1 - box.x0, h = box.y1 - box.y0;
  // One point per pixel at 72 dpi, the longer side at most 14400 points.
  const double longer = std::max(decoded->width, decoded->height);
  const double scale = std::min(14400 / longer, 1.0);
  if (std::max(w, h) > 14400 + 1e-6) return "page side past 14400: " + std::to_string(std::max(w, h));
  if (std::abs(w - decoded->width * scale) > 1e-3 || std::abs(h - decoded->height * scale) > 1e-3)
    return "page " + std::to_string(w) + " x " + std::to_string(h) + " for " + std::to_string(decoded->width) +
           " x " + std::to_string(decoded->height) + " pixels";
  return {};
}

}  // namespace tirven::fuzz
