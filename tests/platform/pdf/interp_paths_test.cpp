// Paths reported by the platform interpreter: elements, transform and painting mode.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "platform/pdf/interp.h"
#include "platform/pdf/parser.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace pdf = tirven::platform::pdf;
using obj::Dict;
using obj::Object;

struct Seen {
  pdf::PathMode mode;
  bool even_odd;
  double line_width;
  pdf::Matrix m;
  std::vector<pdf::PathElement> elements;
};

class PathLog final : public pdf::Device {
 public:
  explicit PathLog(bool want) : want_(want) {}
  void glyph_run(const pdf::GlyphRun&) override { order.push_back('T'); }
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
  bool wants_paths() const override { return want_; }
  void path(const pdf::DrawnPath& p) override {
    order.push_back('P');
    paths.push_back(Seen{p.mode, p.even_odd, p.line_width, p.transform, {p.elements.begin(), p.elements.end()}});
  }
  std::vector<Seen> paths;
  std::string order;

 private:
  bool want_;
};

std::shared_ptr<const pdf::View> page_with(const std::string& content) {
  fixture::PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(obj::ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(obj::Array{Object(obj::ObjRef{3, 0})})).with("Count", 1)));
  f.set(3, Object());
  const auto font = f.add(Object(Dict::typed("Font")
                                     .with("Subtype", Object::name("Type1"))
                                     .with("BaseFont", Object::name("Helvetica"))));
  const auto contents = f.add(Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  f.set(3, Object(Dict::typed("Page")
                      .with("Parent", Object(obj::ObjRef{2, 0}))
                      .with("MediaBox", Object::rect({0, 0, 200, 100}))
                      .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(font))))))
                      .with("Contents", Object(contents))));
  const auto bytes = f.bytes();
  auto view = pdf::View::open(pdf::share_bytes(bytes), nullptr);
  EXPECT_TRUE(view.has_value());
  return view ? *view : nullptr;
}

using V = pdf::PathVerb;

TEST(InterpreterPaths, ElementsModesAndOrder) {
  const auto view = page_with(
      "10 20 30 40 re S\n"                      // a rectangle, stroked
      "1 0 0 1 5 0 cm 0 0 m 50 0 l 50 5 l h f*\n"  // filled (even-odd) under a shift, closed
      "0 0 m 10 10 20 10 30 0 c B\n"            // curve, filled and stroked: reported once
      "BT /F1 12 Tf 0 50 Td (A) Tj ET\n"        // text between paths keeps its place
      "0 0 m 5 5 l S\n"
      "0 0 100 100 re W n\n");                  // clip only
  ASSERT_TRUE(view);
  PathLog log(true);
  ASSERT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{2, 0, 0, 2, 0, 0}, log).has_value());
  ASSERT_EQ(log.paths.size(), 5u);
  EXPECT_EQ(log.order, "PPPTPP");

  const Seen& rect = log.paths[0];
  EXPECT_EQ(rect.mode, pdf::PathMode::Stroke);
  ASSERT_EQ(rect.elements.size(), 5u);
  EXPECT_EQ(rect.elements[0].verb, V::Move);
  EXPECT_EQ(rect.elements[0].points[0], (pdf::PathPoint{10, 20}));
  EXPECT_EQ(rect.elements[2].points[0], (pdf::PathPoint{40, 60}));
  EXPECT_EQ(rect.elements[4].verb, V::Close);
  EXPECT_EQ(rect.m.a, 2);

  const Seen& fill = log.paths[1];
  EXPECT_EQ(fill.mode, pdf::PathMode::Fill);
  EXPECT_TRUE(fill.even_odd);
  EXPECT_EQ(fill.m.e, 10);  // the cm shift, scaled by the device transform
  EXPECT_EQ(fill.elements.back().verb, V::Close);

  const Seen& both = log.paths[2];
  EXPECT_EQ(both.mode, pdf::PathMode::FillStroke);
  ASSERT_EQ(both.elements.size(), 2u);
  EXPECT_EQ(both.elements[1].verb, V::Curve);
  EXPECT_EQ(both.elements[1].points[2], (pdf::PathPoint{30, 0}));

  EXPECT_EQ(log.paths[3].mode, pdf::PathMode::Stroke);
  EXPECT_EQ(log.paths[4].mode, pdf::PathMode::Invisible);
}

TEST(InterpreterPaths, NotReportedUnlessWanted) {
  const auto view = page_with("10 20 30 40 re f 0 0 m 5 5 l S\n");
  ASSERT_TRUE(view);
  PathLog log(false);
  ASSERT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{}, log).has_value());
  EXPECT_TRUE(log.paths.empty());
}

// A fill held back to be matched with a stroke is still reported when the next path differs,
// and at the end of the page.
TEST(InterpreterPaths, LoneFillsAreReported) {
  const auto view = page_with("0 0 10 10 re f 0 0 10 10 re S 20 0 10 10 re f\n");
  ASSERT_TRUE(view);
  PathLog log(true);
  ASSERT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{}, log).has_value());
  ASSERT_EQ(log.paths.size(), 3u);
  EXPECT_EQ(log.paths[0].mode, pdf::PathMode::Fill);
  EXPECT_EQ(log.paths[1].mode, pdf::PathMode::Stroke);
  EXPECT_EQ(log.paths[2].mode, pdf::PathMode::Fill);
}

// The width is the path's own: the device transform does not scale it.
TEST(InterpreterPaths, StrokesCarryTheirLineWidth) {
  const auto view = page_with("2.5 w 0 0 m 10 0 l S 0 0 10 2 re f 0.75 w 0 0 10 2 re B 1 0 0 1 5 5 cm 3 w 0 0 m 4 4 l S\n");
  ASSERT_TRUE(view);
  PathLog log(true);
  ASSERT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{2, 0, 0, 2, 0, 0}, log).has_value());
  ASSERT_EQ(log.paths.size(), 4u);
  EXPECT_EQ(log.paths[0].line_width, 2.5);
  EXPECT_EQ(log.paths[1].mode, pdf::PathMode::Fill);
  EXPECT_EQ(log.paths[1].line_width, 0);
  EXPECT_EQ(log.paths[2].mode, pdf::PathMode::FillStroke);
  EXPECT_EQ(log.paths[2].line_width, 0.75);
  EXPECT_EQ(log.paths[3].line_width, 3);
}

class Thrower final : public pdf::Device {
 public:
  void glyph_run(const pdf::GlyphRun&) override {}
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
  bool wants_paths() const override { return true; }
  void path(const pdf::DrawnPath&) override { throw 1; }
};

TEST(InterpreterPaths, ThrowingDeviceFailsTheRun) {
  const auto view = page_with("0 0 10 10 re f\n");
  ASSERT_TRUE(view);
  Thrower t;
  EXPECT_FALSE(pdf::run_page(*view, 0, pdf::Matrix{}, t).has_value());
}

}  // namespace
