#pragma once
// Plane geometry for content editing: affine matrices in the PDF row-vector convention,
// paths of move, line, quadratic and cubic elements, tight path boxes, and the outlines of
// rectangles, rounded rectangles and ellipses. Plain values and pure functions.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorsel_core::geometry {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// (x0, y0, x1, y1); a default box is the single point (0, 0).
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  double width() const noexcept { return x1 - x0; }
  double height() const noexcept { return y1 - y0; }
  bool contains(Point p) const noexcept { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  // The smallest box holding both.
  Box united(const Box& o) const noexcept {
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  // Grown by `d` on every side (shrunk for a negative d).
  Box grown(double d) const noexcept { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
  friend bool operator==(const Box&, const Box&) = default;
};

// floor(v / side) as an integer that is always defined: NaN gives 0, out of range clamps to
// ±4e18. Written without std::floor, a library call on baseline x86-64 that grid look-ups made
// one of their larger costs.
inline std::int64_t grid_cell(double v, double side) noexcept {
  const double q = v / side;
  if (!(q >= -4.0e18 && q <= 4.0e18)) return std::isnan(q) ? 0 : q < 0 ? std::int64_t{-4000000000000000000} : std::int64_t{4000000000000000000};
  const auto i = static_cast<std::int64_t>(q);  // toward zero
  return static_cast<double>(i) > q ? i - 1 : i;
}

// The box of some points; nothing for none.
std::optional<Box> box_of(std::span<const Point> points);

// [a b c d e f]: (x, y) maps to (a x + c y + e, b x + d y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Matrix translate(double tx, double ty) noexcept { return {1, 0, 0, 1, tx, ty}; }
  static Matrix scale(double sx, double sy) noexcept { return {sx, 0, 0, sy, 0, 0}; }
  // Counter-clockwise by `angle` radians.
  static Matrix rotate(double angle) noexcept;
  // The first six numbers, missing ones 0.
  static Matrix of(std::span<const double> v) noexcept;

  Point apply(Point p) const noexcept { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // A direction: the translation is left out.
  Point apply_vector(Point p) const noexcept { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
  // The box of the four corners mapped.
  Box apply(const Box& box) const noexcept {
    const Point corners[4] = {apply(Point{box.x0, box.y0}), apply(Point{box.x1, box.y0}),
                              apply(Point{box.x0, box.y1}), apply(Point{box.x1, box.y1})};
    Box b{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (int i = 1; i < 4; ++i) {
      b.x0 = std::min(b.x0, corners[i].x);
      b.y0 = std::min(b.y0, corners[i].y);
      b.x1 = std::max(b.x1, corners[i].x);
      b.y1 = std::max(b.y1, corners[i].y);
    }
    return b;
  }
  double determinant() const noexcept { return a * d - b * c; }
  // Nothing when the matrix is singular (or not finite).
  std::optional<Matrix> inverse() const noexcept;
  std::array<double, 6> values() const noexcept { return {a, b, c, d, e, f}; }

  // m * n applies m first, then n. Inline: glyph positions take one product each.
  friend Matrix operator*(const Matrix& m, const Matrix& n) noexcept {
    return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,
            m.c * n.a + m.d * n.c,       m.c * n.b + m.d * n.d,
            m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
  }
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

enum class PathOp { Move, Line, Quad, Cubic, Close };

// Move and Line use p[0]; Quad p[0] (control) and p[1]; Cubic p[0], p[1] (controls) and
// p[2]; Close none.
struct PathElement {
  PathOp op = PathOp::Move;
  std::array<Point, 3> p{};
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

using Path = std::vector<PathElement>;

Path transformed(const Path& path, const Matrix& m);
// The tight box of what the path covers (curve extrema, not control points); nothing for a
// path without points. A lone Move counts as a point.
std::optional<Box> path_box(const Path& path);

// Closed outlines, counter-clockwise from (x0, y0) for a box with x0 <= x1, y0 <= y1.
Path rect_path(const Box& box);
// Corner radius clamped to half the smaller side; 0 or less gives rect_path.
Path rounded_rect_path(const Box& box, double radius);
// Four cubic quarters inscribed in the box.
Path ellipse_path(const Box& box);

}  // namespace quorsel_core::geometry
