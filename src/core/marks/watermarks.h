#pragma once
// Watermarks (one text or picture, centred on the page as shown, turned, with its own opacity,
// on top of or behind the content) and backgrounds (one colour over the whole visible area,
// behind the content), each page getting one artifact mark of its own subtype.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::pagemarks {

struct WatermarkText {
  std::string text;  // one line
};

struct WatermarkImage {
  std::vector<std::uint8_t> pixels;  // 8-bit RGB, rows top to bottom, packed
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> alpha;  // one byte a pixel in the same order; empty when opaque
};

using WatermarkSource = std::variant<WatermarkText, WatermarkImage>;

struct Watermark {
  WatermarkSource source;
  double font_size = 48;  // used when scale is 0 or less
  std::array<double, 3> colour{0.5, 0.5, 0.5};
  double opacity = 0.5;  // /ca and /CA
  double rotation = 45;  // degrees, counter-clockwise about the centre as shown
  double scale = 0;      // part of the shown width spanned; 0 or less: font size, or 0.5 for a picture
  bool behind = false;
};

struct BackgroundFill {
  double red = 1, green = 1, blue = 1;
  double opacity = 1;
};

// Pages in the order given, empty meaning every page. NoSuchPage / Malformed "page" are found
// before any page is changed; Malformed "picture" when the pixels or the alpha do not match
// the size. An alpha plane becomes the picture's soft mask.
std::expected<void, Error> watermark(edit::Edit& edit, const Watermark& settings, std::span<const std::size_t> pages);

// Each page is stored before the next is read, so a failure leaves the earlier ones changed.
std::expected<void, Error> background(edit::Edit& edit, const BackgroundFill& fill, std::span<const std::size_t> pages);

}  // namespace quorsel_core::pagemarks
