#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "core/annot/appearance.h"
#include "pdf_fixture.h"

namespace {

namespace appearance = quorsel_core::appearance;
using appearance::Builder;
using appearance::Point;
using quorsel_core::testing::count;

TEST(AppearanceShapes, EllipseInBox) {
  Builder b;
  appearance::ellipse(b, 0, 0, 10, 10);
  EXPECT_EQ(b.content,
            "10 5 m 10 7.7614237500000005 7.7614237500000005 10 5 10 c 2.23857625 10 0 7.7614237500000005 0 5 c "
            "0 2.23857625 2.23857625 0 5 0 c 7.7614237500000005 0 10 2.23857625 10 5 c h\n");
  Builder flat;
  appearance::ellipse(flat, 0, 4, 8, 4);
  EXPECT_EQ(flat.content, "8 4 m 8 4 6.209139 4 4 4 c 1.790861 4 0 4 0 4 c 0 4 1.790861 4 4 4 c 6.209139 4 8 4 8 4 c h\n");
}

TEST(AppearanceShapes, EllipsePolygonRunsCounterClockwiseFromTheRight) {
  const std::vector<Point> p = appearance::ellipse_points(0, 0, 20, 10);
  ASSERT_EQ(p.size(), 24u);
  EXPECT_DOUBLE_EQ(p[0].first, 20);
  EXPECT_DOUBLE_EQ(p[0].second, 5);
  EXPECT_NEAR(p[6].first, 10, 1e-9);
  EXPECT_DOUBLE_EQ(p[6].second, 10);
  EXPECT_DOUBLE_EQ(p[12].first, 0);
  EXPECT_NEAR(p[18].second, 0, 1e-9);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double angle = static_cast<double>(i) / 24 * 2 * std::numbers::pi;
    EXPECT_NEAR(p[i].first, 10 + 10 * std::cos(angle), 1e-9);
    EXPECT_NEAR(p[i].second, 5 + 5 * std::sin(angle), 1e-9);
  }
}

TEST(AppearanceShapes, RoundedRectangle) {
  Builder b;
  appearance::rounded_rect(b, 0, 0, 40, 8, 50);  // r limited to half the height, 4
  EXPECT_EQ(b.content,
            "4 0 m 36 0 l 38.209139 0 40 1.790861 40 4 c 40 4 l 40 6.209139 38.209139 8 36 8 c 4 8 l "
            "1.790861 8 0 6.209139 0 4 c 0 4 l 0 1.790861 1.790861 0 4 0 c h\n");

  // A box 40 by 20 with radius 50 uses r = 10: half circles joined by straight lines 20 long.
  Builder c;
  appearance::rounded_rect(c, 0, 0, 40, 20, 50);
  EXPECT_TRUE(c.content.starts_with("10 0 m 30 0 l ")) << c.content;
  EXPECT_NE(c.content.find(" 40 10 c 40 10 l "), std::string::npos) << c.content;
  EXPECT_NE(c.content.find(" 30 20 c 10 20 l "), std::string::npos) << c.content;
  EXPECT_TRUE(c.content.ends_with(" 10 0 c h\n")) << c.content;

  Builder small;
  appearance::rounded_rect(small, 10, 10, 110, 60, 2);
  EXPECT_TRUE(small.content.starts_with("12 10 m 108 10 l ")) << small.content;
}

TEST(AppearanceShapes, CloudAroundSquare) {
  Builder b;
  appearance::cloud(b, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5);
  EXPECT_EQ(b.content,
            "0 0 m 0 -3 5 -3 5 0 c 5 -3 10 -3 10 0 c 13 0 13 5 10 5 c 13 5 13 10 10 10 c "
            "10 13 5 13 5 10 c 5 13 0 13 0 10 c -3 10 -3 5 0 5 c -3 5 -3 0 0 0 c h\n");
}

TEST(AppearanceShapes, CloudBulgesRightOfTravel) {
  // Clockwise points bulge inwards.
  Builder b;
  appearance::cloud(b, {{0, 0}, {0, 8}, {8, 8}, {8, 0}}, 5);
  EXPECT_TRUE(b.content.starts_with("0 0 m 4.8 0 4.8 8 0 8 c ")) << b.content;
}

TEST(AppearanceShapes, CloudEdgeCases) {
  Builder none;
  appearance::cloud(none, {}, 5);
  appearance::cloud(none, {{3, 4}}, 5);
  EXPECT_EQ(none.content, "");

  Builder two;
  appearance::cloud(two, {{0, 0}, {8, 0}}, 5);
  EXPECT_EQ(two.content, "0 0 m 0 -4.8 8 -4.8 8 0 c 8 4.8 0 4.8 0 0 c h\n");

  // Repeated points make edges too short to draw; they are skipped.
  Builder repeated;
  appearance::cloud(repeated, {{0, 0}, {0, 0}, {8, 0}}, 5);
  EXPECT_EQ(repeated.content, "0 0 m 0 -4.8 8 -4.8 8 0 c 8 4.8 0 4.8 0 0 c h\n");

  // With every edge too short there is no outline to draw.
  Builder collapsed;
  appearance::cloud(collapsed, {{2, 2}, {2, 2}, {2, 2}}, 5);
  EXPECT_EQ(collapsed.content, "");
}

TEST(AppearanceShapes, CloudArcCountIsBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Point> square{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  for (double q : {0.0, -1.0, 1e-300, nan, 0.001}) {
    Builder b;
    appearance::cloud(b, square, q);
    const std::size_t arcs = count(b.content, " c");
    EXPECT_LE(arcs, 10000u) << q;
    EXPECT_GT(arcs, 9000u) << q;
    EXPECT_TRUE(b.content.ends_with(" h\n"));
  }
  // With more edges than the bound each edge keeps one arc.
  std::vector<Point> many;
  for (int i = 0; i < 12000; ++i) many.emplace_back(i, i % 2);
  Builder b;
  appearance::cloud(b, many, 0.0);
  EXPECT_EQ(count(b.content, " c"), 12000u);
}

struct EndingCase {
  std::string name;
  double tip_x, tip_y, other_x, other_y, width;
  std::string content;
};

TEST(AppearanceShapes, LineEndings) {
  const std::vector<EndingCase> cases{
      {"Butt", 10, 0, 0, 0, 1, "10 6 m 10 -6 l S\n"},
      {"Slash", 10, 0, 0, 0, 1, "7 -6 m 13 6 l S\n"},
      {"Square", 10, 0, 0, 0, 1, "7 -3 m 13 -3 l 13 3 l 7 3 l h B\n"},
      {"Circle", 10, 0, 0, 0, 1,
       "13 0 m 13 1.6568542499999999 11.65685425 3 10 3 c 8.34314575 3 7 1.6568542499999999 7 0 c "
       "7 -1.6568542499999999 8.34314575 -3 10 -3 c 11.65685425 -3 13 -1.6568542499999999 13 0 c h\nB\n"},
      {"Diamond", 10, 0, 0, 0, 1, "6.25 0 m 10 3.75 l 13.75 0 l 10 -3.75 l h B\n"},
      {"OpenArrow", 10, 0, 0, 0, 1, "1 4.800000000000001 m 10 0 l 1 -4.800000000000001 l S\n"},
      {"ClosedArrow", 10, 0, 0, 0, 1, "1 4.800000000000001 m 10 0 l 1 -4.800000000000001 l h B\n"},
      {"ROpenArrow", 10, 0, 0, 0, 1, "19 4.800000000000001 m 10 0 l 19 -4.800000000000001 l S\n"},
      {"RClosedArrow", 10, 0, 0, 0, 1, "19 4.800000000000001 m 10 0 l 19 -4.800000000000001 l h B\n"},
      // Width 4 gives s = 12.
      {"OpenArrow", 10, 0, 0, 0, 4, "-8 9.600000000000001 m 10 0 l -8 -9.600000000000001 l S\n"},
      // The side vector is the direction turned counter-clockwise.
      {"Butt", 3, 4, 0, 0, 1, "-1.8000000000000007 7.6 m 7.800000000000001 0.40000000000000036 l S\n"},
      {"OpenArrow", 0, 0, 0, 10, 1, "4.800000000000001 9 m 0 0 l -4.800000000000001 9 l S\n"},
      // Tip and other end coincide: straight sides collapse onto the tip, a circle stays a circle.
      {"OpenArrow", 5, 5, 5, 5, 1, "5 5 m 5 5 l 5 5 l S\n"},
      {"Circle", 5, 5, 5, 5, 1,
       "8 5 m 8 6.65685425 6.65685425 8 5 8 c 3.34314575 8 2 6.65685425 2 5 c "
       "2 3.34314575 3.34314575 2 5 2 c 6.65685425 2 8 3.34314575 8 5 c h\nB\n"},
      {"None", 10, 0, 0, 0, 1, ""},
      {"Dot", 10, 0, 0, 0, 1, ""},
      {"openarrow", 10, 0, 0, 0, 1, ""},
  };
  for (const EndingCase& c : cases) {
    Builder b;
    appearance::line_ending(b, c.name, c.tip_x, c.tip_y, c.other_x, c.other_y, c.width);
    EXPECT_EQ(b.content, c.content) << c.name << " at " << c.tip_x << "," << c.tip_y;
  }
}

}  // namespace
