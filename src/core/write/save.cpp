#include "core/write/save.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/extract.h"
#include "core/content/images.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/syntax/try.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::save {

using builder::PdfBuilder;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::expected<Rebuilt, Error> rebuild(const document::Document& doc) {
  Rebuilt out;
  out.builder.set_version(document::version(doc));
  organize::Copier copier(doc);

  // Every page is numbered (2, 3, ...) and mapped before any is copied, so a reference to a
  // page met anywhere (annotation P, link and outline destinations) lands on its copy.
  const std::size_t n = doc.page_count();
  std::vector<ObjRef> targets;
  targets.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ObjRef target = out.builder.alloc();
    // A page written directly in the tree has no number for anything to refer to.
    if (const std::optional<ObjRef> source = doc.page_ref(i)) copier.map.insert_or_assign(*source, target);
    targets.push_back(target);
  }

  const std::optional<ObjRef> root = doc.trailer().root;
  const std::optional<Dict> catalog = root ? doc.resolve_dict(*root) : std::nullopt;
  // A reference to the old page tree root (rare, but seen in structure and form data) means
  // the new one rather than a stale copy of the whole tree.
  if (catalog)
    if (const Object* pages = catalog->get("Pages"); pages && pages->as_ref())
      copier.map.try_emplace(*pages->as_ref(), out.builder.page_tree());

  for (std::size_t i = 0; i < n; ++i) {
    Dict page = TRY(copier.copy_page(out.builder, i, targets[i]));
    // The structure tree comes along through the catalog, so the page's key into it holds.
    if (auto own = doc.page_dict(i))
      if (const Object* sp = own->get("StructParents"))
        page.set("StructParents", copier.copy_obj(out.builder, *sp));
    TRY(out.builder.set_page(targets[i], std::move(page)));
  }

  if (!root) return std::unexpected(Error::malformed("no catalog"));
  if (!catalog) return std::unexpected(Error::malformed("catalog"));
  for (const auto& entry : *catalog) {
    if (entry.key == "Type" || entry.key == "Pages") continue;
    out.catalog.set(entry.key, copier.copy_obj(out.builder, entry.value));
  }

  if (const std::optional<ObjRef> info = doc.trailer().info)
    if (auto dict = doc.resolve_dict(*info))
      out.info = copier.copy_dict(out.builder, *dict);

  out.map = copier.map;
  return out;
}

std::expected<obj::Bytes, Error> rewrite(const document::Document& doc,
                                         std::optional<crypt::NewEncryption> encryption) {
  Rebuilt r = TRY(rebuild(doc));
  return std::move(r.builder).finish_with(r.catalog, std::move(r.info), std::move(encryption));
}

std::expected<obj::Bytes, Error> protect(const document::Document& doc, crypt::ByteView user_password,
                                         crypt::ByteView owner_password, std::int32_t permissions) {
  const obj::Bytes key = TRY(crypt::random(32));
  crypt::NewEncryption enc = TRY(crypt::SecurityHandler::aes256_with_key(key, user_password, owner_password,
                                                                         permissions, true));
  return rewrite(doc, std::move(enc));
}

// ---- compression ---------------------------------------------------------------------------

namespace {

// Keys of an image dictionary whose meaning survives decoding to RGBA and encoding anew.
constexpr std::string_view kPlainImageKeys[] = {
    "Type",   "Subtype",     "Width",  "Height",      "BitsPerComponent", "ColorSpace", "Filter",
    "DecodeParms", "Length", "Interpolate", "Intent", "OC",               "SMask",
};

std::optional<std::int64_t> int_of(const Object& o) {
  if (const auto* i = o.as_int()) return *i;
  if (const auto* r = o.as_real(); r && std::isfinite(*r) && *r == std::floor(*r)) return static_cast<std::int64_t>(*r);
  return std::nullopt;
}

std::optional<std::int64_t> int_entry(const document::Document& doc, const Dict& d, std::string_view key) {
  const Object* v = d.get(key);
  if (!v) return std::nullopt;
  return int_of(doc.resolve(*v));
}

// How the image's colour space may be rewritten: not at all, as DeviceRGB, or kept as this
// ICC-based RGB space (its samples decode unconverted, so the profile still describes them).
enum class Colour { Refuse, Rgb, IccRgb };

Colour colour_of(const document::Document& doc, const Object* cs_value) {
  if (!cs_value) return Colour::Refuse;
  const Object cs = doc.resolve(*cs_value);
  if (const auto* name = cs.as_name()) return (*name == "DeviceRGB" || *name == "DeviceGray") ? Colour::Rgb : Colour::Refuse;
  const obj::Array* arr = cs.as_array();
  if (!arr || arr->size() != 2) return Colour::Refuse;
  const Object family = doc.resolve((*arr)[0]);
  if (!family.as_name() || *family.as_name() != "ICCBased") return Colour::Refuse;
  const ObjRef* profile = (*arr)[1].as_ref();
  if (!profile) return Colour::Refuse;
  const auto dict = doc.resolve_dict(*profile);
  const auto n = dict ? int_entry(doc, *dict, "N") : std::nullopt;
  if (n == 1) return Colour::Rgb;
  if (n == 3) return Colour::IccRgb;
  return Colour::Refuse;
}

// Only images whose every entry is understood are re-encoded, so that no mask, Decode
// array, colour key or colour space is lost.
Colour rewritable(const document::Document& doc, ObjRef ref) {
  const auto dict = doc.resolve_dict(ref);
  if (!dict) return Colour::Refuse;
  for (const auto& e : *dict)
    if (std::find(std::begin(kPlainImageKeys), std::end(kPlainImageKeys), e.key) == std::end(kPlainImageKeys))
      return Colour::Refuse;
  if (const Object* smask = dict->get("SMask")) {
    const ObjRef* mref = smask->as_ref();
    const auto mask = mref ? doc.resolve_dict(*mref) : std::nullopt;
    if (!mask || int_entry(doc, *mask, "Width") != int_entry(doc, *dict, "Width") ||
        int_entry(doc, *mask, "Height") != int_entry(doc, *dict, "Height"))
      return Colour::Refuse;
  }
  return colour_of(doc, dict->get("ColorSpace"));
}

std::uint32_t scaled(std::uint32_t side, double s) {
  const double v = std::round(s * static_cast<double>(side));  // halves away from zero
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(v));
}

// The re-encoded image for `img`, or nothing when it is to stay as it was.
std::optional<obj::Stream> reencode(PdfBuilder& builder, const extract::ExtractedImage& img,
                                    const CompressOptions& options) {
  const std::uint64_t w = img.width, h = img.height;
  if (w <= options.max_dim && h <= options.max_dim) return std::nullopt;
  if (img.pixels.size() < w * h * 4) return std::nullopt;
  const double s = static_cast<double>(options.max_dim) / static_cast<double>(std::max(w, h));
  const std::uint32_t nw = scaled(img.width, s), nh = scaled(img.height, s);
  std::vector<std::uint8_t> rgba = images::resample(img.pixels, img.width, img.height, nw, nh);
  if (rgba.empty()) return std::nullopt;

  bool opaque = true;
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) {
      opaque = false;
      break;
    }
  if (opaque) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    rgba = {};
    auto jpeg = images::encode_jpeg(rgb, nw, nh, 3, options.quality);
    if (!jpeg) return std::nullopt;
    Dict d = Dict::typed("XObject")
                 .with("Subtype", Object::name("Image"))
                 .with("Width", nw)
                 .with("Height", nh)
                 .with("ColorSpace", Object::name("DeviceRGB"))
                 .with("BitsPerComponent", 8)
                 .with("Filter", Object::name("DCTDecode"));
    return obj::Stream{std::move(d), std::move(*jpeg)};
  }
  images::ImageXObject x = images::image_xobject(rgba, nw, nh);
  if (x.mask) x.image.dict.set("SMask", builder.add(std::move(*x.mask)));
  return std::move(x.image);
}

}  // namespace

std::expected<obj::Bytes, Error> compress(const document::Document& doc, const CompressOptions& options) {
  if (document::security(doc).encrypted) return std::unexpected(Error::unsupported(kCompressEncrypted));
  Rebuilt r = TRY(rebuild(doc));

  // Interpreting pages costs far more than reading dictionaries: find the copied images that
  // could change first, and stop once each has been met on a page.
  std::map<ObjRef, Colour> pending;
  for (const auto& [source, target] : r.map) {
    const Object* copy = r.builder.get(target);
    if (!copy || !copy->as_stream()) continue;
    const auto dict = doc.resolve_dict(source);
    if (!dict || dict->get_name("Subtype") != "Image") continue;
    const auto w = int_entry(doc, *dict, "Width"), h = int_entry(doc, *dict, "Height");
    if (!w || !h || (*w <= options.max_dim && *h <= options.max_dim)) continue;
    if (const Colour c = rewritable(doc, source); c != Colour::Refuse) pending.emplace(source, c);
  }

  if (pending.empty()) return std::move(r.builder).finish_compact(r.catalog, std::move(r.info));
  // The interpreter runs on a parser view of its own over the same (shared) bytes.
  const std::string* password = doc.password() ? &*doc.password() : nullptr;
  auto view = tirven::platform::pdf::View::open(doc.data(), password);
  if (!view) return std::unexpected(Error::invalid());
  for (std::size_t page = 0; page < doc.page_count() && !pending.empty(); ++page) {
    std::vector<extract::ExtractedImage> found = TRY(extract::page_images(**view, page));
    for (const auto& img : found) {
      if (!img.object) continue;
      const auto candidate = pending.find(*img.object);
      if (candidate == pending.end()) continue;
      const Colour colour = candidate->second;
      pending.erase(candidate);
      const auto mapped = r.map.find(*img.object);
      std::optional<obj::Stream> fresh = reencode(r.builder, img, options);
      if (!fresh) continue;
      if (const Object* copy = r.builder.get(mapped->second); copy && copy->as_stream()) {
        const Dict& old = copy->as_stream()->dict;
        for (std::string_view key : {"Interpolate", "Intent", "OC"})
          if (const Object* v = old.get(key)) fresh->dict.set(key, *v);
        if (colour == Colour::IccRgb)
          if (const Object* cs = old.get("ColorSpace")) fresh->dict.set("ColorSpace", *cs);
      }
      TRY(r.builder.set(mapped->second, Object(std::move(*fresh))));
    }
  }
  return std::move(r.builder).finish_compact(r.catalog, std::move(r.info));
}

}  // namespace quorsel_core::save
