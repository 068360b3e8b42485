// The canvas inside the document view: real toolkit clicks, double clicks and keys reach the
// tools, and what the canvas leaves of the pointer stays the view's.

#include <gtest/gtest.h>

#include <cfloat>

#include "canvas_rig.h"

namespace {

using namespace tirven;
using tirven::testing::add_annot;
using tirven::testing::annot_dict;
using tirven::testing::expect_near;
using tirven::testing::nums;
using tools::Tool;
using geom::Vec2;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using tirven::testing::kEnter;

struct CanvasViewRig {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  tab::Tab tab;
  prefs::Prefs prefs;
  Tool tool = Tool::Select;
  view::ViewInteraction interaction;
  tools::ToolState state;
  view::ViewOutput out;

  explicit CanvasViewRig(const fixture::PdfFixture& f) : tab(tirven::testing::tab_from(f)) {
    tab.zoom_mode = prefs::ZoomMode::Custom;
    tab.zoom = 1;
    ImGui::GetIO().DisplaySize = {900, 900};
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    frame();
  }
  tirven::testing::HeadlessGui::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({900, 900});
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
      ImGui::Begin("doc", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      out = view::show(tab, *h.app.render_pool, prefs, h.app, tool, interaction, state);
      ImGui::End();
      ImGui::PopStyleVar();
    };
  }
  void frame() { gui.frame(draw()); }
  ImVec2 at(double x, double y) const {
    const Vec2 s = out.pages.at(0).u2s({x, y});
    return {s.x, s.y};
  }
  void click(ImVec2 p) { gui.click_at(p, draw()); }
};

TEST(CanvasInView, ClicksAndEnterBuildAPolygon) {
  CanvasViewRig rig(tirven::testing::blank_page());
  rig.tool = Tool::Polygon;
  rig.click(rig.at(100, 100));
  rig.click(rig.at(200, 100));
  rig.click(rig.at(150, 180));
  ASSERT_EQ(rig.state.points.size(), 3u);
  rig.gui.press_key(kEnter, rig.draw());
  EXPECT_EQ(rig.tool, Tool::Select);
  const auto list = rig.tab.annotations(0);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].subtype, "Polygon");
  ASSERT_EQ((*list)[0].vertices.size(), 3u);
  EXPECT_NEAR((*list)[0].vertices[2].second, 180, 1e-3);
}

TEST(CanvasInView, ADoubleClickOnASquareOpensItsNote) {
  auto f = tirven::testing::blank_page();
  const auto square = add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  CanvasViewRig rig(f);
  rig.click(rig.at(125, 125));
  EXPECT_FALSE(rig.state.note_editor.has_value());
  ASSERT_TRUE(rig.tab.selected_annot.has_value());
  rig.click(rig.at(125, 125));
  ASSERT_TRUE(rig.state.note_editor.has_value());
  EXPECT_EQ(rig.state.note_editor->target, square);
}

TEST(CanvasInView, DraggingASquareMovesItInsteadOfPanning) {
  auto f = tirven::testing::blank_page();
  const auto square = add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  CanvasViewRig rig(f);
  const auto scroll = rig.tab.scroll;
  rig.gui.drag(rig.at(125, 125), {40, 0}, rig.draw());
  EXPECT_EQ(rig.tab.scroll, scroll);
  ASSERT_EQ(rig.tab.undo_list.size(), 1u);
  const auto list = rig.tab.annotations(0);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].reference, square);
  EXPECT_NEAR((*list)[0].rect[0], 140, 1e-3);
}

}  // namespace
