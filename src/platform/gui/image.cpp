#include "platform/gui/image.h"

#include <png.h>

namespace tirven::platform::gui {

namespace {

bool well_formed(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

png_image header_of(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  return png;
}

constexpr const char* kBadImage = "the image is empty or its pixel data does not match its size";

}  // namespace

std::expected<void, std::string> write_png(const std::filesystem::path& path, const Image& image) {
  if (!well_formed(image)) return std::unexpected(kBadImage);
  png_image png = header_of(image);
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), image.width * 4, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message.empty() ? std::string("the PNG file could not be written") : message);
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  if (!well_formed(image)) return std::unexpected(kBadImage);
  png_image png = header_of(image);
  // The first call only measures; the second writes into a buffer of that size.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), image.width * 4, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message.empty() ? std::string("the PNG data could not be made") : message);
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), image.width * 4, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message.empty() ? std::string("the PNG data could not be made") : message);
  }
  out.resize(size);
  return out;
}

}  // namespace tirven::platform::gui
