// The marks the canvas places: one gesture each on a page at scale 1, checked against the
// dictionaries written.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "canvas_rig.h"

namespace {

using namespace tirven;
using tirven::testing::CanvasRig;
using tirven::testing::expect_near;
using tirven::testing::name;
using tirven::testing::num;
using tirven::testing::nums;
using tools::Tool;
using geom::Vec2;
namespace obj = quorsel_core::obj;
using tirven::testing::plus;

struct Placement {
  const char* what;
  Tool tool;
  std::function<void(CanvasRig&)> setup;  // may be empty
  std::function<void(CanvasRig&)> gesture;
  const char* subtype;
  std::vector<double> rect;
  std::function<void(CanvasRig&, const obj::Dict&)> check;  // may be empty
};

TEST(CanvasPlacement, GesturesWriteTheExpectedDictionaries) {
  const std::vector<Placement> cases = {
      {"sticky note", Tool::StickyNote, {}, [](CanvasRig& r) { r.click(r.at(100, 700)); }, "Text",
       {100, 680, 120, 700},
       [](CanvasRig& r, const obj::Dict& d) {
         EXPECT_EQ(name(d, "Name"), "Comment");
         EXPECT_EQ(num(d, "F"), 28.0);
         ASSERT_TRUE(d.get("Contents") && d.get("Contents")->as_string());
         EXPECT_TRUE(d.get("Contents")->as_string()->empty());
         const auto* popup = d.get("Popup") ? d.get("Popup")->as_ref() : nullptr;
         ASSERT_NE(popup, nullptr);
         const auto p = r.dict(*popup);
         ASSERT_TRUE(p.has_value());
         expect_near(nums(*p, "Rect"), {130, 580, 330, 700});
         ASSERT_TRUE(p->get("Open") && p->get("Open")->as_bool());
         EXPECT_TRUE(*p->get("Open")->as_bool());
         // Selected, and its editor open at once.
         ASSERT_TRUE(r.tab.selected_annot.has_value());
         ASSERT_TRUE(r.state.note_editor.has_value());
         EXPECT_EQ(r.state.note_editor->target, r.tab.selected_annot->ref);
       }},
      {"insertion caret", Tool::InsertText, {}, [](CanvasRig& r) { r.click(r.at(100, 700)); }, "Caret",
       {95, 694, 105, 706},
       [](CanvasRig& r, const obj::Dict& d) {
         const auto p = r.dict(*d.get("Popup")->as_ref());
         ASSERT_TRUE(p.has_value());
         expect_near(nums(*p, "Rect"), {120, 600, 320, 700});
         EXPECT_FALSE(r.tab.selected_annot.has_value());
         EXPECT_TRUE(r.state.note_editor.has_value());
       }},
      {"arrow", Tool::Arrow, {}, [](CanvasRig& r) { r.drag(r.at(100, 100), r.at(200, 150)); }, "Line",
       {92, 92, 208, 158},
       [](CanvasRig&, const obj::Dict& d) {
         expect_near(nums(d, "L"), {100, 100, 200, 150});
         const auto* le = d.get("LE")->as_array();
         ASSERT_TRUE(le && le->size() == 2);
         EXPECT_EQ(*(*le)[0].as_name(), "None");
         EXPECT_EQ(*(*le)[1].as_name(), "OpenArrow");
         EXPECT_EQ(num(*d.get("BS")->as_dict(), "W"), 1.0);
       }},
      {"line with Shift snaps to horizontal", Tool::Line, {},
       [](CanvasRig& r) {
         const Vec2 a = r.at(100, 500);
         r.drag(a, plus(a, 100, 30), true);
       },
       "Line", {92, 492, 100 + std::hypot(100.0, 30.0) + 8, 508},
       [](CanvasRig&, const obj::Dict& d) {
         expect_near(nums(d, "L"), {100, 500, 100 + std::hypot(100.0, 30.0), 500});
         EXPECT_EQ(d.get("LE"), nullptr);
       }},
      {"rectangle with Shift becomes a square", Tool::Rectangle, {},
       [](CanvasRig& r) {
         const Vec2 a = r.at(100, 300);
         r.drag(a, plus(a, 100, -30), true);
       },
       "Square", {100, 300, 200, 400}, {}},
      {"dashed rectangle with a fill", Tool::Rectangle,
       [](CanvasRig& r) {
         tools::ToolProps p = tools::default_props(r.prefs, Tool::Rectangle);
         p.dashed = true;
         p.fill = tools::Rgb{255, 0, 0};
         r.state.props = p;
       },
       [](CanvasRig& r) { r.drag(r.at(100, 100), r.at(200, 150)); }, "Square", {100, 100, 200, 150},
       [](CanvasRig&, const obj::Dict& d) {
         const obj::Dict& bs = *d.get("BS")->as_dict();
         EXPECT_EQ(num(bs, "W"), 1.0);
         EXPECT_EQ(name(bs, "S"), "D");
         expect_near(nums(bs, "D"), {3, 3});
         expect_near(nums(d, "IC"), {1, 0, 0});
       }},
      {"dashed line keeps a plain border", Tool::Line,
       [](CanvasRig& r) {
         tools::ToolProps p = tools::default_props(r.prefs, Tool::Line);
         p.dashed = true;
         r.state.props = p;
       },
       [](CanvasRig& r) { r.drag(r.at(100, 100), r.at(200, 100)); }, "Line", {92, 92, 208, 108},
       [](CanvasRig&, const obj::Dict& d) { EXPECT_EQ(d.get("BS")->as_dict()->size(), 1u); }},
      {"oval", Tool::Oval, {}, [](CanvasRig& r) { r.drag(r.at(300, 300), r.at(250, 200)); }, "Circle",
       {250, 200, 300, 300}, {}},
      {"stamp click", Tool::Stamp, [](CanvasRig& r) { r.state.stamp = "Approved"; },
       [](CanvasRig& r) { r.click(r.at(300, 400)); }, "Stamp", {225, 378, 375, 422},
       [](CanvasRig&, const obj::Dict& d) { EXPECT_EQ(name(d, "Name"), "Approved"); }},
      {"stamp drag narrower than 10 points", Tool::Stamp, [](CanvasRig& r) { r.state.stamp = "Draft"; },
       [](CanvasRig& r) { r.drag(r.at(300, 400), r.at(308, 300)); }, "Stamp", {233, 278, 383, 322}, {}},
      {"stamp drag", Tool::Stamp, [](CanvasRig& r) { r.state.stamp = "Draft"; },
       [](CanvasRig& r) { r.drag(r.at(300, 400), r.at(400, 350)); }, "Stamp", {300, 350, 400, 400}, {}},
      {"distance", Tool::Distance, {}, [](CanvasRig& r) { r.drag(r.at(100, 100), r.at(130, 140)); }, "Line",
       {92, 92, 138, 148},
       [](CanvasRig& r, const obj::Dict& d) {
         const auto* le = d.get("LE")->as_array();
         ASSERT_TRUE(le && le->size() == 2);
         EXPECT_EQ(*(*le)[0].as_name(), "OpenArrow");
         EXPECT_EQ(*(*le)[1].as_name(), "OpenArrow");
         EXPECT_EQ(name(d, "IT"), "LineDimension");
         ASSERT_TRUE(r.state.last_measurement.has_value());
         // 50 points at the default scale of 1 in = 1 in.
         EXPECT_EQ(*r.state.last_measurement, "0.69 in");
       }},
      {"area highlight 2.5 x 10 points", Tool::Highlight, {},
       [](CanvasRig& r) { r.drag(r.at(300, 300), r.at(302.5, 290)); }, "Highlight", {300, 290, 302.5, 300},
       [](CanvasRig&, const obj::Dict& d) { expect_near(nums(d, "QuadPoints"), {300, 300, 302.5, 300, 300, 290, 302.5, 290}); }},
      {"area redaction", Tool::MarkForRedaction, {},
       [](CanvasRig& r) { r.drag(r.at(300, 300), r.at(400, 250)); }, "Redact", {300, 250, 400, 300},
       [](CanvasRig&, const obj::Dict& d) {
         expect_near(nums(d, "IC"), {0, 0, 0});
         EXPECT_NE(d.get("C"), nullptr);
         EXPECT_NE(d.get("T"), nullptr);
       }},
      {"area replacement is a plain strike-out", Tool::ReplaceText, {},
       [](CanvasRig& r) { r.drag(r.at(300, 300), r.at(400, 250)); }, "StrikeOut", {300, 250, 400, 300}, {}},
      {"polygon finished with Enter", Tool::Polygon, {},
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         r.click(r.at(200, 100));
         r.click(r.at(150, 180));
         r.key(true);
       },
       "Polygon", {89, 89, 211, 191},
       [](CanvasRig& r, const obj::Dict& d) {
         expect_near(nums(d, "Vertices"), {100, 100, 200, 100, 150, 180});
         EXPECT_TRUE(r.state.points.empty());
       }},
      {"polygon finished by a double click", Tool::Polygon, {},
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         r.click(r.at(200, 100));
         r.double_click(r.at(150, 180));
       },
       "Polygon", {89, 89, 211, 191},
       [](CanvasRig&, const obj::Dict& d) { expect_near(nums(d, "Vertices"), {100, 100, 200, 100, 150, 180}); }},
      {"cloud", Tool::Cloud, {},
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         r.click(r.at(200, 100));
         r.key(true);
       },
       "Polygon", {89, 89, 211, 111},
       [](CanvasRig&, const obj::Dict& d) {
         const obj::Dict& be = *d.get("BE")->as_dict();
         EXPECT_EQ(name(be, "S"), "C");
         ASSERT_TRUE(be.get("I") && be.get("I")->as_int());
         EXPECT_EQ(*be.get("I")->as_int(), 1);
         EXPECT_EQ(name(d, "IT"), "PolygonCloud");
       }},
      {"connected lines with a fill", Tool::ConnectedLines,
       [](CanvasRig& r) {
         tools::ToolProps p = tools::default_props(r.prefs, Tool::ConnectedLines);
         p.fill = tools::Rgb{0, 0, 255};
         p.width = 2;
         r.state.props = p;
       },
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         r.click(r.at(200, 100));
         r.key(true);
       },
       "PolyLine", {86, 86, 214, 114},
       [](CanvasRig&, const obj::Dict& d) {
         expect_near(nums(d, "IC"), {0, 0, 1});
         EXPECT_EQ(num(*d.get("BS")->as_dict(), "W"), 2.0);
       }},
      {"area measurement", Tool::Area, {},
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         r.click(r.at(200, 100));
         r.click(r.at(200, 200));
         r.key(true);
       },
       "Polygon", {89, 89, 211, 211},
       [](CanvasRig& r, const obj::Dict& d) {
         EXPECT_EQ(name(d, "IT"), "PolygonDimension");
         EXPECT_TRUE(r.state.last_measurement.has_value());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CanvasRig rig(tirven::testing::blank_page());
    rig.tool = c.tool;
    if (c.setup) c.setup(rig);
    const std::size_t undo = rig.tab.undo_list.size();
    c.gesture(rig);
    const auto d = rig.newest(c.subtype);
    ASSERT_TRUE(d.has_value());
    expect_near(nums(*d, "Rect"), c.rect);
    // One gesture, one undo step.
    EXPECT_EQ(rig.tab.undo_list.size(), undo + 1);
    EXPECT_FALSE(rig.state.message.has_value());
    // Without keep_tool_selected every one of these tools goes back to Select.
    EXPECT_EQ(rig.tool, Tool::Select);
    if (c.check) c.check(rig, *d);
  }
}

// Gestures that must leave the document alone, and what the canvas answers.
struct Nothing {
  const char* what;
  Tool tool;
  std::function<bool(CanvasRig&)> gesture;  // returns the last frame's canvas result
  bool consumed;
  Tool tool_after;
};

TEST(CanvasPlacement, GesturesThatPlaceNothing) {
  const std::vector<Nothing> cases = {
      {"area markup 2 x 10 points", Tool::Highlight, [](CanvasRig& r) { return r.drag(r.at(300, 300), r.at(302, 290)); },
       true, Tool::Highlight},
      {"click with Line", Tool::Line, [](CanvasRig& r) { return r.click(r.at(300, 300)); }, false, Tool::Line},
      {"line shorter than 2 points", Tool::Line, [](CanvasRig& r) { return r.drag(r.at(300, 300), r.at(301, 301)); },
       true, Tool::Line},
      {"rectangle thinner than 2 points", Tool::Rectangle,
       [](CanvasRig& r) { return r.drag(r.at(300, 300), r.at(400, 301)); }, true, Tool::Rectangle},
      {"note dragged", Tool::StickyNote, [](CanvasRig& r) { return r.drag(r.at(300, 300), r.at(340, 340)); }, false,
       Tool::StickyNote},
      {"note in the gap beside the page", Tool::StickyNote, [](CanvasRig& r) { return r.click({10, 10}); }, false,
       Tool::StickyNote},
      {"polygon emptied by Escape", Tool::Polygon,
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         r.click(r.at(200, 100));
         r.click(r.at(150, 180));
         const bool escaped = r.key(false);
         EXPECT_TRUE(r.state.points.empty());
         r.key(true);
         return escaped;
       },
       true, Tool::Polygon},
      {"Enter with one point", Tool::Polygon,
       [](CanvasRig& r) {
         r.click(r.at(100, 100));
         const bool result = r.key(true);
         EXPECT_EQ(r.state.points.size(), 1u);
         return result;
       },
       false, Tool::Polygon},
      {"highlight click without a selection", Tool::Highlight, [](CanvasRig& r) { return r.click(r.at(300, 300)); },
       true, Tool::Highlight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CanvasRig rig(tirven::testing::blank_page());
    rig.tool = c.tool;
    const auto before = rig.tab.doc->data();
    EXPECT_EQ(c.gesture(rig), c.consumed);
    EXPECT_EQ(rig.tab.doc->data(), before);
    EXPECT_TRUE(rig.tab.undo_list.empty());
    EXPECT_EQ(rig.tool, c.tool_after);
  }
}

TEST(CanvasPlacement, KeepToolSelectedPlacesOneNotePerClick) {
  CanvasRig rig(tirven::testing::blank_page());
  rig.prefs.keep_tool_selected = true;
  rig.tool = Tool::StickyNote;
  rig.click(rig.at(100, 700));
  rig.click(rig.at(300, 700));
  EXPECT_EQ(rig.tool, Tool::StickyNote);
  EXPECT_EQ(rig.count("Text"), 2u);
  EXPECT_EQ(rig.count("Popup"), 2u);
  EXPECT_EQ(rig.tab.undo_list.size(), 2u);
}

// A note just placed has no replies to look for: its editor opens from its own page's
// annotations, not from a read of every page (seconds on a document of thousands of pages).
TEST(CanvasPlacement, APlacedNoteReadsTheAnnotationsOfItsPageAlone) {
  for (const Tool tool : {Tool::StickyNote, Tool::InsertText}) {
    SCOPED_TRACE(static_cast<int>(tool));
    CanvasRig rig(quorsel_core::testing::page_document(6));
    rig.tool = tool;
    ASSERT_TRUE(rig.click(rig.at(100, 700)));
    ASSERT_TRUE(rig.state.note_editor.has_value());
    EXPECT_TRUE(rig.state.note_editor->replies.empty());
    std::vector<std::size_t> read;
    for (const auto& [page, list] : rig.tab.annot_cache) read.push_back(page);
    EXPECT_EQ(read, std::vector<std::size_t>{0});
  }
}

TEST(CanvasPlacement, AClickOnAnotherPageRestartsTheShape) {
  auto f = tirven::testing::blank_page();
  CanvasRig rig(f);
  // A second page laid out below the first.
  geom::PageXf second = rig.pages[0];
  second.page = 1;
  second.rect = second.rect.translate({0, 800});
  rig.pages.push_back(second);
  rig.tool = Tool::Polygon;
  rig.click(rig.at(100, 100));
  rig.click(rig.at(200, 100));
  rig.click(second.u2s({300, 300}));
  ASSERT_EQ(rig.state.points.size(), 1u);
  EXPECT_EQ(rig.state.points[0], (tools::PagePoint{1, 300, 300}));
}

TEST(CanvasPlacement, TextDragSelectsLiveAndClearsAtTheRelease) {
  CanvasRig rig(quorsel_core::testing::page_document(1));
  rig.tool = Tool::Highlight;
  const auto text = rig.tab.text_page(0);
  ASSERT_GE(text->chars.size(), 6u);
  const auto centre = [&](std::size_t i) {
    const auto& b = text->chars[i].box;
    return rig.pages[0].d2s({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
  };
  view::PointerInput start;
  start.hover_pos = start.interact_pos = start.press_origin = centre(0);
  start.drag_started = start.dragged = true;
  EXPECT_TRUE(rig.frame(start));
  ASSERT_TRUE(rig.state.text_drag.has_value());
  EXPECT_FALSE(rig.state.rect_drag.has_value());
  view::PointerInput move;
  move.hover_pos = move.interact_pos = centre(3);
  move.press_origin = centre(0);
  move.dragged = true;
  rig.frame(move);
  ASSERT_TRUE(rig.tab.text_sel.has_value());
  EXPECT_EQ(rig.tab.text_sel->anchor, (tab::TextEnd{0, 0}));
  EXPECT_EQ(rig.tab.text_sel->head, (tab::TextEnd{0, 3}));
  // Far from every character the focus stays where it was.
  move.hover_pos = rig.at(500, 20);
  rig.frame(move);
  EXPECT_EQ(rig.tab.text_sel->head, (tab::TextEnd{0, 3}));
  view::PointerInput end;
  end.hover_pos = end.interact_pos = centre(3);
  end.drag_stopped = true;
  EXPECT_TRUE(rig.frame(end));
  EXPECT_FALSE(rig.state.text_drag.has_value());
  EXPECT_FALSE(rig.tab.text_sel.has_value());
  EXPECT_EQ(rig.tool, Tool::Select);
}

}  // namespace
