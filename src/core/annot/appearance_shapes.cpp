// Paths shared by several appearances: ellipses, rounded rectangles, cloudy borders and the
// line endings of lines and callouts.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "core/annot/appearance.h"

namespace quorsel_core::appearance {

namespace {

// Control-point distance of a quarter ellipse drawn as one cubic Bézier curve.
constexpr double kBezier = 0.55228475;
// A cloudy border of more arcs than this is drawn with longer arcs: the outline comes from the
// file, and its length must not decide how long we work or how much we write.
constexpr double kMaxCloudArcs = 10000;

void add(std::string& s, double v) {
  if (!s.empty() && s.back() != ' ') s += ' ';
  s += fmt(v);
}

void add(std::string& s, const Point& p) {
  add(s, p.first);
  add(s, p.second);
}

void add(std::string& s, std::string_view op) {
  s += ' ';
  s += op;
}

// The ellipse path with no line feed, so a caller can put it on its own line.
std::string ellipse_path(double x0, double y0, double x1, double y1) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
  const double kx = kBezier * rx, ky = kBezier * ry;
  std::string s;
  add(s, {cx + rx, cy});
  add(s, "m");
  add(s, {cx + rx, cy + ky}), add(s, {cx + kx, cy + ry}), add(s, {cx, cy + ry}), add(s, "c");
  add(s, {cx - kx, cy + ry}), add(s, {cx - rx, cy + ky}), add(s, {cx - rx, cy}), add(s, "c");
  add(s, {cx - rx, cy - ky}), add(s, {cx - kx, cy - ry}), add(s, {cx, cy - ry}), add(s, "c");
  add(s, {cx + kx, cy - ry}), add(s, {cx + rx, cy - ky}), add(s, {cx + rx, cy}), add(s, "c");
  add(s, "h");
  return s;
}

struct Edge {
  Point start;
  double ux, uy, length;
};

}  // namespace

void ellipse(Builder& b, double x0, double y0, double x1, double y1) {
  b.op(ellipse_path(x0, y0, x1, y1));
}

std::vector<Point> ellipse_points(double x0, double y0, double x1, double y1) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
  std::vector<Point> out;
  out.reserve(24);
  for (int i = 0; i < 24; ++i) {
    const double angle = i / 24.0 * 2 * std::numbers::pi;
    out.emplace_back(cx + std::cos(angle) * rx, cy + std::sin(angle) * ry);
  }
  return out;
}

void rounded_rect(Builder& b, double x0, double y0, double x1, double y1, double radius) {
  const double r = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
  const double a = kBezier * r;
  std::string s;
  add(s, {x0 + r, y0}), add(s, "m");
  add(s, {x1 - r, y0}), add(s, "l");
  add(s, {x1 - r + a, y0}), add(s, {x1, y0 + r - a}), add(s, {x1, y0 + r}), add(s, "c");
  add(s, {x1, y1 - r}), add(s, "l");
  add(s, {x1, y1 - r + a}), add(s, {x1 - r + a, y1}), add(s, {x1 - r, y1}), add(s, "c");
  add(s, {x0 + r, y1}), add(s, "l");
  add(s, {x0 + r - a, y1}), add(s, {x0, y1 - r + a}), add(s, {x0, y1 - r}), add(s, "c");
  add(s, {x0, y0 + r}), add(s, "l");
  add(s, {x0, y0 + r - a}), add(s, {x0 + r - a, y0}), add(s, {x0 + r, y0}), add(s, "c");
  add(s, "h");
  b.op(s);
}

void cloud(Builder& b, const std::vector<Point>& points, double size) {
  const std::size_t n = points.size();
  if (n < 2) return;
  std::vector<Edge> edges;
  edges.reserve(n);
  double perimeter = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    const double dx = q.first - p.first, dy = q.second - p.second;
    const double length = std::hypot(dx, dy);
    // Too short to draw, or not a length at all.
    if (!(length >= 0.000001) || !std::isfinite(length)) continue;
    edges.push_back({p, dx / length, dy / length, length});
    perimeter += length;
  }
  if (edges.empty()) return;

  auto arcs = [&](double q) {
    double total = 0;
    for (const Edge& e : edges) total += std::max(std::ceil(e.length / (1.6 * q)), 1.0);
    return total;
  };
  double q = size;
  if (!(q > 0) || !(arcs(q) <= kMaxCloudArcs)) {
    // Each edge takes at most one arc more than its share of the perimeter.
    const double spare = kMaxCloudArcs - static_cast<double>(edges.size());
    q = spare >= 1 ? perimeter / (1.6 * spare) : std::numeric_limits<double>::infinity();
    for (int i = 0; i < 64 && !(arcs(q) <= kMaxCloudArcs) && std::isfinite(q); ++i) q *= 1.01;
    if (!(q > 0)) q = std::numeric_limits<double>::infinity();
  }

  std::string s;
  bool first = true;
  for (const Edge& e : edges) {
    const double m = std::max(std::ceil(e.length / (1.6 * q)), 1.0);
    const auto count = static_cast<std::size_t>(std::min(m, kMaxCloudArcs));
    // The bulge is perpendicular to the edge, to the right of the direction of travel.
    const double nx = e.uy, ny = -e.ux;
    for (std::size_t j = 0; j < count; ++j) {
      const double t0 = e.length * static_cast<double>(j) / static_cast<double>(count);
      const double t1 = e.length * static_cast<double>(j + 1) / static_cast<double>(count);
      const Point start{e.start.first + e.ux * t0, e.start.second + e.uy * t0};
      const Point end{e.start.first + e.ux * t1, e.start.second + e.uy * t1};
      const double bulge = 0.6 * (t1 - t0);
      if (first) {
        add(s, start), add(s, "m");
        first = false;
      }
      add(s, {start.first + bulge * nx, start.second + bulge * ny});
      add(s, {end.first + bulge * nx, end.second + bulge * ny});
      add(s, end), add(s, "c");
    }
  }
  add(s, "h");
  b.op(s);
}

void line_ending(Builder& b, std::string_view name, double tip_x, double tip_y, double other_x,
                 double other_y, double line_width) {
  const double dist = std::max(std::hypot(tip_x - other_x, tip_y - other_y), 0.000001);
  const double ux = (tip_x - other_x) / dist, uy = (tip_y - other_y) / dist;
  const double nx = -uy, ny = ux;
  const double s = std::max(3 * line_width, 6.0);
  // The point tip + along·u + across·n.
  auto at = [&](double along, double across) -> Point {
    return {tip_x + along * ux + across * nx, tip_y + along * uy + across * ny};
  };
  auto path = [&](std::initializer_list<Point> pts, std::string_view paint) {
    std::string line;
    bool first = true;
    for (const Point& p : pts) {
      add(line, p);
      add(line, first ? "m" : "l");
      first = false;
    }
    add(line, paint);
    b.op(line);
  };
  if (name == "Butt") {
    path({at(0, s), at(0, -s)}, "S");
  } else if (name == "Slash") {
    path({at(-0.5 * s, -s), at(0.5 * s, s)}, "S");
  } else if (name == "Square") {
    path({at(-0.5 * s, -0.5 * s), at(0.5 * s, -0.5 * s), at(0.5 * s, 0.5 * s), at(-0.5 * s, 0.5 * s)},
         "h B");
  } else if (name == "Circle") {
    ellipse(b, tip_x - s / 2, tip_y - s / 2, tip_x + s / 2, tip_y + s / 2);
    b.op("B");
  } else if (name == "Diamond") {
    const double g = s / 1.6;
    path({at(-g, 0), at(0, g), at(g, 0), at(0, -g)}, "h B");
  } else if (name == "OpenArrow" || name == "ClosedArrow") {
    path({at(-1.5 * s, 0.8 * s), at(0, 0), at(-1.5 * s, -0.8 * s)}, name == "OpenArrow" ? "S" : "h B");
  } else if (name == "ROpenArrow" || name == "RClosedArrow") {
    path({at(1.5 * s, 0.8 * s), at(0, 0), at(1.5 * s, -0.8 * s)}, name == "ROpenArrow" ? "S" : "h B");
  }
}

}  // namespace quorsel_core::appearance
