#pragma once
// TIFF, BMP and fast PNG files of RGBA pixels, for page images (the general PNG and JPEG
// encoders are in images.h).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorsel_core::images {

// An 8-bit RGB TIFF (Deflate strips); alpha is dropped. Nothing for a zero side, fewer than
// width * height * 4 bytes, or an encoder failure.
std::optional<std::vector<std::uint8_t>> encode_tiff(std::span<const std::uint8_t> rgba,
                                                     std::uint32_t width, std::uint32_t height);

// A 24-bit uncompressed BMP; alpha is dropped. Nothing for a zero side, a side above
// 2^31 - 1, fewer than width * height * 4 bytes, or a file above 4 GiB.
std::optional<std::vector<std::uint8_t>> encode_bmp(std::span<const std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height);

// An 8-bit RGBA PNG made for rendered pages: every row takes the Sub filter and the data is
// deflated at a low level, a fraction of the time of encode_png's adaptive filtering for
// files a little larger. Nothing for a zero side, fewer than width * height * 4 bytes, or a
// zlib failure.
std::optional<std::vector<std::uint8_t>> encode_page_png(std::span<const std::uint8_t> rgba,
                                                         std::uint32_t width, std::uint32_t height);

}  // namespace quorsel_core::images
