// Checks a screenshot written by an automation script.
//   png_check FILE WIDTH HEIGHT
//     the expected size, and more than one colour (a window that drew nothing, or a read-back
//     of the wrong buffer, is one flat colour)
//   png_check --match SCREENSHOT REFERENCE
//     the page drawn in the screenshot equals the reference rendering of that page: the page
//     is found by its paper (a blank band of the reference's size around its content), then
//     the best whole-pixel shift within 3 pixels is taken, and no more than 0.5 % of the
//     reference's pixels may differ by more than 32 in any colour channel. Exit status 0 when
//     they match, 1 when they differ, 3 when either image cannot be read or no page is found
//   png_check --ink-inside BEFORE AFTER [X0,Y0,X1,Y1 ...]
//     two renderings of one page: at least one pixel differs by more than 32 in a colour
//     channel, and every such pixel lies inside one of the pixel rectangles (X0 and Y0
//     included, X1 and Y1 excluded). Exit status 0 when so, 1 when not, 3 when an image
//     cannot be read, the sizes differ or a rectangle cannot be read
//   png_check --share FILE R,G,B MIN MAX
//     the share of the pixels within 24 of the colour in every channel, in percent, lies
//     between MIN and MAX (both included). Exit status 0 when so, 1 when not, 3 when the image
//     or the colour cannot be read

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<png_byte> rgba;
  const png_byte* at(long x, long y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
  }
};

std::optional<Image> read_png(const char* path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    std::fprintf(stderr, "png_check: cannot read %s: %s\n", path, image.message);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "png_check: cannot decode %s: %s\n", path, image.message);
    return std::nullopt;
  }
  return out;
}

int check_size(const char* path, const char* width, const char* height) {
  const auto image = read_png(path);
  if (!image) return 1;
  const long want_w = std::strtol(width, nullptr, 10);
  const long want_h = std::strtol(height, nullptr, 10);
  if (static_cast<long>(image->width) != want_w || static_cast<long>(image->height) != want_h) {
    std::fprintf(stderr, "png_check: %s is %ux%u, expected %ldx%ld\n", path, image->width,
                 image->height, want_w, want_h);
    return 1;
  }
  std::size_t differing = 0;
  for (std::size_t i = 4; i + 3 < image->rgba.size(); i += 4)
    if (std::memcmp(&image->rgba[i], &image->rgba[0], 4) != 0) ++differing;
  if (differing == 0) {
    std::fprintf(stderr, "png_check: %s is one flat colour\n", path);
    return 1;
  }
  std::printf("png_check: %s %ux%u, %zu pixels differ from the first\n", path, image->width,
              image->height, differing);
  return 0;
}

// Paper: every channel at 250 or above (the canvas around pages is a darker grey, and the
// page outline and shadow darker still).
bool paper(const png_byte* p) { return p[0] >= 250 && p[1] >= 250 && p[2] >= 250; }

// A guide line drawn over a page crosses its margin; a break of up to this many pixels
// does not end a run of paper.
constexpr long kLineBreak = 2;

// The end of the run of paper from `start` along a row (dx 1) or a column (dy 1).
long paper_run(const Image& shot, long x, long y, bool along_row) {
  const long limit = along_row ? static_cast<long>(shot.width) : static_cast<long>(shot.height);
  long end = along_row ? x : y;
  auto at = [&](long i) { return along_row ? shot.at(i, y) : shot.at(x, i); };
  while (end < limit) {
    if (paper(at(end))) {
      ++end;
      continue;
    }
    long gap = end;
    while (gap < limit && gap - end < kLineBreak && !paper(at(gap))) ++gap;
    if (gap < limit && gap > end && paper(at(gap))) {
      end = gap;
      continue;
    }
    break;
  }
  return end;
}

// Where the page's top-left pixel lies: the first row holding a run of paper as wide as the
// reference (within `slack`) whose first column is paper for the reference's height (within
// `slack`) as well. The fixtures keep a blank margin, so the page's top row and left column
// are paper, broken at most by a thin guide line.
std::optional<std::pair<long, long>> find_page(const Image& shot, const Image& ref, long slack) {
  const long w = ref.width, h = ref.height;
  for (long y = 0; y < static_cast<long>(shot.height); ++y) {
    long x = 0;
    while (x < static_cast<long>(shot.width)) {
      if (!paper(shot.at(x, y))) {
        ++x;
        continue;
      }
      const long end = paper_run(shot, x, y, true);
      if (std::labs(end - x - w) <= slack) {
        const long bottom = paper_run(shot, x, y, false);
        if (std::labs(bottom - y - h) <= slack) return std::pair{x, y};
      }
      x = end;
    }
  }
  return std::nullopt;
}

// The count of reference pixels whose counterpart at (left, top) differs by more than
// `tolerance` in a channel; pixels that fall outside the screenshot count as differing.
std::size_t differing(const Image& shot, const Image& ref, long left, long top, int tolerance) {
  std::size_t count = 0;
  for (long y = 0; y < static_cast<long>(ref.height); ++y) {
    for (long x = 0; x < static_cast<long>(ref.width); ++x) {
      const long sx = left + x, sy = top + y;
      if (sx < 0 || sy < 0 || sx >= static_cast<long>(shot.width) || sy >= static_cast<long>(shot.height)) {
        ++count;
        continue;
      }
      const png_byte* a = shot.at(sx, sy);
      const png_byte* b = ref.at(x, y);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int{a[c]} - int{b[c]}) > tolerance) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

int check_match(const char* shot_path, const char* ref_path) {
  const auto shot = read_png(shot_path);
  const auto ref = read_png(ref_path);
  if (!shot || !ref) return 3;
  if (ref->width == 0 || ref->height == 0) {
    std::fprintf(stderr, "png_check: %s is empty\n", ref_path);
    return 3;
  }
  constexpr long kShift = 3;
  constexpr int kTolerance = 32;
  const auto found = find_page(*shot, *ref, kShift);
  if (!found) {
    std::fprintf(stderr, "png_check: no page of %ux%u pixels in %s\n", ref->width, ref->height, shot_path);
    return 3;
  }
  std::size_t best = SIZE_MAX;
  long best_x = 0, best_y = 0;
  for (long dy = -kShift; dy <= kShift; ++dy) {
    for (long dx = -kShift; dx <= kShift; ++dx) {
      const std::size_t n = differing(*shot, *ref, found->first + dx, found->second + dy, kTolerance);
      if (n < best) best = n, best_x = found->first + dx, best_y = found->second + dy;
    }
  }
  const std::size_t total = std::size_t{ref->width} * ref->height;
  // At most 0.5 %: 200 × differing ≤ total.
  const bool ok = best * 200 <= total;
  std::printf("png_check: page at (%ld, %ld) in %s: %zu of %zu pixels differ by more than %d (%.3f %%)\n",
              best_x, best_y, shot_path, best, total, kTolerance, 100.0 * static_cast<double>(best) / static_cast<double>(total));
  if (!ok) std::fprintf(stderr, "png_check: the page differs from %s in more than 0.5 %% of its pixels\n", ref_path);
  return ok ? 0 : 1;
}

struct PixelRect {
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(long x, long y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

std::optional<PixelRect> parse_rect(const char* text) {
  PixelRect r;
  char tail = 0;
  if (std::sscanf(text, "%ld,%ld,%ld,%ld%c", &r.x0, &r.y0, &r.x1, &r.y1, &tail) != 4) return std::nullopt;
  return r;
}

int check_ink_inside(const char* before_path, const char* after_path, int count, char** rect_texts) {
  const auto before = read_png(before_path);
  const auto after = read_png(after_path);
  if (!before || !after) return 3;
  if (before->width != after->width || before->height != after->height) {
    std::fprintf(stderr, "png_check: %s is %ux%u but %s is %ux%u\n", before_path, before->width, before->height,
                 after_path, after->width, after->height);
    return 3;
  }
  std::vector<PixelRect> rects;
  for (int i = 0; i < count; ++i) {
    const auto r = parse_rect(rect_texts[i]);
    if (!r) {
      std::fprintf(stderr, "png_check: cannot read the rectangle \"%s\"\n", rect_texts[i]);
      return 3;
    }
    rects.push_back(*r);
  }
  constexpr int kTolerance = 32;
  std::size_t changed = 0, outside = 0;
  long first_x = -1, first_y = -1;
  for (long y = 0; y < static_cast<long>(after->height); ++y) {
    for (long x = 0; x < static_cast<long>(after->width); ++x) {
      const png_byte* a = before->at(x, y);
      const png_byte* b = after->at(x, y);
      bool differs = false;
      for (int c = 0; c < 3 && !differs; ++c) differs = std::abs(int{a[c]} - int{b[c]}) > kTolerance;
      if (!differs) continue;
      ++changed;
      if (std::none_of(rects.begin(), rects.end(), [&](const PixelRect& r) { return r.contains(x, y); })) {
        if (outside++ == 0) first_x = x, first_y = y;
      }
    }
  }
  std::printf("png_check: %zu pixels differ by more than %d, %zu of them outside the %zu rectangle(s)\n", changed,
              kTolerance, outside, rects.size());
  if (changed == 0) {
    std::fprintf(stderr, "png_check: %s and %s show the same page\n", before_path, after_path);
    return 1;
  }
  if (outside != 0) {
    std::fprintf(stderr, "png_check: %zu changed pixels lie outside the rectangles, the first at (%ld, %ld)\n",
                 outside, first_x, first_y);
    return 1;
  }
  return 0;
}

}  // namespace

int check_share(const char* path, const char* colour, const char* min, const char* max) {
  const auto image = read_png(path);
  if (!image) return 3;
  int r = 0, g = 0, b = 0;
  if (std::sscanf(colour, "%d,%d,%d", &r, &g, &b) != 3) {
    std::fprintf(stderr, "png_check: cannot read the colour %s\n", colour);
    return 3;
  }
  constexpr int kTolerance = 24;
  std::size_t near = 0;
  const std::size_t total = static_cast<std::size_t>(image->width) * image->height;
  for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
    const png_byte* p = &image->rgba[i];
    if (std::abs(p[0] - r) <= kTolerance && std::abs(p[1] - g) <= kTolerance && std::abs(p[2] - b) <= kTolerance)
      ++near;
  }
  const double share = total == 0 ? 0.0 : 100.0 * static_cast<double>(near) / static_cast<double>(total);
  const double low = std::strtod(min, nullptr), high = std::strtod(max, nullptr);
  std::printf("png_check: %.2f %% of %s is near %s\n", share, path, colour);
  if (share < low || share > high) {
    std::fprintf(stderr, "png_check: %.2f %% of %s is near %s, expected %s to %s %%\n", share, path, colour, min, max);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--match") return check_match(argv[2], argv[3]);
  if (argc >= 4 && std::string(argv[1]) == "--ink-inside") return check_ink_inside(argv[2], argv[3], argc - 4, argv + 4);
  if (argc == 6 && std::string(argv[1]) == "--share") return check_share(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4) return check_size(argv[1], argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: png_check FILE WIDTH HEIGHT\n       png_check --match SCREENSHOT REFERENCE\n"
               "       png_check --ink-inside BEFORE AFTER [X0,Y0,X1,Y1 ...]\n"
               "       png_check --share FILE R,G,B MIN MAX\n");
  return 2;
}
