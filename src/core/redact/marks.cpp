#include "core/redact/marks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/content/content.h"
#include "core/syntax/json.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::redact {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;

std::optional<double> mark_num(const Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return *r;
  return std::nullopt;
}

std::array<float, 3> cmyk_rgb(double c, double m, double y, double k) {
  return {static_cast<float>((1 - c) * (1 - k)), static_cast<float>((1 - m) * (1 - k)),
          static_cast<float>((1 - y) * (1 - k))};
}

void read_color(const Dict& d, std::string_view key, std::array<float, 3>& out) {
  const Object* o = d.get(key);
  if (!o || !o->as_array()) return;
  const auto v = num_array(o);
  if (v.size() == 1) {
    out = {static_cast<float>(v[0]), static_cast<float>(v[0]), static_cast<float>(v[0])};
  } else if (v.size() == 3) {
    out = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  } else if (v.size() == 4) {
    out = cmyk_rgb(v[0], v[1], v[2], v[3]);
  }
}

double operand_num(const std::vector<Object>& ops, std::size_t i) {
  if (i >= ops.size()) return 0;
  return mark_num(ops[i]).value_or(0);
}

Object color_array(const std::array<float, 3>& c) {
  return Object(Array{static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])});
}

std::optional<std::pair<double, double>> ocr_point(const json::Value* v) {
  if (!v || v->kind != json::Value::Kind::Array || v->items.size() < 2) return std::nullopt;
  const auto& x = v->items[0];
  const auto& y = v->items[1];
  if (x.kind != json::Value::Kind::Number || y.kind != json::Value::Kind::Number) return std::nullopt;
  double px = 0, py = 0;
  std::from_chars(x.text.data(), x.text.data() + x.text.size(), px);
  std::from_chars(y.text.data(), y.text.data() + y.text.size(), py);
  return std::pair{px, py};
}

json::Value sorted_keys(json::Value v) {
  if (v.kind == json::Value::Kind::Object)
    std::stable_sort(v.members.begin(), v.members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  return v;
}

}  // namespace

bool filter_ocr_words(Dict& form, const std::array<double, 6>& m, std::span<const obj::Rect> rects) {
  const Object* entry = form.get("QuorselOCRWords");
  if (!entry || !entry->as_string()) return false;
  auto parsed = json::parse(*entry->as_string());
  if (!parsed || parsed->kind != json::Value::Kind::Array) {
    form.remove("QuorselOCRWords");
    return true;
  }
  json::Value kept = json::Value::array();
  bool removed = false;
  for (const auto& word : parsed->items) {
    const bool object = word.kind == json::Value::Kind::Object && !word.members.empty();
    auto o = object ? ocr_point(word.find("origin")) : std::nullopt;
    auto run = object ? ocr_point(word.find("run")) : std::nullopt;
    auto rise = object ? ocr_point(word.find("rise")) : std::nullopt;
    bool keep = o && run && rise;
    if (keep && !rects.empty()) {
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (auto [x, y] : {std::pair{o->first, o->second}, std::pair{o->first + run->first, o->second + run->second},
                          std::pair{o->first + rise->first, o->second + rise->second},
                          std::pair{o->first + run->first + rise->first, o->second + run->second + rise->second}}) {
        const double px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
        x0 = std::min(x0, px);
        y0 = std::min(y0, py);
        x1 = std::max(x1, px);
        y1 = std::max(y1, py);
      }
      for (const auto& r : rects) {
        const double w = std::min(r.x1, x1) - std::max(r.x0, x0), h = std::min(r.y1, y1) - std::max(r.y0, y0);
        if (w > 0 && h > 0) keep = false;
      }
    }
    if (keep) kept.items.push_back(sorted_keys(word));
    else removed = true;
  }
  if (!removed) return false;
  form.set("QuorselOCRWords", Object::string(json::write_compact(kept)));
  return true;
}

std::vector<double> num_array(const Object* o) {
  std::vector<double> out;
  if (!o) return out;
  const Array* a = o->as_array();
  if (!a) return out;
  for (const Object& item : *a)
    if (auto v = mark_num(item)) out.push_back(*v);
  return out;
}

Appearance Appearance::from_annotation(const Dict& annot) {
  Appearance a;
  read_color(annot, "IC", a.fill);
  read_color(annot, "C", a.mark_color);
  if (const Object* t = annot.get("OverlayText"); t && t->as_string())
    a.overlay_text = textstr::decode(*t->as_string());
  if (const Object* r = annot.get("Repeat"); r && r->as_bool()) a.repeat = *r->as_bool();
  if (const Object* q = annot.get("Q")) {
    std::optional<double> v;
    if (const auto* i = q->as_int()) v = static_cast<double>(*i);
    if (const auto* r = q->as_real()) v = std::trunc(*r);
    if (v == 1.0) a.align = Align::Center;
    if (v == 2.0) a.align = Align::Right;
  }
  if (const Object* da = annot.get("DA"); da && da->as_string()) {
    for (const auto& op : content::parse(std::string_view(*da->as_string()))) {
      if (op.op == "Tf") {
        a.font_size = op.operands.size() >= 2 ? static_cast<float>(mark_num(op.operands[1]).value_or(0)) : 0.0f;
      } else if (op.op == "g") {
        const auto g = static_cast<float>(operand_num(op.operands, 0));
        a.text_color = {g, g, g};
      } else if (op.op == "rg") {
        a.text_color = {static_cast<float>(operand_num(op.operands, 0)),
                        static_cast<float>(operand_num(op.operands, 1)),
                        static_cast<float>(operand_num(op.operands, 2))};
      } else if (op.op == "k") {
        a.text_color = cmyk_rgb(operand_num(op.operands, 0), operand_num(op.operands, 1),
                                operand_num(op.operands, 2), operand_num(op.operands, 3));
      }
    }
  }
  return a;
}

void Appearance::write_to(Dict& annot) const {
  annot.set("IC", color_array(fill));
  annot.set("C", color_array(mark_color));
  if (overlay_text.empty())
    annot.remove("OverlayText");
  else
    annot.set("OverlayText", Object::string(textstr::encode(overlay_text)));
  annot.set("Repeat", Object(repeat));
  const double size = std::isfinite(font_size) && font_size > 0 ? static_cast<double>(font_size) : 0.0;
  std::string da = "/Helv " + appearance::fmt(size) + " Tf " + appearance::fmt(text_color[0]) + " " +
                   appearance::fmt(text_color[1]) + " " + appearance::fmt(text_color[2]) + " rg";
  annot.set("DA", Object::string(da));
  annot.set("Q", Object(static_cast<std::int64_t>(align)));
}

Dict mark_dict(std::span<const obj::Rect> rects, const Appearance& look, std::string_view author) {
  obj::Rect u{};
  Array quads;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const auto& r = rects[i];
    if (i == 0) {
      u = r;
    } else {
      u.x0 = std::min(u.x0, r.x0);
      u.y0 = std::min(u.y0, r.y0);
      u.x1 = std::max(u.x1, r.x1);
      u.y1 = std::max(u.y1, r.y1);
    }
    for (double v : {r.x0, r.y1, r.x1, r.y1, r.x0, r.y0, r.x1, r.y0}) quads.emplace_back(v);
  }
  Dict d;
  d.set("Subtype", Object::name("Redact"));
  d.set("Rect", Object::rect(u));
  d.set("QuadPoints", Object(std::move(quads)));
  if (!author.empty()) d.set("T", Object::string(textstr::encode(author)));
  look.write_to(d);
  return d;
}

std::expected<std::size_t, Error> mark_pages(edit::Edit& edit, std::span<const std::size_t> pages,
                                             const Appearance& look, std::string_view author) {
  const auto& doc = edit.document();
  for (std::size_t page : pages) {
    if (page >= doc.page_count()) return std::unexpected(Error::no_such_page(page));
    const auto* info = doc.page(page);
    if (!info) return std::unexpected(Error::no_such_page(page));
    const obj::Rect& m = info->media_box;
    obj::Rect r = info->crop_box;
    r.x0 = std::max(r.x0, m.x0);
    r.y0 = std::max(r.y0, m.y0);
    r.x1 = std::max(r.x0, std::min(r.x1, m.x1));
    r.y1 = std::max(r.y0, std::min(r.y1, m.y1));
    auto added = edit::add_annotation(edit, page, mark_dict(std::span(&r, 1), look, author));
    if (!added) return std::unexpected(std::move(added).error());
  }
  return pages.size();
}

std::size_t mark_count(const document::Document& doc) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < doc.page_count(); ++p)
    for (const auto& a : annot::page_annotations(doc, p))
      if (a.subtype == "Redact") ++n;
  return n;
}

std::vector<Mark> marks_on_page(const document::Document& doc, std::size_t page) {
  std::vector<Mark> out;
  for (const auto& a : annot::page_annotations(doc, page)) {
    if (a.subtype != "Redact") continue;
    Mark m;
    for (const auto& q : a.quads) {
      obj::Rect r{q[0], q[1], q[0], q[1]};
      for (int i = 1; i < 4; ++i) {
        r.x0 = std::min(r.x0, q[2 * i]);
        r.x1 = std::max(r.x1, q[2 * i]);
        r.y0 = std::min(r.y0, q[2 * i + 1]);
        r.y1 = std::max(r.y1, q[2 * i + 1]);
      }
      m.rects.push_back(r);
    }
    if (m.rects.empty()) m.rects.push_back({a.rect[0], a.rect[1], a.rect[2], a.rect[3]});
    if (a.reference)
      if (auto d = doc.resolve_dict(*a.reference)) m.appearance = Appearance::from_annotation(*d);
    m.annot = a.reference;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace quorsel_core::redact

namespace quorsel_core::redact {

namespace {

constexpr std::array<std::string_view, 7> kLookKeys = {"fill",  "overlay_text", "font_size", "text_color",
                                                       "align", "repeat",       "mark_color"};
constexpr std::array<std::string_view, 3> kAlignNames = {"Left", "Center", "Right"};

json::Value look_colour(const std::array<float, 3>& c) {
  return json::Value::array({json::Value::of_float(c[0]), json::Value::of_float(c[1]), json::Value::of_float(c[2])});
}

std::expected<void, json::Error> read_look_colour(const json::Value& v, std::array<float, 3>& out) {
  if (v.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(v, "an array of three numbers"));
  if (v.items.size() != 3)
    return std::unexpected(
        json::error_at(v, "invalid length " + std::to_string(v.items.size()) + ", expected three numbers"));
  std::array<float, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto f = json::to_float(v.items[i]);
    if (!f) return std::unexpected(f.error());
    c[i] = *f;
  }
  out = c;
  return {};
}

std::expected<void, json::Error> read_look_align(const json::Value& v, Align& out) {
  const auto pick = [&](const std::string& name, const json::Value& at) -> std::expected<void, json::Error> {
    for (std::size_t k = 0; k < kAlignNames.size(); ++k)
      if (kAlignNames[k] == name) {
        out = static_cast<Align>(k);
        return {};
      }
    return std::unexpected(json::error_at(at, "unknown variant `" + name + "`, expected Left, Center or Right"));
  };
  if (v.kind == json::Value::Kind::String) return pick(v.text, v);
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "an alignment"));
  if (v.members.size() != 1) return std::unexpected(json::error_at(v, "expected one alignment name"));
  const auto& m = v.members.front();
  if (!m.value.is_null()) return std::unexpected(json::wrong_type(m.value, "unit variant (null)"));
  return pick(m.key, m.value);
}

}  // namespace

std::string Appearance::to_json() const {
  json::Value v = json::Value::object();
  v.add("fill", look_colour(fill));
  v.add("overlay_text", json::Value::of_string(overlay_text));
  v.add("font_size", json::Value::of_float(font_size));
  v.add("text_color", look_colour(text_color));
  v.add("align", json::Value::of_string(std::string(kAlignNames[static_cast<std::size_t>(align)])));
  v.add("repeat", json::Value::of_bool(repeat));
  v.add("mark_color", look_colour(mark_color));
  return json::write_pretty(v);
}

std::expected<Appearance, json::Error> Appearance::from_json(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(std::move(v).error());
  Appearance a;
  auto given = json::read_record(
      *v, kLookKeys, "a redaction appearance", [&](std::size_t k, const json::Value& x) -> std::expected<void, json::Error> {
        switch (k) {
          case 0: return read_look_colour(x, a.fill);
          case 1: return json::read_text(x, a.overlay_text);
          case 2: {
            auto f = json::to_float(x);
            if (!f) return std::unexpected(f.error());
            a.font_size = *f;
            return {};
          }
          case 3: return read_look_colour(x, a.text_color);
          case 4: return read_look_align(x, a.align);
          case 5:
            if (x.kind != json::Value::Kind::Bool) return std::unexpected(json::wrong_type(x, "a boolean"));
            a.repeat = x.boolean;
            return {};
          default: return read_look_colour(x, a.mark_color);
        }
      });
  if (!given) return std::unexpected(std::move(given).error());
  return a;
}

}  // namespace quorsel_core::redact
