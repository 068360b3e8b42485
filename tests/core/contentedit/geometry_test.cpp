#include "core/contentedit/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/contentedit/model.h"

namespace g = quorsel_core::geometry;
namespace ce = quorsel_core::contentedit;

namespace {

void expect_box(const g::Box& got, const g::Box& want, double eps = 1e-9) {
  EXPECT_NEAR(got.x0, want.x0, eps);
  EXPECT_NEAR(got.y0, want.y0, eps);
  EXPECT_NEAR(got.x1, want.x1, eps);
  EXPECT_NEAR(got.y1, want.y1, eps);
}

void expect_matrix(const g::Matrix& got, const g::Matrix& want, double eps = 1e-9) {
  const auto a = got.values(), b = want.values();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], b[i], eps) << "entry " << i;
}

TEST(Geometry, ProductAppliesLeftFirst) {
  // 0.5 0 0 0.5 0 0 cm then 2 0 0 2 100 100 cm: the later cm is the left factor.
  const g::Matrix half{0.5, 0, 0, 0.5, 0, 0}, twice{2, 0, 0, 2, 100, 100};
  expect_matrix(twice * half, {1, 0, 0, 1, 50, 50});
  const g::Matrix m = g::Matrix::translate(10, 0) * g::Matrix::rotate(std::numbers::pi / 2);
  const g::Point p = m.apply(g::Point{1, 0});  // translated first, then turned
  EXPECT_NEAR(p.x, 0, 1e-9);
  EXPECT_NEAR(p.y, 11, 1e-9);
}

TEST(Geometry, InverseUndoesAndSingularHasNone) {
  const g::Matrix m{2, 1, -1, 3, 7, -4};
  expect_matrix(m * *m.inverse(), {});
  expect_matrix(*m.inverse() * m, {});
  EXPECT_FALSE((g::Matrix{1, 2, 2, 4, 0, 0}.inverse()));
  EXPECT_FALSE((g::Matrix{0, 0, 0, 0, 5, 5}.inverse()));
  EXPECT_FALSE((g::Matrix{NAN, 0, 0, 1, 0, 0}.inverse()));
}

TEST(Geometry, MatrixOfFillsMissingWithZero) {
  const double v[] = {1, 2, 3};
  EXPECT_EQ(g::Matrix::of(v), (g::Matrix{1, 2, 3, 0, 0, 0}));
}

TEST(Geometry, PathBoxIsTight) {
  // A cubic bulging above its end points: the box reaches the curve's top (0.75 of the
  // control height), not the controls.
  const g::Path arch = {{g::PathOp::Move, {g::Point{0, 0}}},
                        {g::PathOp::Cubic, {g::Point{0, 100}, g::Point{100, 100}, g::Point{100, 0}}}};
  expect_box(*g::path_box(arch), {0, 0, 100, 75});
  // A quadratic with control (50, 100) peaks at 50.
  const g::Path quad = {{g::PathOp::Move, {g::Point{0, 0}}},
                        {g::PathOp::Quad, {g::Point{50, 100}, g::Point{100, 0}}}};
  expect_box(*g::path_box(quad), {0, 0, 100, 50});
  EXPECT_FALSE(g::path_box({}));
  expect_box(*g::path_box({{g::PathOp::Move, {g::Point{3, 4}}}}), {3, 4, 3, 4});
}

TEST(Geometry, OutlinesFillTheirBox) {
  const g::Box box{10, 20, 110, 70};
  struct Case {
    const char* name;
    g::Path path;
  };
  const Case cases[] = {{"rect", g::rect_path(box)},
                        {"rounded", g::rounded_rect_path(box, 10)},
                        {"rounded radius too big", g::rounded_rect_path(box, 500)},
                        {"ellipse", g::ellipse_path(box)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_box(*g::path_box(c.path), box, 1e-6);
    EXPECT_EQ(c.path.back().op, g::PathOp::Close);
  }
  EXPECT_EQ(g::rounded_rect_path(box, 0), g::rect_path(box));
  // The ellipse passes through the point at 45 degrees within the Bézier error.
  const g::Path circle = g::ellipse_path({-1, -1, 1, 1});
  const g::Point mid = [&] {
    const auto& el = circle[1];
    const g::Point p0 = circle[0].p[0];
    const double t = 0.5;
    const double u = 1 - t;
    return g::Point{u * u * u * p0.x + 3 * u * u * t * el.p[0].x + 3 * u * t * t * el.p[1].x + t * t * t * el.p[2].x,
                    u * u * u * p0.y + 3 * u * u * t * el.p[0].y + 3 * u * t * t * el.p[1].y + t * t * t * el.p[2].y};
  }();
  EXPECT_NEAR(std::hypot(mid.x, mid.y), 1, 3e-4);
}

TEST(Geometry, TransformedPathMapsEveryPoint) {
  const g::Path p = g::transformed(g::rect_path({0, 0, 1, 1}), g::Matrix{2, 0, 0, 3, 5, 6});
  expect_box(*g::path_box(p), {5, 6, 7, 9});
}

TEST(LocalBox, AngleZeroIsTheBoxAndQuarterTurnSwapsAxes) {
  const g::Box box{10, 20, 30, 50};
  expect_box(ce::local_box(box, 0), box);
  // u = y, v = -x at 90 degrees.
  expect_box(ce::local_box(box, std::numbers::pi / 2), {20, -30, 50, -10});
}

}  // namespace
