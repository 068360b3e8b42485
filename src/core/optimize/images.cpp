#include "core/optimize/images.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/content/extract.h"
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

namespace {

constexpr int kResourceDepth = 32;
// The most pixels a plain image may have: what the interpreter's own decoding allows.
constexpr std::uint64_t kPlainPixels = (std::uint64_t{512} << 20) / 4;
constexpr int kParentDepth = 65;

std::optional<obj::ObjRef> drawn_ref(const std::optional<pdf::Ref>& ref) {
  if (!ref || ref->num < 1) return std::nullopt;
  return obj::ObjRef{static_cast<std::uint32_t>(ref->num), static_cast<std::uint16_t>(std::clamp(ref->gen, 0, 65535))};
}

// Components of an image whose decoded stream is its samples as they would be drawn: 8-bit
// device grey or RGB through Flate or no filter, with nothing to apply over them (a soft mask,
// a Decode array, a colour key). 0 for any other image.
int plain_components(const document::Document& doc, obj::ObjRef ref) {
  const auto d = doc.dict_entries(ref, {"Filter", "BitsPerComponent", "ColorSpace", "SMask", "Decode", "Mask",
                                        "ImageMask", "SMaskInData"});
  if (!d || d->contains("SMask") || d->contains("Decode") || d->contains("Mask") || d->contains("ImageMask") ||
      d->contains("SMaskInData"))
    return 0;
  const std::vector<std::string> names = filters(*d);
  if (d->contains("Filter") && !(names.size() == 1 && names[0] == "FlateDecode")) return 0;
  const obj::Object* bpc = d->get("BitsPerComponent");
  if (!bpc || !bpc->as_int() || *bpc->as_int() != 8) return 0;
  const auto space = d->get_name("ColorSpace");
  if (space == "DeviceGray") return 1;
  if (space == "DeviceRGB") return 3;
  return 0;
}

// One page run: every image drawing raises its object's resolution; the pixels of a wanted
// image are taken at its first drawing, or for a plain one (plain_components) read from its
// stream once it is given: the interpreter's decoded copy is never held beside ours.
class ImageRun final : public pdf::Device {
 public:
  ImageRun(PlacementMap& placed, std::map<obj::ObjRef, PlacedImage>& held, const std::set<obj::ObjRef>& done,
           std::function<bool(obj::ObjRef)> wanted, std::function<int(obj::ObjRef)> plain)
      : placed_(placed), held_(held), done_(done), wanted_(std::move(wanted)), plain_(std::move(plain)) {}

  void glyph_run(const pdf::GlyphRun&) override {}
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
  bool wants_images() const override { return true; }
  // Pixels are taken once, at an image's first drawing; an image given already, or not
  // wanted, is only placed.
  bool wants_pixels(const pdf::Ref& r) override {
    const auto ref = drawn_ref(r);
    return ref && !done_.contains(*ref) && !held_.contains(*ref) && wanted_(*ref) && plain_(*ref) == 0;
  }
  void image(const pdf::DrawnImage& image) override {
    const auto ref = drawn_ref(image.ref);
    if (!ref || image.width <= 0 || image.height <= 0) return;
    // A held image's later drawings are measured by its decoded size, as its first was.
    const auto held = held_.find(*ref);
    const auto ppi = held != held_.end()
                         ? effective_ppi(held->second.width, held->second.height, image.transform)
                         : effective_ppi(static_cast<std::uint32_t>(image.width),
                                         static_cast<std::uint32_t>(image.height), image.transform);
    if (!ppi) return;
    double& stored = placed_.try_emplace(*ref, 0.0).first->second;
    stored = std::max(stored, *ppi);
    if (done_.contains(*ref) || held != held_.end() || !wanted_(*ref)) return;
    if (const int comps = plain_(*ref); comps != 0) {
      // Pixels come from the stream when the image is given (placed_images).
      PlacedImage& p = held_[*ref];
      p.ref = *ref;
      p.width = static_cast<std::uint32_t>(image.width);
      p.height = static_cast<std::uint32_t>(image.height);
      p.channels = static_cast<std::uint8_t>(comps);
      return;
    }
    if (image.samples.empty()) return;
    PlacedImage& p = held_[*ref];
    p.ref = *ref;
    p.width = static_cast<std::uint32_t>(image.width);
    p.height = static_cast<std::uint32_t>(image.height);
    // Colour is kept as decoded: RGBA would hold a grey image four times over. Only a mask of
    // the image's own size needs the fourth byte (resampling weighs colours by it).
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const bool own_mask = !image.alpha.empty() && image.alpha_width == image.width && image.alpha_height == image.height;
    if (!own_mask && (image.components == 1 || image.components == 3) &&
        image.samples.size() / static_cast<std::size_t>(image.components) >= count) {
      p.channels = static_cast<std::uint8_t>(image.components);
      p.pixels.assign(image.samples.begin(), image.samples.begin() + static_cast<std::ptrdiff_t>(count * p.channels));
    } else {
      p.channels = 4;
      p.pixels = extract::rgba_pixels(image);
    }
  }

 private:
  PlacementMap& placed_;
  std::map<obj::ObjRef, PlacedImage>& held_;
  const std::set<obj::ObjRef>& done_;
  std::function<bool(obj::ObjRef)> wanted_;
  std::function<int(obj::ObjRef)> plain_;
};

// The samples of a plain image (plain_components) as the interpreter would have drawn them:
// data short of the size padded with zeros, data past it left out; `whole` tells whether the
// data was just that size. Empty when the stream does not decode or the image would be too
// large to decode.
std::vector<std::uint8_t> plain_samples(const document::Document& doc, const PlacedImage& image, bool& whole) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels == 0 || pixels > kPlainPixels) return {};
  const std::uint64_t need = pixels * image.channels;
  auto data = doc.stream_data(image.ref, static_cast<std::size_t>(need) * 2 + (std::size_t{1} << 20),
                              static_cast<std::size_t>(need));
  if (!data) return {};
  whole = data->size() == need;
  // Data past the samples stays as spare room: letting it go would copy them.
  data->resize(static_cast<std::size_t>(need), 0);
  return std::move(*data);
}

}  // namespace

std::vector<obj::ObjRef> ImageObjects::page(std::size_t index) {
  std::set<obj::ObjRef> out;
  auto entries = doc_.page_entries(index, {"Resources", "Parent"});
  // The nearest node of the tree that has Resources gives them.
  for (int up = 0; entries && up < kParentDepth; ++up) {
    if (const obj::Object* r = entries->get("Resources")) {
      resources(*r, out, 0);
      break;
    }
    const obj::Object* parent = entries->get("Parent");
    if (!parent || !parent->as_ref()) break;
    entries = doc_.dict_entries(*parent->as_ref(), {"Resources", "Parent"});
  }
  return {out.begin(), out.end()};
}

void ImageObjects::resources(const obj::Object& value, std::set<obj::ObjRef>& out, int depth) {
  if (depth > kResourceDepth) return;
  const obj::ObjRef* ref = value.as_ref();
  if (ref) {
    if (const auto it = reached_.find(*ref); it != reached_.end()) {
      out.insert(it->second.begin(), it->second.end());
      return;
    }
    reached_[*ref];  // a loop back here reaches nothing more
  }
  std::set<obj::ObjRef> found;
  const std::optional<obj::Dict> dict =
      ref ? doc_.dict_entries(*ref, {"XObject", "Pattern", "Font"})
          : (value.as_dict() ? std::optional<obj::Dict>(*value.as_dict()) : std::nullopt);
  if (dict) {
    for (const char* kind : {"XObject", "Pattern", "Font"}) {
      const obj::Object* group = dict->get(kind);
      if (!group) continue;
      const obj::Object resolved = doc_.resolve(*group);
      const obj::Dict* names = resolved.as_dict();
      if (!names) continue;
      for (const auto& entry : *names) named(entry.value, kind, found, depth);
    }
  }
  if (ref) reached_[*ref].assign(found.begin(), found.end());
  out.insert(found.begin(), found.end());
}

void ImageObjects::named(const obj::Object& value, const char* kind, std::set<obj::ObjRef>& out, int depth) {
  const obj::ObjRef* ref = value.as_ref();
  if (!ref) {
    // Images, forms and tiling patterns are streams; a Type 3 font may stand in place.
    const obj::Dict* d = value.as_dict();
    const obj::Object* nested = d ? d->get("Resources") : nullptr;
    if (nested && std::string_view(kind) == "Font" && d->get_name("Subtype") == "Type3") resources(*nested, out, depth + 1);
    return;
  }
  if (const auto it = reached_.find(*ref); it != reached_.end()) {
    out.insert(it->second.begin(), it->second.end());
    return;
  }
  reached_[*ref];
  std::set<obj::ObjRef> found;
  const std::string_view k(kind);
  const auto d = doc_.dict_entries(*ref, {"Subtype", "PatternType", "Resources"});
  if (d) {
    const auto subtype = d->get_name("Subtype");
    const obj::Object* nested = d->get("Resources");
    if (k == "XObject" && subtype == "Image") {
      found.insert(*ref);
    } else if (nested && ((k == "XObject" && subtype == "Form") || (k == "Font" && subtype == "Type3") ||
                          (k == "Pattern" && d->get("PatternType") && *d->get("PatternType") == obj::Object(1)))) {
      resources(*nested, found, depth + 1);
    }
  }
  reached_[*ref].assign(found.begin(), found.end());
  out.insert(found.begin(), found.end());
}

std::size_t placed_images(const document::Document& doc, const std::function<bool(obj::ObjRef)>& wanted,
                          const std::function<void(PlacedImage&&)>& use) {
  const auto& view = doc.pdf();
  if (!view) return 0;
  const auto& pages = view->pages();
  const std::size_t count = std::min(pages.size(), doc.page_count());
  // Which pages can draw each wanted image, and the last of them.
  ImageObjects scan(doc);
  std::vector<std::vector<obj::ObjRef>> named(count);
  std::map<obj::ObjRef, std::size_t> last;
  std::map<obj::ObjRef, bool> accepted;
  for (std::size_t i = 0; i < count; ++i) {
    for (const obj::ObjRef& r : scan.page(i)) {
      auto [it, fresh] = accepted.try_emplace(r, false);
      if (fresh) it->second = wanted(r);
      if (!it->second) continue;
      named[i].push_back(r);
      last[r] = i;
    }
  }
  PlacementMap placed;
  std::map<obj::ObjRef, PlacedImage> held;
  std::set<obj::ObjRef> done;
  // Read before any page runs: the document is not to be read from inside a run.
  std::map<obj::ObjRef, int> plain;
  for (const auto& [r, yes] : accepted)
    if (yes) plain[r] = plain_components(doc, r);
  const auto plain_of = [&](obj::ObjRef r) {
    const auto it = plain.find(r);
    return it == plain.end() ? 0 : it->second;
  };
  auto give = [&](std::map<obj::ObjRef, PlacedImage>::iterator it) {
    it->second.ppi = placed[it->first];
    done.insert(it->first);
    PlacedImage image = std::move(it->second);
    held.erase(it);
    if (image.pixels.empty()) image.pixels = plain_samples(doc, image, image.whole);
    if (image.pixels.empty()) return;  // as an image that does not decode
    use(std::move(image));
  };
  const auto accept = [&](obj::ObjRef r) {
    const auto it = accepted.find(r);
    return it != accepted.end() && it->second;
  };
  std::size_t interpreted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (named[i].empty()) continue;
    ImageRun run(placed, held, done, accept, plain_of);
    const text::PageGeometry geo = text::page_geometry(pages[i].media_box, pages[i].crop_box, pages[i].rotation);
    (void)pdf::run_page(*view, i, geo.ctm, run);
    ++interpreted;
    for (const obj::ObjRef& r : named[i]) {
      if (last[r] != i) continue;
      if (const auto it = held.find(r); it != held.end()) give(it);
    }
  }
  while (!held.empty()) give(held.begin());
  return interpreted;
}

PlacementMap placements(const document::Document& doc) {
  PlacementMap map;
  (void)placed_images(doc, [](obj::ObjRef) { return true; },
                      [&](PlacedImage&& image) { map[image.ref] = image.ppi; });
  return map;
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

// A grey pixel is its own grey: the weights sum to 1000, so this is what its RGB form gives.
std::uint8_t grey_of(const std::uint8_t* px, std::size_t channels) {
  if (channels == 1) return px[0];
  return static_cast<std::uint8_t>((px[0] * 299u + px[1] * 587u + px[2] * 114u + 500u) / 1000u);
}

std::vector<std::uint8_t> grey_samples(std::span<const std::uint8_t> pixels, std::size_t channels, std::size_t count) {
  if (channels == 1) return {pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count)};
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = grey_of(&pixels[i * channels], channels);
  return out;
}

std::vector<std::uint8_t> rgb_samples(std::span<const std::uint8_t> pixels, std::size_t channels, std::size_t count) {
  if (channels == 3) return {pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count * 3)};
  std::vector<std::uint8_t> out(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* px = &pixels[i * channels];
    if (channels == 1) std::fill_n(&out[i * 3], 3, px[0]);
    else std::copy_n(px, 3, &out[i * 3]);
  }
  return out;
}

std::vector<std::uint8_t> one_bit_rows(std::span<const std::uint8_t> pixels, std::size_t channels,
                                       std::uint32_t width, std::uint32_t height) {
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<std::uint8_t> out(row * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      if (grey_of(&pixels[i * channels], channels) >= 128) out[y * row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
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

namespace {

const ClassSettings& class_settings(ImageClass cls, const Settings& settings) {
  return cls == ImageClass::Mono ? settings.mono : cls == ImageClass::Grey ? settings.grey : settings.colour;
}

}  // namespace

bool may_reencode(const obj::Dict& dict, const Settings& settings) {
  if (const auto* mask = dict.get("ImageMask"); mask && mask->as_bool() && *mask->as_bool()) return false;
  if (dict.contains("SMaskInData") || dict.contains("Decode") || dict.contains("Mask")) return false;
  const ImageClass cls = image_class(dict);
  const ClassSettings& cs = class_settings(cls, settings);
  if (cs.compression == Compression::Retain && !cs.downsample) return false;
  return cls == ImageClass::Mono ? black_and_white_space(dict.get("ColorSpace")) : device_space(dict.get("ColorSpace"));
}

std::optional<Reencoded> reencode_image(std::span<const std::uint8_t> given, std::uint8_t channels,
                                        std::uint32_t width, std::uint32_t height, const obj::Dict& dict,
                                        const Settings& settings, double ppi) {
  if (width == 0 || height == 0) return std::nullopt;
  if (channels != 1 && channels != 3 && channels != 4) return std::nullopt;
  if (given.size() / channels / width < height) return std::nullopt;
  if (!may_reencode(dict, settings)) return std::nullopt;
  const ImageClass cls = image_class(dict);
  const ClassSettings& cs = class_settings(cls, settings);
  const bool downsample = cs.downsample && ppi > 0 && ppi > cs.above_ppi;
  if (cs.compression == Compression::Retain && !downsample) return std::nullopt;

  std::vector<std::uint8_t> resampled;
  std::span<const std::uint8_t> pixels = given.first(static_cast<std::size_t>(width) * height * channels);
  std::uint32_t w = width, h = height;
  if (downsample) {
    w = scaled_side(width, cs.target_ppi, ppi);
    h = scaled_side(height, cs.target_ppi, ppi);
    resampled = channels == 4 ? images::resample(pixels, width, height, w, h)
                              : images::resample_opaque(pixels, channels, width, height, w, h);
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
    return Reencoded{obj::Stream::deflated(std::move(out), one_bit_rows(pixels, channels, w, h)), downsample};
  }
  const bool grey = cls == ImageClass::Grey;
  out.set("ColorSpace", obj::Object::name(grey ? "DeviceGray" : "DeviceRGB")).set("BitsPerComponent", 8);
  const std::vector<std::uint8_t> samples = grey ? grey_samples(pixels, channels, count) : rgb_samples(pixels, channels, count);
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
