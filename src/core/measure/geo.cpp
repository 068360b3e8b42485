#include "core/measure/geo.h"

#include <algorithm>
#include <cmath>

#include "core/measure/measure_scale.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::geo {

namespace {

std::vector<std::pair<double, double>> geo_pairs(const std::vector<double>& v) {
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
  return out;
}

std::optional<std::string> geo_crs(const document::Document& doc, const obj::Dict& measure) {
  const obj::Object* g = measure.get("GCS");
  if (!g) return std::nullopt;
  const obj::Object gv = doc.resolve(*g);
  const obj::Dict* gcs = gv.as_dict();
  if (!gcs) return std::nullopt;
  if (const obj::Object* epsg = gcs->get("EPSG")) {
    const obj::Object ev = doc.resolve(*epsg);
    if (const std::int64_t* code = ev.as_int()) return "EPSG:" + std::to_string(*code);
  }
  if (auto wkt = measure_scale::text(doc, *gcs, "WKT")) {
    const auto first = wkt->find('"');
    if (first != std::string::npos) {
      const auto second = wkt->find('"', first + 1);
      if (second != std::string::npos) return wkt->substr(first + 1, second - first - 1);
    }
    return wkt;
  }
  return std::nullopt;
}

double geo_span(double lo, double hi) {
  const double w = hi - lo;
  return std::isnan(w) ? 1e-9 : std::max(w, 1e-9);
}

}  // namespace

std::optional<Plane> fit(std::span<const std::pair<double, double>> points, std::span<const double> values) {
  const std::size_t n = std::min(points.size(), values.size());
  double su = 0, sv = 0, suu = 0, svv = 0, suv = 0, sw = 0, suw = 0, svw = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [u, v] = points[i];
    const double w = values[i];
    su += u;
    sv += v;
    suu += u * u;
    svv += v * v;
    suv += u * v;
    sw += w;
    suw += u * w;
    svw += v * w;
  }
  const double cnt = static_cast<double>(n);
  const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(suu, suv, su, suv, svv, sv, su, sv, cnt);
  if (!(std::abs(det) >= 1e-12)) return std::nullopt;
  const double a = det3(suw, suv, su, svw, svv, sv, sw, sv, cnt) / det;
  const double b = det3(suu, suw, su, suv, svw, sv, su, sw, cnt) / det;
  const double c = det3(suu, suv, suw, suv, svv, svw, su, sv, sw) / det;
  return Plane{a, b, c};
}

std::vector<GeoViewport> viewports(const document::Document& doc, std::size_t page) {
  std::vector<GeoViewport> out;
  for (const obj::Dict& vd : measure_scale::viewport_dicts(doc, page)) {
    const obj::Dict* v = &vd;
    const obj::Object* m = v->get("Measure");
    if (!m) continue;
    const obj::Object mv = doc.resolve(*m);
    const obj::Dict* measure = mv.as_dict();
    if (!measure || measure->get_name("Subtype") != "GEO") continue;
    bool finite = true;
    const auto bbox = measure_scale::nums(doc, *v, "BBox", &finite);
    if (bbox.size() != 4) continue;
    const auto gpts = geo_pairs(measure_scale::nums(doc, *measure, "GPTS", &finite));
    auto lpts = geo_pairs(measure_scale::nums(doc, *measure, "LPTS", &finite));
    if (!finite) continue;
    if (lpts.empty()) lpts = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const std::size_t n = std::min(gpts.size(), lpts.size());
    if (n < 3) continue;
    std::vector<double> lats, lons;
    for (std::size_t i = 0; i < n; ++i) {
      lats.push_back(gpts[i].first);
      lons.push_back(gpts[i].second);
    }
    const std::span<const std::pair<double, double>> at(lpts.data(), n);
    const auto lat = fit(at, lats);
    const auto lon = fit(at, lons);
    if (!lat || !lon) continue;
    GeoViewport g;
    g.name = measure_scale::text(doc, *v, "Name");
    g.crs = geo_crs(doc, *measure);
    g.page = page;
    g.bbox = {std::min(bbox[0], bbox[2]), std::min(bbox[1], bbox[3]), std::max(bbox[0], bbox[2]),
              std::max(bbox[1], bbox[3])};
    g.lat = *lat;
    g.lon = *lon;
    out.push_back(std::move(g));
  }
  return out;
}

LatLon page_to_geo(const GeoViewport& vp, double x, double y) noexcept {
  const double u = (x - vp.bbox[0]) / geo_span(vp.bbox[0], vp.bbox[2]);
  const double v = (y - vp.bbox[1]) / geo_span(vp.bbox[1], vp.bbox[3]);
  return {vp.lat[0] * u + vp.lat[1] * v + vp.lat[2], vp.lon[0] * u + vp.lon[1] * v + vp.lon[2]};
}

std::optional<std::pair<double, double>> geo_to_page(const GeoViewport& vp, double lat, double lon) noexcept {
  const double det = vp.lat[0] * vp.lon[1] - vp.lat[1] * vp.lon[0];
  if (!(std::abs(det) >= 1e-15)) return std::nullopt;
  const double u = (vp.lon[1] * (lat - vp.lat[2]) - vp.lat[1] * (lon - vp.lon[2])) / det;
  const double v = (vp.lat[0] * (lon - vp.lon[2]) - vp.lon[0] * (lat - vp.lat[2])) / det;
  const double x = vp.bbox[0] + (vp.bbox[2] - vp.bbox[0]) * u;
  const double y = vp.bbox[1] + (vp.bbox[3] - vp.bbox[1]) * v;
  if (!(x >= vp.bbox[0] && x <= vp.bbox[2] && y >= vp.bbox[1] && y <= vp.bbox[3])) return std::nullopt;
  return std::pair{x, y};
}

}  // namespace quorsel_core::geo
