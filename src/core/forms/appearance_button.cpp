#include "core/forms/appearance_button.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/forms/acroform.h"
#include "core/forms/appearance_text.h"
#include "core/forms/fields.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"
#include "core/write/builder.h"

namespace quorsel_core::forms {

using appearance::color_op;
using appearance::fmt;
using obj::Dict;
using obj::Object;

namespace {

Dict zapf_resources() {
  return Dict().with("Font", Object(Dict().with("ZaDb", Object(Dict::typed("Font")
                                                                   .with("Subtype", Object::name("Type1"))
                                                                   .with("BaseFont", Object::name("ZapfDingbats"))))));
}

// The first character of the caption, or `fallback` for none.
std::string first_char(const std::optional<std::string>& caption, std::string_view fallback) {
  if (!caption || caption->empty()) return std::string(fallback);
  std::size_t pos = 0;
  utf8::next(*caption, pos);
  return caption->substr(0, pos);
}

// Centring widths of the ZapfDingbats marks, in em.
double glyph_factor(std::string_view g) {
  if (g == "4") return 0.846;
  if (g == "8" || g == "u") return 0.759;
  if (g == "H") return 0.816;
  if (g == "l") return 0.791;
  if (g == "n") return 0.761;
  return 0.8;
}

std::string colour_or_black(const std::vector<double>& c) {
  return c.empty() ? std::string("0 g") : color_op(c, false);
}

// A circle of four Bézier arcs about the box centre, counter-clockwise from the right.
std::string circle(double w, double h, double r) {
  const double cx = w / 2, cy = h / 2, k = 0.5523 * r;
  auto pt = [](double x, double y) { return fmt(x) + " " + fmt(y) + " "; };
  std::string s = pt(cx + r, cy) + "m ";
  s += pt(cx + r, cy + k) + pt(cx + k, cy + r) + pt(cx, cy + r) + "c ";
  s += pt(cx - k, cy + r) + pt(cx - r, cy + k) + pt(cx - r, cy) + "c ";
  s += pt(cx - r, cy - k) + pt(cx - k, cy - r) + pt(cx, cy - r) + "c ";
  s += pt(cx + k, cy - r) + pt(cx + r, cy - k) + pt(cx + r, cy) + "c h\n";
  return s;
}

appearance::DefaultAppearance widget_da(const Dict& widget, std::string_view fallback) {
  const auto own = appearance::text_of(widget, "DA");
  return appearance::DefaultAppearance::parse(own ? *own : fallback);
}

std::optional<std::array<double, 4>> four_numbers(const Object* o) {
  const obj::Array* a = o ? o->as_array() : nullptr;
  if (!a || a->size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (const std::int64_t* n = (*a)[i].as_int()) {
      out[i] = static_cast<double>(*n);
    } else if (const double* d = (*a)[i].as_real()) {
      out[i] = *d;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::pair<obj::Stream, obj::Stream> button_appearances(const document::Document& doc, const Field& field,
                                                       const Dict& widget, const std::array<double, 4>& rect) {
  const double w = rect[2] - rect[0];
  const double h = rect[3] - rect[1];
  const Look lk = look(doc, widget);
  const auto da = widget_da(widget, field.da);
  std::string on, off;

  if (field.kind == FieldKind::Radio) {
    const double d = std::min(w, h);
    const double lw = std::max(lk.border_width, 0.5);
    const double r = d / 2 - lw / 2;
    std::string ring;
    if (lk.background) ring += color_op(*lk.background, false) + "\n" + circle(w, h, r) + "f\n";
    if (lk.border_color) ring += color_op(*lk.border_color, true) + " " + fmt(lw) + " w\n" + circle(w, h, r) + "S\n";
    off = ring;
    on = ring;
    const std::string mark = first_char(lk.caption, "l");
    if (mark == "l") {
      on += colour_or_black(da.colour) + "\n" + circle(w, h, 0.45 * r) + "f\n";
    } else {
      const double s = 0.6 * d;
      on += "BT /ZaDb ";
      on += fmt(s) + " Tf " + colour_or_black(da.colour) + " " + fmt((w - 0.7 * s) / 2) + " " +
            fmt((h - 0.7 * s) / 2) + " Td (" + builder::pdf_text(mark) + ") Tj ET\n";
    }
  } else {
    draw_frame(off, lk, w, h);
    on = off;
    const std::string glyph = first_char(lk.caption, "4");
    const double s = da.size > 0 ? da.size : 0.8 * std::min(w, h);
    on += "q BT /ZaDb ";
    on += fmt(s) + " Tf " + colour_or_black(da.colour) + " " +
          fmt((w - s * glyph_factor(glyph)) / 2) + " " + fmt((h - 0.7 * s) / 2) + " Td (" +
          builder::pdf_text(glyph) + ") Tj ET Q\n";
  }
  return {form_stream(on, zapf_resources(), 0, w, h), form_stream(off, zapf_resources(), 0, w, h)};
}

obj::Stream push_button_appearance(const document::Document& doc, const Dict& widget,
                                   const std::array<double, 4>& rect, std::int64_t rotation) {
  const auto [w, h] = form_size(rect, rotation);
  Look lk = look(doc, widget);
  if (!lk.background && !lk.border_color) {
    lk.background = std::vector<double>{0.85};
    lk.border_color = std::vector<double>{0.4};
    lk.border_width = 1;
    std::string bevel(1, 'B');  // swapped in: g++ 12 -O3 warns falsely on assigning the literal
    lk.style.swap(bevel);
  }
  std::string c;
  draw_frame(c, lk, w, h);
  Dict resources;

  std::optional<obj::ObjRef> icon;
  if (const Object* mk_obj = widget.get("MK")) {
    std::optional<Dict> mk;
    if (const Dict* d = mk_obj->as_dict()) {
      mk = *d;
    } else if (const obj::ObjRef* r = mk_obj->as_ref()) {
      mk = doc.resolve_dict(*r);
    }
    if (mk) {
      if (const Object* i = mk->get("I"); i && i->as_ref()) icon = *i->as_ref();
    }
  }

  if (icon) {
    std::array<double, 4> box{0, 0, w, h};
    if (auto o = doc.owned(*icon)) {
      if (const obj::Stream* s = o->as_stream()) {
        if (auto b = four_numbers(s->dict.get("BBox"))) box = *b;
      }
    }
    const double iw = std::max(std::fabs(box[2] - box[0]), 1.0);
    const double ih = std::max(std::fabs(box[3] - box[1]), 1.0);
    const double sc = std::min((w - 4) / iw, (h - 4) / ih);
    c += "q ";
    c += fmt(sc) + " 0 0 " + fmt(sc) + " " + fmt((w - iw * sc) / 2 - sc * box[0]) + " " +
         fmt((h - ih * sc) / 2 - sc * box[1]) + " cm /Icon Do Q\n";
    resources.set("XObject", Object(Dict().with("Icon", Object(*icon))));
  } else if (lk.caption && !lk.caption->empty()) {
    const auto da = widget_da(widget, "/Helv 0 Tf 0 g");
    auto [std_font, entry] = layout_font(acroform(doc), doc, da.font);
    unifont::LineFont font = unifont::LineFont::for_text(std_font, *lk.caption, "QrsU");
    double s = da.size;
    if (!(s > 0)) {
      const double w1 = font.width(*lk.caption, 1);
      const double cap = std::clamp(0.6 * (h - 4), 4.0, 14.0);
      s = std::min(cap, (w - 6) / std::max(w1, 0.01));
    }
    const auto [ascent, descent] = line_extent(font);
    c += color_op(da.colour, false) + "\n";
    c += font.show(da.font, *lk.caption, s, (w - font.width(*lk.caption, s)) / 2,
                   (h - s * (ascent - descent)) / 2 - s * descent);
    resources = font_resources(da.font, entry, std_font);
    if (auto res = font.resources()) {
      if (Dict* fonts = resources.get_mut("Font")->as_dict())
        for (auto& [name, dict] : *res) fonts->set(name, Object(std::move(dict)));
    }
  }
  return form_stream(c, std::move(resources), rotation, w, h);
}

}  // namespace quorsel_core::forms
