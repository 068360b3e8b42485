#pragma once
// Geospatial viewports of pages (GEO measure dictionaries in /VP), read with an affine
// mapping between positions in the viewport and latitude/longitude. Read only.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"

namespace quorsel_core::geo {

// value ≈ a·u + b·v + c.
using Plane = std::array<double, 3>;

struct GeoViewport {
  std::optional<std::string> name;
  std::optional<std::string> crs;
  std::size_t page = 0;
  std::array<double, 4> bbox{};  // min x, min y, max x, max y
  Plane lat{};
  Plane lon{};
};

struct LatLon {
  double lat = 0;
  double lon = 0;
};

// Least squares over the first min(points, values) pairs; none when singular.
std::optional<Plane> fit(std::span<const std::pair<double, double>> points, std::span<const double> values);

// The page's usable geospatial viewports in /VP order.
std::vector<GeoViewport> viewports(const document::Document& doc, std::size_t page);

// The position of a user-space point.
LatLon page_to_geo(const GeoViewport& vp, double x, double y) noexcept;
// The user-space point of a position; none when the mapping is degenerate or the point falls
// outside the viewport's box.
std::optional<std::pair<double, double>> geo_to_page(const GeoViewport& vp, double lat, double lon) noexcept;

}  // namespace quorsel_core::geo
