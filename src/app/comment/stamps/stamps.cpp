#include "app/comment/stamps/stamps.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/comment/stamps/labels.h"
#include "app/comment/stamps/place.h"
#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/content/images.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"

namespace tirven::stamps {

namespace obj = quorsel_core::obj;
namespace ap = quorsel_core::appearance;
namespace unifont = quorsel_core::unifont;
using quorsel_core::metrics::StdFont;

namespace {

obj::Object stamp_text(std::string_view utf8) { return obj::Object::string(quorsel_core::textstr::encode(utf8)); }

// One line of the box: its font, size fitted to the width and its content.
struct StampLine {
  unifont::LineFont font;
  double size;
  double advance;
};

StampLine fit_line(StdFont std_font, std::string_view text, std::string_view embedded_name, double size,
                   double max_width) {
  StampLine line{unifont::LineFont::for_text(std_font, text, embedded_name), size, 0};
  line.advance = line.font.width(text, size);
  if (line.advance > max_width && line.advance > 0) {
    line.size = size * (max_width / line.advance);
    line.advance = max_width;
  }
  return line;
}

// The line's content, its embedded font registered; the standard font when the subset cannot
// be made (a missing resource would show nothing at all).
std::string show_line(ap::Builder& b, StampLine& line, StdFont std_font, std::string_view text, double x,
                      double y) {
  const std::string std_resource = b.font(std_font);
  std::string content = line.font.show(std_resource, text, line.size, x, y);
  if (line.font.is_embedded()) {
    if (auto res = line.font.resources()) {
      for (auto& [name, dict] : *res) b.fonts.set(name, obj::Object(std::move(dict)));
    } else {
      unifont::LineFont fallback{unifont::LineFont::Standard{std_font}};
      content = fallback.show(std_resource, text, line.size, x, y);
    }
  }
  return content;
}

std::string rounded_box(double x0, double y0, double x1, double y1, double lw, double r) {
  const double L = x0 + lw, R = x1 - lw, B = y0 + lw, T = y1 - lw;
  const double k = 0.55228475 * r;
  auto f = [](double v) { return ap::fmt(v); };
  auto pt = [&](double x, double y) { return f(x) + " " + f(y); };
  std::string s;
  s += pt(L + r, B) + " m ";
  s += pt(R - r, B) + " l ";
  s += pt(R - r + k, B) + " " + pt(R, B + r - k) + " " + pt(R, B + r) + " c ";
  s += pt(R, T - r) + " l ";
  s += pt(R, T - r + k) + " " + pt(R - r + k, T) + " " + pt(R - r, T) + " c ";
  s += pt(L + r, T) + " l ";
  s += pt(L + r - k, T) + " " + pt(L, T - r + k) + " " + pt(L, T - r) + " c ";
  s += pt(L, B + r) + " l ";
  s += pt(L, B + r - k) + " " + pt(L + r - k, B) + " " + pt(L + r, B) + " c h S";
  return s;
}

std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool place_picture(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, std::size_t page,
                   std::string_view path, const geom::DRect& rect) {
  auto bytes = read_whole(std::filesystem::path(std::string(path)));
  if (!bytes) {
    state.message = "Cannot read stamp image " + std::string(path);
    return false;
  }
  auto rgba = quorsel_core::images::decode_file(*bytes);
  if (!rgba) {
    state.message = "Unsupported image format";
    return false;
  }
  const double g = std::min((rect.x1 - rect.x0) / rgba->width, (rect.y1 - rect.y0) / rgba->height);
  const obj::Rect placed{rect.x0, rect.y1 - g * rgba->height, rect.x0 + g * rgba->width, rect.y1};
  return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto x = quorsel_core::images::image_xobject(rgba->pixels, rgba->width, rgba->height);
    if (x.mask) {
      const obj::ObjRef mask = e.update().alloc();
      e.update().set(mask, obj::Object(std::move(*x.mask)));
      x.image.dict.set("SMask", obj::Object(mask));
    }
    const obj::ObjRef image = e.update().alloc();
    e.update().set(image, obj::Object(std::move(x.image)));
    const obj::ObjRef form = e.update().alloc();
    e.update().set(form, obj::Object(quorsel_core::images::image_form(placed, image)));
    obj::Dict d;
    d.set("Subtype", obj::Object::name("Stamp"));
    d.set("Rect", obj::Object::rect(placed));
    d.set("Name", obj::Object::name(picture_name(path)));
    d.set("T", stamp_text(prefs.author));
    d.set("AP", obj::Object(obj::Dict().with("N", obj::Object(form))));
    auto added = quorsel_core::edit::add_annotation(e, page, std::move(d));
    if (!added) return std::unexpected(added.error());
    return {};
  });
}

std::string now_shown() {
  const std::string pdf_date = quorsel_core::textstr::now_pdf_date();
  const auto parsed = quorsel_core::textstr::parse_date(pdf_date);
  if (!parsed) return pdf_date;
  return stamp_library::format_datetime(stamp_library::LocalTime{parsed->instant, parsed->offset_seconds});
}

}  // namespace

std::expected<void, quorsel_core::Error> refuse_unshown(std::string_view label,
                                                      std::optional<std::string_view> second_line) {
  std::string text(label);
  if (second_line) text.append("\n").append(*second_line);
  return unifont::LineFont::require_faces(text);
}

std::string picture_name(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  return "#" + quorsel_core::utf8::decode_lossy(p.filename().empty() ? std::string() : p.stem().native());
}

obj::Stream stamp_appearance(const obj::Rect& rect, std::string_view label, std::optional<std::string_view> second_line,
                             const std::vector<double>& colour, double opacity) {
  const double W = rect.x1 - rect.x0, H = rect.y1 - rect.y0;
  const double lw = std::clamp(0.05 * H, 1.0, 3.0);
  const double r = 0.15 * H;
  ap::Builder b;
  // Both standard fonts are listed whatever the text, the bold one first.
  b.font(StdFont::HelveticaBold);
  b.font(StdFont::Helvetica);
  b.opacity(opacity, false);
  b.op(ap::color_op(colour, true) + " " + ap::color_op(colour, false) + " " + ap::fmt(lw) + " w");
  b.op(rounded_box(rect.x0, rect.y0, rect.x1, rect.y1, lw, r));

  StampLine first = fit_line(StdFont::HelveticaBold, label, "StU1", (second_line ? 0.42 : 0.5) * H, 0.88 * W);
  const double y1 = second_line ? rect.y0 + 0.45 * H : rect.y0 + (H - 0.72 * first.size) / 2;
  b.content += show_line(b, first, StdFont::HelveticaBold, label, rect.x0 + (W - first.advance) / 2, y1);
  if (second_line) {
    StampLine second = fit_line(StdFont::Helvetica, *second_line, "StU2", 0.18 * H, 0.9 * W);
    b.content += show_line(b, second, StdFont::Helvetica, *second_line, rect.x0 + (W - second.advance) / 2,
                           rect.y0 + 0.15 * H);
  }

  obj::Dict resources;
  if (!b.ext_gstates.empty()) resources.set("ExtGState", obj::Object(std::move(b.ext_gstates)));
  resources.set("Font", obj::Object(std::move(b.fonts)));
  obj::Dict form = obj::Dict::typed("XObject")
                       .with("Subtype", obj::Object::name("Form"))
                       .with("BBox", obj::Object::rect(rect))
                       .with("Resources", obj::Object(std::move(resources)));
  const auto* data = reinterpret_cast<const std::uint8_t*>(b.content.data());
  return obj::Stream::deflated(std::move(form), std::span<const std::uint8_t>(data, b.content.size()));
}

bool place(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, std::size_t page,
           std::string_view name, const geom::DRect& rect) {
  if (name.starts_with("lib:")) return stamp_library::place(tab, prefs, state, page, name.substr(4), rect);
  if (name.starts_with("img:")) return place_picture(tab, prefs, state, page, name.substr(4), rect);
  const bool dynamic = name.starts_with("dyn:");
  const std::string text(dynamic ? name.substr(4) : name);
  const std::string shown = ap::stamp_label(text);
  const auto rgb = ap::stamp_color(text);
  const std::vector<double> colour(rgb.begin(), rgb.end());
  std::optional<std::string> second;
  if (dynamic) {
    const std::string by = prefs.author_or_account();
    second = by.empty() ? now_shown() : "By " + by + " at " + now_shown();
  }
  const obj::Rect r{rect.x0, rect.y0, rect.x1, rect.y1};
  return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    // Fail before storing anything when the page is missing or no installed face would draw
    // some of the text.
    if (auto p = e.page_dict(page); !p) return std::unexpected(p.error());
    if (auto shown_text = refuse_unshown(shown, second); !shown_text) return shown_text;
    const obj::ObjRef form = e.update().alloc();
    e.update().set(form, obj::Object(stamp_appearance(r, shown, second, colour)));
    obj::Dict d;
    d.set("Subtype", obj::Object::name("Stamp"));
    d.set("Rect", obj::Object::rect(r));
    d.set("Name", obj::Object::name(text));
    d.set("C", obj::Object(obj::Array{colour[0], colour[1], colour[2]}));
    d.set("T", stamp_text(prefs.author));
    d.set("Subj", stamp_text(shown));
    d.set("AP", obj::Object(obj::Dict().with("N", obj::Object(form))));
    auto added = quorsel_core::edit::add_annotation(e, page, std::move(d));
    if (!added) return std::unexpected(added.error());
    return {};
  });
}

}  // namespace tirven::stamps
