#include <cstddef>
#include <string>

#include "checks.h"
#include "core/content/images.h"

namespace tirven::fuzz {

std::string check_image(Input input) {
  // No single allocation past the limit is enforced by the harness (-malloc_limit_mb).
  const auto rgba = quorsel_core::images::decode_file(input);
  if (!rgba) return {};
  const std::size_t expected = std::size_t{rgba->width} * rgba->height * 4;
  if (rgba->width == 0 || rgba->height == 0) return "decoded an empty image";
  if (rgba->pixels.size() != expected) {
    return "pixel bytes " + std::to_string(rgba->pixels.size()) + " for " +
           std::to_string(rgba->width) + " x " + std::to_string(rgba->height);
  }
  if (expected > quorsel_core::images::kMaxDecodeBytes) return "decoded past the limit";
  return {};
}

}  // namespace tirven::fuzz
