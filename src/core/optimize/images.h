#pragma once
// The optimizer's image step: where each image object is drawn at its highest resolution,
// and the re-encoding of one image by the settings of its class.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
// that does not interpret keeps what was drawn before the error. Interprets only the pages
// whose resources can draw an image (see page_image_objects), each once, decoding its images.
PlacementMap placements(const document::Document& doc);

// The image XObjects page `index` can draw: those its resources (inherited ones included) name
// directly or through forms, tiling patterns and Type 3 fonts, in object order. Reads
// dictionaries only, never content. Resources nested deeper than 32 levels are not followed.
class ImageObjects {
 public:
  explicit ImageObjects(const document::Document& doc) : doc_(doc) {}
  std::vector<obj::ObjRef> page(std::size_t index);

 private:
  void resources(const obj::Object& value, std::set<obj::ObjRef>& out, int depth);
  void named(const obj::Object& value, const char* kind, std::set<obj::ObjRef>& out, int depth);
  const document::Document& doc_;
  // What an indirect form, pattern, font or resource dictionary reaches, once read.
  std::map<obj::ObjRef, std::vector<obj::ObjRef>> reached_;
};

// One image object as the pages draw it: the highest resolution of its drawings and its
// decoded pixels, width x height of `channels` bytes: grey (1) or RGB (3) as decoded, or RGBA
// with straight alpha (4) when a mask of the image's own size goes with them.
struct PlacedImage {
  obj::ObjRef ref;
  double ppi = 0;
  std::uint32_t width = 0, height = 0;
  std::uint8_t channels = 4;
  std::vector<std::uint8_t> pixels;
  // The pixels are the image stream's decoded data byte for byte (a plain image whose data is
  // just the size of its samples).
  bool whole = false;
};

// Interprets, once each, the pages whose resources can draw an image `wanted` accepts, and
// gives `use` each accepted image drawn as soon as no later page's resources name it, so that
// only images shared with pages still to come are held. An accepted image is decoded once: at
// its first drawing, or when it is 8-bit device grey or RGB stored plain (Flate or no filter,
// nothing over its samples) from its stream as it is given, so that the interpreter's decoded
// copy is not held beside it. Other images and later drawings are measured without decoding.
// Interpreter errors keep what was drawn before them. Returns how many pages were interpreted.
std::size_t placed_images(const document::Document& doc, const std::function<bool(obj::ObjRef)>& wanted,
                          const std::function<void(PlacedImage&&)>& use);

// False when reencode_image gives nothing for this image whatever its resolution.
bool may_reencode(const obj::Dict& dict, const Settings& settings);

// Effective resolution of one drawing of a width x height image whose unit square is mapped by
// `m` (points); nothing when the drawing is narrower or lower than 0.01 points.
std::optional<double> effective_ppi(std::uint32_t width, std::uint32_t height,
                                    const tirven::platform::pdf::Matrix& m);

enum class ImageClass : std::uint8_t { Colour, Grey, Mono };

// Mono for one bit per component (a real value cut to its whole part), Grey for a DeviceGray or
// CalGray name, else Colour.
ImageClass image_class(const obj::Dict& image);

struct Reencoded {
  obj::Stream stream;
  bool downsampled = false;
};

// The image re-encoded by the settings of its class, from its decoded pixels (width x height
// of `channels` bytes, as PlacedImage holds them) and stored dictionary, drawn at most at `ppi`. Nothing when it is to
// stay as it is: masks, Decode arrays, colour spaces other than the device RGB and grey ones
// and their calibrated forms, one-bit images that are not black and white, Retain without
// downsampling, too few pixels or an encoder failure. The caller keeps the result only when
// it is smaller than the stored data.
std::optional<Reencoded> reencode_image(std::span<const std::uint8_t> pixels, std::uint8_t channels,
                                        std::uint32_t width, std::uint32_t height, const obj::Dict& dict,
                                        const Settings& settings, double ppi);

// The stream's Filter names in order: one name, or the name elements of an array; empty for
// anything else.
std::vector<std::string> filters(const obj::Dict& dict);

}  // namespace quorsel_core::optimize
