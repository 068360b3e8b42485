// Freehand drawing, the eraser, and gestures that belong to the tab they started on.

#include <gtest/gtest.h>

#include <functional>

#include "canvas_rig.h"

namespace {

using namespace tirven;
using tirven::testing::add_annot;
using tirven::testing::annot_dict;
using tirven::testing::CanvasRig;
using tirven::testing::expect_near;
using tirven::testing::numbers;
using tirven::testing::nums;
using tools::Tool;
using geom::Vec2;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

// The strokes of an InkList.
std::vector<std::vector<double>> ink_of(const obj::Dict& d) {
  std::vector<std::vector<double>> out;
  for (const auto& stroke : *d.get("InkList")->as_array()) {
    auto& s = out.emplace_back();
    for (const auto& v : *stroke.as_array()) s.push_back(v.as_real() ? *v.as_real() : static_cast<double>(*v.as_int()));
  }
  return out;
}

// ---- pencil -------------------------------------------------------------------------------------

TEST(CanvasInk, StrokesKeepPointsMoreThanThreeQuartersOfAPixelApart) {
  struct Case {
    float zoom;
    std::vector<double> kept;  // x offsets from the press, user space
  };
  // Screen offsets 0.5, 1.0, 1.5, 2.2 pixels to the right of the press.
  const Case cases[] = {{1, {0, 1.0, 2.2}}, {4, {0, 0.25, 0.55}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    CanvasRig rig(tirven::testing::blank_page(), c.zoom);
    rig.tool = Tool::Draw;
    const Vec2 from = rig.at(100, 400);
    std::vector<Vec2> through;
    for (float dx : {0.5f, 1.0f, 1.5f, 2.2f}) through.push_back({from.x + dx, from.y});
    rig.drag(from, through, through.back());
    const auto d = rig.newest("Ink");
    ASSERT_TRUE(d.has_value());
    const auto ink = ink_of(*d);
    ASSERT_EQ(ink.size(), 1u);
    ASSERT_EQ(ink[0].size(), c.kept.size() * 2);
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_NEAR(ink[0][2 * i], 100 + c.kept[i], 1e-3);
      EXPECT_NEAR(ink[0][2 * i + 1], 400, 1e-3);
    }
    // Width 2 by default: the box grows by 4.
    expect_near(nums(*d, "Rect"), {96, 396, 104 + c.kept.back(), 404});
    EXPECT_EQ(rig.tool, Tool::Draw);
    EXPECT_TRUE(rig.state.strokes.empty());
  }
}

TEST(CanvasInk, TwoStrokesAreTwoAnnotationsAndTwoUndoSteps) {
  CanvasRig rig(tirven::testing::blank_page());
  rig.tool = Tool::Draw;
  rig.prefs.keep_tool_selected = false;
  rig.drag(rig.at(100, 400), {rig.at(120, 410)}, rig.at(140, 420));
  rig.drag(rig.at(100, 300), {rig.at(120, 310)}, rig.at(140, 320));
  EXPECT_EQ(rig.count("Ink"), 2u);
  EXPECT_EQ(rig.tab.undo_list.size(), 2u);
  EXPECT_EQ(rig.tool, Tool::Draw);
  EXPECT_EQ(rig.state.ink_page, 0u);
}

// ---- eraser -------------------------------------------------------------------------------------

// A straight stroke from (100, 400) to (200, 400), a point every 10 points.
obj::Dict straight_ink(double y = 400) {
  obj::Array stroke;
  for (int x = 100; x <= 200; x += 10) {
    stroke.push_back(obj::Object(static_cast<double>(x)));
    stroke.push_back(obj::Object(y));
  }
  return annot_dict("Ink", {99, y - 1, 201, y + 1})
      .with("InkList", obj::Object(obj::Array{obj::Object(std::move(stroke))}))
      .with("BS", obj::Object(obj::Dict().with("W", obj::Object(1.0))));
}

TEST(CanvasEraser, AClickCutsTheStrokeInTwo) {
  auto f = tirven::testing::blank_page();
  const auto ink = add_annot(f, straight_ink());
  CanvasRig rig(f);
  rig.tool = Tool::Eraser;
  EXPECT_TRUE(rig.click(rig.at(150, 400)));
  ASSERT_EQ(rig.tab.undo_list.size(), 1u);
  const auto d = rig.dict(ink);
  ASSERT_TRUE(d.has_value());
  const auto strokes = ink_of(*d);
  ASSERT_EQ(strokes.size(), 2u);
  expect_near(strokes[0], {100, 400, 110, 400, 120, 400, 130, 400, 140, 400});
  expect_near(strokes[1], {160, 400, 170, 400, 180, 400, 190, 400, 200, 400});
  expect_near(nums(*d, "Rect"), {97, 397, 203, 403});
  EXPECT_NE(d->get("M"), nullptr);
}

TEST(CanvasEraser, AWholeDragIsOneUndoStep) {
  auto f = tirven::testing::blank_page();
  const auto ink = add_annot(f, straight_ink());
  CanvasRig rig(f);
  rig.tool = Tool::Eraser;
  const auto before = rig.tab.doc->data();
  view::PointerInput start;
  start.hover_pos = start.interact_pos = start.press_origin = rig.at(120, 400);
  start.drag_started = start.dragged = true;
  rig.frame(start);
  for (double x : {140.0, 160.0, 180.0}) {
    view::PointerInput move;
    move.hover_pos = move.interact_pos = rig.at(x, 400);
    move.dragged = true;
    rig.frame(move);
    // Shown, not written, while the drag goes on.
    EXPECT_EQ(rig.tab.doc->data(), before);
    EXPECT_FALSE(rig.state.erased.empty());
  }
  view::PointerInput end;
  end.hover_pos = end.interact_pos = rig.at(180, 400);
  end.drag_stopped = true;
  EXPECT_TRUE(rig.frame(end));
  EXPECT_EQ(rig.tab.undo_list.size(), 1u);
  EXPECT_TRUE(rig.state.erased.empty());
  // 120, 140, 160 and 180 are rubbed out; single points left between them go too.
  const auto strokes = ink_of(*rig.dict(ink));
  ASSERT_EQ(strokes.size(), 2u);
  expect_near(strokes[0], {100, 400, 110, 400});
  expect_near(strokes[1], {190, 400, 200, 400});
  rig.tab.undo();
  EXPECT_EQ(*rig.tab.doc->data(), *before);
}

TEST(CanvasEraser, LockedInkIsSkippedAndEmptiedInkIsDeletedWithItsPopup) {
  auto f = tirven::testing::blank_page();
  add_annot(f, straight_ink(400).with("F", obj::Object(128)));
  // Two points close together, with a pop-up: one touch empties it.
  const auto short_ink = add_annot(
      f, annot_dict("Ink", {148, 298, 154, 302})
             .with("InkList", obj::Object(obj::Array{numbers({150, 300, 152, 300})})));
  const auto popup = add_annot(f, annot_dict("Popup", {200, 200, 300, 300}).with("Parent", obj::Object(short_ink)));
  auto page = *f.objects.at(short_ink).as_dict();
  page.set("Popup", obj::Object(popup));
  f.set(short_ink, obj::Object(std::move(page)));
  CanvasRig rig(f);
  rig.tool = Tool::Eraser;

  const auto before = rig.tab.doc->data();
  EXPECT_TRUE(rig.click(rig.at(150, 400)));
  EXPECT_EQ(rig.tab.doc->data(), before);
  EXPECT_TRUE(rig.tab.undo_list.empty());

  rig.click(rig.at(151, 300));
  EXPECT_EQ(rig.tab.undo_list.size(), 1u);
  EXPECT_EQ(rig.count("Ink"), 1u);  // the locked one
  EXPECT_EQ(rig.count("Popup"), 0u);
}

// ---- tab binding --------------------------------------------------------------------------------

TEST(CanvasGestures, BelongToTheTabTheyStartedOn) {
  CanvasRig rig(tirven::testing::blank_page());
  tab::Tab other = tirven::testing::tab_from(tirven::testing::blank_page(), 2);
  rig.tool = Tool::Polygon;
  rig.click(rig.at(100, 100));
  rig.click(rig.at(200, 100));
  EXPECT_EQ(rig.state.gesture_tab, rig.tab.id);

  // On the other tab the points are neither shown nor finished.
  std::swap(rig.tab, other);
  rig.hover(rig.at(150, 150));
  EXPECT_FALSE(rig.key(true));
  EXPECT_TRUE(rig.tab.undo_list.empty());
  std::swap(rig.tab, other);
  EXPECT_EQ(rig.state.points.size(), 2u);
  // Back on their own tab they finish there.
  rig.tool = Tool::Polygon;
  EXPECT_TRUE(rig.key(true));
  EXPECT_EQ(rig.count("Polygon"), 1u);

  // A shape started on the other tab drops the first one.
  rig.tool = Tool::Polygon;
  rig.click(rig.at(100, 100));
  rig.click(rig.at(200, 100));
  std::swap(rig.tab, other);
  rig.tool = Tool::Polygon;
  rig.click(rig.at(300, 300));
  EXPECT_EQ(rig.state.gesture_tab, 2u);
  std::swap(rig.tab, other);
  rig.key(true);
  EXPECT_EQ(rig.count("Polygon"), 1u);
  EXPECT_EQ(other.undo_list.size(), 0u);
}

TEST(CanvasGestures, ClosingTheirTabDropsThem) {
  fakes::AppHarness h;
  h.app.tool_state.gesture_tab = 7;
  h.app.tool_state.points.push_back({0, 1, 2});
  h.app.tool_state.strokes.push_back({{1, 2}});
  tab::Tab t = tirven::testing::tab_from(tirven::testing::blank_page(), 7);
  h.app.tabs.push_back(std::move(t));
  h.app.close_tab(0, true);
  EXPECT_TRUE(h.app.tool_state.points.empty());
  EXPECT_TRUE(h.app.tool_state.strokes.empty());
}

}  // namespace

namespace {

// ---- permission ---------------------------------------------------------------------------------

TEST(CanvasPermission, EveryGestureIsRefusedWhenCommentingIsNotAllowed) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  auto f = tirven::testing::blank_page();
  add_annot(f, annot_dict("Square", {300, 300, 350, 350}));
  add_annot(f, straight_ink());
  const auto bytes = fixture::qpdf_transform(f.bytes(), {"--encrypt", "", "owner", "256", "--annotate=n", "--"});
  ASSERT_FALSE(bytes.empty());
  struct Case {
    const char* what;
    Tool tool;
    std::function<void(CanvasRig&)> gesture;
  };
  const std::vector<Case> cases = {
      {"note", Tool::StickyNote, [](CanvasRig& r) { r.click(r.at(100, 700)); }},
      {"arrow", Tool::Arrow, [](CanvasRig& r) { r.drag(r.at(100, 100), r.at(200, 150)); }},
      {"polygon", Tool::Polygon,
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         r.click(r.at(200, 100));
         r.key(true);
       }},
      {"pencil", Tool::Draw, [](CanvasRig& r) { r.drag(r.at(100, 200), {r.at(120, 210)}, r.at(140, 220)); }},
      {"eraser", Tool::Eraser, [](CanvasRig& r) { r.click(r.at(150, 400)); }},
      {"move", Tool::Select, [](CanvasRig& r) { r.drag(r.at(325, 325), r.at(360, 325)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    CanvasRig rig(tirven::testing::blank_page());
    rig.tab = tab::Tab(std::move(*doc), prefs::Prefs{});
    rig.tab.id = 1;
    rig.tool = c.tool;
    const auto before = rig.tab.doc->data();
    c.gesture(rig);
    EXPECT_EQ(rig.tab.doc->data(), before);
    EXPECT_TRUE(rig.tab.undo_list.empty());
    EXPECT_EQ(rig.state.status, "Commenting is not allowed because of the document's security settings.");
    EXPECT_FALSE(rig.state.message.has_value());
  }
}

}  // namespace

namespace {

TEST(CanvasEraser, AToolChangeDuringADragKeepsWhatWasErased) {
  auto f = tirven::testing::blank_page();
  const auto ink = add_annot(f, straight_ink());
  CanvasRig rig(f);
  rig.tool = Tool::Eraser;
  view::PointerInput start;
  start.hover_pos = start.interact_pos = start.press_origin = rig.at(150, 400);
  start.drag_started = start.dragged = true;
  rig.frame(start);
  EXPECT_TRUE(rig.tab.undo_list.empty());
  rig.tool = Tool::Select;
  rig.hover(rig.at(300, 300));
  EXPECT_EQ(rig.tab.undo_list.size(), 1u);
  EXPECT_TRUE(rig.state.erased.empty());
  EXPECT_EQ(ink_of(*rig.dict(ink)).size(), 2u);
}

}  // namespace
