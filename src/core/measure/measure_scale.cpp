#include "core/measure/measure_scale.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/measure/geo.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::measure_scale {

namespace {

std::vector<std::string_view> ms_words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<double> ms_number(std::string_view word) {
  double v = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// One side of a ratio: a number and an optional unit (inches by default).
std::optional<std::pair<double, std::string>> ms_side(std::string_view s) {
  const auto w = ms_words(s);
  if (w.empty()) return std::nullopt;
  const auto n = ms_number(w[0]);
  if (!n) return std::nullopt;
  return std::pair{*n, w.size() > 1 ? std::string(w[1]) : std::string("in")};
}

std::optional<double> ms_num(const obj::Object& o) {
  if (auto* i = o.as_int()) return static_cast<double>(*i);
  if (auto* r = o.as_real()) return *r;
  return std::nullopt;
}

obj::Object ms_string(std::string_view utf8) { return obj::Object::string(textstr::encode(utf8)); }

obj::Object ms_number_format(const std::string& unit, double conversion, std::uint32_t precision) {
  std::int64_t d = 1;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(precision, 9); ++i) d *= 10;
  return obj::Object(obj::Dict::typed("NumberFormat")
                         .with("U", ms_string(unit))
                         .with("C", obj::Object(conversion))
                         .with("F", obj::Object::name("D"))
                         .with("D", obj::Object(d))
                         .with("RT", obj::Object::string("")));
}

std::optional<obj::Dict> ms_dict_of(const document::Document& doc, const obj::Dict& d, std::string_view key) {
  const obj::Object* v = d.get(key);
  if (!v) return std::nullopt;
  obj::Object r = doc.resolve(*v);
  if (auto* dd = r.as_dict()) return *dd;
  return std::nullopt;
}

// The subtype rule of both readers: a missing Subtype counts as RL.
bool ms_is_rectilinear(const obj::Dict& measure) {
  const obj::Object* s = measure.get("Subtype");
  if (!s) return true;
  const std::string* n = s->as_name();
  return !n || *n == "RL";
}

std::array<double, 4> ms_normalise(const std::vector<double>& b) {
  return {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

// Clamped before it becomes an integer: NaN gives `fallback`.
std::int64_t ms_to_int(double v, std::int64_t fallback) {
  if (std::isnan(v)) return fallback;
  return static_cast<std::int64_t>(std::llround(std::clamp(v, -1e15, 1e15)));
}

std::string ms_fixed(double value, std::uint32_t precision) {
  char out[512];
  std::snprintf(out, sizeof out, "%.*f", static_cast<int>(std::min<std::uint32_t>(precision, 9)), value);
  return out;
}

double ms_dist(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

}  // namespace

double points_per_unit(std::string_view unit) noexcept {
  if (unit == "cm") return 72.0 / 2.54;
  if (unit == "mm") return 72.0 / 25.4;
  if (unit == "pt") return 1.0;
  return 72.0;
}

std::string num_text(double value) {
  char out[512];
  std::snprintf(out, sizeof out, "%.4f", value);
  std::string s = out;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small scale is not zero: it keeps the digits that read back as it.
  if (value != 0 && std::isfinite(value) && (s == "0" || s == "-0")) {
    const auto r = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed);
    s.assign(out, r.ptr);
  }
  return s;
}

std::string RulerScale::ratio_text() const {
  return num_text(page_length) + " " + page_units + " = " + num_text(real_length) + " " + real_units;
}

double RulerScale::factor() const {
  const double page = std::isnan(page_length) ? 1e-12 : std::max(page_length, 1e-12);
  return real_length / (page * points_per_unit(page_units));
}

double RulerScale::area(double square_points) const {
  const double k = factor();
  return square_points * k * k;
}

obj::Dict RulerScale::measure_dict() const {
  return obj::Dict::typed("Measure")
      .with("Subtype", obj::Object::name("RL"))
      .with("R", ms_string(ratio_text()))
      .with("X", obj::Object(obj::Array{ms_number_format(real_units, factor(), precision)}))
      .with("D", obj::Object(obj::Array{ms_number_format(real_units, 1, precision)}))
      .with("A", obj::Object(obj::Array{ms_number_format("sq " + real_units, 1, precision)}));
}

std::optional<ParsedRatio> parse_ratio(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto left = ms_side(text.substr(0, eq));
  auto right = ms_side(text.substr(eq + 1));
  if (!left || !right) return std::nullopt;
  return ParsedRatio{std::move(left->second), left->first, right->first, std::move(right->second)};
}

std::vector<double> nums(const document::Document& doc, const obj::Dict& dict, std::string_view key, bool* finite) {
  std::vector<double> out;
  const obj::Object* v = dict.get(key);
  if (!v) return out;
  const obj::Object arr = doc.resolve(*v);
  const obj::Array* a = arr.as_array();
  if (!a) return out;
  for (const auto& e : *a) {
    const obj::Object r = doc.resolve(e);
    if (auto n = ms_num(r)) {
      if (!std::isfinite(*n) && finite) *finite = false;
      out.push_back(*n);
    }
  }
  return out;
}

std::optional<std::string> text(const document::Document& doc, const obj::Dict& dict, std::string_view key) {
  const obj::Object* v = dict.get(key);
  if (!v) return std::nullopt;
  const obj::Object r = doc.resolve(*v);
  if (auto* s = r.as_string()) return textstr::decode(*s);
  return std::nullopt;
}

std::vector<obj::Dict> viewport_dicts(const document::Document& doc, std::size_t page) {
  std::vector<obj::Dict> out;
  if (!doc.page(page)) return out;
  const auto pd = doc.page_entries(page, {"VP"});
  if (!pd) return out;
  const obj::Object* vp = pd->get("VP");
  if (!vp) return out;
  const obj::Object vps = doc.resolve(*vp);
  const obj::Array* list = vps.as_array();
  if (!list) return out;
  for (const auto& element : *list) {
    obj::Object ev = doc.resolve(element);
    if (obj::Dict* d = ev.as_dict()) out.push_back(std::move(*d));
  }
  return out;
}

std::vector<PageScale> page_scales(const document::Document& doc, std::size_t page) {
  std::vector<PageScale> out;
  const document::PageInfo* info = doc.page(page);
  if (!info) return out;
  const auto dicts = viewport_dicts(doc, page);
  if (dicts.empty()) return out;
  const auto box = doc.crop_box(page);
  for (const obj::Dict& vd : dicts) {
    const obj::Dict* v = &vd;
    const auto measure = ms_dict_of(doc, *v, "Measure");
    if (!measure || !ms_is_rectilinear(*measure)) continue;
    // A Subtype that is not a name is not RL for reading.
    if (const obj::Object* s = measure->get("Subtype"); s && !s->as_name()) continue;
    bool finite = true;
    const auto bbox = nums(doc, *v, "BBox", &finite);
    if (bbox.size() != 4 || !finite) continue;
    const obj::Object* x = measure->get("X");
    if (!x) continue;
    const obj::Object xs = doc.resolve(*x);
    const obj::Array* xa = xs.as_array();
    if (!xa || xa->empty()) continue;
    const obj::Object fo = doc.resolve(xa->front());
    const obj::Dict* format = fo.as_dict();
    if (!format) continue;
    double c = 1;
    if (const obj::Object* co = format->get("C")) {
      if (auto n = ms_num(doc.resolve(*co))) c = *n;
    }
    if (!std::isfinite(c)) continue;
    const std::string units = text(doc, *format, "U").value_or("pt");
    std::uint32_t precision = 2;
    if (const obj::Object* dobj = format->get("D")) {
      if (auto n = ms_num(doc.resolve(*dobj))) {
        if (!std::isnan(*n)) {
          const double l = std::log10(std::max(*n, 1.0));
          precision = static_cast<std::uint32_t>(std::clamp(std::round(std::min(l, 100.0)), 0.0, 9.0));
        }
      }
    }
    PageScale ps;
    ps.page = page;
    ps.bbox = ms_normalise(bbox);
    std::optional<ParsedRatio> ratio;
    if (auto r = text(doc, *measure, "R")) ratio = parse_ratio(*r);
    bool used_ratio = false;
    if (ratio && ratio->real_units == units && ratio->page_length > 0) {
      const double implied = ratio->real_length / (ratio->page_length * points_per_unit(ratio->page_units));
      if (std::abs(implied - c) <= std::abs(c) * 0.001) {
        ps.scale = RulerScale{ratio->page_units, ratio->page_length, ratio->real_length, units, precision};
        used_ratio = true;
      }
    }
    if (!used_ratio) ps.scale = RulerScale{"in", 1, c * 72, units, precision};
    if (const auto cal = ms_dict_of(doc, *v, "QuorselCalibration")) {
      Calibration k;
      const auto num_of = [&](std::string_view key, double fallback) {
        const obj::Object* o = cal->get(key);
        if (!o) return fallback;
        return ms_num(doc.resolve(*o)).value_or(fallback);
      };
      k.points = num_of("Points", 0);
      k.length = num_of("Length", 0);
      k.units = text(doc, *cal, "Units").value_or("");
      k.rotate = ms_to_int(num_of("Rotate", 0), 0);
      const auto cb = nums(doc, *cal, "CropBox");
      if (cb.size() == 4) k.crop_box = ms_normalise(cb);
      k.date = text(doc, *cal, "Date");
      const std::int64_t rot = ((k.rotate % 360) + 360) % 360;
      bool same = rot == info->rotation && box.has_value();
      if (same) {
        const std::array<double, 4> now{box->x0, box->y0, box->x1, box->y1};
        for (std::size_t i = 0; i < 4; ++i) {
          if (!(std::abs(k.crop_box[i] - now[i]) <= 0.01)) same = false;
        }
      }
      ps.stale = !same;
      ps.calibration = std::move(k);
    }
    out.push_back(std::move(ps));
  }
  return out;
}

std::optional<PageScale> scale_at(const document::Document& doc, std::size_t page, double x, double y) {
  for (auto& s : page_scales(doc, page)) {
    if (x >= s.bbox[0] && x <= s.bbox[2] && y >= s.bbox[1] && y <= s.bbox[3]) return s;
  }
  return std::nullopt;
}

std::expected<void, Error> set_page_scale(edit::Edit& e, std::size_t page, const RulerScale& scale,
                                          std::optional<std::pair<double, double>> calibration) {
  if (page >= e.page_count()) return std::unexpected(Error::no_such_page(page));
  auto pd = e.page_dict(page);
  if (!pd) return std::unexpected(std::move(pd).error());
  auto [ref, dict] = std::move(*pd);
  const document::Document& doc = e.document();
  const auto resolve = [&](const obj::Object& o) -> obj::Object {
    if (auto* r = o.as_ref()) return e.object(*r).value_or(obj::Object());
    return o;
  };
  obj::Array kept;
  if (const obj::Object* vp = dict.get("VP")) {
    const obj::Object list = resolve(*vp);
    if (const obj::Array* a = list.as_array()) {
      for (const auto& element : *a) {
        const obj::Object ev = resolve(element);
        const obj::Dict* v = ev.as_dict();
        bool drop = false;
        if (v) {
          if (const obj::Object* m = v->get("Measure")) {
            const obj::Object mv = resolve(*m);
            if (const obj::Dict* md = mv.as_dict()) drop = ms_is_rectilinear(*md);
          }
        }
        if (!drop) kept.push_back(element);
      }
    }
  }
  // The page's effective box and rotation as the document reports them; a page the edit
  // added has none, and is taken as its media box.
  obj::Rect box{};
  int rotation = 0;
  if (auto b = doc.crop_box(page); b && doc.page_ref(page) == e.page_ref(page)) {
    box = *b;
    rotation = doc.page(page)->rotation;
  } else if (const obj::Object* mb = dict.get("MediaBox")) {
    const obj::Object m = resolve(*mb);
    if (const obj::Array* a = m.as_array(); a && a->size() == 4) {
      std::array<double, 4> v{};
      for (std::size_t i = 0; i < 4; ++i) v[i] = ms_num(resolve((*a)[i])).value_or(0);
      const auto n = ms_normalise({v[0], v[1], v[2], v[3]});
      box = {n[0], n[1], n[2], n[3]};
    }
  }
  const std::array<double, 4> bbox{box.x0, box.y0, box.x1, box.y1};
  obj::Dict cal = obj::Dict()
                      .with("Rotate", obj::Object(std::int64_t{rotation}))
                      .with("CropBox", obj::Object::reals(bbox))
                      .with("Date", ms_string(textstr::now_pdf_date()));
  if (calibration) {
    cal.set("Points", obj::Object(calibration->first));
    cal.set("Length", obj::Object(calibration->second));
    cal.set("Units", ms_string(scale.real_units));
  }
  obj::Dict viewport = obj::Dict::typed("Viewport")
                           .with("BBox", obj::Object::reals(bbox))
                           .with("Name", ms_string("Scale " + scale.ratio_text()))
                           .with("Measure", obj::Object(scale.measure_dict()))
                           .with("QuorselCalibration", obj::Object(std::move(cal)));
  kept.push_back(obj::Object(std::move(viewport)));
  dict.set("VP", obj::Object(std::move(kept)));
  e.update().set(ref, obj::Object(std::move(dict)));
  return {};
}

std::expected<std::size_t, Error> remeasure_page(edit::Edit& e, std::size_t page, const RulerScale& scale) {
  const document::Document& doc = e.document();
  const auto maps = geo::viewports(doc, page);
  const auto on_map = [&](double x, double y) {
    return std::any_of(maps.begin(), maps.end(), [&](const geo::GeoViewport& g) {
      return x >= g.bbox[0] && x <= g.bbox[2] && y >= g.bbox[1] && y <= g.bbox[3];
    });
  };
  const double k = scale.factor();
  std::size_t count = 0;
  for (const auto& a : annot::page_annotations(doc, page)) {
    if (!a.measured || !a.reference) continue;
    auto dict = e.dict(*a.reference);
    if (!dict) continue;
    if (const obj::Object* m = dict->get("Measure")) {
      const obj::Object mv = m->as_ref() ? e.object(*m->as_ref()).value_or(obj::Object()) : *m;
      if (const obj::Dict* md = mv.as_dict(); md && md->get_name("Subtype") == "GEO") continue;
    }
    std::string value;
    if (a.subtype == "Line" && a.line) {
      const auto& l = *a.line;
      if (on_map(l[0], l[1])) continue;
      value = ms_fixed(ms_dist(l[0], l[1], l[2], l[3]) * k, scale.precision) + " " + scale.real_units;
    } else if (a.subtype == "PolyLine") {
      if (!a.vertices.empty() && on_map(a.vertices[0].first, a.vertices[0].second)) continue;
      double total = 0;
      for (std::size_t i = 1; i < a.vertices.size(); ++i) {
        total += ms_dist(a.vertices[i - 1].first, a.vertices[i - 1].second, a.vertices[i].first,
                         a.vertices[i].second);
      }
      value = ms_fixed(total * k, scale.precision) + " " + scale.real_units;
    } else if (a.subtype == "Polygon") {
      if (!a.vertices.empty() && on_map(a.vertices[0].first, a.vertices[0].second)) continue;
      double twice = 0;
      for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const auto& p = a.vertices[i];
        const auto& q = a.vertices[(i + 1) % a.vertices.size()];
        twice += p.first * q.second - q.first * p.second;
      }
      value = ms_fixed(std::abs(twice) / 2 * k * k, scale.precision) + " sq " + scale.real_units;
    } else {
      continue;
    }
    dict->set("Measure", obj::Object(scale.measure_dict()));
    dict->set("Contents", ms_string(value));
    dict->set("M", obj::Object::string(textstr::now_pdf_date()));
    edit::refresh_appearance(e, *a.reference, std::move(*dict));
    ++count;
  }
  return count;
}

}  // namespace quorsel_core::measure_scale
