#pragma once
// Edits of the images a page draws, each on the one Do that draws it: geometry changes wrap
// the Do in its own state with an extra cm, a crop puts a clip in front of it, a replacement
// points it at a new image. The image XObject itself is never changed. Refusals are
// Unsupported "no such image".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "core/contentedit/model.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

// `t` acts in page space after the image's own placement.
std::expected<void, Error> transform_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                           const Matrix& t);
// The image's box onto `rect` (page space); x1 < x0 mirrors it.
std::expected<void, Error> place_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                       const Box& rect);
// Flips first, then a counter-clockwise turn, about the box's centre.
std::expected<void, Error> turn_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                      double degrees, bool flip_h, bool flip_v);
// Clips the image to `rect` (page space), in the coordinates in force at its Do.
std::expected<void, Error> crop_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                      const Box& rect);
// The Do goes; the XObject and its resource entry stay.
std::expected<void, Error> delete_image(edit::Edit& edit, const PageContent& content, std::size_t image);
// A new picture (RGBA, rows top down) in the old one's placement, stretched to it.
std::expected<void, Error> replace_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                         std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height);
// A new picture centred in `rect`, filling it, upright as the page is shown.
std::expected<void, Error> add_image(edit::Edit& edit, std::size_t page, const Box& rect,
                                     std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
// Stores the image (and a soft mask when some pixel is not opaque); never fails.
obj::ObjRef image_resource(edit::Edit& edit, std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height);

}  // namespace quorsel_core::contentedit
