// The object view of generated pages (objects, parts, boxes, states, clips) and the content the
// object edits write, read back from the edited file as parsed operations.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "contentedit/content_page.h"
#include "core/contentedit/scan.h"
#include "core/pageobjects/pageobjects.h"
#include "pdf_fixture.h"

namespace quorsel_core::pageobjects {
namespace {

using content::Op;
using obj::Dict;
using obj::Object;
using Bytes = std::vector<std::uint8_t>;
using Step = std::function<std::expected<void, Error>(edit::Edit&, const Objects&)>;

testing::ContentPage page_of(std::vector<std::string> streams) {
  testing::ContentPage p;
  p.streams = std::move(streams);
  p.fonts["F1"] = testing::standard_font("Helvetica");
  return p;
}

Objects scanned(const Bytes& bytes, std::size_t page = 0) {
  auto doc = document::Document::from_bytes(bytes);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  auto o = scan(*doc, page);
  EXPECT_TRUE(o) << (o ? "" : o.error().debug());
  return o ? std::move(*o) : Objects{};
}
Objects scanned(const testing::ContentPage& p) { return scanned(p.fixture().bytes()); }

std::expected<Bytes, Error> edited(const Bytes& in, const Step& step) {
  auto doc = document::Document::from_bytes(in);
  if (!doc) return std::unexpected(doc.error());
  auto objects = scan(*doc, 0);
  if (!objects) return std::unexpected(objects.error());
  return edit::apply(*doc, [&](edit::Edit& e) { return step(e, *objects); });
}

// Every operation of the page's content after the edit, streams joined.
std::vector<Op> page_ops(const Bytes& bytes) {
  auto doc = document::Document::from_bytes(bytes);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  auto c = contentedit::scan(*doc, 0);
  EXPECT_TRUE(c);
  std::vector<Op> out;
  if (c)
    for (const auto& s : c->streams) out.insert(out.end(), s.ops.begin(), s.ops.end());
  return out;
}

std::string names(std::span<const Op> ops) {
  std::string out;
  for (const Op& op : ops) {
    if (!out.empty()) out += ' ';
    out += op.op;
  }
  return out;
}

double num(const Op& op, std::size_t i) {
  if (i >= op.operands.size()) return std::nan("");
  if (const auto* n = op.operands[i].as_int()) return static_cast<double>(*n);
  if (const auto* r = op.operands[i].as_real()) return *r;
  return std::nan("");
}

std::string message(const Error& e) { return e.debug(); }

// ---- scan ---------------------------------------------------------------------------------------

TEST(PageObjectsScan, EmptyPageHasNoObjects) {
  const Objects o = scanned(page_of({}));
  EXPECT_TRUE(o.objects.empty());
  ASSERT_EQ(o.level_ends.size(), 1u);
  EXPECT_FALSE(o.level_ends[0]);
  ASSERT_EQ(o.level_ctms.size(), 1u);
  EXPECT_EQ(o.level_ctms[0], Matrix{});
  EXPECT_EQ(o.media_box, (Box{0, 0, 612, 792}));
}

TEST(PageObjectsScan, PathInASavedLevel) {
  const Objects o = scanned(page_of({"q 1 0 0 1 100 100 cm 0 0 10 10 re f Q"}));
  ASSERT_EQ(o.objects.size(), 1u);
  const PageObject& p = o.objects[0];
  EXPECT_EQ(p.kind, Kind::Path);
  EXPECT_EQ(p.bbox, (Box{100, 100, 110, 110}));
  ASSERT_EQ(p.parts.size(), 1u);
  EXPECT_EQ(p.parts[0].first, 2u);
  EXPECT_EQ(p.parts[0].last, 3u);
  EXPECT_EQ(p.parts[0].state.levels, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(o.level_ends.size(), 2u);
  EXPECT_EQ(o.level_ends[1], (Position{0, 4}));
  EXPECT_EQ(o.level_ctms[1], Matrix{});
}

TEST(PageObjectsScan, StrokedBoxesGrowByHalfTheWidth) {
  struct Case {
    const char* content;
    Box box;
  } cases[] = {
      {"2 w 0 0 10 10 re S", {-1, -1, 11, 11}},
      {"2 0 0 2 0 0 cm 2 w 0 0 10 10 re S", {-2, -2, 22, 22}},
      {"2 w 0 0 10 10 re f", {0, 0, 10, 10}},
      {"0 0 10 10 re S", {-0.5, -0.5, 10.5, 10.5}},
      {"0 0 m 10 10 20 10 30 0 c S", {-0.5, -0.5, 30.5, 8}},  // a curve's extreme, not its control points
  };
  for (const Case& c : cases) {
    const Objects o = scanned(page_of({c.content}));
    ASSERT_EQ(o.objects.size(), 1u) << c.content;
    const Box& b = o.objects[0].bbox;
    EXPECT_NEAR(b.x0, c.box.x0, 1e-9) << c.content;
    EXPECT_NEAR(b.y0, c.box.y0, 1e-9) << c.content;
    EXPECT_NEAR(b.x1, c.box.x1, 1e-9) << c.content;
    EXPECT_NEAR(b.y1, c.box.y1, 1e-9) << c.content;
  }
}

TEST(PageObjectsScan, ShadingTakesItsOwnClip) {
  const Objects o = scanned(page_of({"0 0 10 10 re W n /Sh0 sh"}));
  ASSERT_EQ(o.objects.size(), 1u);
  const PageObject& s = o.objects[0];
  EXPECT_EQ(s.kind, Kind::Shading);
  EXPECT_EQ(s.parts[0].first, 0u);
  EXPECT_EQ(s.parts[0].last, 3u);
  EXPECT_EQ(s.bbox, (Box{0, 0, 10, 10}));
  EXPECT_FALSE(s.clipped);
}

// Anything drawn between a shading's clip and its sh keeps the shading to the sh alone, and a
// cm inside the range is where the range's own user space begins.
TEST(PageObjectsScan, ShadingRangeNeverHoldsOtherDrawing) {
  const Objects o = scanned(page_of({"0 0 100 100 re W n 10 10 20 20 re f 50 50 40 40 re W n /Sh sh"}));
  ASSERT_EQ(o.objects.size(), 2u);
  EXPECT_EQ(o.objects[0].kind, Kind::Path);
  const PageObject& s = o.objects[1];
  EXPECT_EQ(s.kind, Kind::Shading);
  EXPECT_EQ(s.parts[0].first, s.parts[0].last);
  EXPECT_EQ(s.parts[0].first, 8u);
  EXPECT_TRUE(s.clipped);
  EXPECT_EQ(s.bbox, (Box{50, 50, 90, 90}));

  const Objects c = scanned(page_of({"q 0 0 10 10 re W n 2 0 0 2 0 0 cm /Sh sh Q"}));
  ASSERT_EQ(c.objects.size(), 1u);
  EXPECT_EQ(c.objects[0].parts[0].first, 1u);
  EXPECT_EQ(c.objects[0].parts[0].start_ctm, Matrix{});
  EXPECT_EQ(c.objects[0].parts[0].state.ctm, Matrix::scale(2, 2));
}

TEST(PageObjectsScan, ClipsSetOutsideAPartMakeItClipped) {
  struct Case {
    const char* content;
    bool clipped;
  } cases[] = {
      {"0 0 10 10 re W n 0 0 5 5 re f", true},
      {"0 0 612 792 re W n 0 0 5 5 re f", false},
      {"-5 -5 700 900 re W n 0 0 5 5 re f", false},
      {"q 0 0 10 10 re W n Q 0 0 5 5 re f", false},
  };
  for (const Case& c : cases) {
    const Objects o = scanned(page_of({c.content}));
    ASSERT_EQ(o.objects.size(), 1u) << c.content;
    EXPECT_EQ(o.objects[0].clipped, c.clipped) << c.content;
  }
}

TEST(PageObjectsScan, PathThatAlsoClipsIsNotUnderItsOwnClip) {
  const Bytes in = page_of({"0 0 10 10 re W f 20 20 5 5 re f"}).fixture().bytes();
  const Objects o = scanned(in);
  ASSERT_EQ(o.objects.size(), 2u);
  EXPECT_TRUE(o.objects[0].parts[0].state.clips.empty());
  EXPECT_EQ(names(stripped(o, o.objects[0].parts[0])), "re W n");
  ASSERT_EQ(o.objects[1].parts[0].state.clips.size(), 1u);
  EXPECT_EQ(o.objects[1].parts[0].state.clips.back().position(), (Position{0, 0}));
}

TEST(PageObjectsScan, NothingPaintedMakesNoObject) {
  for (const char* c : {"0 0 10 10 re n", "0 0 10 10 re W n", "n"}) EXPECT_TRUE(scanned(page_of({c})).objects.empty()) << c;
}

TEST(PageObjectsScan, PageMarkStreamsCountButMakeNoObjects) {
  const Objects o = scanned(page_of({"% quorsel-mark\n0 0 300 300 re W n 0 0 5 5 re f", "1 1 3 3 re f"}));
  ASSERT_EQ(o.objects.size(), 1u);
  EXPECT_EQ(o.objects[0].order, 2u);  // after the mark stream's n and f
  EXPECT_EQ(o.objects[0].parts[0].stream, 1u);
  EXPECT_EQ(o.objects[0].parts[0].state.clips.size(), 1u);
  EXPECT_TRUE(o.objects[0].clipped);
}

TEST(PageObjectsScan, TextBlockOfTwoRuns) {
  const Objects o = scanned(page_of({"0 0 5 5 re f BT /F1 12 Tf 72 700 Td (Hello) Tj ( world) Tj ET"}));
  ASSERT_EQ(o.objects.size(), 2u);
  const PageObject& t = o.objects[1];
  EXPECT_EQ(t.kind, Kind::Text);
  ASSERT_TRUE(t.block);
  ASSERT_EQ(t.parts.size(), 2u);
  EXPECT_EQ(t.order, 1u);
  EXPECT_EQ(t.parts[0].first, 5u);
  EXPECT_EQ(t.parts[1].first, 6u);
  EXPECT_TRUE(t.parts[0].in_text_object);
  EXPECT_EQ(t.parts[0].bt, 2u);
  EXPECT_EQ(t.parts[1].et, std::optional<std::size_t>(7));
  EXPECT_EQ(t.parts[0].state.text.at("Tf").op, "Tf");
}

TEST(PageObjectsScan, FormBoxesAndImages) {
  testing::ContentPage p = page_of({"/Fm Do /Fm3 Do q 10 0 0 20 5 5 cm /Im Do Q /Nope Do"});
  Object f = testing::form("", {}, {0, 0, 100, 50});
  f.as_stream()->dict.set("Matrix", Object(obj::Array{Object(2), Object(0), Object(0), Object(2), Object(0), Object(0)}));
  p.extra[100] = std::move(f);
  Object f3 = testing::form("", {}, {0, 0, 100, 50});
  f3.as_stream()->dict.set("BBox", Object(obj::Array{Object(0), Object(0), Object(100)}));
  p.extra[101] = std::move(f3);
  p.extra[102] = testing::tiny_image();
  p.xobjects["Fm"] = Object(obj::ObjRef{100, 0});
  p.xobjects["Fm3"] = Object(obj::ObjRef{101, 0});
  p.xobjects["Im"] = Object(obj::ObjRef{102, 0});
  const Objects o = scanned(p);
  ASSERT_EQ(o.objects.size(), 4u);
  EXPECT_EQ(o.objects[0].kind, Kind::Form);
  EXPECT_EQ(o.objects[0].bbox, (Box{0, 0, 200, 100}));
  EXPECT_EQ(o.objects[1].kind, Kind::Form);
  EXPECT_EQ(o.objects[1].bbox, (Box{0, 0, 1, 1}));
  EXPECT_EQ(o.objects[2].kind, Kind::Image);
  EXPECT_EQ(o.objects[2].bbox, (Box{5, 5, 15, 25}));
  EXPECT_EQ(o.objects[3].kind, Kind::Image);
}

TEST(PageObjectsScan, ColourStateAndMarkedContent) {
  const Objects o = scanned(page_of({"/CS0 CS /P0 SCN 0 0 1 1 re S "
                                     "0 0 1 RG 0 0 1 1 re S "
                                     "0.5 SC 0 0 1 1 re S "
                                     "/OC /L1 BDC /Span <</ActualText (x)>> BDC 0 0 1 1 re f EMC EMC 0 0 1 1 re f"}));
  ASSERT_EQ(o.objects.size(), 5u);
  EXPECT_EQ(names(o.objects[0].parts[0].state.stroke), "CS SCN");
  EXPECT_EQ(names(o.objects[1].parts[0].state.stroke), "RG");
  EXPECT_EQ(names(o.objects[2].parts[0].state.stroke), "SC");
  EXPECT_EQ(names(o.objects[3].parts[0].marked), "BDC");
  EXPECT_TRUE(o.objects[4].parts[0].marked.empty());
}

// The gs list keeps the last of each name, in the order of those last ones, and what a saved
// level added is gone after its Q.
TEST(PageObjectsScan, GraphicsStatesKeepTheLastOfEachName) {
  const Objects o = scanned(page_of({"/A gs /B gs /A gs 0 0 1 1 re f q /C gs /B gs 0 0 1 1 re f Q 0 0 1 1 re f"}));
  ASSERT_EQ(o.objects.size(), 3u);
  const auto operand = [](const std::vector<Op>& ops) {
    std::string s;
    for (const Op& op : ops) s += *op.operands[0].as_name();
    return s;
  };
  EXPECT_EQ(operand(o.objects[0].parts[0].state.ext.list()), "BA");
  EXPECT_EQ(operand(o.objects[1].parts[0].state.ext.list()), "ACB");
  EXPECT_EQ(operand(o.objects[2].parts[0].state.ext.list()), "BA");
  EXPECT_EQ(o.objects[2].parts[0].state.ext.size(), 2u);
}

// Thousands of repeats of a few names stay as short as the names.
TEST(PageObjectsScan, RepeatedGraphicsStatesStayShort) {
  std::string c;
  for (int i = 0; i < 5000; ++i) c += "/G" + std::to_string(i % 3) + " gs ";
  c += "0 0 1 1 re f";
  const Objects o = scanned(page_of({c}));
  ASSERT_EQ(o.objects.size(), 1u);
  const auto& ext = o.objects[0].parts[0].state.ext;
  EXPECT_EQ(ext.size(), 3u);
  EXPECT_LE(ext.shared()->depth, 2 * 3 + 9u);
  ASSERT_EQ(ext.list().size(), 3u);
  EXPECT_EQ(*ext.list()[2].operands[0].as_name(), "G1");  // 4999 % 3
}

// ---- shared operations ----------------------------------------------------------------------------

TEST(PageObjectsShared, IsolatedCopyOfAPath) {
  const Objects o = scanned(page_of({"/OC /L BDC 2 0 0 2 0 0 cm 1 0 0 RG 3 w 0 0 10 10 re S EMC"}));
  ASSERT_EQ(o.objects.size(), 1u);
  auto ops = isolated(o, o.objects[0].parts[0], Matrix{}, Matrix{}, {}, std::nullopt);
  ASSERT_TRUE(ops);
  EXPECT_EQ(names(*ops), "q cm w RG BDC re S EMC Q");
  EXPECT_EQ((*ops)[1].operands[0], Object(2.0));
  // Undoing a CTM comes first, then the clips in page space.
  const Clip c{geometry::rect_path({0, 0, 5, 5}), 0, 0, 0, true};
  auto moved = isolated(o, o.objects[0].parts[0], Matrix::scale(4, 4), Matrix::translate(1, 0),
                        std::span(&c, 1), geometry::rect_path({1, 1, 2, 2}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(names(*moved), "q cm m l l l h W* n m l l l h W n cm w RG BDC re S EMC Q");
  EXPECT_EQ(num((*moved)[1], 0), 0.25);
  EXPECT_EQ(num((*moved)[16], 4), 1);  // the part's CTM then the move
  auto refused = isolated(o, o.objects[0].parts[0], Matrix{1, 2, 2, 4, 0, 0}, Matrix{}, {}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(message(refused.error()).find("the object cannot be placed there"), std::string::npos);
}

TEST(PageObjectsShared, PathOpsRaiseQuadratics) {
  using geometry::PathElement;
  using geometry::PathOp;
  const Path p{PathElement{PathOp::Move, {Point{0, 0}}}, PathElement{PathOp::Quad, {Point{3, 3}, Point{6, 0}}},
               PathElement{PathOp::Close, {}}};
  const auto ops = path_ops(p);
  ASSERT_EQ(names(ops), "m c h");
  const double want[] = {2, 2, 4, 2, 6, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(num(ops[1], i), want[i], 1e-12);
}

// Strings and inline-image data are bytes: a WinAnsi é, a two-byte code and binary image data
// come back from the text unchanged.
TEST(PageObjectsShared, OpsTextKeepsBytes) {
  std::vector<Op> ops = content::parse(std::string_view("(caf\xe9) Tj <00e9ff41> Tj"));
  Op bi;
  bi.op = "BI";
  bi.operands = {Object::name("W"), Object(1), Object::name("H"), Object(1), Object::name("BPC"), Object(8),
                 Object::name("CS"), Object::name("G")};
  bi.inline_data = obj::Bytes{0xff};
  ops.push_back(bi);
  const std::string text = ops_text(ops);
  EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos);
  EXPECT_EQ(content::parse(text), ops);
}

TEST(PageObjectsShared, EllipseSegments) {
  struct Case {
    Box box;
    std::size_t curves;
    Point start;
  } cases[] = {
      {{80, 90, 120, 110}, 4, {120, 100}},   // radii 20 and 10: starts at its right end
      {{0, 0, 10, 40}, 4, {5, 40}},          // taller than wide: starts at its top
      {{0, 0, 400, 400}, 5, {400, 200}},     // radius 200
      {{0, 0, 1e300, 1e300}, 64, {1e300, 5e299}},  // capped
  };
  for (const Case& c : cases) {
    const Path p = ellipse_approx(c.box);
    ASSERT_EQ(p.size(), c.curves + 1) << c.box.x1;
    EXPECT_EQ(p[0].op, geometry::PathOp::Move);
    EXPECT_NEAR(p[0].p[0].x, c.start.x, 1e-9 * std::abs(c.start.x));
    EXPECT_NEAR(p[0].p[0].y, c.start.y, 1e-9 * std::abs(c.start.y));
    EXPECT_NEAR(p.back().p[2].x, c.start.x, 1e-6 * std::abs(c.start.x));
  }
  // Counter-clockwise: the first curve from the right end goes up.
  EXPECT_GT(ellipse_approx({80, 90, 120, 110})[1].p[2].y, 100);
  EXPECT_EQ(ellipse_approx({0, 0, std::nan(""), 4}).size(), 65u);
}

TEST(PageObjectsShared, SingularMatrices) {
  EXPECT_TRUE(singular({0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(singular({1, 2, 2, 4, 5, 5}));
  EXPECT_TRUE(singular({1e-7, 0, 0, 1e-7, 0, 0}) == false);
  EXPECT_TRUE(singular({1, 0, 0, 1e-13, 0, 0}));
  EXPECT_TRUE(singular({1, 0, 0, std::numeric_limits<double>::infinity(), 0, 0}));
  EXPECT_FALSE(singular({0, 1, -1, 0, 3, 4}));
}

// ---- transforms, alignment, deletion, stacking ------------------------------------------------

TEST(PageObjectsEdit, MoveWrapsThePartInItsOwnSpace) {
  const Bytes in = page_of({"2 0 0 2 0 0 cm 0 0 10 10 re f"}).fixture().bytes();
  const std::size_t idx[] = {0};
  auto out = edited(in, [&](edit::Edit& e, const Objects& o) { return transform(e, o, idx, Matrix::translate(10, 0)); });
  ASSERT_TRUE(out) << message(out.error());
  const auto ops = page_ops(*out);
  ASSERT_EQ(names(ops), "cm q cm re f Q");
  EXPECT_EQ(num(ops[2], 4), 5);
  EXPECT_EQ(num(ops[2], 0), 1);
  const Objects again = scanned(*out);
  ASSERT_EQ(again.objects.size(), 1u);
  EXPECT_EQ(again.objects[0].bbox, (Box{10, 0, 30, 20}));
}

TEST(PageObjectsEdit, MoveTextRunsWithoutSavingStateInsideTheTextObject) {
  const Bytes in = page_of({"BT /F1 12 Tf 72 700 Td (Hello) Tj ( world) Tj ET"}).fixture().bytes();
  const std::size_t idx[] = {0};
  auto out = edited(in, [&](edit::Edit& e, const Objects& o) { return transform(e, o, idx, Matrix::translate(10, 0)); });
  ASSERT_TRUE(out);
  const std::string n = names(page_ops(*out));
  EXPECT_EQ(n.find('q'), std::string::npos) << n;
  const Objects again = scanned(*out);
  ASSERT_EQ(again.objects.size(), 1u);
  EXPECT_NEAR(again.content.runs[0].origin.x, 82, 1e-6);
}

TEST(PageObjectsEdit, MovingAClippingPathKeepsTheClip) {
  const Bytes in = page_of({"0 0 10 10 re W f 0 0 50 50 re f", "0 0 10 10 re W n /Sh sh"}).fixture().bytes();
  const std::size_t idx[] = {0, 2};
  auto out = edited(in, [&](edit::Edit& e, const Objects& o) { return transform(e, o, idx, Matrix::translate(5, 0)); });
  ASSERT_TRUE(out);
  EXPECT_EQ(names(page_ops(*out)), "q cm re W f Q re W n re f q cm re W n sh Q re W n");
}

TEST(PageObjectsEdit, SingularPartsAreLeftAsTheyAre) {
  const Bytes in = page_of({"1 0 0 0 0 0 cm 0 0 10 10 re f"}).fixture().bytes();
  const std::size_t idx[] = {0};
  auto out = edited(in, [&](edit::Edit& e, const Objects& o) { return transform(e, o, idx, Matrix::translate(10, 0)); });
  ASSERT_TRUE(out);
  EXPECT_EQ(names(page_ops(*out)), "cm re f");
}

TEST(PageObjectsEdit, Refusals) {
  // A plain path, a clipped one, and a shading drawn under a singular matrix in the same clip.
  const Bytes in = page_of({"0 0 10 10 re f q 0 0 100 100 re W n 20 0 10 10 re f 0 0 0 0 0 0 cm /Sh sh Q"})
                       .fixture()
                       .bytes();
  const double nan = std::nan("");
  const std::size_t one[] = {0}, two[] = {0, 1}, bad[] = {7}, clipped[] = {1}, shading[] = {2};
  struct Case {
    const char* what;
    Step step;
    const char* text;
  } cases[] = {
      {"transform", [&](auto& e, auto& o) { return transform(e, o, bad, Matrix{}); }, "no such object"},
      {"delete", [&](auto& e, auto& o) { return delete_objects(e, o, bad); }, "no such object"},
      {"arrange", [&](auto& e, auto& o) { return arrange_z(e, o, bad, ZMove::ToFront); }, "no such object"},
      {"anchor", [&](auto& e, auto& o) { return align(e, o, one, 9, AlignMode::Left); }, "no such object"},
      {"clip", [&](auto& e, auto& o) { return clip(e, o, 9, ClipShape{}); }, "no such object"},
      {"clear", [&](auto& e, auto& o) { return clear_clip(e, o, 9); }, "no such object"},
      {"shear 89", [&](auto& e, auto& o) { return shear(e, o, one, 89, 0); }, "the shear angle must be less than 89°"},
      {"shear -89", [&](auto& e, auto& o) { return shear(e, o, one, 0, -89); }, "the shear angle must be less than 89°"},
      {"distribute", [&](auto& e, auto& o) { return align(e, o, two, 0, AlignMode::DistributeH); },
       "select three or more objects to distribute"},
      {"nan move", [&](auto& e, auto& o) { return transform(e, o, one, Matrix{1, 0, 0, 1, nan, 0}); }, "invalid number"},
      {"nan shear", [&](auto& e, auto& o) { return shear(e, o, one, nan, 0); }, "invalid number"},
      {"inf clip",
       [&](auto& e, auto& o) {
         return clip(e, o, 0, ClipShape{ClipShape::Type::Ellipse, {0, 0, std::numeric_limits<double>::infinity(), 1}});
       },
       "invalid number"},
      {"nothing above", [&](auto& e, auto& o) { return arrange_z(e, o, shading, ZMove::Forward); },
       "the object does not overlap anything to move past"},
      // The shading above draws under a singular matrix: nothing can be placed in its space.
      {"singular target", [&](auto& e, auto& o) { return arrange_z(e, o, clipped, ZMove::Forward); },
       "the object cannot be placed there"},
      {"not clipped", [&](auto& e, auto& o) { return clear_clip(e, o, 0); }, "the object is not clipped"},
      {"shading", [&](auto& e, auto& o) { return clear_clip(e, o, 2); },
       "a shading fills its clipping path; it cannot be shown without one"},
  };
  for (const Case& c : cases) {
    auto out = edited(in, c.step);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error().kind(), Error::Kind::Unsupported) << c.what;
    EXPECT_NE(message(out.error()).find(c.text), std::string::npos) << c.what << ": " << message(out.error());
  }
  auto ok = edited(in, [&](auto& e, auto& o) { return shear(e, o, one, 88.9, -88.9); });
  EXPECT_TRUE(ok);
}

TEST(PageObjectsEdit, ShearKeepsTheBoxCentre) {
  const Bytes in = page_of({"0 0 10 10 re f"}).fixture().bytes();
  const std::size_t idx[] = {0};
  auto out = edited(in, [&](auto& e, auto& o) { return shear(e, o, idx, 45, 0); });
  ASSERT_TRUE(out);
  const auto ops = page_ops(*out);
  ASSERT_EQ(names(ops), "q cm re f Q");
  const double want[] = {1, 0, 1, 1, -5, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(num(ops[1], i), want[i], 1e-12) << i;
}

TEST(PageObjectsEdit, AlignAndDistribute) {
  // Centres at x = 5, 45 and 15 in that index order; the anchor's x0 is 0.
  const Bytes in = page_of({"0 0 10 10 re f 40 0 10 10 re f 10 50 10 10 re f"}).fixture().bytes();
  const std::size_t all[] = {0, 1, 2}, left[] = {0, 2};
  auto out = edited(in, [&](auto& e, auto& o) { return align(e, o, left, 0, AlignMode::Left); });
  ASSERT_TRUE(out);
  auto o = scanned(*out);
  ASSERT_EQ(o.objects.size(), 3u);
  EXPECT_EQ(o.objects[2].bbox, (Box{0, 50, 10, 60}));
  EXPECT_EQ(o.objects[1].bbox, (Box{40, 0, 50, 10}));

  out = edited(in, [&](auto& e, auto& o) { return align(e, o, all, 0, AlignMode::DistributeH); });
  ASSERT_TRUE(out);
  o = scanned(*out);
  EXPECT_EQ(o.objects[0].bbox, (Box{0, 0, 10, 10}));
  EXPECT_EQ(o.objects[1].bbox, (Box{40, 0, 50, 10}));
  EXPECT_EQ(o.objects[2].bbox, (Box{20, 50, 30, 60}));

  // Nothing to move: the page is not written at all.
  const std::size_t self[] = {0};
  out = edited(in, [&](auto& e, auto& o) { return align(e, o, self, 0, AlignMode::Top); });
  ASSERT_TRUE(out);
  EXPECT_EQ(page_ops(*out), page_ops(in));
  auto doc = document::Document::from_bytes(*out);
  ASSERT_TRUE(doc);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  const auto page = e->dict(*e->page_ref(0));
  ASSERT_TRUE(page);
  // Still the one original stream: no wrap, no copy.
  EXPECT_EQ(*page->get("Contents"), Object(obj::Array{Object(obj::ObjRef{10, 0})}));
}

TEST(PageObjectsEdit, DeleteLeavesWhatLaterContentNeeds) {
  const Bytes in =
      page_of({"0 0 10 10 re W f 0 0 50 50 re f BT /F1 12 Tf 72 700 Td (Gone) Tj ( Stays) Tj ET 0 0 9 9 re W n /S sh"})
          .fixture()
          .bytes();
  const Objects o = scanned(in);
  ASSERT_EQ(o.objects.size(), 4u);
  auto out = edited(in, [&](auto& e, auto& ob) {
    // Deleting the first path and the shading keeps both clips for what follows them.
    const std::size_t idx[] = {0, 3};
    return delete_objects(e, ob, idx);
  });
  ASSERT_TRUE(out);
  EXPECT_EQ(names(page_ops(*out)), "re W n re f BT Tf Td Tj Tj ET re W n");
}

TEST(PageObjectsEdit, ForwardGoesRightAfterTheNearerObjectAbove) {
  const Bytes in = page_of({"0 0 10 10 re f 5 5 10 10 re f 2 2 10 10 re f"}).fixture().bytes();
  const std::size_t idx[] = {0};
  auto out = edited(in, [&](auto& e, auto& o) { return arrange_z(e, o, idx, ZMove::Forward); });
  ASSERT_TRUE(out);
  const auto ops = page_ops(*out);
  ASSERT_EQ(names(ops), "re f q cm re f Q re f");
  EXPECT_EQ(num(ops[4], 0), 0);  // the moved one is the first square
}

TEST(PageObjectsEdit, ForwardPastAnObjectUnderAnotherClipGoesToTheFront) {
  const Bytes in = page_of({"0 0 10 10 re f q 0 0 8 8 re W n 5 5 10 10 re f Q"}).fixture().bytes();
  const std::size_t idx[] = {0};
  auto out = edited(in, [&](auto& e, auto& o) { return arrange_z(e, o, idx, ZMove::Forward); });
  ASSERT_TRUE(out);
  const std::string n = names(page_ops(*out));
  EXPECT_EQ(n, "q q re W n re f Q Q q cm re f Q") << n;
}

// A shading's clip stays in force after its sh: an object moved forward past it that was not
// under that clip goes to the front rather than being cut by it.
TEST(PageObjectsEdit, ForwardPastAClippedShadingKeepsTheObjectWhole) {
  const Bytes in = page_of({"0 0 50 50 re f 10 10 20 20 re W n /Sh sh"}).fixture().bytes();
  const std::size_t idx[] = {0};
  auto out = edited(in, [&](auto& e, auto& o) { return arrange_z(e, o, idx, ZMove::Forward); });
  ASSERT_TRUE(out);
  EXPECT_EQ(names(page_ops(*out)), "q re W n sh Q q cm re f Q");
}

TEST(PageObjectsEdit, ToFrontKeepsTheSelectionsOwnOrder) {
  const Bytes in = page_of({"0 0 10 10 re f 1 0 0 RG 0 0 5 5 re S 40 40 5 5 re f"}).fixture().bytes();
  const std::size_t idx[] = {1, 0, 1};
  auto out = edited(in, [&](auto& e, auto& o) { return arrange_z(e, o, idx, ZMove::ToFront); });
  ASSERT_TRUE(out);
  const auto ops = page_ops(*out);
  EXPECT_EQ(names(ops), "q RG re f Q q cm re f Q q cm RG re S Q") << names(ops);
  EXPECT_EQ(num(ops[7], 2), 10);
}

TEST(PageObjectsEdit, BackwardGoesBeforeTheTextObject) {
  const Bytes in = page_of({"BT /F1 40 Tf 0 0 Td (WW) Tj ET 0 0 30 30 re f"}).fixture().bytes();
  const std::size_t idx[] = {1};
  auto out = edited(in, [&](auto& e, auto& o) { return arrange_z(e, o, idx, ZMove::Backward); });
  ASSERT_TRUE(out);
  // The path carries the text state it was drawn in (Tf), as every copy does.
  EXPECT_EQ(names(page_ops(*out)), "q cm Tf re f Q BT Tf Td Tj ET");
}

// ---- clipping -------------------------------------------------------------------------------------

TEST(PageObjectsClip, PathUnderATurnedCtmGetsThePageOutline) {
  const Bytes in = page_of({"0 2 -2 0 300 100 cm 0 0 50 50 re f"}).fixture().bytes();
  auto out = edited(in, [&](auto& e, auto& o) {
    return clip(e, o, 0, ClipShape{ClipShape::Type::Rect, {210, 110, 290, 190}});
  });
  ASSERT_TRUE(out);
  const auto ops = page_ops(*out);
  ASSERT_EQ(names(ops), "cm q m l l l h W n re f Q");
  const Matrix ctm{0, 2, -2, 0, 300, 100};
  const Point want[] = {{210, 110}, {290, 110}, {290, 190}, {210, 190}};
  for (int i = 0; i < 4; ++i) {
    const Point p = ctm.apply(Point{num(ops[2 + i], 0), num(ops[2 + i], 1)});
    EXPECT_NEAR(p.x, want[i].x, 1e-9);
    EXPECT_NEAR(p.y, want[i].y, 1e-9);
  }
}

TEST(PageObjectsClip, TextRunsReappearAfterTheirTextObject) {
  const Bytes in = page_of({"BT /F1 12 Tf 72 700 Td (Hello) Tj ( world) Tj ET"}).fixture().bytes();
  auto out = edited(in, [&](auto& e, auto& o) {
    return clip(e, o, 0, ClipShape{ClipShape::Type::Ellipse, {60, 690, 120, 720}});
  });
  ASSERT_TRUE(out);
  const auto ops = page_ops(*out);
  const std::string copy = "q m c c c c W n cm Tf BT Tm TJ ET Q";
  EXPECT_EQ(names(ops), "BT Tf Td TJ TJ ET " + copy + " " + copy);
  // Run order: the first copy shows "Hello".
  const auto* arr = ops[18].operands[0].as_array();
  ASSERT_TRUE(arr);
  EXPECT_EQ(*(*arr)[0].as_string(), "Hello");
}

TEST(PageObjectsClip, TextWhoseEndIsInAnotherStreamGoesToTheEnd) {
  const Bytes in = page_of({"q 0 0 300 300 re W n BT /F1 12 Tf 72 200 Td (Hello) Tj", "ET Q"}).fixture().bytes();
  auto out = edited(in, [&](auto& e, auto& o) {
    return clip(e, o, 0, ClipShape{ClipShape::Type::Rect, {0, 0, 100, 250}});
  });
  ASSERT_TRUE(out);
  const std::string n = names(page_ops(*out));
  EXPECT_NE(n.find("q m l l l h W n m l l l h W n cm Tf BT Tm TJ ET Q"), std::string::npos) << n;
}

TEST(PageObjectsClip, ClearClipReturnsToTheOuterLevel) {
  const Bytes in = page_of({"q 0 0 300 300 re W n q 0 0 50 50 re W n 10 10 100 100 re f Q Q"}).fixture().bytes();
  auto out = edited(in, [&](auto& e, auto& o) { return clear_clip(e, o, 0); });
  ASSERT_TRUE(out);
  EXPECT_EQ(names(page_ops(*out)), "q re W n q re W n Q q cm re f Q Q");
  const Objects again = scanned(*out);
  ASSERT_EQ(again.objects.size(), 1u);
  ASSERT_EQ(again.objects[0].parts[0].state.clips.size(), 1u);
  EXPECT_EQ(again.objects[0].parts[0].state.clips.back().position(), (Position{0, 1}));
}

TEST(PageObjectsClip, ClearClipAtPageLevelAppendsWithoutClipAndOnlyOnce) {
  const Bytes in = page_of({"0 0 50 50 re W n 10 10 100 100 re f"}).fixture().bytes();
  auto out = edited(in, [&](auto& e, auto& o) { return clear_clip(e, o, 0); });
  ASSERT_TRUE(out);
  const std::string n = names(page_ops(*out));
  EXPECT_TRUE(n.ends_with("q cm re f Q")) << n;
  auto second = edited(*out, [&](auto& e, auto& o) {
    for (std::size_t i = 0; i < o.objects.size(); ++i)
      if (o.objects[i].kind == Kind::Path && !o.objects[i].parts[0].state.clips.empty()) return clear_clip(e, o, i);
    return clear_clip(e, o, 0);
  });
  ASSERT_FALSE(second);
  EXPECT_NE(message(second.error()).find("the object is not clipped"), std::string::npos);
}

// ---- gradients and opacity ----------------------------------------------------------------------

// A page whose resources already hold QrsGS1 and QrsSh1.
Bytes page_with_resources() {
  testing::PdfFixture f = page_of({"0 0 1 1 re f"}).fixture();
  Dict page = *f.objects.at(obj::ObjRef{3, 0}).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("ExtGState", Object(Dict().with("QrsGS1", Object(Dict::typed("ExtGState")))));
  res.set("Shading", Object(Dict().with("QrsSh1", Object(Dict().with("ShadingType", Object(2))))));
  page.set("Resources", Object(std::move(res)));
  f.set(3, Object(std::move(page)));
  return f.bytes();
}

std::optional<Dict> resource(const Bytes& pdf, const std::string& kind, const std::string& name) {
  auto doc = document::Document::from_bytes(pdf);
  if (!doc) return std::nullopt;
  auto e = edit::Edit::create(*doc);
  if (!e) return std::nullopt;
  auto page = e->dict(*e->page_ref(0));
  const Object* res = page ? page->get("Resources") : nullptr;
  std::optional<Dict> r = res && res->as_ref() ? e->dict(*res->as_ref()) : (res && res->as_dict() ? std::optional(*res->as_dict()) : std::nullopt);
  if (!r) return std::nullopt;
  const Object* k = r->get(kind);
  std::optional<Dict> kd = k && k->as_ref() ? e->dict(*k->as_ref()) : (k && k->as_dict() ? std::optional(*k->as_dict()) : std::nullopt);
  if (!kd) return std::nullopt;
  const Object* v = kd->get(name);
  if (v && v->as_ref()) return e->dict(*v->as_ref());
  if (v && v->as_dict()) return *v->as_dict();
  return std::nullopt;
}

std::vector<double> reals_of(const Object* o) {
  std::vector<double> out;
  if (o && o->as_array())
    for (const Object& e : *o->as_array()) out.push_back(e.as_real() ? *e.as_real() : e.as_int() ? static_cast<double>(*e.as_int()) : std::nan(""));
  return out;
}

// The last stream of the page as text.
std::string last_stream(const Bytes& pdf) {
  auto doc = document::Document::from_bytes(pdf);
  auto c = contentedit::scan(*doc, 0);
  return c && !c->streams.empty() ? ops_text(c->streams.back().ops) : std::string();
}

std::expected<Bytes, Error> shaded(const Bytes& in, Point a, Point b, bool ellipse, bool radial, double angle,
                                   double opacity) {
  auto doc = document::Document::from_bytes(in);
  if (!doc) return std::unexpected(doc.error());
  return edit::apply(*doc, [&](edit::Edit& e) {
    return add_shading(e, 0, a, b, ellipse, radial, Rgb{1, 0, 0}, Rgb{0, 0, 1}, angle, opacity);
  });
}

TEST(PageObjectsShading, CoordinatesNamesAndOpacity) {
  const Bytes plain = page_of({"0 0 1 1 re f"}).fixture().bytes();
  auto out = shaded(plain, {400, 450}, {200, 350}, false, false, 0, 1);
  ASSERT_TRUE(out);
  auto sh = resource(*out, "Shading", "QrsSh1");
  ASSERT_TRUE(sh);
  EXPECT_EQ(reals_of(sh->get("Coords")), (std::vector<double>{200, 400, 400, 400}));
  EXPECT_EQ(sh->get("ShadingType")->as_int() ? *sh->get("ShadingType")->as_int() : 0, 2);
  EXPECT_FALSE(resource(*out, "ExtGState", "QrsGS1"));
  EXPECT_EQ(names(content::parse(last_stream(*out))), "q m l l l h W n sh Q");

  out = shaded(plain, {200, 350}, {400, 450}, true, true, 0, 0.5);
  ASSERT_TRUE(out);
  sh = resource(*out, "Shading", "QrsSh1");
  ASSERT_TRUE(sh);
  EXPECT_EQ(reals_of(sh->get("Coords")), (std::vector<double>{300, 400, 0, 300, 400, 100}));
  const auto gs = resource(*out, "ExtGState", "QrsGS1");
  ASSERT_TRUE(gs);
  ASSERT_TRUE(gs->get("CA") && gs->get("CA")->as_real());
  ASSERT_TRUE(gs->get("ca") && gs->get("ca")->as_real());
  EXPECT_EQ(*gs->get("CA")->as_real(), 0.5);
  EXPECT_EQ(*gs->get("ca")->as_real(), 0.5);
  EXPECT_NE(last_stream(*out).find("/QrsGS1 gs"), std::string::npos);

  out = shaded(plain, {200, 350}, {400, 450}, false, true, 0, -0.2);
  ASSERT_TRUE(out);
  sh = resource(*out, "Shading", "QrsSh1");
  EXPECT_NEAR(reals_of(sh->get("Coords"))[5], std::sqrt(50000.0) / 2, 1e-4);
  const auto clamped = resource(*out, "ExtGState", "QrsGS1");
  ASSERT_TRUE(clamped);
  const Object* ca = clamped->get("CA");
  ASSERT_TRUE(ca);
  EXPECT_TRUE(ca->as_int() ? *ca->as_int() == 0 : ca->as_real() && *ca->as_real() == 0);

  out = shaded(page_with_resources(), {200, 350}, {400, 450}, false, false, 90, 0.5);
  ASSERT_TRUE(out);
  EXPECT_TRUE(resource(*out, "Shading", "QrsSh2"));
  EXPECT_TRUE(resource(*out, "ExtGState", "QrsGS2"));
  const auto c = reals_of(resource(*out, "Shading", "QrsSh2")->get("Coords"));
  const double want[] = {300, 350, 300, 450};  // 90 degrees runs from bottom to top
  ASSERT_EQ(c.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(c[i], want[i], 1e-9);
}

TEST(PageObjectsShading, Refusals) {
  const Bytes plain = page_of({}).fixture().bytes();
  auto small = shaded(plain, {0, 0}, {0.5, 100}, false, false, 0, 1);
  ASSERT_FALSE(small);
  EXPECT_NE(message(small.error()).find("the shading area is too small"), std::string::npos);
  auto nan = shaded(plain, {0, 0}, {100, 100}, false, false, std::nan(""), 1);
  ASSERT_FALSE(nan);
  EXPECT_NE(message(nan.error()).find("invalid number"), std::string::npos);
}

}  // namespace
}  // namespace quorsel_core::pageobjects
