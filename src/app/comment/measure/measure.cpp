#include "app/comment/measure/measure.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/shell/commands/ext.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/syntax/textstr.h"

namespace tirven::measure {

namespace obj = quorsel_core::obj;
namespace ms = quorsel_core::measure_scale;
namespace geo = quorsel_core::geo;

namespace {

constexpr double kEarthDiameterKm = 12742.0176;
constexpr double kEarthRadiusKm = 6371.0088;

// Decimals as the preferences and stored scales give them; more than 9 counts as 9.
std::string meas_fixed(double value, std::uint32_t decimals) {
  char out[512];
  std::snprintf(out, sizeof out, "%.*f", static_cast<int>(std::min<std::uint32_t>(decimals, 9)), value);
  return out;
}

double meas_length(geom::DPoint a, geom::DPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

double meas_path(std::span<const geom::DPoint> points) {
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += meas_length(points[i - 1], points[i]);
  return total;
}

double meas_shoelace(std::span<const geom::DPoint> points) {
  double twice = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    const auto& q = points[(i + 1) % points.size()];
    twice += p.x * q.y - q.x * p.y;
  }
  return std::abs(twice) / 2;
}

// The ruler in force: the stored one, or the default.
ms::RulerScale ruler_of(const prefs::Prefs& prefs, const std::optional<PageScale>& scale) {
  if (scale) {
    if (const auto* r = std::get_if<ms::PageScale>(&*scale)) return r->scale;
  }
  return default_scale(prefs);
}

const geo::GeoViewport* map_of(const std::optional<PageScale>& scale) {
  return scale ? std::get_if<geo::GeoViewport>(&*scale) : nullptr;
}

// Radians of a page point on the map.
std::pair<double, double> meas_radians(const geo::GeoViewport& vp, geom::DPoint p) {
  const geo::LatLon g = geo::page_to_geo(vp, p.x, p.y);
  return {g.lat * std::numbers::pi / 180, g.lon * std::numbers::pi / 180};
}

double great_circle_km(const geo::GeoViewport& vp, geom::DPoint a, geom::DPoint b) {
  const auto [p1, l1] = meas_radians(vp, a);
  const auto [p2, l2] = meas_radians(vp, b);
  const double sp = std::sin((p2 - p1) / 2);
  const double sl = std::sin((l2 - l1) / 2);
  const double h = sp * sp + std::cos(p1) * std::cos(p2) * sl * sl;
  return kEarthDiameterKm * std::asin(std::min(std::sqrt(h), 1.0));
}

std::string map_length_text(double km) {
  if (km < 1) return meas_fixed(km * 1000, 0) + " m (" + meas_fixed(km * 3280.84, 0) + " ft)";
  return meas_fixed(km, 2) + " km (" + meas_fixed(km * 0.621371, 2) + " mi)";
}

std::string map_path_text(const geo::GeoViewport& vp, std::span<const geom::DPoint> points) {
  double km = 0;
  for (std::size_t i = 1; i < points.size(); ++i) km += great_circle_km(vp, points[i - 1], points[i]);
  return map_length_text(km);
}

std::string map_area_text(const geo::GeoViewport& vp, std::span<const geom::DPoint> points) {
  double a = 0;
  if (points.size() >= 3) {
    double s = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto [p1, l1] = meas_radians(vp, points[i]);
      const auto [p2, l2] = meas_radians(vp, points[(i + 1) % points.size()]);
      s += (l2 - l1) * (2 + std::sin(p1) + std::sin(p2));
    }
    a = std::abs(s) * kEarthRadiusKm * kEarthRadiusKm / 2;
  }
  if (a < 1) return meas_fixed(a * 1000000, 0) + " sq m";
  return meas_fixed(a, 2) + " sq km (" + meas_fixed(a * 0.386102, 2) + " sq mi)";
}

std::string_view meas_trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

ms::RulerScale default_scale(const prefs::Prefs& prefs) {
  ms::RulerScale s;
  s.page_units = "in";
  const double page = prefs.measure_scale_page;
  s.page_length = std::isnan(page) ? 0.000001 : std::max(page, 0.000001);
  s.real_length = prefs.measure_scale_real;
  s.real_units = prefs.measure_units;
  s.precision = std::min<std::uint32_t>(prefs.measure_precision, 9);
  return s;
}

std::optional<geo::GeoViewport> geo_at(const quorsel_core::document::Document& doc, std::size_t page,
                                       geom::DPoint at) {
  for (auto& vp : geo::viewports(doc, page)) {
    if (at.x >= vp.bbox[0] && at.x <= vp.bbox[2] && at.y >= vp.bbox[1] && at.y <= vp.bbox[3]) return vp;
  }
  return std::nullopt;
}

std::optional<PageScale> scale_at(const prefs::Prefs& prefs, const quorsel_core::document::Document& doc,
                                  std::size_t page, geom::DPoint at) {
  if (auto map = geo_at(doc, page, at)) return PageScale(std::move(*map));
  if (prefs.measure_use_document_scale) {
    if (auto stored = ms::scale_at(doc, page, at.x, at.y)) return PageScale(std::move(*stored));
  }
  return std::nullopt;
}

std::string distance_text(const prefs::Prefs& prefs, const std::optional<PageScale>& scale, geom::DPoint a,
                          geom::DPoint b) {
  if (const auto* map = map_of(scale)) return map_length_text(great_circle_km(*map, a, b));
  const ms::RulerScale r = ruler_of(prefs, scale);
  return meas_fixed(meas_length(a, b) * r.factor(), r.precision) + " " + r.real_units;
}

std::string perimeter_text(const prefs::Prefs& prefs, const std::optional<PageScale>& scale,
                           std::span<const geom::DPoint> points) {
  if (const auto* map = map_of(scale)) return map_path_text(*map, points);
  const ms::RulerScale r = ruler_of(prefs, scale);
  return meas_fixed(meas_path(points) * r.factor(), r.precision) + " " + r.real_units;
}

std::string area_text(const prefs::Prefs& prefs, const std::optional<PageScale>& scale,
                      std::span<const geom::DPoint> points) {
  if (const auto* map = map_of(scale)) return map_area_text(*map, points);
  const ms::RulerScale r = ruler_of(prefs, scale);
  return meas_fixed(r.area(meas_shoelace(points)), r.precision) + " sq " + r.real_units;
}

obj::Dict decorate(obj::Dict annot, const prefs::Prefs& prefs, const std::optional<PageScale>& scale,
                   std::string_view label, std::string_view text) {
  // A map measurement gets the default scale's dictionary: its texts are great-circle values.
  const ms::RulerScale r = ruler_of(prefs, scale);
  annot.set("Measure", obj::Object(r.measure_dict()));
  annot.set("Contents", obj::Object::string(quorsel_core::textstr::encode(text)));
  annot.set("Subj", obj::Object::string(quorsel_core::textstr::encode(label)));
  const char* intent = label == "Distance"    ? "LineDimension"
                       : label == "Perimeter" ? "PolyLineDimension"
                                              : "PolygonDimension";
  annot.set("IT", obj::Object::name(intent));
  if (label == "Distance") annot.set("Cap", obj::Object(true));
  return annot;
}

std::optional<double> parse_degrees(std::string_view text) {
  std::string s(meas_trim(text));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  double sign = 1;
  if (!s.empty() && (s.back() == 'N' || s.back() == 'E')) {
    s.pop_back();
  } else if (!s.empty() && (s.back() == 'S' || s.back() == 'W')) {
    s.pop_back();
    sign = -1;
  }
  std::string_view rest = meas_trim(s);
  static constexpr std::string_view kDegree = "\u00b0";
  while (rest.ends_with(kDegree)) rest.remove_suffix(kDegree.size());
  if (rest.empty()) return std::nullopt;
  double v = 0;
  const char* end = rest.data() + rest.size();
  auto [p, ec] = std::from_chars(rest.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return sign * v;
}

bool has_map(const quorsel_core::document::Document& doc) {
  for (std::size_t page = 0; page < std::min<std::size_t>(doc.page_count(), 50); ++page) {
    if (!geo::viewports(doc, page).empty()) return true;
  }
  return false;
}

std::optional<std::pair<std::size_t, geom::DPoint>> locate(const quorsel_core::document::Document& doc, double lat,
                                                           double lon) {
  for (std::size_t page = 0; page < doc.page_count(); ++page) {
    for (const auto& vp : geo::viewports(doc, page)) {
      if (auto at = geo::geo_to_page(vp, lat, lon)) return std::pair{page, geom::DPoint{at->first, at->second}};
    }
  }
  return std::nullopt;
}

void find_location_dialog(app::QuorselApp& app) {
  LocationState& st = ext::state<LocationState>(app);
  if (!st.open) return;
  bool open = true;
  bool find = false;
  if (app_a11y::begin_action_window("Find a Location", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    const auto row = [&](const char* label, const char* id, std::string* value) {
      // The field is named by its label too, so that clicking the label lands in the field.
      dialogs::form_row(label);
      ImGui::SetNextItemWidth(160);
      if (app_a11y::input_text(id, value, ImGuiInputTextFlags_EnterReturnsTrue)) find = true;
      app_a11y::name(label);
    };
    if (dialogs::begin_form("geo_form")) {
      row("Latitude:", "##geo_lat", &st.latitude);
      row("Longitude:", "##geo_lon", &st.longitude);
      dialogs::end_form();
    }
    if (st.message) {
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 60, 60, 255));
      app_a11y::text_wrapped(*st.message);
      ImGui::PopStyleColor();
    }
    app_a11y::action_row();
    if (window_keys::default_button("Find")) find = true;
  }
  app_a11y::end_window();
  if (!open) {
    st.open = false;
    return;
  }
  if (!find) return;
  const auto lat = parse_degrees(st.latitude);
  const auto lon = parse_degrees(st.longitude);
  if (!lat || !lon) {
    st.message = "Enter decimal degrees, for example 15.6 and 32.5 (or 15.6N, 32.5E).";
    return;
  }
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const auto hit = locate(*t->doc, *lat, *lon);
  if (!hit) {
    st.message = "No map in this document shows that location.";
    return;
  }
  const auto [page, at] = *hit;
  t->flash_highlight = tab::PageArea{page, {at.x - 6, at.y - 6, at.x + 6, at.y + 6}};
  app.go_to(page, std::pair{at.x - 100, at.y + 100});
  st.message.reset();
  st.open = false;
  char lat_text[64], lon_text[64];
  std::snprintf(lat_text, sizeof lat_text, "%.5f", *lat);
  std::snprintf(lon_text, sizeof lon_text, "%.5f", *lon);
  app.set_status("Location " + std::string(lat_text) + ", " + lon_text + " is on page " + std::to_string(page + 1));
}

}  // namespace tirven::measure
