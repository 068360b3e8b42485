// New path objects and restyling: outlines of each shape, the content written, refusals, and
// the ink of each new shape in a render.

#include "core/pageobjects/paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "contentedit/content_page.h"
#include "contentedit/render_check.h"
#include "core/contentedit/scan.h"
#include "core/write/edit.h"

namespace quorsel_core::pageobjects {
namespace {

using geometry::PathOp;
using obj::Object;
using testing::Bytes;

Bytes blank_page(std::vector<std::string> streams = {"0 0 m\n"}) {
  testing::ContentPage p;
  p.media = {0, 0, 300, 300};
  p.streams = std::move(streams);
  p.fonts["F1"] = testing::standard_font("Helvetica");
  p.extra[100] = testing::tiny_image();
  p.xobjects["Im1"] = Object(obj::ObjRef{100, 0});
  return p.fixture().bytes();
}

std::vector<PathOp> ops_of(const Path& p) {
  std::vector<PathOp> out;
  for (const auto& e : p) out.push_back(e.op);
  return out;
}

TEST(NewShapePath, OutlineOfEachShape) {
  using S = NewShape;
  const PathOp M = PathOp::Move, L = PathOp::Line, C = PathOp::Cubic, H = PathOp::Close;
  struct Case {
    const char* name;
    NewShape shape;
    std::vector<PathOp> ops;
    geometry::Point start;
  };
  const std::vector<Case> cases = {
      {"line", {S::Line{{1, 2}, {3, 4}}}, {M, L}, {1, 2}},
      {"rectangle from its upper corner", {S::Rect{{40, 30}, {10, 5}}}, {M, L, L, L, H}, {10, 5}},
      {"rounded 40 x 20, radius 50 is 10", {S::Rounded{50, {0, 0}, {40, 20}}}, {M, C, L, C, L, C, L, C, H}, {0, 10}},
      {"rounded, negative radius taken as its size", {S::Rounded{-5, {0, 0}, {40, 20}}}, {M, C, L, C, L, C, L, C, H}, {0, 5}},
      {"rounded, radius 200: two curves a corner", {S::Rounded{200, {0, 0}, {500, 500}}}, {M, C, C, L, C, C, L, C, C, L, C, C, H}, {0, 200}},
      {"ellipse 40 x 20", {S::Ellipse{{0, 0}, {40, 20}}}, {M, C, C, C, C}, {40, 10}},
      {"polygon of two points is not closed", {S::Polygon{{{0, 0}, {5, 5}}}}, {M, L}, {0, 0}},
      {"polygon of three points is closed", {S::Polygon{{{0, 0}, {5, 5}, {9, 0}}}}, {M, L, L, H}, {0, 0}},
      {"polyline is never closed", {S::Polyline{{{0, 0}, {5, 5}, {9, 0}}}}, {M, L, L}, {0, 0}},
      {"freehand as polyline", {S::Freehand{{{1, 1}, {2, 3}}}}, {M, L}, {1, 1}},
      {"no points", {S::Polygon{}}, {}, {}},
  };
  for (const Case& c : cases) {
    const Path p = c.shape.path();
    EXPECT_EQ(ops_of(p), c.ops) << c.name;
    if (!p.empty()) {
      EXPECT_EQ(p[0].p[0], c.start) << c.name;
    }
  }
  // The corners are quarter circles: the rounded outline stays in its box and touches each side.
  const Path r = NewShape{S::Rounded{10, {0, 0}, {40, 20}}}.path();
  const auto box = geometry::path_box(r);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->x0, 0, 1e-9);
  EXPECT_NEAR(box->x1, 40, 1e-9);
  EXPECT_NEAR(box->y1, 20, 1e-9);
  EXPECT_NEAR(r[1].p[2].x, 10, 1e-9);  // the first arc ends on the bottom edge
  EXPECT_NEAR(r[1].p[2].y, 0, 1e-9);
  // No radius makes a corner of more than 64 curves.
  const Path huge = rounded_outline({0, 0, 1e21, 1e21}, 1e20);
  EXPECT_EQ(huge.size(), 1 + 4 * 64 + 3 + 1u);
}

// The appended stream's operations after one add_path.
std::vector<content::Op> added_ops(const Bytes& out) {
  auto doc = document::Document::from_bytes(out);
  EXPECT_TRUE(doc);
  auto c = contentedit::scan(*doc, 0);
  EXPECT_TRUE(c);
  if (!c) return {};
  for (const auto& s : c->streams)
    if (s.head.starts_with("% quorsel-edit")) return s.ops;
  ADD_FAILURE() << "no added stream";
  return {};
}

std::string words(const std::vector<content::Op>& ops) {
  std::string out;
  for (const auto& op : ops) {
    if (!out.empty()) out += ' ';
    out += op.op;
  }
  return out;
}

TEST(AddPath, WritesTheStyleAndThePainting) {
  if (!testing::have({"qpdf"})) GTEST_SKIP();
  const Rgb red{1, 0, 0}, blue{0, 0, 1};
  struct Case {
    const char* name;
    NewShape shape;
    PathStyle style;
    std::string ops;
    double width;
  };
  const std::vector<Case> cases = {
      {"line with both colours: stroked only", {NewShape::Line{{10, 10}, {50, 50}}}, {red, blue, 2, 1}, "q w J j RG m l S Q", 2},
      {"polygon of two points filled", {NewShape::Polygon{{{10, 10}, {50, 50}}}}, {std::nullopt, blue, 1, 1}, "q w J j rg m l f Q", 1},
      {"rectangle filled and stroked", {NewShape::Rect{{10, 10}, {50, 50}}}, {red, blue, 1, 1}, "q w J j RG rg m l l l h B Q", 1},
      {"width -3 is 0", {NewShape::Polyline{{{10, 10}, {50, 50}, {90, 10}}}}, {red, std::nullopt, -3, 1}, "q w J j RG m l l S Q", 0},
      {"half opacity", {NewShape::Ellipse{{10, 10}, {50, 30}}}, {std::nullopt, blue, 1, 0.5}, "q gs w J j rg m c c c c f Q", 1},
  };
  for (const Case& c : cases) {
    const Bytes out = testing::edited(blank_page(), [&](edit::Edit& e) { return add_path(e, 0, c.shape, c.style); });
    const auto ops = added_ops(out);
    EXPECT_EQ(words(ops), c.ops) << c.name;
    for (const auto& op : ops) {
      if (op.op == "w") {
        EXPECT_EQ(op.operands.at(0).as_int() ? static_cast<double>(*op.operands[0].as_int()) : *op.operands[0].as_real(), c.width) << c.name;
      }
      if (op.op == "J" || op.op == "j") {
        EXPECT_EQ(op.operands.at(0), Object(std::int64_t{1})) << c.name;
      }
      if (op.op == "gs") {
        EXPECT_EQ(op.operands.at(0), Object::name("QrsGS1")) << c.name;
      }
    }
  }
}

TEST(AddPath, Refusals) {
  auto doc = document::Document::from_bytes(blank_page());
  ASSERT_TRUE(doc);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const Rgb red{1, 0, 0};
  struct Case {
    NewShape shape;
    PathStyle style;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{NewShape::Line{{0, 0}, {5, 5}}}, {std::nullopt, red, 1, 1}, "the shape needs a line or fill colour"},
      {{NewShape::Rect{{0, 0}, {5, 5}}}, {std::nullopt, std::nullopt, 1, 1}, "the shape needs a line or fill colour"},
      {{NewShape::Polygon{{{1, 1}}}}, {red, red, 1, 1}, "the shape needs at least two points"},
      {{NewShape::Polyline{}}, {red, std::nullopt, 1, 1}, "the shape needs at least two points"},
      {{NewShape::Freehand{{{1, 1}}}}, {red, std::nullopt, 1, 1}, "the shape needs at least two points"},
      {{NewShape::Line{{0, nan}, {5, 5}}}, {red, std::nullopt, 1, 1}, "invalid number"},
      {{NewShape::Rounded{inf, {0, 0}, {5, 5}}}, {red, std::nullopt, 1, 1}, "invalid number"},
      {{NewShape::Freehand{{{1, 1}, {inf, 2}}}}, {red, std::nullopt, 1, 1}, "invalid number"},
      {{NewShape::Rect{{0, 0}, {5, 5}}}, {red, std::nullopt, nan, 1}, "invalid number"},
  };
  for (const Case& c : cases) {
    auto e = edit::Edit::create(*doc);
    ASSERT_TRUE(e);
    const auto r = add_path(*e, 0, c.shape, c.style);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), Error::unsupported(c.message));
  }
  auto e = edit::Edit::create(*doc);
  EXPECT_EQ(add_path(*e, 3, {NewShape::Line{{0, 0}, {5, 5}}}, {red, std::nullopt, 1, 1}).error(), Error::no_such_page(3));
}

// Each new shape leaves ink only inside its box grown by half the line width.
TEST(AddPath, InkStaysInTheBoxGrownByHalfTheWidth) {
  if (!testing::have({"qpdf", "mutool"})) GTEST_SKIP();
  const Rgb black{0, 0, 0}, grey{0.3, 0.3, 0.3};
  const double w = 8;
  const std::vector<NewShape> shapes = {
      {NewShape::Line{{40, 40}, {200, 120}}},
      {NewShape::Rect{{60, 200}, {180, 80}}},
      {NewShape::Rounded{30, {60, 80}, {230, 200}}},
      {NewShape::Ellipse{{50, 70}, {250, 170}}},
      {NewShape::Polygon{{{60, 60}, {240, 90}, {150, 230}}}},
      {NewShape::Polyline{{{60, 60}, {240, 90}, {150, 230}}}},
      {NewShape::Freehand{{{70, 70}, {80, 75}, {95, 90}, {120, 84}, {160, 140}}}},
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Bytes out = testing::edited(blank_page(), [&](edit::Edit& e) { return add_path(e, 0, shapes[i], {black, grey, w, 1}); });
    const auto img = testing::render(out, 72);
    ASSERT_EQ(img.size(), 1u);
    const auto box = geometry::path_box(shapes[i].path());
    ASSERT_TRUE(box);
    // Pixel centres are tested: half a pixel more lets a pixel the edge only grazes count as inside.
    EXPECT_EQ(testing::ink(img[0], box->grown(w / 2 + 0.5), 300, false), 0) << "shape " << i;
    EXPECT_GT(testing::ink(img[0], box->grown(w / 2), 300, true), 100) << "shape " << i;
    // The stroke really reaches out: ink beyond the bare box.
    EXPECT_GT(testing::ink(img[0], box->grown(-1), 300, false), 0) << "shape " << i;
  }
}

// ---- restyle ------------------------------------------------------------------------------------

struct Restyled {
  double width = -1;
  std::string paint;
};

// The new width and painting operator of the first restyled path.
Restyled after_restyle(const Bytes& out) {
  Restyled r;
  auto doc = document::Document::from_bytes(out);
  EXPECT_TRUE(doc);
  const auto c = contentedit::scan(*doc, 0);
  EXPECT_TRUE(c);
  if (!c) return r;
  bool seen_w = false;
  for (const auto& s : c->streams)
    for (const auto& op : s.ops) {
      if (op.op == "w" && !seen_w) {
        seen_w = true;
        r.width = op.operands.at(0).as_real() ? *op.operands[0].as_real() : static_cast<double>(*op.operands[0].as_int());
      }
      static const std::vector<std::string> paints = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*"};
      if (seen_w && r.paint.empty() && std::find(paints.begin(), paints.end(), op.op) != paints.end()) r.paint = op.op;
    }
  return r;
}

TEST(Restyle, WidthInPageUnitsAndThePaintingTable) {
  if (!testing::have({"qpdf"})) GTEST_SKIP();
  const Rgb red{1, 0, 0}, blue{0, 0, 1};
  struct Case {
    const char* name;
    const char* content;
    PathStyle style;
    Restyled expected;
  };
  const std::vector<Case> cases = {
      {"width under a scale of 2", "q 2 0 0 2 0 0 cm 10 10 20 20 re f Q", {std::nullopt, std::nullopt, 1, 1}, {0.5, "f"}},
      {"a line colour over a fill", "10 10 20 20 re f", {red, std::nullopt, 1, 1}, {1, "B"}},
      {"a fill over a closed stroke", "10 10 m 30 30 l 50 10 l s", {std::nullopt, blue, 1, 1}, {1, "b"}},
      {"even-odd kept", "10 10 20 20 re f*", {red, std::nullopt, 3, 1}, {3, "B*"}},
      {"F written as f", "10 10 20 20 re F", {std::nullopt, std::nullopt, 1, 1}, {1, "f"}},
      {"a stroke stays a stroke", "10 10 m 50 50 l S", {std::nullopt, std::nullopt, 2, 1}, {2, "S"}},
      {"filled and closed-stroked with even-odd", "10 10 m 50 50 l 90 10 l b*", {red, blue, 1, 1}, {1, "b*"}},
  };
  for (const Case& c : cases) {
    const Bytes in = blank_page({std::string(c.content) + "\n"});
    const Bytes out = testing::edited(in, [&](edit::Edit& e) -> std::expected<void, Error> {
      auto objects = scan(e.document(), 0);
      if (!objects) return std::unexpected(objects.error());
      const std::size_t first[] = {0};
      auto n = restyle(e, *objects, first, c.style);
      if (!n) return std::unexpected(n.error());
      EXPECT_EQ(*n, 1u) << c.name;
      return {};
    });
    const Restyled r = after_restyle(out);
    EXPECT_NEAR(r.width, c.expected.width, 1e-9) << c.name;
    EXPECT_EQ(r.paint, c.expected.paint) << c.name;
  }
}

TEST(Restyle, OnlyPathsCountAndMissingObjectsFail) {
  const Bytes in = blank_page({"BT /F1 12 Tf 20 200 Td (Text) Tj ET q 20 0 0 20 50 50 cm /Im1 Do Q 10 10 20 20 re f\n"});
  auto doc = document::Document::from_bytes(in);
  ASSERT_TRUE(doc);
  const auto objects = scan(*doc, 0);
  ASSERT_TRUE(objects);
  ASSERT_EQ(objects->objects.size(), 3u);
  std::vector<std::size_t> others, path;
  for (std::size_t i = 0; i < objects->objects.size(); ++i)
    (objects->objects[i].kind == Kind::Path ? path : others).push_back(i);
  ASSERT_EQ(path.size(), 1u);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  const PathStyle style{Rgb{1, 0, 0}, std::nullopt, 1, 0.5};
  EXPECT_EQ(restyle(*e, *objects, others, style).value(), 0u);
  EXPECT_EQ(e->update().pending_count(), 0u) << "nothing written";
  const std::size_t with_missing[] = {path[0], 3};
  EXPECT_EQ(restyle(*e, *objects, with_missing, style).error(), Error::unsupported("no such object"));
  const PathStyle bad{Rgb{1, 0, 0}, std::nullopt, std::numeric_limits<double>::infinity(), 1};
  EXPECT_EQ(restyle(*e, *objects, path, bad).error(), Error::unsupported("invalid number"));
}

// A path under a singular matrix draws nothing: it is left as it is (its width would divide by
// nothing).
TEST(Restyle, PathsUnderASingularMatrixAreLeftAlone) {
  auto doc = document::Document::from_bytes(blank_page({"q 1 1 1 1 0 0 cm 10 10 20 20 re f Q\n"}));
  ASSERT_TRUE(doc);
  const auto objects = scan(*doc, 0);
  ASSERT_TRUE(objects);
  std::vector<std::size_t> all(objects->objects.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  EXPECT_EQ(restyle(*e, *objects, all, PathStyle{Rgb{1, 0, 0}, std::nullopt, 1, 1}).value(), 0u);
  EXPECT_EQ(e->update().pending_count(), 0u);
}

}  // namespace
}  // namespace quorsel_core::pageobjects
