#pragma once
// Images into PDF: image files decoded to RGBA, RGBA turned into image XObjects, and a Form
// XObject that draws a stored image into a rectangle. Also the codec helpers other modules
// re-encode images with (JPEG and PNG encoding, resampling).
//
// Pixels are 8-bit RGBA, 4 bytes per pixel, straight (not premultiplied) alpha, rows from
// top to bottom, no row padding. Nothing here keeps state; every function may run on any
// thread. No function writes to stderr.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::images {

// The most a decode may allocate for its pixels (512 MiB).
inline constexpr std::size_t kMaxDecodeBytes = 536870912;

struct Rgba {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes a PNG, JPEG, TIFF (first directory), BMP, GIF (first frame) or WebP (still) file;
// the format is guessed from the bytes, never from a name. Nothing when the format is not
// recognised, the data is damaged or truncated, or the pixels would need more than
// kMaxDecodeBytes (checked from the header, before allocating).
std::optional<Rgba> decode_file(std::span<const std::uint8_t> bytes);

// The colour components of a JPEG file from its header: 1 (grey), 3 (RGB or YCbCr) or 4 (CMYK
// or YCCK). Nothing when the header cannot be read.
std::optional<int> jpeg_components(std::span<const std::uint8_t> bytes);

// The size of a grey or colour JPEG whose data decodes whole, as decode_file would accept it,
// found by decoding at an eighth of its size: a fraction of a full decode's time and memory.
// Nothing for a CMYK JPEG, or one decode_file would refuse.
struct JpegFacts {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;  // 1 or 3
};
std::optional<JpegFacts> probe_jpeg(std::span<const std::uint8_t> bytes);

struct ImageXObject {
  obj::Stream image;                // DeviceRGB, 8 bits, FlateDecode
  std::optional<obj::Stream> mask;  // DeviceGray soft mask; present when some alpha is not 255
};

// RGBA bytes (trailing bytes short of a whole pixel ignored) to an image stream and an
// optional soft mask, neither stored yet: the caller stores both and sets the image's SMask
// to the mask's reference. Width and height are written as given, not checked against the
// data.
ImageXObject image_xobject(std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height);

// A Form XObject (Flate-compressed) drawing the stored image `image` as /Im0 into the
// rectangle (x0, y0)-(x1, y1) of user space; its BBox is the rectangle as given.
obj::Stream image_form(const obj::Rect& rect, obj::ObjRef image);

// Baseline JPEG of 8-bit pixels with `components` 1 (gray) or 3 (RGB) bytes per pixel, rows
// from top to bottom. Quality is clamped to 1..100; chroma is subsampled 4:2:0 for RGB.
// Nothing for a zero or oversized (over 65535) side, a wrong component count, too few bytes,
// or an encoder failure.
std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels,
                                                     std::uint32_t width, std::uint32_t height,
                                                     int components, int quality);

// An 8-bit RGBA PNG file. Nothing for a zero side, fewer than width * height * 4 bytes, or an
// encoder failure.
std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height);

// RGBA resampled to new_width x new_height with a triangle (linear) filter whose support
// widens with the reduction factor, so downscaling averages rather than skips. Works on
// premultiplied values so fully transparent pixels lend no colour to their neighbours;
// opaque images are unaffected by that. Empty when a size is 0, the input holds fewer than
// width * height * 4 bytes, or the output would exceed kMaxDecodeBytes.
std::vector<std::uint8_t> resample(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t new_width,
                                   std::uint32_t new_height);

// Opaque grey (1 component) or RGB (3) samples resampled the same way, in as many components:
// the same values as resample gives the RGBA form of them with alpha 255, a quarter or three
// quarters of the memory. Empty as resample is, and for any other count of components.
std::vector<std::uint8_t> resample_opaque(std::span<const std::uint8_t> samples, int components,
                                          std::uint32_t width, std::uint32_t height,
                                          std::uint32_t new_width, std::uint32_t new_height);

}  // namespace quorsel_core::images
