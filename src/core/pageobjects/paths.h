#pragma once
// New vector shapes drawn on a page (lines, rectangles, rounded rectangles, ellipses,
// polygons, polylines and freehand strokes) and restyling of existing path objects with a
// line colour, fill, width and opacity. Both end in one contentedit::write.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/contentedit/geometry.h"
#include "core/contentedit/model.h"
#include "core/pageobjects/pageobjects.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::pageobjects {

// A shape in page space (y up).
struct NewShape {
  struct Line {
    geometry::Point start, end;
  };
  struct Rect {
    geometry::Point a, b;  // opposite corners
  };
  struct Rounded {
    double radius = 0;
    geometry::Point a, b;
  };
  struct Ellipse {
    geometry::Point a, b;  // the ellipse inscribed in this rectangle
  };
  struct Polygon {
    std::vector<geometry::Point> points;
  };
  struct Polyline {
    std::vector<geometry::Point> points;
  };
  struct Freehand {
    std::vector<geometry::Point> points;
  };
  std::variant<Line, Rect, Rounded, Ellipse, Polygon, Polyline, Freehand> shape;

  geometry::Path path() const;
};

// The rounded rectangle of a normalised box: quarter arcs of radius min(|radius|, half the
// smaller side) at the corners, each of one cubic per step (at most 64).
geometry::Path rounded_outline(const geometry::Box& box, double radius);

struct PathStyle {
  std::optional<Rgb> stroke;
  std::optional<Rgb> fill;
  double width = 1;    // points
  double opacity = 1;  // 0..1
};

// Draws the shape on top of the page with round caps and joins. Lines, polylines and freehand
// strokes are never filled. Refusals (Unsupported): "the shape needs a line or fill colour",
// "the shape needs at least two points" (polygons, polylines, freehand), "invalid number".
std::expected<void, Error> add_path(edit::Edit& edit, std::size_t page, const NewShape& shape, const PathStyle& style);

// Restyles the path objects among `indices` (other kinds are passed over); the count of parts
// restyled, 0 when none (nothing written). "no such object" for an index past the list.
std::expected<std::size_t, Error> restyle(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indices,
                                          const PathStyle& style);

}  // namespace quorsel_core::pageobjects
