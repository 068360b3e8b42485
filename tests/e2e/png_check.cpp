// Checks a screenshot written by an automation script: the expected size, and more than one
// colour (a window that drew nothing, or a read-back of the wrong buffer, is one flat colour).
//   png_check FILE WIDTH HEIGHT

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: png_check FILE WIDTH HEIGHT\n");
    return 2;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "png_check: cannot read %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "png_check: cannot decode %s: %s\n", argv[1], image.message);
    return 1;
  }
  const long want_w = std::strtol(argv[2], nullptr, 10);
  const long want_h = std::strtol(argv[3], nullptr, 10);
  if (static_cast<long>(image.width) != want_w || static_cast<long>(image.height) != want_h) {
    std::fprintf(stderr, "png_check: %s is %ux%u, expected %ldx%ld\n", argv[1], image.width,
                 image.height, want_w, want_h);
    return 1;
  }
  std::size_t differing = 0;
  for (std::size_t i = 4; i + 3 < pixels.size(); i += 4)
    if (std::memcmp(&pixels[i], &pixels[0], 4) != 0) ++differing;
  if (differing == 0) {
    std::fprintf(stderr, "png_check: %s is one flat colour\n", argv[1]);
    return 1;
  }
  std::printf("png_check: %s %ux%u, %zu pixels differ from the first\n", argv[1], image.width,
              image.height, differing);
  return 0;
}
