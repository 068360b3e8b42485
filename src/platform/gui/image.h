#pragma once
// Screenshots: an RGBA image read back from a window, and its PNG file or bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tirven::platform::gui {

// 8-bit RGBA, not premultiplied, rows top to bottom without padding.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Writes the image as a PNG file; the error names the cause.
std::expected<void, std::string> write_png(const std::filesystem::path& path, const Image& image);

// The image as the bytes of a PNG file; the error names the cause.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);

}  // namespace tirven::platform::gui
