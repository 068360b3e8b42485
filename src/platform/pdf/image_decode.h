#pragma once
// One image XObject of an opened document decoded by its reference, without interpreting any
// page: for rewriting the pixels of an image in place.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pdf/parser.h"

namespace tirven::platform::pdf {

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, rows top to bottom
  // The soft mask (or the colour key) as 8-bit alpha with its own size; empty when none.
  int alpha_width = 0, alpha_height = 0;
  std::vector<std::uint8_t> alpha;
};

// Decodes image XObject (num, gen) through every filter the engine knows, with its Decode
// array and colour space applied, converted to 8-bit RGB. Nothing for an object that is no
// image, a stencil mask (ImageMask true), data that does not decode, or an image or mask of
// more than `max_pixels` pixels (checked before decoding). Off the main thread it decodes in
// the thread's own engine (render.h), and gives nothing when that cannot open the file.
std::optional<DecodedImage> decode_image(const View& view, int num, int gen, std::uint64_t max_pixels);

}  // namespace tirven::platform::pdf
