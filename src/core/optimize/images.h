#pragma once
// The optimizer's image step: where each image object is drawn at its highest resolution,
// and the re-encoding of one image by the settings of its class.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/optimize/settings.h"
#include "core/syntax/obj.h"
#include "platform/pdf/interp.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::optimize {

// Image object -> the highest effective resolution (pixels per inch) it is drawn at on a page.
using PlacementMap = std::map<obj::ObjRef, double>;

// The placement map of every page's content (annotations are not drawn). Inline images,
// stencil masks and images drawn nowhere but in annotations get no entry. Never fails: a page
// that does not interpret keeps what was drawn before the error. Interprets each page once,
// decoding its images.
PlacementMap placements(const document::Document& doc);

// Effective resolution of one drawing of a width x height image whose unit square is mapped by
// `m` (points); nothing when the drawing is narrower or lower than 0.01 points.
std::optional<double> effective_ppi(std::uint32_t width, std::uint32_t height,
                                    const tirven::platform::pdf::Matrix& m);

// The drawing device placements() runs: only images record anything.
class Placements final : public tirven::platform::pdf::Device {
 public:
  void glyph_run(const tirven::platform::pdf::GlyphRun&) override {}
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
  bool wants_images() const override { return true; }
  void image(const tirven::platform::pdf::DrawnImage& image) override;

  PlacementMap take() noexcept { return std::move(map_); }

 private:
  PlacementMap map_;
};

enum class ImageClass : std::uint8_t { Colour, Grey, Mono };

// Mono for one bit per component (a real value cut to its whole part), Grey for a DeviceGray or
// CalGray name, else Colour.
ImageClass image_class(const obj::Dict& image);

struct Reencoded {
  obj::Stream stream;
  bool downsampled = false;
};

// The image re-encoded by the settings of its class, from its decoded RGBA pixels (width x
// height, 4 bytes each) and stored dictionary, drawn at most at `ppi`. Nothing when it is to
// stay as it is: masks, Decode arrays, colour spaces other than the device RGB and grey ones
// and their calibrated forms, one-bit images that are not black and white, Retain without
// downsampling, too few pixels or an encoder failure. The caller keeps the result only when
// it is smaller than the stored data.
std::optional<Reencoded> reencode_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, const obj::Dict& dict,
                                        const Settings& settings, double ppi);

// The stream's Filter names in order: one name, or the name elements of an array; empty for
// anything else.
std::vector<std::string> filters(const obj::Dict& dict);

}  // namespace quorsel_core::optimize
