#include "core/optimize/images.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/content/images.h"
#include "core/document/document.h"
#include "core/text/text.h"

namespace quorsel_core::optimize {

namespace pdf = tirven::platform::pdf;

std::optional<double> effective_ppi(std::uint32_t width, std::uint32_t height, const pdf::Matrix& m) {
  if (width == 0 || height == 0) return std::nullopt;
  // The unit square's matrix scaled to one image pixel.
  const double w = width, h = height;
  const double pixel_x = std::hypot(m.a / w, m.b / w);
  const double pixel_y = std::hypot(m.c / h, m.d / h);
  double drawn_w = w * pixel_x;
  double drawn_h = h * pixel_y;
  // An image drawn into less than a square point is measured by one pixel's size instead.
  if (drawn_w * drawn_h < 1) {
    drawn_w = pixel_x;
    drawn_h = pixel_y;
  }
  if (!(drawn_w >= 0.01) || !(drawn_h >= 0.01)) return std::nullopt;
  return std::max(w / (drawn_w / 72), h / (drawn_h / 72));
}

void Placements::image(const pdf::DrawnImage& image) {
  if (!image.ref || image.ref->num < 1 || image.width <= 0 || image.height <= 0) return;
  const auto ppi = effective_ppi(static_cast<std::uint32_t>(image.width),
                                 static_cast<std::uint32_t>(image.height), image.transform);
  if (!ppi) return;
  const obj::ObjRef ref{static_cast<std::uint32_t>(image.ref->num),
                        static_cast<std::uint16_t>(std::clamp(image.ref->gen, 0, 65535))};
  double& stored = map_.try_emplace(ref, 0.0).first->second;
  stored = std::max(stored, *ppi);
}

PlacementMap placements(const document::Document& doc) {
  Placements device;
  const auto& view = doc.pdf();
  if (!view) return {};
  const auto& pages = view->pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const text::PageGeometry geo = text::page_geometry(pages[i].media_box, pages[i].crop_box, pages[i].rotation);
    // A page that fails part way keeps what it drew before the error.
    (void)pdf::run_page(*view, i, geo.ctm, device);
  }
  return device.take();
}

namespace {

std::optional<double> image_number(const obj::Dict& dict, std::string_view key) {
  const obj::Object* o = dict.get(key);
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return static_cast<double>(*i);
  if (const auto* r = o->as_real()) return *r;
  return std::nullopt;
}

bool one_bit(const obj::Dict& dict) {
  const auto bpc = image_number(dict, "BitsPerComponent");
  return bpc && std::trunc(*bpc) == 1;
}

bool grey_space_name(std::string_view name) { return name == "DeviceGray" || name == "CalGray"; }

// A palette entry of `components` bytes that is all 0 (black) or all 255 (white).
std::optional<bool> palette_white(std::string_view entry) {
  if (std::all_of(entry.begin(), entry.end(), [](char c) { return c == '\0'; })) return false;
  if (std::all_of(entry.begin(), entry.end(), [](char c) { return static_cast<unsigned char>(c) == 255; }))
    return true;
  return std::nullopt;
}

// One-bit images we may threshold as grey: grey spaces, and an Indexed space whose two
// entries are black and white. Any other palette (red and blue, say) would lose its colours.
bool black_and_white_space(const obj::Object* space) {
  if (!space) return false;
  if (const auto* name = space->as_name()) return grey_space_name(*name);
  const obj::Array* a = space->as_array();
  if (!a || a->empty()) return false;
  const std::string* family = (*a)[0].as_name();
  if (!family) return false;
  if (*family == "CalGray") return true;
  if (*family != "Indexed" || a->size() != 4) return false;
  const std::string* base = (*a)[1].as_name();
  const std::int64_t* hival = (*a)[2].as_int();
  const std::string* lookup = (*a)[3].as_string();
  if (!base || !hival || *hival != 1 || !lookup) return false;
  std::size_t components = 0;
  if (*base == "DeviceGray" || *base == "CalGray") components = 1;
  else if (*base == "DeviceRGB" || *base == "CalRGB") components = 3;
  else return false;
  if (lookup->size() < 2 * components) return false;
  const std::string_view table(*lookup);
  const auto first = palette_white(table.substr(0, components));
  const auto second = palette_white(table.substr(components, components));
  return first && second && *first != *second;
}

bool device_space(const obj::Object* space) {
  const std::string* name = space ? space->as_name() : nullptr;
  return name && (*name == "DeviceRGB" || *name == "DeviceGray" || *name == "CalRGB" || *name == "CalGray");
}

std::uint32_t scaled_side(std::uint32_t side, double target, double ppi) {
  const double v = std::round(static_cast<double>(side) * target / ppi);
  if (!(v >= 1)) return 1;
  if (v >= 4294967295.0) return side;
  return static_cast<std::uint32_t>(v);
}

std::uint8_t grey_of(const std::uint8_t* px) {
  return static_cast<std::uint8_t>((px[0] * 299u + px[1] * 587u + px[2] * 114u + 500u) / 1000u);
}

std::vector<std::uint8_t> grey_samples(std::span<const std::uint8_t> rgba, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = grey_of(&rgba[i * 4]);
  return out;
}

std::vector<std::uint8_t> rgb_samples(std::span<const std::uint8_t> rgba, std::size_t count) {
  std::vector<std::uint8_t> out(count * 3);
  for (std::size_t i = 0; i < count; ++i) std::copy_n(&rgba[i * 4], 3, &out[i * 3]);
  return out;
}

std::vector<std::uint8_t> one_bit_rows(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height) {
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<std::uint8_t> out(row * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      if (grey_of(&rgba[i * 4]) >= 128) out[y * row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  return out;
}

}  // namespace

ImageClass image_class(const obj::Dict& image) {
  if (one_bit(image)) return ImageClass::Mono;
  const auto space = image.get_name("ColorSpace");
  if (space && grey_space_name(*space)) return ImageClass::Grey;
  return ImageClass::Colour;
}

std::optional<Reencoded> reencode_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, const obj::Dict& dict,
                                        const Settings& settings, double ppi) {
  if (width == 0 || height == 0) return std::nullopt;
  if (rgba.size() / 4 / width < height) return std::nullopt;
  if (const auto* mask = dict.get("ImageMask"); mask && mask->as_bool() && *mask->as_bool()) return std::nullopt;
  if (dict.contains("SMaskInData") || dict.contains("Decode") || dict.contains("Mask")) return std::nullopt;

  const ImageClass cls = image_class(dict);
  const ClassSettings& cs = cls == ImageClass::Mono   ? settings.mono
                            : cls == ImageClass::Grey ? settings.grey
                                                      : settings.colour;
  const bool downsample = cs.downsample && ppi > 0 && ppi > cs.above_ppi;
  if (cs.compression == Compression::Retain && !downsample) return std::nullopt;
  if (cls == ImageClass::Mono ? !black_and_white_space(dict.get("ColorSpace")) : !device_space(dict.get("ColorSpace")))
    return std::nullopt;

  std::vector<std::uint8_t> resampled;
  std::span<const std::uint8_t> pixels = rgba.first(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t w = width, h = height;
  if (downsample) {
    w = scaled_side(width, cs.target_ppi, ppi);
    h = scaled_side(height, cs.target_ppi, ppi);
    resampled = images::resample(pixels, width, height, w, h);
    if (resampled.empty()) return std::nullopt;
    pixels = resampled;
  }

  obj::Dict out = obj::Dict::typed("XObject").with("Subtype", obj::Object::name("Image"))
                      .with("Width", std::uint64_t{w}).with("Height", std::uint64_t{h});
  for (const char* key : {"Interpolate", "Intent", "OC", "SMask", "Metadata", "StructParent"})
    if (const obj::Object* v = dict.get(key)) out.set(key, *v);
  const std::size_t count = static_cast<std::size_t>(w) * h;

  if (cls == ImageClass::Mono) {
    out.set("ColorSpace", obj::Object::name("DeviceGray")).set("BitsPerComponent", 1);
    return Reencoded{obj::Stream::deflated(std::move(out), one_bit_rows(pixels, w, h)), downsample};
  }
  const bool grey = cls == ImageClass::Grey;
  out.set("ColorSpace", obj::Object::name(grey ? "DeviceGray" : "DeviceRGB")).set("BitsPerComponent", 8);
  const std::vector<std::uint8_t> samples = grey ? grey_samples(pixels, count) : rgb_samples(pixels, count);
  if (cs.compression == Compression::Jpeg) {
    auto jpeg = images::encode_jpeg(samples, w, h, grey ? 1 : 3, cs.quality);
    if (!jpeg) return std::nullopt;
    out.set("Filter", obj::Object::name("DCTDecode"));
    return Reencoded{obj::Stream{std::move(out), std::move(*jpeg)}, downsample};
  }
  return Reencoded{obj::Stream::deflated(std::move(out), samples), downsample};
}

std::vector<std::string> filters(const obj::Dict& dict) {
  const obj::Object* f = dict.get("Filter");
  if (!f) return {};
  if (const auto* name = f->as_name()) return {*name};
  std::vector<std::string> out;
  if (const auto* a = f->as_array())
    for (const obj::Object& e : *a)
      if (const auto* name = e.as_name()) out.push_back(*name);
  return out;
}

}  // namespace quorsel_core::optimize
