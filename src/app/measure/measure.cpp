#include "app/measure/measure.h"

#include <cmath>
#include <cstdio>

#include "core/syntax/textstr.h"

namespace tirven::measure {

namespace obj = quorsel_core::obj;

namespace {

std::string fixed2(double value, const std::string& unit_name) {
  char out[64];
  std::snprintf(out, sizeof out, "%.2f ", value);
  return out + unit_name;
}

std::string number(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%g", v);
  return out;
}

double factor(const std::optional<Scale>& scale) {
  if (!scale || !(scale->page > 0) || !std::isfinite(scale->real)) return 1.0;
  return scale->real / scale->page;
}

std::string unit(const std::optional<Scale>& scale) { return scale ? scale->unit : std::string("pt"); }

double length(geom::DPoint a, geom::DPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

obj::Object number_format(const std::string& unit_name, double conversion) {
  return obj::Object(obj::Dict::typed("NumberFormat")
                         .with("U", obj::Object::string(quorsel_core::textstr::encode(unit_name)))
                         .with("C", obj::Object(conversion))
                         .with("D", obj::Object(std::int64_t{100})));
}

}  // namespace

std::optional<Scale> scale_at(const prefs::Prefs&, const quorsel_core::document::Document&, std::size_t,
                              geom::DPoint) {
  return std::nullopt;
}

std::optional<Scale> geo_at(const quorsel_core::document::Document&, std::size_t, geom::DPoint) {
  return std::nullopt;
}

std::string distance_text(const prefs::Prefs&, const std::optional<Scale>& scale, geom::DPoint a, geom::DPoint b) {
  return fixed2(length(a, b) * factor(scale), unit(scale));
}

std::string perimeter_text(const prefs::Prefs&, const std::optional<Scale>& scale,
                           std::span<const geom::DPoint> points) {
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += length(points[i - 1], points[i]);
  return fixed2(total * factor(scale), unit(scale));
}

std::string area_text(const prefs::Prefs&, const std::optional<Scale>& scale, std::span<const geom::DPoint> points) {
  // The shoelace formula over the closed polygon.
  double twice = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    const auto& q = points[(i + 1) % points.size()];
    twice += p.x * q.y - q.x * p.y;
  }
  const double f = factor(scale);
  return fixed2(std::abs(twice) / 2 * f * f, "sq " + unit(scale));
}

obj::Dict decorate(obj::Dict annot, const prefs::Prefs&, const std::optional<Scale>& scale, std::string_view kind,
                   std::string_view text) {
  const std::string u = unit(scale);
  const double f = factor(scale);
  const std::string ratio = scale ? number(scale->page) + " pt = " + number(scale->real) + " " + scale->unit
                                  : std::string("1 pt = 1 pt");
  obj::Dict measure = obj::Dict::typed("Measure")
                          .with("Subtype", obj::Object::name("RL"))
                          .with("R", obj::Object::string(quorsel_core::textstr::encode(ratio)))
                          .with("X", obj::Object(obj::Array{number_format(u, f)}))
                          .with("D", obj::Object(obj::Array{number_format(u, 1)}))
                          .with("A", obj::Object(obj::Array{number_format("sq " + u, 1)}));
  const char* intent = kind == "Distance"    ? "LineDimension"
                       : kind == "Perimeter" ? "PolyLineDimension"
                                             : "PolygonDimension";
  annot.set("Measure", obj::Object(std::move(measure)));
  annot.set("Contents", obj::Object::string(quorsel_core::textstr::encode(text)));
  annot.set("Subj", obj::Object::string(quorsel_core::textstr::encode(kind)));
  annot.set("IT", obj::Object::name(intent));
  return annot;
}

void find_location_dialog(app::QuorselApp&) {}

}  // namespace tirven::measure
