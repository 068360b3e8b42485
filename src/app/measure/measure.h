#pragma once
// Measuring: the scale in force at a point, the measured texts and the keys that make an
// annotation a measurement, and the measuring tools' dialogs.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/settings.h"
#include "app/view/geom.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::measure {

// A measurement scale: `real` units of `unit` for every `page` points.
struct Scale {
  double page = 1;
  double real = 1;
  std::string unit = "pt";
  friend bool operator==(const Scale&, const Scale&) = default;
};

// The scale at a user-space point of a page: none until geospatial viewports and stored
// page scales are read (the caller's default of one point per point applies).
std::optional<Scale> scale_at(const prefs::Prefs& prefs, const quorsel_core::document::Document& doc,
                              std::size_t page, geom::DPoint at);
// The geospatial viewport covering the point; none until viewports are read.
std::optional<Scale> geo_at(const quorsel_core::document::Document& doc, std::size_t page, geom::DPoint at);

// "12.35 pt": the length, the perimeter of the open path, or the area of the closed polygon,
// in the scale's unit (points without one), two decimals.
std::string distance_text(const prefs::Prefs& prefs, const std::optional<Scale>& scale, geom::DPoint a,
                          geom::DPoint b);
std::string perimeter_text(const prefs::Prefs& prefs, const std::optional<Scale>& scale,
                           std::span<const geom::DPoint> points);
std::string area_text(const prefs::Prefs& prefs, const std::optional<Scale>& scale,
                      std::span<const geom::DPoint> points);

// The annotation completed as a measurement of `kind` ("Distance", "Perimeter" or "Area"):
// a Measure dictionary, Contents (the text), Subj (the kind) and IT (LineDimension,
// PolyLineDimension or PolygonDimension).
quorsel_core::obj::Dict decorate(quorsel_core::obj::Dict annot, const prefs::Prefs& prefs,
                                 const std::optional<Scale>& scale, std::string_view kind, std::string_view text);

// Draws the Find a Location dialog when it has been asked for; nothing asks for it yet.
void find_location_dialog(app::QuorselApp& app);

}  // namespace tirven::measure
