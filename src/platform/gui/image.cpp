#include "platform/gui/image.h"

#include <png.h>

namespace tirven::platform::gui {

std::expected<void, std::string> write_png(const std::filesystem::path& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return std::unexpected("the image is empty or its pixel data does not match its size");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), image.width * 4, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message.empty() ? std::string("the PNG file could not be written") : message);
  }
  return {};
}

}  // namespace tirven::platform::gui
