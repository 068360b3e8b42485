#include <cstddef>
#include <string>

#include "app/sign/fill_sign/pictures.h"
#include "checks.h"
#include "core/content/images.h"

namespace tirven::fuzz {

std::string check_image(Input input) {
  // No single allocation past the limit is enforced by the harness (-malloc_limit_mb).
  const auto rgba = quorsel_core::images::decode_file(input);
  // A JPEG kept undecoded in a new PDF must be one the full decoder reads, at the same size.
  if (const auto facts = quorsel_core::images::probe_jpeg(input)) {
    if (!rgba) return "the JPEG probe accepted a file the decoder refuses";
    if (facts->width != rgba->width || facts->height != rgba->height) return "the JPEG probe gave another size";
  }
  if (!rgba) return {};
  const std::size_t expected = std::size_t{rgba->width} * rgba->height * 4;
  if (rgba->width == 0 || rgba->height == 0) return "decoded an empty image";
  if (rgba->pixels.size() != expected) {
    return "pixel bytes " + std::to_string(rgba->pixels.size()) + " for " +
           std::to_string(rgba->width) + " x " + std::to_string(rgba->height);
  }
  if (expected > quorsel_core::images::kMaxDecodeBytes) return "decoded past the limit";
  // A scanned signature: the paper made transparent and the picture cut to its ink, at most
  // 1200 pixels wide, its bytes matching its size. Large pictures only cost time here.
  if (expected <= 4u * 1024 * 1024) {
    for (const bool keep : {false, true}) {
      auto prepared = fillsign::prepare_pixels(*rgba, keep);
      if (!prepared) continue;
      if (prepared->width == 0 || prepared->height == 0 || prepared->width > 1200 ||
          prepared->pixels.size() != std::size_t{prepared->width} * prepared->height * 4)
        return "signature picture of " + std::to_string(prepared->width) + " x " + std::to_string(prepared->height) +
               " with " + std::to_string(prepared->pixels.size()) + " bytes";
      if (prepared->width > rgba->width || prepared->height > rgba->height) return "signature picture grew";
    }
  }
  return {};
}

}  // namespace tirven::fuzz
