// Hit testing, selection, moving, resizing and the double-click actions of the Select tool.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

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
using tirven::testing::plus;

// ---- annot_at -------------------------------------------------------------------------------------

TEST(CanvasHit, AnnotAtFollowsTheHitRules) {
  auto f = tirven::testing::blank_page();
  // A 10-point note at zoom 0.8 is 8 pixels: hit within 16 × 16 pixels plus 3.
  add_annot(f, annot_dict("Text", {100, 700, 110, 710}));
  // A highlight over two lines with a gap between them.
  add_annot(f, annot_dict("Highlight", {99, 569, 301, 613})
                   .with("QuadPoints", numbers({100, 612, 300, 612, 100, 600, 300, 600,  //
                                                100, 582, 300, 582, 100, 570, 300, 570})));
  // A reply and a hidden square are never hit; a link is not a comment.
  add_annot(f, annot_dict("Square", {400, 400, 450, 450}).with("IRT", obj::Object(obj::ObjRef{4, 0})));
  add_annot(f, annot_dict("Square", {400, 300, 450, 350}).with("F", obj::Object(2)));
  add_annot(f, annot_dict("Link", {400, 200, 450, 250}));
  // Of two overlapping squares the later (topmost) one.
  add_annot(f, annot_dict("Square", {100, 100, 200, 200}).with("NM", obj::Object::string("below")));
  add_annot(f, annot_dict("Square", {150, 150, 250, 250}).with("NM", obj::Object::string("above")));
  CanvasRig rig(f, 0.8f);
  const geom::PageXf& xf = rig.pages[0];
  const Vec2 note = xf.u2s({100, 710});  // the icon's top-left corner
  const float line_bottom = xf.u2s({0, 600}).y;

  struct Case {
    const char* what;
    Vec2 at;
    const char* subtype;  // nullptr: nothing
    const char* nm = nullptr;
  };
  const Case cases[] = {
      {"note icon, inside the 16-pixel box plus 3", plus(note, 18.5f, 18.5f), "Text"},
      {"note icon, beyond", plus(note, 19.5f, 5), nullptr},
      {"note icon, left margin", plus(note, -2.5f, 0), "Text"},
      {"note icon, beyond the left margin", plus(note, -3.5f, 0), nullptr},
      {"highlight, 1.5 pixels below a line", {xf.u2s({200, 0}).x, line_bottom + 1.5f}, "Highlight"},
      {"highlight, 2.5 pixels below a line", {xf.u2s({200, 0}).x, line_bottom + 2.5f}, nullptr},
      {"highlight, in the gap between its lines", xf.u2s({200, 591}), nullptr},
      {"reply", xf.u2s({425, 425}), nullptr},
      {"hidden", xf.u2s({425, 325}), nullptr},
      {"link", xf.u2s({425, 225}), nullptr},
      {"overlap", xf.u2s({175, 175}), "Square", "above"},
      {"below only", xf.u2s({120, 120}), "Square", "below"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto hit = tools::annot_at(rig.tab, xf, c.at);
    if (!c.subtype) {
      EXPECT_FALSE(hit.has_value());
      continue;
    }
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->subtype, c.subtype);
    if (c.nm) {
      EXPECT_EQ(hit->unique_name, c.nm);
    }
  }
}

TEST(CanvasHit, ResizableSubtypesAreExact) {
  for (const char* s : {"Ink", "Line", "Stamp", "Square", "Circle", "Redact", "Polygon", "FreeText", "PolyLine"})
    EXPECT_TRUE(tools::resizable(s)) << s;
  for (const char* s : {"Text", "Highlight", "square", "Caret", "FileAttachment", ""}) EXPECT_FALSE(tools::resizable(s)) << s;
}

TEST(CanvasHit, ResizeHandlesFlipPastTheOppositeEdge) {
  tools::MoveDrag d;
  d.kind = tools::MoveKind::Resize;
  d.rect = {100, 100, 150, 150};
  struct Case {
    std::uint8_t handle;
    Vec2 delta;
    geom::Rect want;
  };
  const Case cases[] = {
      {0, {10, 20}, {110, 120, 150, 150}}, {1, {10, 20}, {100, 120, 150, 150}}, {2, {10, 20}, {100, 120, 160, 150}},
      {3, {10, 20}, {100, 100, 160, 150}}, {4, {10, 20}, {100, 100, 160, 170}}, {5, {10, 20}, {100, 100, 150, 170}},
      {6, {10, 20}, {110, 100, 150, 170}}, {7, {10, 20}, {110, 100, 150, 150}}, {4, {-80, -70}, {70, 80, 100, 100}},
  };
  for (const auto& c : cases) {
    d.handle = c.handle;
    EXPECT_EQ(tools::dragged_rect(d, c.delta), c.want) << int(c.handle);
  }
  d.kind = tools::MoveKind::Move;
  EXPECT_EQ(tools::dragged_rect(d, {-5, 5}), (geom::Rect{95, 105, 145, 155}));
}

// ---- selection, move, resize --------------------------------------------------------------------

struct SquareRig {
  fixture::PdfFixture f = tirven::testing::blank_page();
  obj::ObjRef square;
  SquareRig(std::uint32_t flags = 0) {
    auto d = annot_dict("Square", {100, 100, 150, 150}).with("Contents", obj::Object::string("look here"));
    if (flags) d.set("F", obj::Object(flags));
    square = add_annot(f, std::move(d));
  }
};

TEST(CanvasSelect, ClicksSelectAndClear) {
  SquareRig s;
  CanvasRig rig(s.f);
  EXPECT_TRUE(rig.click(rig.at(125, 125)));
  ASSERT_TRUE(rig.tab.selected_annot.has_value());
  EXPECT_EQ(rig.tab.selected_annot->ref, s.square);
  // Hovering shows the move cursor and the comment.
  rig.hover(rig.at(125, 125));
  EXPECT_EQ(rig.painter.cursor, view::Cursor::Move);
  EXPECT_EQ(rig.painter.tooltip, "\nlook here");
  // Near a handle of the selected square: the resize cursor.
  rig.hover(plus(rig.at(150, 100), 2, 2));
  EXPECT_EQ(rig.painter.cursor, view::Cursor::ResizeNwse);
  // A secondary click on empty paper keeps the selection; a primary click clears it and
  // leaves the click to the view.
  EXPECT_FALSE(rig.secondary_click(rig.at(400, 400)));
  EXPECT_TRUE(rig.tab.selected_annot.has_value());
  EXPECT_FALSE(rig.click(rig.at(400, 400)));
  EXPECT_FALSE(rig.tab.selected_annot.has_value());
  // A secondary click on the square opens its menu.
  EXPECT_TRUE(rig.secondary_click(rig.at(125, 125)));
  ASSERT_TRUE(rig.state.context_target.has_value());
  EXPECT_EQ(rig.state.context_target->ref, s.square);
}

TEST(CanvasSelect, MovesAndResizesCommitOnceAtTheRelease) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    bool select_first;
    Vec2 from;  // user space
    Vec2 by;    // screen pixels
    std::vector<double> rect;  // empty: nothing committed
  };
  const Case cases[] = {
      {"move", 0, false, {125, 125}, {30, -20}, {130, 120, 180, 170}},
      {"move by one pixel", 0, false, {125, 125}, {1, 0}, {}},
      {"locked square", 128, false, {125, 125}, {30, -20}, {}},
      {"handle 4 past the top-left corner", 0, true, {152, 98}, {-80, -80}, {70, 150, 100, 180}},
      {"handle 1 upward", 0, true, {125, 152}, {0, -10}, {100, 100, 150, 160}},
      {"locked handle", 128, true, {152, 98}, {-80, -80}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SquareRig s(c.flags);
    CanvasRig rig(s.f);
    if (c.select_first) rig.click(rig.at(125, 125));
    const Vec2 from = rig.at(c.from.x, c.from.y);
    const Vec2 to = plus(from, c.by.x, c.by.y);
    rig.drag(from, {plus(from, c.by.x / 2, c.by.y / 2)}, to);
    // Nothing is written before the release.
    EXPECT_EQ(rig.tab.undo_list.size(), c.rect.empty() ? 0u : 1u);
    EXPECT_FALSE(rig.state.move_drag.has_value());
    const auto d = rig.dict(s.square);
    ASSERT_TRUE(d.has_value());
    expect_near(nums(*d, "Rect"), c.rect.empty() ? std::vector<double>{100, 100, 150, 150} : c.rect);
    ASSERT_TRUE(rig.tab.selected_annot.has_value());
    EXPECT_EQ(rig.tab.selected_annot->ref, s.square);
  }
}

TEST(CanvasSelect, MovingACalloutMovesOnlyItsBox) {
  auto f = tirven::testing::blank_page();
  const auto callout = add_annot(f, annot_dict("FreeText", {100, 100, 200, 150})
                                        .with("CL", numbers({60, 60, 80, 80, 100, 120}))
                                        .with("IT", obj::Object::name("FreeTextCallout")));
  CanvasRig rig(f);
  const Vec2 from = rig.at(150, 130);
  rig.drag(from, plus(from, 20, 0));
  ASSERT_EQ(rig.tab.undo_list.size(), 1u);
  const auto d = rig.dict(callout);
  ASSERT_TRUE(d.has_value());
  // The tip stays where it points; the rest of the line moves with the box.
  expect_near(nums(*d, "CL"), {60, 60, 100, 80, 120, 120});
}

TEST(CanvasSelect, DraggingACalloutPointSetsTheLine) {
  auto f = tirven::testing::blank_page();
  const auto callout = add_annot(f, annot_dict("FreeText", {100, 100, 200, 150})
                                        .with("CL", numbers({60, 60, 80, 80, 100, 120}))
                                        .with("IT", obj::Object::name("FreeTextCallout")));
  CanvasRig rig(f);
  rig.click(rig.at(150, 130));
  const Vec2 tip = rig.at(60, 60);
  rig.drag(plus(tip, 3, 0), plus(tip, -17, 10));
  ASSERT_EQ(rig.tab.undo_list.size(), 1u);
  const auto d = rig.dict(callout);
  const auto cl = nums(*d, "CL");
  ASSERT_EQ(cl.size(), 6u);
  EXPECT_NEAR(cl[0], 43, 1e-3);
  EXPECT_NEAR(cl[1], 50, 1e-3);
}

TEST(CanvasSelect, DoubleClicksActBySubtype) {
  struct Case {
    const char* what;
    obj::Dict annot;
    std::function<void(CanvasRig&, obj::ObjRef)> check;
  };
  std::vector<Case> cases;
  cases.push_back({"square opens the note editor", annot_dict("Square", {100, 100, 150, 150}),
                   [](CanvasRig& r, obj::ObjRef ref) {
                     ASSERT_TRUE(r.state.note_editor.has_value());
                     EXPECT_EQ(r.state.note_editor->target, ref);
                   }});
  cases.push_back({"sound asks to play", annot_dict("Sound", {100, 100, 150, 150}),
                   [](CanvasRig& r, obj::ObjRef ref) {
                     EXPECT_FALSE(r.state.note_editor.has_value());
                     ASSERT_EQ(r.events.size(), 1u);
                     const auto* play = std::get_if<view::ev::PlayMedia>(&r.events[0]);
                     ASSERT_NE(play, nullptr);
                     EXPECT_EQ(play->ref, ref);
                   }});
  cases.push_back({"typewriter opens the free-text editor",
                   annot_dict("FreeText", {100, 100, 150, 150})
                       .with("IT", obj::Object::name("FreeTextTypeWriter"))
                       .with("Contents", obj::Object::string("typed")),
                   [](CanvasRig& r, obj::ObjRef ref) {
                     const auto& e = r.state.free_text;
                     EXPECT_TRUE(e.open);
                     EXPECT_TRUE(e.typewriter);
                     EXPECT_FALSE(e.fill_sign);
                     EXPECT_TRUE(e.focus);
                     EXPECT_EQ(e.text, "typed");
                     EXPECT_EQ(e.existing, ref);
                     EXPECT_EQ(e.rect, (geom::DRect{100, 100, 150, 150}));
                   }});
  cases.push_back({"attachment opens its menu", annot_dict("FileAttachment", {100, 100, 150, 150}),
                   [](CanvasRig& r, obj::ObjRef ref) {
                     EXPECT_FALSE(r.state.note_editor.has_value());
                     ASSERT_TRUE(r.state.context_target.has_value());
                     EXPECT_EQ(r.state.context_target->ref, ref);
                   }});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = tirven::testing::blank_page();
    const auto ref = add_annot(f, std::move(c.annot));
    CanvasRig rig(f);
    EXPECT_TRUE(rig.double_click(rig.at(125, 125)));
    c.check(rig, ref);
    EXPECT_TRUE(rig.tab.undo_list.empty());
  }
}

TEST(CanvasSelect, APencilShowsTheFrameButNoHandles) {
  auto f = tirven::testing::blank_page();
  add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  for (const Tool tool : {Tool::Select, Tool::Draw}) {
    CanvasRig rig(f);
    rig.click(rig.at(125, 125));
    rig.tool = tool;
    rig.hover(rig.at(400, 400));
    std::size_t white_vertices = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
      for (const auto& v : data->CmdLists[l]->VtxBuffer) white_vertices += v.col == white;
    EXPECT_EQ(white_vertices > 0, tool == Tool::Select) << tools::label(tool);
  }
}

// Pointing at a comment comes before its note editor opens: a long document's reply index
// starts reading then, on its own thread, so that the editor a double click opens has the
// replies at once. Opening the file and pointing at paper start nothing.
TEST(CanvasSelect, PointingAtACommentReadsTheReplyIndexBeforeItsNoteOpens) {
  auto f = fixture::page_document(tab::kRepliesReadHere + 1);
  const auto note = add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  add_annot(f, annot_dict("Text", {300, 300, 320, 320})
                   .with("IRT", obj::Object(note))
                   .with("Contents", obj::Object::string("the reply")));
  CanvasRig rig(f);
  rig.hover(rig.at(400, 400));
  EXPECT_FALSE(rig.tab.reply_index_reading());
  rig.hover(rig.at(125, 125));
  ASSERT_TRUE(rig.tab.reply_index_reading());
  // A generous bound on a hang; the thread reads a hundred pages.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!rig.tab.reply_index() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(rig.tab.reply_index());
  EXPECT_TRUE(rig.double_click(rig.at(125, 125)));
  ASSERT_TRUE(rig.state.note_editor.has_value());
  EXPECT_FALSE(rig.state.note_editor->replies_pending);
  ASSERT_EQ(rig.state.note_editor->replies.size(), 1u);
  EXPECT_EQ(rig.state.note_editor->replies[0].text, "the reply");
}

}  // namespace
