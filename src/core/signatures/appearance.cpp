#include "core/signatures/appearance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"
#include "core/text/winansi.h"
#include "core/write/builder.h"

namespace quorsel_core::signatures {
namespace appearance_impl {
namespace {

std::string num(double v) {
  writer::Buffer b;
  writer::write_real(b, v);
  return std::string(b.begin(), b.end());
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

bool winansi_only(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!winansi::encode(utf8::next(text, pos))) return false;
  }
  return true;
}

// The standard font when WinAnsi holds every character, else embedded subsets of installed
// faces that cover the text, a face per run where one does not cover it all (the standard
// one again when none covers any).
unifont::LineFont font_for(metrics::StdFont std_font, std::string_view text, std::string_view embedded_name) {
  if (!winansi_only(text)) {
    auto font = unifont::LineFont::for_text(std_font, text, embedded_name);
    if (font.is_embedded()) return font;
  }
  return unifont::LineFont(unifont::LineFont::Standard{std_font});
}

// One line of text in its own text object; `resource` is the standard font's name.
std::string show(unifont::LineFont& font, std::string_view resource, std::string_view text, double size, double x,
                 double y) {
  if (font.is_embedded()) return "0 g\n" + font.show(resource, text, size, x, y);
  return "BT /" + std::string(resource) + " " + num(size) + " Tf 0 g " + num(x) + " " + num(y) + " Td (" +
         builder::pdf_text(text) + ") Tj ET\n";
}

obj::Dict type1(std::string_view base) {
  return obj::Dict::typed("Font")
      .with("Subtype", obj::Object::name("Type1"))
      .with("BaseFont", obj::Object::name(base))
      .with("Encoding", obj::Object::name("WinAnsiEncoding"));
}

std::string date_line(std::string_view date) {
  const auto parsed = textstr::parse_date(date);
  if (!parsed) return std::string(date);
  using namespace std::chrono;
  const sys_seconds local = parsed->instant + seconds(parsed->offset_seconds);
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> t(local - day);
  const int off = std::abs(parsed->offset_seconds) / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d.%02u.%02u %02lld:%02lld:%02lld %c%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(t.hours().count()), static_cast<long long>(t.minutes().count()),
                static_cast<long long>(t.seconds().count()), parsed->offset_seconds < 0 ? '-' : '+', off / 60,
                off % 60);
  return buf;
}

}  // namespace
}  // namespace appearance_impl

std::vector<std::string> AppearanceOptions::lines(std::string_view name, std::string_view date,
                                                  const std::optional<std::string>& reason,
                                                  const std::optional<std::string>& location) const {
  std::vector<std::string> out;
  const auto add = [&](std::string_view label, std::string_view value) {
    out.push_back(labels ? std::string(label) + std::string(value) : std::string(value));
  };
  if (show_name) add("Digitally signed by ", name);
  if (dn) add("DN: ", *dn);
  if (show_date) add("Date: ", appearance_impl::date_line(date));
  if (reason && show_reason) add("Reason: ", *reason);
  if (location && show_location) add("Location: ", *location);
  return out;
}

std::string appearance_text(std::string_view name, const std::vector<std::string>& lines, const SigGraphic& graphic) {
  std::string text;
  if (std::holds_alternative<SigGraphic::Name>(graphic.v)) text = name;
  for (const auto& line : lines) text += "\n" + line;
  return text;
}

obj::Stream signature_appearance(const obj::Rect& rect, std::string_view name, const std::vector<std::string>& lines,
                                 const SigGraphic& graphic) {
  namespace h = appearance_impl;
  using h::num;
  const double w = rect.x1 - rect.x0;
  const double hh = rect.y1 - rect.y0;
  const bool none = std::holds_alternative<SigGraphic::None>(graphic.v);
  const double L = none ? 0 : 0.45 * w;
  std::string content;
  std::optional<obj::Stream> image;
  std::vector<std::pair<std::string, obj::Dict>> embedded;

  if (std::holds_alternative<SigGraphic::Name>(graphic.v)) {
    unifont::LineFont font = h::font_for(metrics::StdFont::HelveticaBold, name, "QSigN");
    double s = std::min(0.4 * hh, 28.0);
    const double width = font.width(name, s);
    if (width > L - 4) s *= (L - 4) / width;
    if (h::usable(s)) {
      content += h::show(font, "HeBo", name, s, 2, (hh - 0.7 * s) / 2);
      if (auto r = font.resources())
        for (auto& e : *r) embedded.push_back(std::move(e));
    }
  } else if (const auto* img = std::get_if<SigGraphic::Image>(&graphic.v)) {
    const double iw = img->width, ih = img->height;
    const bool whole = img->width > 0 && img->height > 0 &&
                       img->rgb.size() / 3 / img->width == img->height && img->rgb.size() % 3 == 0 &&
                       img->rgb.size() == std::size_t{3} * img->width * img->height;
    const double k = whole ? std::min((L - 4) / iw, (hh - 4) / ih) : 0;
    if (whole && h::usable(k)) {
      const double dw = k * iw, dh = k * ih;
      content += "q " + num(dw) + " 0 0 " + num(dh) + " " + num((L - dw) / 2) + " " + num((hh - dh) / 2) +
                 " cm /Im0 Do Q\n";
      obj::Dict d = obj::Dict::typed("XObject")
                        .with("Subtype", obj::Object::name("Image"))
                        .with("Width", obj::Object(img->width))
                        .with("Height", obj::Object(img->height))
                        .with("ColorSpace", obj::Object::name("DeviceRGB"))
                        .with("BitsPerComponent", obj::Object(8));
      image = obj::Stream::deflated(std::move(d), img->rgb);
    }
  } else if (const auto* drawn = std::get_if<SigGraphic::Drawn>(&graphic.v)) {
    const double W = drawn->width, H = drawn->height;
    const double k = std::min((L - 4) / std::max(W, 1.0), (hh - 4) / std::max(H, 1.0));
    if (h::usable(k) && std::isfinite(W) && std::isfinite(H)) {
      const double lw = std::clamp(2 * k, 0.6, 2.5);
      content += "0 G " + num(lw) + " w 1 J 1 j\n";
      for (const auto& stroke : drawn->strokes) {
        for (std::size_t i = 0; i < stroke.size(); ++i) {
          const double x = (L - k * W) / 2 + k * stroke[i].first;
          const double y = (hh - k * H) / 2 + k * (H - stroke[i].second);
          content += num(x) + " " + num(y) + (i == 0 ? " m " : " l ");
        }
        content += "S\n";
      }
    }
  }

  if (!lines.empty()) {
    std::string joined;
    for (const auto& line : lines) joined += line + "\n";
    unifont::LineFont font = h::font_for(metrics::StdFont::Helvetica, joined, "QSigT");
    const double n = static_cast<double>(lines.size());
    double s = std::min(hh / (n * 1.2), 10.0);
    double widest = 0;
    for (const auto& line : lines) widest = std::max(widest, font.width(line, s));
    if (widest > w - L - 4 && widest > 0) s *= (w - L - 4) / widest;
    if (h::usable(s)) {
      double y = hh - 1.1 * s;
      for (const auto& line : lines) {
        content += h::show(font, "Helv", line, s, L + 2, y);
        y -= 1.2 * s;
      }
      if (auto r = font.resources())
        for (auto& e : *r) embedded.push_back(std::move(e));
    }
  }

  obj::Dict fonts;
  fonts.set("Helv", h::type1("Helvetica"));
  fonts.set("HeBo", h::type1("Helvetica-Bold"));
  for (auto& [res, dict] : embedded) fonts.set(res, std::move(dict));
  obj::Dict resources;
  resources.set("Font", std::move(fonts));
  if (image) resources.set("XObject", obj::Dict().with("Im0", std::move(*image)));
  obj::Dict dict = obj::Dict::typed("XObject")
                       .with("Subtype", obj::Object::name("Form"))
                       .with("BBox", obj::Object::reals(std::array<double, 4>{0, 0, w, hh}))
                       .with("Resources", std::move(resources));
  return obj::Stream::deflated(std::move(dict),
                               std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

}  // namespace quorsel_core::signatures
