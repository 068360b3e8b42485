#include "core/contentedit/geometry.h"

#include <algorithm>
#include <cmath>

namespace quorsel_core::geometry {

std::optional<Box> box_of(std::span<const Point> points) {
  if (points.empty()) return std::nullopt;
  Box b{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points.subspan(1)) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

Matrix Matrix::rotate(double angle) noexcept {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

Matrix Matrix::of(std::span<const double> v) noexcept {
  double n[6] = {0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 6 && i < v.size(); ++i) n[i] = v[i];
  return {n[0], n[1], n[2], n[3], n[4], n[5]};
}

std::optional<Matrix> Matrix::inverse() const noexcept {
  const double det = determinant();
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const Matrix inv{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
  for (double v : inv.values())
    if (!std::isfinite(v)) return std::nullopt;
  return inv;
}

Path transformed(const Path& path, const Matrix& m) {
  Path out = path;
  for (PathElement& el : out)
    for (Point& p : el.p) p = m.apply(p);
  return out;
}

namespace {

// The box of the points added so far, in the order box_of would take them (min and max keep
// their first operand on a tie or NaN, so the order matters for the same answer).
struct Extent {
  Box b;
  bool any = false;
  void push_back(Point p) noexcept {
    if (!any) {
      b = Box{p.x, p.y, p.x, p.y};
      any = true;
      return;
    }
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
};

void add(Extent& pts, Point p) { pts.push_back(p); }

// Extrema of one coordinate of a quadratic or cubic Bézier: parameters in (0, 1) where the
// derivative vanishes.
template <class F>
void cubic_extrema(double p0, double p1, double p2, double p3, F&& at) {
  // derivative / 3: a t² + b t + c
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  auto take = [&](double t) {
    if (t > 0 && t < 1) at(t);
  };
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > 1e-12) take(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double r = std::sqrt(disc);
  take((-b + r) / (2 * a));
  take((-b - r) / (2 * a));
}

Point cubic_at(Point p0, Point p1, Point p2, Point p3, double t) {
  const double u = 1 - t;
  const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

}  // namespace

std::optional<Box> path_box(const Path& path) {
  Extent pts;
  Point cur{}, start{};
  for (const PathElement& el : path) {
    switch (el.op) {
      case PathOp::Move:
        cur = start = el.p[0];
        add(pts, cur);
        break;
      case PathOp::Line:
        add(pts, cur);
        cur = el.p[0];
        add(pts, cur);
        break;
      case PathOp::Quad: {
        // As the cubic with the same curve.
        const Point c1{cur.x + 2.0 / 3 * (el.p[0].x - cur.x), cur.y + 2.0 / 3 * (el.p[0].y - cur.y)};
        const Point c2{el.p[1].x + 2.0 / 3 * (el.p[0].x - el.p[1].x),
                       el.p[1].y + 2.0 / 3 * (el.p[0].y - el.p[1].y)};
        const Point p0 = cur, p3 = el.p[1];
        add(pts, p0);
        add(pts, p3);
        auto at = [&](double t) { add(pts, cubic_at(p0, c1, c2, p3, t)); };
        cubic_extrema(p0.x, c1.x, c2.x, p3.x, at);
        cubic_extrema(p0.y, c1.y, c2.y, p3.y, at);
        cur = p3;
        break;
      }
      case PathOp::Cubic: {
        const Point p0 = cur, p3 = el.p[2];
        add(pts, p0);
        add(pts, p3);
        auto at = [&](double t) { add(pts, cubic_at(p0, el.p[0], el.p[1], p3, t)); };
        cubic_extrema(p0.x, el.p[0].x, el.p[1].x, p3.x, at);
        cubic_extrema(p0.y, el.p[0].y, el.p[1].y, p3.y, at);
        cur = p3;
        break;
      }
      case PathOp::Close:
        cur = start;
        break;
    }
  }
  if (!pts.any) return std::nullopt;
  return pts.b;
}

namespace {

PathElement move(double x, double y) { return {PathOp::Move, {Point{x, y}, Point{}, Point{}}}; }
PathElement line(double x, double y) { return {PathOp::Line, {Point{x, y}, Point{}, Point{}}}; }
PathElement cubic(Point a, Point b, Point c) { return {PathOp::Cubic, {a, b, c}}; }
PathElement close() { return {PathOp::Close, {}}; }

// Control distance of a cubic quarter circle of radius 1.
constexpr double kKappa = 0.5522847498307936;

}  // namespace

Path rect_path(const Box& b) {
  return {move(b.x0, b.y0), line(b.x1, b.y0), line(b.x1, b.y1), line(b.x0, b.y1), close()};
}

Path rounded_rect_path(const Box& b, double radius) {
  const double r = std::min({radius, std::abs(b.width()) / 2, std::abs(b.height()) / 2});
  if (!(r > 0)) return rect_path(b);
  const double k = r * kKappa;
  return {move(b.x0 + r, b.y0),
          line(b.x1 - r, b.y0),
          cubic({b.x1 - r + k, b.y0}, {b.x1, b.y0 + r - k}, {b.x1, b.y0 + r}),
          line(b.x1, b.y1 - r),
          cubic({b.x1, b.y1 - r + k}, {b.x1 - r + k, b.y1}, {b.x1 - r, b.y1}),
          line(b.x0 + r, b.y1),
          cubic({b.x0 + r - k, b.y1}, {b.x0, b.y1 - r + k}, {b.x0, b.y1 - r}),
          line(b.x0, b.y0 + r),
          cubic({b.x0, b.y0 + r - k}, {b.x0 + r - k, b.y0}, {b.x0 + r, b.y0}),
          close()};
}

Path ellipse_path(const Box& b) {
  const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
  const double rx = b.width() / 2, ry = b.height() / 2;
  const double kx = rx * kKappa, ky = ry * kKappa;
  return {move(cx + rx, cy),
          cubic({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry}),
          cubic({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy}),
          cubic({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry}),
          cubic({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy}),
          close()};
}

}  // namespace quorsel_core::geometry
