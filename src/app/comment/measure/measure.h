#pragma once
// Measuring: the scale in force at a point, the measured texts and the keys that make an
// annotation a measurement, degree texts, and the Find a Location window.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/document/settings/settings.h"
#include "app/view/page_view/geom.h"
#include "core/document/document.h"
#include "core/measure/geo.h"
#include "core/measure/measure_scale.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::measure {

// The scale in force at a page point: a scale stored in the page, or a map. None means the
// default scale of the preferences.
using PageScale = std::variant<quorsel_core::measure_scale::PageScale, quorsel_core::geo::GeoViewport>;

// The preferences' scale: 1 in = 1 in at two decimals by default.
quorsel_core::measure_scale::RulerScale default_scale(const prefs::Prefs& prefs);

// The first map of the page holding the point, edges included.
std::optional<quorsel_core::geo::GeoViewport> geo_at(const quorsel_core::document::Document& doc, std::size_t page,
                                                     geom::DPoint at);
// A map first; else the page's stored scale when the preferences let documents decide.
std::optional<PageScale> scale_at(const prefs::Prefs& prefs, const quorsel_core::document::Document& doc,
                                  std::size_t page, geom::DPoint at);

// "20.00 ft", "500 m (1640 ft)": a length, the length of the open path, or the area of the
// closed polygon.
std::string distance_text(const prefs::Prefs& prefs, const std::optional<PageScale>& scale, geom::DPoint a,
                          geom::DPoint b);
std::string perimeter_text(const prefs::Prefs& prefs, const std::optional<PageScale>& scale,
                           std::span<const geom::DPoint> points);
std::string area_text(const prefs::Prefs& prefs, const std::optional<PageScale>& scale,
                      std::span<const geom::DPoint> points);

// The annotation completed as a measurement labelled `label` ("Distance", "Perimeter" or
// "Area"): a Measure dictionary, Contents, Subj and IT (and Cap for distances).
quorsel_core::obj::Dict decorate(quorsel_core::obj::Dict annot, const prefs::Prefs& prefs,
                                 const std::optional<PageScale>& scale, std::string_view label,
                                 std::string_view text);

// "15.6N", "32.5 W", "-15.6°": decimal degrees, south and west negative. No range check.
std::optional<double> parse_degrees(std::string_view text);

// The Find a Location window; the texts stay for the next opening.
struct LocationState {
  bool open = false;
  std::string latitude;
  std::string longitude;
  std::optional<std::string> message;
};

// Whether one of the first 50 pages holds a map.
bool has_map(const quorsel_core::document::Document& doc);
// Find: the first map point of the document showing the position, searched from the first
// page: the page and the user-space point.
std::optional<std::pair<std::size_t, geom::DPoint>> locate(const quorsel_core::document::Document& doc, double lat,
                                                           double lon);

// The Find a Location window, while it is open.
void find_location_dialog(app::QuorselApp& app);

}  // namespace tirven::measure
