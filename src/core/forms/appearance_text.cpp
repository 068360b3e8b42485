#include "core/forms/appearance_text.h"

#include <algorithm>
#include <cmath>

#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/forms/acroform.h"
#include "core/forms/barcode.h"
#include "core/forms/fields.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"

namespace quorsel_core::forms {

using appearance::color_op;
using appearance::fmt;
using obj::Array;
using obj::Dict;
using obj::Object;

namespace {

// The largest comb whose dividers are drawn: what the field properties accept as MaxLen. A
// hostile MaxLen would otherwise ask for billions of lines.
constexpr std::uint64_t kMaxCombDividers = 10000;

std::optional<double> number(const Object* o) {
  if (!o) return std::nullopt;
  if (const std::int64_t* i = o->as_int()) return static_cast<double>(*i);
  if (const double* d = o->as_real()) return *d;
  return std::nullopt;
}

std::optional<std::int64_t> integer(const Object* o) {
  if (!o) return std::nullopt;
  if (const std::int64_t* i = o->as_int()) return *i;
  if (const double* d = o->as_real(); d && std::isfinite(*d) && std::fabs(*d) < 9e18)
    return static_cast<std::int64_t>(std::trunc(*d));
  return std::nullopt;
}

// An inline dictionary, or the dictionary (or stream dictionary) one reference leads to.
std::optional<Dict> dict_at(const document::Document& doc, const Object* o) {
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const obj::ObjRef* r = o->as_ref()) {
    auto fetched = doc.owned(*r);
    if (!fetched) return std::nullopt;
    if (Dict* d = fetched->as_dict()) return std::move(*d);
    if (obj::Stream* s = fetched->as_stream()) return std::move(s->dict);
  }
  return std::nullopt;
}

std::optional<std::vector<double>> colour(const Dict& mk, std::string_view key) {
  std::vector<double> c = appearance::nums(mk, key);
  if (c.empty()) return std::nullopt;
  return c;
}

void add_embedded(Dict& resources, const unifont::LineFont& font) {
  auto res = font.resources();
  if (!res) return;
  Object* fonts = resources.get_mut("Font");
  if (Dict* d = fonts ? fonts->as_dict() : nullptr)
    for (auto& [name, dict] : *res) d->set(name, Object(std::move(dict)));
}

std::string rect_op(double x, double y, double w, double h, std::string_view op) {
  std::string s = fmt(x);
  s += ' ';
  s += fmt(y);
  s += ' ';
  s += fmt(w);
  s += ' ';
  s += fmt(h);
  s += " re ";
  s += op;
  s += '\n';
  return s;
}

std::string point(double x, double y, std::string_view op) {
  std::string s = fmt(x);
  s += ' ';
  s += fmt(y);
  s += ' ';
  s += op;
  return s;
}

void polygon(std::string& out, std::string_view fill, const std::array<std::pair<double, double>, 6>& pts) {
  out += fill;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    out += ' ';
    out += point(pts[i].first, pts[i].second, i == 0 ? "m" : "l");
  }
  out += " f\n";
}

double x_for(std::int64_t q, double w, double p, double aw, double lw) {
  if (q == 2) return (w - p) - lw;
  if (q == 1) return p + (aw - lw) / 2;
  return p;
}

}  // namespace

std::pair<double, double> line_extent(const unifont::LineFont& font) {
  if (const unifont::FontUse* use = font.embedded()) {
    const double upm = use->font().units_per_em > 0 ? use->font().units_per_em : 1000;
    return {use->font().ascender / upm, use->font().descender / upm};
  }
  switch (font.standard()->font) {
    case metrics::StdFont::Times: return {0.683, -0.217};
    case metrics::StdFont::Courier: return {0.629, -0.157};
    default: return {0.718, -0.207};
  }
}

std::pair<double, double> form_size(const std::array<double, 4>& rect, std::int64_t rotation) {
  const double w = rect[2] - rect[0];
  const double h = rect[3] - rect[1];
  if (((rotation % 180) + 180) % 180 == 90) return {h, w};
  return {w, h};
}

std::string display_text(const Field& field, const std::optional<std::string>& text) {
  std::string out;
  if (text) {
    out = *text;
  } else if (field.value.kind == FieldValue::Kind::List) {
    if (field.kind == FieldKind::Combo) {
      out = field.value.list.empty() ? std::string() : field.value.list.front();
      for (const auto& [exp, disp] : field.options) {
        if (exp == out) {
          out = disp;
          break;
        }
      }
    } else {
      for (std::size_t i = 0; i < field.value.list.size(); ++i) {
        if (i) out += ", ";
        out += field.value.list[i];
      }
    }
  } else if (field.value.kind == FieldValue::Kind::Text || field.value.kind == FieldValue::Kind::Name) {
    out = field.value.text;
  }
  if (field.flags & kFlagPassword) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < out.size();) {
      utf8::next(out, pos);
      ++count;
    }
    out.assign(count, '*');
  }
  return out;
}

Look look(const document::Document& doc, const Dict& widget) {
  Look out;
  const Dict mk = dict_at(doc, widget.get("MK")).value_or(Dict());
  const Object* bs_obj = widget.get("BS");
  const Dict bs = bs_obj && bs_obj->as_dict() ? *bs_obj->as_dict() : Dict();
  out.border_color = colour(mk, "BC");
  out.background = colour(mk, "BG");
  out.border_width = out.border_color ? 1 : 0;
  if (auto w = number(bs.get("W"))) out.border_width = *w;
  if (auto s = bs.get_name("S")) out.style = std::string(*s);
  out.caption = appearance::text_of(mk, "CA");
  return out;
}

void draw_frame(std::string& content, const Look& look, double w, double h) {
  if (look.background) {
    content += color_op(*look.background, false);
    content += ' ';
    content += rect_op(0, 0, w, h, "f");
  }
  const double bw = look.border_width;
  if (!(bw > 0) || !look.border_color) return;
  const std::string c = color_op(*look.border_color, true);
  const char style = look.style.size() == 1 ? look.style[0] : 'S';
  auto solid = [&] {
    content += c + " " + fmt(bw) + " w " + rect_op(bw / 2, bw / 2, w - bw, h - bw, "S");
  };
  switch (style) {
    case 'D':
      content += c + " " + fmt(bw) + " w [3] 0 d " + rect_op(bw / 2, bw / 2, w - bw, h - bw, "S [] 0 d");
      break;
    case 'U':
      content += c + " " + fmt(bw) + " w 0 " + fmt(bw / 2) + " m " + fmt(w) + " " + fmt(bw / 2) + " l S\n";
      break;
    case 'B':
    case 'I': {
      solid();
      const bool bevel = style == 'B';
      polygon(content, bevel ? "1 g" : "0.5 g",
              {{{bw, bw}, {bw, h - bw}, {w - bw, h - bw}, {w - 2 * bw, h - 2 * bw}, {2 * bw, h - 2 * bw},
                {2 * bw, 2 * bw}}});
      polygon(content, bevel ? "0.5 g" : "0.75 g",
              {{{w - bw, h - bw}, {w - bw, bw}, {bw, bw}, {2 * bw, 2 * bw}, {w - 2 * bw, 2 * bw},
                {w - 2 * bw, h - 2 * bw}}});
      break;
    }
    default: solid(); break;
  }
}

std::pair<metrics::StdFont, std::optional<Object>> layout_font(const std::optional<Dict>& acroform,
                                                                const document::Document& doc,
                                                                std::string_view name) {
  std::optional<Object> entry;
  std::optional<Dict> font_dict;
  if (acroform) {
    if (auto dr = dict_at(doc, acroform->get("DR"))) {
      if (auto fonts = dict_at(doc, dr->get("Font"))) {
        if (const Object* e = fonts->get(name)) {
          entry = *e;
          font_dict = dict_at(doc, e);
        }
      }
    }
  }
  metrics::StdFont font = metrics::StdFont::from_name(name);
  if (font_dict) {
    if (auto base = font_dict->get_name("BaseFont")) font = metrics::StdFont::from_name(*base);
    const auto subtype = font_dict->get_name("Subtype");
    if (subtype && (*subtype == "Type0" || *subtype == "Type3")) entry.reset();
  }
  return {font, std::move(entry)};
}

Dict font_resources(std::string_view name, const std::optional<Object>& entry, metrics::StdFont font) {
  Object f = entry ? *entry
                   : Object(Dict::typed("Font")
                                .with("Subtype", Object::name("Type1"))
                                .with("BaseFont", Object::name(metrics::name(font)))
                                .with("Encoding", Object::name("WinAnsiEncoding")));
  return Dict().with("Font", Object(Dict().with(name, std::move(f))));
}

obj::Stream form_stream(std::string_view content, Dict resources, std::int64_t rotation, double w, double h) {
  Dict d = Dict::typed("XObject")
               .with("Subtype", Object::name("Form"))
               .with("BBox", Object(Array{Object(std::int64_t{0}), Object(std::int64_t{0}), Object(w), Object(h)}))
               .with("Resources", Object(std::move(resources)));
  const std::int64_t r = ((rotation % 360) + 360) % 360;
  const std::int64_t z = 0, one = 1, neg = -1;
  if (r == 90) {
    d.set("Matrix", Object(Array{Object(z), Object(one), Object(neg), Object(z), Object(h), Object(z)}));
  } else if (r == 180) {
    d.set("Matrix", Object(Array{Object(neg), Object(z), Object(z), Object(neg), Object(w), Object(h)}));
  } else if (r == 270) {
    d.set("Matrix", Object(Array{Object(z), Object(neg), Object(one), Object(z), Object(z), Object(w)}));
  }
  return obj::Stream::deflated(std::move(d), std::span<const std::uint8_t>(
                                                  reinterpret_cast<const std::uint8_t*>(content.data()),
                                                  content.size()));
}

obj::Stream text_appearance(const document::Document& doc, const Field& field, const Dict& widget,
                            const std::array<double, 4>& rect, std::string_view text, std::int64_t rotation) {
  return text_appearance(doc, acroform(doc), field, widget, rect, text, rotation);
}

obj::Stream text_appearance(const document::Document& doc, const std::optional<Dict>& form, const Field& field,
                            const Dict& widget, const std::array<double, 4>& rect, std::string_view text,
                            std::int64_t rotation) {
  const auto [w, h] = form_size(rect, rotation);

  if (auto bc = barcode_of(doc, field, widget)) {
    if (auto symbol = barcode::encode(bc->symbology, text, bc->ecc)) {
      return form_stream(barcode::draw(*symbol, w, h), Dict(), rotation, w, h);
    }
  }

  const auto own_da = appearance::text_of(widget, "DA");
  const auto da = appearance::DefaultAppearance::parse(own_da ? *own_da : field.da);
  const double s0 = da.size;
  auto [std_font, entry] = layout_font(form, doc, da.font);

  const Look lk = look(doc, widget);
  std::string c;
  draw_frame(c, lk, w, h);

  const double bw = lk.border_color ? std::max(lk.border_width, 1.0) : 0;
  const double p = bw + 2;
  c += "/Tx BMC q\n";
  c += rect_op(bw, bw, w - 2 * bw, h - 2 * bw, "W n");
  const std::string tc = color_op(da.colour, false);

  const std::int64_t q = integer(widget.get("Q")).value_or(field.quadding);

  std::string layout_text;
  if (field.kind == FieldKind::List) {
    for (std::size_t i = 0; i < field.options.size(); ++i) {
      if (i) layout_text += '\n';
      layout_text += field.options[i].second;
    }
  } else {
    layout_text = std::string(text);
  }
  unifont::LineFont font = unifont::LineFont::for_text(std_font, layout_text, "QrsU");
  const auto [ascent, descent] = line_extent(font);

  if (field.kind == FieldKind::List) {
    const double s = s0 > 0 ? s0 : 12;
    const double rh = 1.15 * s;
    std::vector<std::string> selected;
    if (field.value.kind == FieldValue::Kind::List) {
      selected = field.value.list;
    } else if (field.value.kind == FieldValue::Kind::Text) {
      selected.push_back(field.value.text);
    }
    double bottom = h - bw - rh;
    for (const auto& [exp, disp] : field.options) {
      if (bottom < -rh) break;
      if (std::find_if(selected.begin(), selected.end(),
                       [&](const std::string& t) { return t == exp || t == disp; }) != selected.end()) {
        c += "0.6 0.75 0.85 rg ";
        c += rect_op(bw, bottom, w - 2 * bw, rh, "f");
      }
      c += tc;
      c += '\n';
      c += font.show(da.font, disp, s, p, bottom + (rh - 0.72 * s) / 2);
      bottom -= rh;
    }
  } else {
    const double aw = std::max(w - 2 * p, 1.0);
    const double ah = std::max(h - 2 * p, 1.0);
    const bool multiline = field.kind == FieldKind::Text && (field.flags & kFlagMultiline);
    double s = s0;
    if (!(s0 > 0)) {
      if (multiline) {
        s = 4;
        for (int step = 0; step < 16; ++step) {
          const double size = 12 - 0.5 * step;
          if (static_cast<double>(font.wrap(text, size, aw).size()) * size * 1.15 <= ah) {
            s = size;
            break;
          }
        }
      } else {
        const double w1 = font.width(text, 1);
        const double t = std::max(std::min(ah / 1.15, 0.95 * ah), 4.0);
        s = w1 > 0 ? std::max(std::min(t, aw / w1), 4.0) : std::min(t, 12.0);
      }
    }
    c += tc;
    c += '\n';

    const bool comb = (field.flags & kFlagComb) && field.max_len && *field.max_len != 0;
    if (comb) {
      const std::uint64_t n = *field.max_len;
      const double cw = w / static_cast<double>(n);
      const double y = (h - 0.72 * s) / 2;
      std::size_t pos = 0;
      for (std::uint64_t i = 0; i < n && pos < text.size(); ++i) {
        const std::size_t start = pos;
        utf8::next(text, pos);
        const std::string_view ch = text.substr(start, pos - start);
        const double gw = font.width(ch, s);
        c += font.show(da.font, ch, s, static_cast<double>(i) * cw + (cw - gw) / 2, y);
      }
      if (lk.border_color && n <= kMaxCombDividers) {
        c += color_op(*lk.border_color, true);
        c += '\n';
        for (std::uint64_t i = 1; i < n; ++i) {
          const double x = static_cast<double>(i) * cw;
          c += fmt(x) + " 0 m " + fmt(x) + " " + fmt(h) + " l S\n";
        }
      }
    } else if (multiline) {
      double y = h - p - ascent * s;
      for (const std::string& line : font.wrap(text, s, aw)) {
        c += font.show(da.font, line, s, x_for(q, w, p, aw, font.width(line, s)), y);
        y -= 1.15 * s;
      }
    } else {
      const double y = (h - s * (ascent - descent)) / 2 - s * descent;
      c += font.show(da.font, text, s, x_for(q, w, p, aw, font.width(text, s)), y);
    }
  }
  c += "Q EMC\n";

  Dict resources = font_resources(da.font, entry, std_font);
  add_embedded(resources, font);
  return form_stream(c, std::move(resources), rotation, w, h);
}

}  // namespace quorsel_core::forms
