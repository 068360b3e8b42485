#include "core/marks/watermarks.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "core/content/images.h"
#include "core/marks/marks.h"
#include "core/syntax/try.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"

namespace quorsel_core::pagemarks {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

ObjRef store_graphics_state(edit::Edit& edit, double opacity) {
  const ObjRef ref = edit.update().alloc();
  edit.update().set(ref, Object(Dict::typed("ExtGState").with("ca", opacity).with("CA", opacity)));
  return ref;
}

std::vector<ObjRef> refs_of(const document::Document& doc, const std::vector<std::size_t>& list) {
  std::vector<ObjRef> refs;
  for (const std::size_t index : list)
    if (index < doc.page_count())
      if (auto ref = doc.page_ref(index)) refs.push_back(*ref);
  return refs;
}

std::string rgb(double r, double g, double b) { return num(r) + " " + num(g) + " " + num(b) + " rg"; }

}  // namespace

std::expected<void, Error> watermark(edit::Edit& edit, const Watermark& settings, std::span<const std::size_t> pages) {
  const document::Document& doc = edit.document();
  const std::vector<std::size_t> list = page_list(doc, pages);
  const std::vector<ObjRef> refs = refs_of(doc, list);
  const auto* text = std::get_if<WatermarkText>(&settings.source);
  const auto* image = std::get_if<WatermarkImage>(&settings.source);
  if (image && (image->width == 0 || image->height == 0 ||
                image->pixels.size() != std::uint64_t{image->width} * image->height * 3 ||
                (!image->alpha.empty() && image->alpha.size() != std::uint64_t{image->width} * image->height)))
    return std::unexpected(Error::malformed("picture"));
  // Refused before anything is written: no installed face would draw some of the text.
  if (text) TRY(unifont::LineFont::require_faces(text->text));

  // Every shared object gets a name no listed page uses for something else, so an earlier
  // watermark keeps its own opacity, picture and glyphs.
  const ObjRef gs = store_graphics_state(edit, settings.opacity);
  const std::string gs_name = free_name(edit, refs, "ExtGState", "QrsGS", nullptr);
  std::optional<ObjRef> picture;
  std::string picture_name;
  if (image) {
    picture = edit.update().alloc();
    if (!image->alpha.empty()) {
      std::vector<std::uint8_t> rgba(image->alpha.size() * 4);
      for (std::size_t i = 0; i < image->alpha.size(); ++i) {
        rgba[4 * i] = image->pixels[3 * i];
        rgba[4 * i + 1] = image->pixels[3 * i + 1];
        rgba[4 * i + 2] = image->pixels[3 * i + 2];
        rgba[4 * i + 3] = image->alpha[i];
      }
      images::ImageXObject x = images::image_xobject(rgba, image->width, image->height);
      if (x.mask) {
        const ObjRef mask = edit.update().alloc();
        edit.update().set(mask, Object(std::move(*x.mask)));
        x.image.dict.set("SMask", Object(mask));
      }
      edit.update().set(*picture, Object(std::move(x.image)));
    }
  }
  if (image && image->alpha.empty()) {
    const Dict dict = Dict::typed("XObject")
                          .with("Subtype", Object::name("Image"))
                          .with("Width", image->width)
                          .with("Height", image->height)
                          .with("ColorSpace", Object::name("DeviceRGB"))
                          .with("BitsPerComponent", 8);
    edit.update().set(*picture, Object(obj::Stream::deflated(dict, image->pixels)));
  }
  if (image) picture_name = free_name(edit, refs, "XObject", "QrsWMImg", nullptr);
  const Object bold(Dict::typed("Font")
                        .with("Subtype", Object::name("Type1"))
                        .with("BaseFont", Object::name("Helvetica-Bold"))
                        .with("Encoding", Object::name("WinAnsiEncoding")));
  std::string bold_name;
  std::optional<unifont::LineFont> font;
  if (text) {
    bold_name = free_name(edit, refs, "Font", "QrsWMHelv", &bold);
    font.emplace(unifont::LineFont::for_text(metrics::StdFont::HelveticaBold, text->text,
                                             free_name(edit, refs, "Font", "QrsWM", nullptr)));
  }

  const double theta = settings.rotation * std::numbers::pi / 180;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  std::vector<std::pair<ObjRef, std::string>> marks;
  for (const std::size_t index : list) {
    auto [ref, dict] = TRY(mark_page(edit, index));
    const DisplaySpace space = display_space(dict);
    const double w = space.width;
    std::string ops = artifact_line("Watermark", space) + " /" + gs_name + " gs 1 0 0 1 " + num(w * 0.5) + " " +
                      num(space.height * 0.5) + " cm " + matrix_text({c, s, -s, c, 0, 0}) + " cm\n";
    if (text) {
      double size = settings.font_size;
      if (settings.scale > 0) size = std::min(400.0, settings.scale * w / std::max(0.01, font->width(text->text, 1)));
      const double tw = font->width(text->text, size);
      ops += rgb(settings.colour[0], settings.colour[1], settings.colour[2]) + "\n";
      ops += font->show(bold_name, text->text, size, -0.5 * tw, -0.35 * size);
    } else {
      const double iw = (settings.scale > 0 ? settings.scale : 0.5) * w;
      const double ih = image->height * iw / image->width;
      ops += "q " + num(iw) + " 0 0 " + num(ih) + " " + num(-0.5 * iw) + " " + num(-0.5 * ih) + " cm /" +
             picture_name + " Do Q\n";
    }
    ops += "Q EMC\n";
    marks.emplace_back(ref, std::move(ops));
  }

  std::vector<std::pair<std::string, Object>> embedded;
  if (font && font->is_embedded()) {
    auto resources = font->resources();
    if (!resources) return std::unexpected(Error::malformed("font"));
    for (auto& [name, dict] : *resources) {
      const ObjRef font_ref = edit.update().alloc();
      edit.update().set(font_ref, Object(std::move(dict)));
      embedded.emplace_back(name, Object(font_ref));
    }
  }
  for (auto& [ref, ops] : marks) {
    TRY(add_resource(edit, ref, "ExtGState", gs_name, Object(gs)));
    for (const auto& [name, value] : embedded) TRY(add_resource(edit, ref, "Font", name, value));
    if (text) TRY(add_resource(edit, ref, "Font", bold_name, bold));
    if (picture) TRY(add_resource(edit, ref, "XObject", picture_name, Object(*picture)));
    if (settings.behind) TRY(add_content(edit, ref, ops, std::nullopt));
    else TRY(add_content(edit, ref, std::nullopt, ops));
  }
  return {};
}

std::expected<void, Error> background(edit::Edit& edit, const BackgroundFill& fill, std::span<const std::size_t> pages) {
  const document::Document& doc = edit.document();
  const std::vector<std::size_t> list = page_list(doc, pages);
  const ObjRef gs = store_graphics_state(edit, fill.opacity);
  const std::string gs_name = free_name(edit, refs_of(doc, list), "ExtGState", "QrsBGGS", nullptr);
  for (const std::size_t index : list) {
    auto [ref, dict] = TRY(mark_page(edit, index));
    const DisplaySpace space = display_space(dict);
    const std::string ops = artifact_line("Background", space) + " /" + gs_name + " gs " +
                            rgb(fill.red, fill.green, fill.blue) + " 0 0 " + num(space.width) + " " +
                            num(space.height) + " re f Q EMC\n";
    TRY(add_resource(edit, ref, "ExtGState", gs_name, Object(gs)));
    TRY(add_content(edit, ref, ops, std::nullopt));
  }
  return {};
}

}  // namespace quorsel_core::pagemarks
