#include <string>

#include "checks.h"
#include "app/shell/style/atlas_file.h"

namespace tirven::fuzz {

namespace atlas_file = tirven::style::atlas_file;

std::string check_atlas(Input input) {
  // The input as a font atlas cache file made for the key "fuzz": what reads lies within its
  // own texture, and written again it reads back as itself.
  auto atlas = atlas_file::decode(input, "fuzz");
  if (!atlas) return {};
  if (atlas->pixels.size() != std::size_t{atlas->width} * atlas->height) return "atlas: the pixels miss the texture's size";
  for (const auto& r : atlas->rects)
    if (std::uint32_t{r.x} + r.width > atlas->width || std::uint32_t{r.y} + r.height > atlas->height)
      return "atlas: a rectangle outside the texture was read";
  auto again = atlas_file::decode(atlas_file::encode(*atlas, "fuzz"), "fuzz");
  if (!again) return "atlas: a file it read does not read back once written: " + again.error();
  if (!(*again == *atlas)) return "atlas: a file read and written again reads back otherwise";
  return {};
}

}  // namespace tirven::fuzz
