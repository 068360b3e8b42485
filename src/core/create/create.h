#pragma once
// Brand-new PDF files from raw material: one page per image, or plain text set on Letter
// pages. Both return the complete file bytes and touch no disk; both are pure functions that
// may run on any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::create {

// One page per image file (any that images::decode_file reads, told apart by content), in
// order, each page sized from the pixels laid out at `dots_per_inch` (below 1 or not a number
// counts as 1) with its longer side at most 14400 points; larger images are scaled down, never
// up. A grey or colour JPEG is stored as it is (DCTDecode); every other image, CMYK JPEGs
// included, is stored as deflated RGB with a soft mask when some pixel is not opaque. Any image
// that cannot be decoded fails the whole call with Unsupported "unsupported image format". No
// images give a file without pages. Costs a full decode of every image.
std::expected<obj::Bytes, Error> from_images_at(std::span<const std::vector<std::uint8_t>> images,
                                                double dots_per_inch);
// The same with a resolution of its own for each image (images scanned in passes at different
// settings); `dots_per_inch` holds one value per image, else Unsupported "one resolution per
// image is needed".
std::expected<obj::Bytes, Error> from_images_at(std::span<const std::vector<std::uint8_t>> images,
                                                std::span<const double> dots_per_inch);

// UTF-8 text on 612 x 792 point pages, 47 lines of 11 points each, wrapped at 468 points, a tab
// as four spaces; Courier when `fixed_pitch`, else Helvetica. A paragraph holding characters
// that WinAnsiEncoding lacks (Greek, CJK, ...) is set in an embedded installed font that covers
// it instead; when none does, those characters show as "?". An empty text gives one blank page.
std::expected<obj::Bytes, Error> from_text(std::string_view text, bool fixed_pitch);

}  // namespace quorsel_core::create
