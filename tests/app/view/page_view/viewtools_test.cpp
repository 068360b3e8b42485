#include "app/view/page_view/viewtools.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;
using viewtools::AreaLayout;
using viewtools::PaneView;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;

constexpr geom::Rect kArea{0, 0, 800, 600};

tab::Tab pages_tab(std::size_t pages, obj::Rect media = {0, 0, 612, 792}) {
  auto d = Document::from_bytes(fixture::page_document(pages, media).bytes());
  EXPECT_TRUE(d.has_value());
  return tab::Tab(std::move(*d), prefs::Prefs{});
}

PaneView state(float sx, float sy, float zoom, prefs::ZoomMode mode = prefs::ZoomMode::Custom) {
  PaneView p;
  p.scroll = {sx, sy};
  p.zoom = zoom;
  p.zoom_mode = mode;
  return p;
}

// ---- set_split -------------------------------------------------------------------------------

struct SplitCase {
  std::uint8_t mode;
  std::size_t slots;
  prefs::ZoomMode zoom_mode;
};
class SetSplitTest : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SetSplitTest, SlotsCopyTheLiveViewAndRatioResets) {
  tab::Tab t = pages_tab(3);
  t.zoom_mode = prefs::ZoomMode::FitWidth;
  t.zoom = 1.5f;
  t.scroll = {10, 200};
  t.page = 1;
  t.spread = 1;
  t.nav_target = tab::NavTarget{2, std::nullopt, std::nullopt};
  t.split_ratio = {0.3f, 0.8f};
  t.active_pane = 1;
  viewtools::set_split(t, GetParam().mode);

  EXPECT_EQ(t.split_mode, GetParam().mode);
  EXPECT_EQ(t.active_pane, 0u);
  EXPECT_EQ(t.split_ratio, (std::pair{0.5f, 0.5f}));
  EXPECT_EQ(t.zoom_mode, GetParam().zoom_mode);
  ASSERT_EQ(t.panes.size(), GetParam().slots);
  for (std::size_t i = 0; i < t.panes.size(); ++i) {
    const PaneView& p = t.panes[i];
    EXPECT_EQ(p.live, i == 0) << i;
    if (i == 0) continue;
    EXPECT_FALSE(p.target.has_value()) << i;
    EXPECT_EQ(p.scroll, (std::pair{10.0f, 200.0f})) << i;
    EXPECT_EQ(p.page, 1u);
    EXPECT_EQ(p.spread, 1u);
    EXPECT_EQ(p.zoom, 1.5f);
    EXPECT_EQ(p.zoom_mode, GetParam().zoom_mode);
  }
}
INSTANTIATE_TEST_SUITE_P(Modes, SetSplitTest,
                         ::testing::Values(SplitCase{0, 0, prefs::ZoomMode::FitWidth},
                                           SplitCase{1, 2, prefs::ZoomMode::FitWidth},
                                           SplitCase{2, 4, prefs::ZoomMode::Custom}));

// ---- geometry of the area ---------------------------------------------------------------------

TEST(DividerRatio, StaysWithinTenAndNinetyPercent) {
  struct Case {
    float coord, expected;
  };
  for (const Case c : {Case{300, 0.5f}, Case{-100, 0.1f}, Case{0, 0.1f}, Case{60, 0.1f}, Case{90, 0.15f},
                       Case{540, 0.9f}, Case{600, 0.9f}, Case{5000, 0.9f}})
    EXPECT_FLOAT_EQ(viewtools::divider_ratio(c.coord, 0, 600), c.expected) << c.coord;
  // Measured from the start of the span.
  EXPECT_FLOAT_EQ(viewtools::divider_ratio(250, 100, 600), 0.25f);
}

TEST(PaneRects, LeaveASixPointBandAroundEachDivider) {
  const geom::Rect v{10, 20, 810, 620};
  EXPECT_EQ(viewtools::pane_rects(v, 1, {0.5f, 0.25f}),
            (std::vector<geom::Rect>{{10, 20, 810, 167}, {10, 173, 810, 620}}));
  EXPECT_EQ(viewtools::pane_rects(v, 2, {0.25f, 0.5f}),
            (std::vector<geom::Rect>{{10, 20, 207, 317}, {213, 20, 810, 317},
                                     {10, 323, 207, 620}, {213, 323, 810, 620}}));
}

TEST(TileRects, EveryTileButTheLastLeavesAGap) {
  EXPECT_EQ(viewtools::tile_rects(kArea, 2, 1),
            (std::vector<geom::Rect>{{0, 0, 394, 600}, {400, 0, 800, 600}}));
  EXPECT_EQ(viewtools::tile_rects(kArea, 3, 0),
            (std::vector<geom::Rect>{{0, 0, 800, 194}, {0, 200, 800, 394}, {0, 400, 800, 600}}));
}

TEST(ViewsRect, RulersTakeStripsOnlyOutsideFullScreenAndReadMode) {
  fakes::AppHarness h;
  EXPECT_EQ(viewtools::views_rect(h.app, kArea), kArea);
  h.app.prefs.show_rulers = true;
  EXPECT_EQ(viewtools::views_rect(h.app, kArea), (geom::Rect{18, 18, 800, 600}));
  h.app.full_screen = true;
  EXPECT_EQ(viewtools::views_rect(h.app, kArea), kArea);
  h.app.full_screen = false;
  h.app.read_mode = true;
  EXPECT_EQ(viewtools::views_rect(h.app, kArea), kArea);
}

struct LayoutCase {
  const char* what;
  std::uint8_t tile_mode;
  std::size_t tabs;
  bool full_screen;
  std::uint8_t split;
  AreaLayout expected;
};
class AreaLayoutTest : public ::testing::TestWithParam<LayoutCase> {};
TEST_P(AreaLayoutTest, ChoosesTilesSplitsOrOneView) {
  fakes::AppHarness h;
  for (std::size_t i = 0; i < GetParam().tabs; ++i) h.app.tabs.push_back(pages_tab(1));
  h.app.active = 0;
  h.app.tile_mode = GetParam().tile_mode;
  h.app.full_screen = GetParam().full_screen;
  viewtools::set_split(h.app.tabs[0], GetParam().split);
  EXPECT_EQ(viewtools::area_layout(h.app), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, AreaLayoutTest,
    ::testing::Values(LayoutCase{"one_pane", 2, 1, false, 0, AreaLayout::Single},
                      LayoutCase{"split_without_tiling", 2, 2, false, 1, AreaLayout::Split},
                      LayoutCase{"tiles_side_by_side", 1, 2, false, 1, AreaLayout::Tiles},
                      LayoutCase{"tiles_stacked", 0, 3, false, 0, AreaLayout::Tiles},
                      LayoutCase{"one_tab_tiling_splits", 1, 1, false, 2, AreaLayout::Split},
                      LayoutCase{"full_screen_no_tiles", 1, 2, true, 1, AreaLayout::Single},
                      LayoutCase{"full_screen_no_split", 2, 1, true, 2, AreaLayout::Single}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- four-pane synchronisation -----------------------------------------------------------------

TEST(SyncPanes, ZoomingOnePaneGivesAllItsZoomWithScrollRescaled) {
  const std::vector<PaneView> before{state(10, 20, 1), state(30, 20, 1), state(10, 40, 1), state(30, 40, 1)};
  std::vector<PaneView> after = before;
  after[3] = state(60, 80, 2);
  viewtools::sync_panes(before, after);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(after[i].zoom, 2) << i;
    EXPECT_EQ(after[i].zoom_mode, prefs::ZoomMode::Custom) << i;
  }
  // Pane 0 shares neither row nor column: only rescaled.
  EXPECT_EQ(after[0].scroll, (std::pair{20.0f, 40.0f}));
  // Same column as pane 3: its horizontal scroll; the vertical one rescaled.
  EXPECT_EQ(after[1].scroll, (std::pair{60.0f, 40.0f}));
  // Same row: its vertical scroll.
  EXPECT_EQ(after[2].scroll, (std::pair{20.0f, 80.0f}));
  EXPECT_EQ(after[3].scroll, (std::pair{60.0f, 80.0f}));
}

TEST(SyncPanes, ScrollFollowsAlongTheRowAndTheColumn) {
  const std::vector<PaneView> before(4, state(0, 0, 1, prefs::ZoomMode::FitWidth));
  std::vector<PaneView> vertical = before;
  vertical[3].scroll = {0, 150};
  viewtools::sync_panes(before, vertical);
  EXPECT_EQ(vertical[2].scroll, (std::pair{0.0f, 150.0f}));
  EXPECT_EQ(vertical[1].scroll, (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(vertical[0].scroll, (std::pair{0.0f, 0.0f}));
  // Equal zooms leave the zoom modes alone.
  EXPECT_EQ(vertical[0].zoom_mode, prefs::ZoomMode::FitWidth);

  std::vector<PaneView> horizontal = before;
  horizontal[3].scroll = {70, 0};
  viewtools::sync_panes(before, horizontal);
  EXPECT_EQ(horizontal[1].scroll, (std::pair{70.0f, 0.0f}));
  EXPECT_EQ(horizontal[2].scroll, (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(horizontal[0].scroll, (std::pair{0.0f, 0.0f}));
}

TEST(SyncPanes, TheFirstChangedPaneLeadsAndNoChangeDoesNothing) {
  const std::vector<PaneView> before(4, state(0, 0, 1));
  std::vector<PaneView> after = before;
  after[1].scroll = {0, 30};
  after[2].scroll = {0, 90};
  viewtools::sync_panes(before, after);
  EXPECT_EQ(after[0].scroll.second, 30);  // pane 1 leads: its row follows it
  EXPECT_EQ(after[2].scroll.second, 90);  // not in pane 1's row: unchanged

  std::vector<PaneView> same = before;
  same[2].page = 3;  // not scroll or zoom
  viewtools::sync_panes(before, same);
  EXPECT_EQ(same[0].scroll, before[0].scroll);
  EXPECT_EQ(same[2].page, 3u);
}

// ---- the area in frames --------------------------------------------------------------------

struct AreaFixture : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  HeadlessGui gui;
  view::ViewOutput out;
  HeadlessGui::Draw draw = [this] {
    ImGui::SetNextWindowPos({kArea.x0, kArea.y0});
    ImGui::SetNextWindowSize({kArea.width(), kArea.height()});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    a11y::begin_window("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    out = viewtools::document_area(app);
    a11y::end_window();
  };

  AreaFixture() { app.render_pool = std::make_unique<render_pool::RenderPool>(); }
  tab::Tab& add(std::size_t pages = 4) {
    app.tabs.push_back(pages_tab(pages));
    return app.tabs.back();
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
};

TEST_F(AreaFixture, OneTabFillsTheArea) {
  add();
  frames();
  EXPECT_EQ(out.rect, kArea);
}

TEST_F(AreaFixture, FullScreenShowsNeitherTilesNorSplits) {
  add();
  add();
  app.tile_mode = 1;
  viewtools::set_split(app.tabs[1], 2);
  app.active = 1;
  app.full_screen = true;
  frames();
  EXPECT_EQ(out.rect, kArea);
}

TEST_F(AreaFixture, OneTabWithTilingUsesTheWholeAreaWithItsSplit) {
  viewtools::set_split(add(), 1);
  app.tile_mode = 1;
  frames();
  EXPECT_EQ(out.rect, (geom::Rect{0, 0, 800, 297}));
}

TEST_F(AreaFixture, TilesShowEveryTabAndAClickActivatesOne) {
  add();
  add();
  app.tile_mode = 1;
  app.active = 1;
  frames();
  EXPECT_EQ(out.rect, (geom::Rect{400, 0, 800, 600}));
  gui.click_at({200, 300}, draw);
  EXPECT_EQ(app.active, 0u);
  frames(1);
  EXPECT_EQ(out.rect, (geom::Rect{0, 0, 394, 600}));
}

TEST_F(AreaFixture, APressOnAWindowOverTheAreaMovesNoFocus) {
  const HeadlessGui::Draw area = draw;
  // A tool window over the left half: over tile 0, or over pane 1 of a split tab.
  draw = [area] {
    area();
    ImGui::SetNextWindowPos({50, 350});
    ImGui::SetNextWindowSize({200, 150});
    ImGui::Begin("over the area", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
  };
  add();
  add();
  app.tile_mode = 1;
  app.active = 1;
  frames();
  gui.click_at({150, 400}, draw);
  EXPECT_EQ(app.active, 1u);
  gui.click_at({150, 200}, draw);  // beside the window: tile 0 takes the focus
  EXPECT_EQ(app.active, 0u);

  app.tile_mode = 2;
  viewtools::set_split(app.tabs[0], 1);
  frames();
  gui.click_at({150, 400}, draw);
  EXPECT_EQ(app.tabs[0].active_pane, 0u);
  gui.click_at({600, 400}, draw);
  EXPECT_EQ(app.tabs[0].active_pane, 1u);
}

TEST_F(AreaFixture, DraggingTheDividerStopsAtTenAndNinetyPercent) {
  viewtools::set_split(add(), 1);
  frames();
  gui.drag({400, 300}, {0, -450}, draw);
  EXPECT_FLOAT_EQ(app.tabs[0].split_ratio.second, 0.1f);
  frames(1);
  EXPECT_EQ(out.rect, (geom::Rect{0, 0, 800, 57}));
  gui.drag({400, 60}, {0, 900}, draw);
  EXPECT_FLOAT_EQ(app.tabs[0].split_ratio.second, 0.9f);
}

TEST_F(AreaFixture, AClickInAnotherPaneMakesItActiveWithItsOwnView) {
  tab::Tab& t = add();
  t.zoom_mode = prefs::ZoomMode::ActualSize;
  viewtools::set_split(t, 1);
  t.panes[1].zoom_mode = prefs::ZoomMode::Custom;
  t.panes[1].zoom = 0.5f;
  frames();
  EXPECT_EQ(out.rect, (geom::Rect{0, 0, 800, 297}));
  gui.click_at({400, 450}, draw);
  EXPECT_EQ(t.active_pane, 1u);
  EXPECT_TRUE(t.panes[1].live);
  EXPECT_FALSE(t.panes[0].live);
  EXPECT_FLOAT_EQ(t.zoom, 0.5f);
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::Custom);
  // The former active pane keeps what it showed.
  EXPECT_EQ(t.panes[0].zoom_mode, prefs::ZoomMode::ActualSize);
  EXPECT_FLOAT_EQ(t.panes[0].zoom, 1.0f);
  EXPECT_EQ(out.rect, (geom::Rect{0, 303, 800, 600}));
}

TEST_F(AreaFixture, WheelInTheBottomRightPaneScrollsItsRowOnly) {
  tab::Tab& t = add(6);
  t.zoom = 1;
  viewtools::set_split(t, 2);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = {600, 450};
  frames();
  io.MouseWheel = -1;
  frames(1);
  io.MouseWheel = 0;
  frames(1);
  ASSERT_GT(t.panes[3].scroll.second, 0);
  EXPECT_EQ(t.panes[2].scroll.second, t.panes[3].scroll.second);
  EXPECT_EQ(t.panes[1].scroll.second, 0);
  EXPECT_EQ(t.scroll.second, 0);  // pane 0, the active one, lives in the tab
}

// The panes share the window's interaction record; a pane's pages reach under its neighbour.
TEST_F(AreaFixture, HoverBelongsToThePaneUnderThePointer) {
  tab::Tab& t = add();
  t.zoom_mode = prefs::ZoomMode::Custom;
  t.zoom = 1;
  viewtools::set_split(t, 1);
  t.panes[1].scroll = {0, 400};  // pane 1's first page starts above its own top edge
  ImGuiIO& io = ImGui::GetIO();
  struct Case {
    ImVec2 pointer;
    std::optional<double> user_y;  // of page 0 under the pointer
  };
  // Pane 0 shows page 0 from 16 points below its top (y 0); pane 1 (from y 303) shows it
  // from 400 points down the content, so its top lies at 303 + 16 - 400 = -81, under pane 0.
  for (const Case& c : {Case{{400, 150}, 792 - (150 - 16)}, Case{{400, 300}, std::nullopt},
                        Case{{400, 450}, 792 - (450 + 81)}}) {
    SCOPED_TRACE(::testing::Message() << c.pointer.y);
    io.MousePos = c.pointer;
    frames();
    ASSERT_EQ(app.interaction.hover.has_value(), c.user_y.has_value());
    if (!c.user_y) continue;
    EXPECT_EQ(app.interaction.hover->page, 0u);
    EXPECT_NEAR(app.interaction.hover->user.y, *c.user_y, 0.01);
  }
}

// ---- the loupe -------------------------------------------------------------------------------

TEST(OpenLoupe, OpensAtFourAndKeepsAChosenMagnification) {
  fakes::AppHarness h;
  viewtools::open_loupe(h.app, 7, 1, {10, 20});
  ASSERT_TRUE(h.app.view_tools.loupe);
  EXPECT_FLOAT_EQ(h.app.view_tools.loupe->magnification, 4);
  h.app.view_tools.loupe->magnification = 6;
  viewtools::open_loupe(h.app, 7, 2, {30, 40});
  EXPECT_EQ(h.app.view_tools.loupe->page, 2u);
  EXPECT_EQ(h.app.view_tools.loupe->point, (geom::DPoint{30, 40}));
  EXPECT_FLOAT_EQ(h.app.view_tools.loupe->magnification, 6);
}

TEST(LoupeXf, ThePointLandsOnTheCentreInEveryRotation) {
  tab::Tab t = pages_tab(1);
  const geom::Rect area{100, 50, 400, 270};
  const viewtools::LoupeState loupe{t.id, 0, {150, 200}, 4};
  struct Case {
    std::uint32_t rotation;
    float w, h;  // the page as shown, in screen points
  };
  for (const Case c : {Case{0, 2448, 3168}, Case{90, 3168, 2448}, Case{180, 2448, 3168}, Case{270, 3168, 2448}}) {
    const geom::PageXf xf = viewtools::loupe_xf(*t.doc, loupe, c.rotation, area);
    const geom::Vec2 at = xf.d2s(loupe.point);
    EXPECT_NEAR(at.x, 250, 0.01) << c.rotation;
    EXPECT_NEAR(at.y, 160, 0.01) << c.rotation;
    EXPECT_NEAR(xf.rect.width(), c.w, 0.01) << c.rotation;
    EXPECT_NEAR(xf.rect.height(), c.h, 0.01) << c.rotation;
    EXPECT_FLOAT_EQ(xf.scale, 4);
  }
  // Upright, the page's corner sits 4 × the point above and left of the centre.
  const geom::PageXf upright = viewtools::loupe_xf(*t.doc, loupe, 0, area);
  EXPECT_NEAR(upright.rect.x0, 250 - 600, 0.01);
  EXPECT_NEAR(upright.rect.y0, 160 - 800, 0.01);
  // A quarter turn: the point's offset is (H − y, x).
  const geom::PageXf turned = viewtools::loupe_xf(*t.doc, loupe, 90, area);
  EXPECT_NEAR(turned.rect.x0, 250 - 4 * (792 - 200), 0.01);
  EXPECT_NEAR(turned.rect.y0, 160 - 4 * 150, 0.01);
}

TEST(LoupeMarker, FramesWhatTheLoupeShowsOnItsPage) {
  geom::PageXf p0, p1;
  p0.page = 0;
  p0.rect = {100, 50, 1324, 1634};
  p1.page = 1;
  p1.rect = {100, 1700, 1324, 3284};
  p1.scale = p0.scale = 2;
  const std::vector<geom::PageXf> pages{p0, p1};
  const std::optional<viewtools::LoupeState> loupe = viewtools::LoupeState{9, 1, {30, 40}, 4};
  // Centre (100 + 2 × 30, 1700 + 2 × 40); half sizes 150 × 2 / 4 and 110 × 2 / 4.
  EXPECT_EQ(viewtools::loupe_marker(loupe, 9, pages), (geom::Rect{85, 1725, 235, 1835}));
  EXPECT_FALSE(viewtools::loupe_marker(loupe, 8, pages));  // another tab
  EXPECT_FALSE(viewtools::loupe_marker(loupe, 9, {p0}));   // its page not laid out
  EXPECT_FALSE(viewtools::loupe_marker(std::nullopt, 9, pages));
  // Turned by a quarter the offset is (H − y, x) before scaling.
  p1.rotation = 90;
  const auto turned = viewtools::loupe_marker(loupe, 9, {p1});
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->center(), (geom::Vec2{100 + 2 * (792 - 40), 1700 + 2 * 30}));
}

struct ToolWindowFixture : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  HeadlessGui gui;
  HeadlessGui::Draw draw = [this] {
    viewtools::loupe_window(app);
    viewtools::pan_zoom_window(app);
  };
  ToolWindowFixture() { app.render_pool = std::make_unique<render_pool::RenderPool>(); }
  tab::Tab& add(std::size_t pages, obj::Rect media = {0, 0, 612, 792}) {
    app.tabs.push_back(pages_tab(pages, media));
    return app.tabs.back();
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  // The close button at the right end of a window's title bar.
  ImVec2 close_button(const a11y::Node& win) const {
    const float bar = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    return {win.max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f, win.min.y + bar * 0.5f};
  }
};

TEST_F(ToolWindowFixture, LoupeClosesOnTheFrameAfterItsTabCloses) {
  add(2);
  add(2);
  viewtools::open_loupe(app, app.tabs[1].id, 1, {100, 100});
  frames();
  EXPECT_TRUE(gui.shows("Loupe Tool"));
  ASSERT_TRUE(app.view_tools.loupe);
  app.tabs.erase(app.tabs.begin() + 1);
  frames(1);
  EXPECT_FALSE(app.view_tools.loupe);
  EXPECT_FALSE(gui.shows("Loupe Tool"));
}

TEST_F(ToolWindowFixture, LoupeClosesWhenItsPageIsGone) {
  add(2);
  viewtools::open_loupe(app, app.tabs[0].id, 2, {100, 100});
  frames(1);
  EXPECT_FALSE(app.view_tools.loupe);
}

TEST_F(ToolWindowFixture, LoupeCloseButtonClearsTheLoupe) {
  add(1);
  viewtools::open_loupe(app, app.tabs[0].id, 0, {100, 100});
  app.view_tools.loupe->magnification = 6;
  frames();
  const a11y::Node* win = gui.find("Loupe Tool");
  ASSERT_NE(win, nullptr);
  // The area is 300 × 220 points whatever the magnification.
  EXPECT_GE(win->max.x - win->min.x, 300);
  EXPECT_FLOAT_EQ(app.view_tools.loupe->magnification, 6);
  gui.click_at(close_button(*win), draw);
  EXPECT_FALSE(app.view_tools.loupe);
}

// ---- the pan and zoom window ---------------------------------------------------------------------

TEST(ThumbnailScale, FitsTwoHundredByTwoHundredSixty) {
  struct Case {
    float w, h, tw, th;
  };
  for (const Case c : {Case{792, 612, 200, 154.5f}, Case{612, 792, 200, 258.8f}, Case{100, 520, 50, 260}}) {
    const float t = viewtools::thumbnail_scale(c.w, c.h);
    EXPECT_NEAR(c.w * t, c.tw, 0.05) << c.w << "x" << c.h;
    EXPECT_NEAR(c.h * t, c.th, 0.05) << c.w << "x" << c.h;
  }
}

TEST(ZoomPercent, ShortestDecimalForm) {
  EXPECT_EQ(viewtools::zoom_percent(1.25f), "125%");
  EXPECT_EQ(viewtools::zoom_percent(1), "100%");
  EXPECT_EQ(viewtools::zoom_percent(0.5f), "50%");
  EXPECT_EQ(viewtools::zoom_percent(64), "6400%");
  EXPECT_EQ(viewtools::zoom_percent(0.7912621f), "79%");
  EXPECT_EQ(viewtools::zoom_percent(0.995f), "100%");
}

TEST_F(ToolWindowFixture, PanZoomThumbnailHasTheDisplayedPageShape) {
  add(1, {0, 0, 792, 612});
  app.view_tools.pan_zoom = true;
  frames();
  const a11y::Node* thumb = gui.find("Page thumbnail");
  ASSERT_NE(thumb, nullptr);
  EXPECT_NEAR(thumb->max.x - thumb->min.x, 200, 0.01);
  EXPECT_NEAR(thumb->max.y - thumb->min.y, 154.5, 0.05);
  // Turned by a quarter, the page stands upright.
  app.tabs[0].rotation = 90;
  frames();
  thumb = gui.find("Page thumbnail");
  ASSERT_NE(thumb, nullptr);
  EXPECT_NEAR(thumb->max.x - thumb->min.x, 200, 0.01);
  EXPECT_NEAR(thumb->max.y - thumb->min.y, 258.8, 0.05);
}

TEST_F(ToolWindowFixture, PageButtonsAreDisabledAtTheEnds) {
  tab::Tab& t = add(3);
  app.view_tools.pan_zoom = true;
  struct Case {
    std::size_t page;
    bool prev_disabled, next_disabled;
  };
  for (const Case c : {Case{0, true, false}, Case{1, false, false}, Case{2, false, true}}) {
    t.page = c.page;
    frames();
    const a11y::Node* prev = gui.find("Previous page");
    const a11y::Node* next = gui.find("Next page");
    ASSERT_TRUE(prev && next);
    EXPECT_EQ(prev->disabled, c.prev_disabled) << c.page;
    EXPECT_EQ(next->disabled, c.next_disabled) << c.page;
  }
  t.page = 1;
  frames();
  ASSERT_TRUE(gui.click("Next page", draw));
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(*t.nav_target, (tab::NavTarget{2, std::nullopt, std::nullopt}));
}

TEST_F(ToolWindowFixture, ZoomButtonsStopAtTheLadderEnds) {
  tab::Tab& t = add(1);
  app.view_tools.pan_zoom = true;
  app.doc_area = {0, 0, 600, 500};
  struct Case {
    const char* button;
    float from, to;
  };
  for (const Case c : {Case{"Zoom in", 64, 64}, Case{"Zoom out", 0.0833f, 0.0833f}, Case{"Zoom in", 1, 1.25f}}) {
    t.zoom = c.from;
    t.zoom_mode = prefs::ZoomMode::FitPage;
    frames();
    ASSERT_TRUE(gui.click(c.button, draw)) << c.button;
    EXPECT_FLOAT_EQ(t.zoom, c.to) << c.button << " " << c.from;
    EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::Custom);
  }
  frames();
  EXPECT_TRUE(gui.shows("125%"));
}

TEST_F(ToolWindowFixture, ClickingTheThumbnailCentresTheViewThere) {
  tab::Tab& t = add(1);
  app.view_tools.pan_zoom = true;
  geom::PageXf shown;
  shown.rect = {100, 50, 712, 842};
  shown.scale = 1;
  app.visible_pages = {shown};
  // The view shows 612 × 612 points of the page, so the marked part's centre lies 100 × 100
  // thumbnail points in: the toolkit takes pointer positions in whole points.
  app.doc_area = {100, 50, 712, 662};
  t.scroll = {5, 7};
  frames();
  const a11y::Node* thumb = gui.find("Page thumbnail");
  ASSERT_NE(thumb, nullptr);
  const float r = 200.0f / 612.0f;  // thumbnail points per view point
  const ImVec2 centre{thumb->min.x + 100, thumb->min.y + 100};
  gui.click_at(centre, draw);
  EXPECT_EQ(t.scroll, (std::pair{5.0f, 7.0f}));

  gui.click_at({centre.x + 10, centre.y + 20}, draw);
  EXPECT_NEAR(t.scroll.first, 5 + 10 / r, 0.01);
  EXPECT_NEAR(t.scroll.second, 7 + 20 / r, 0.01);
}

TEST_F(ToolWindowFixture, DraggingTheThumbnailPansByTheMovement) {
  tab::Tab& t = add(1);
  app.view_tools.pan_zoom = true;
  geom::PageXf shown;
  shown.rect = {100, 50, 712, 842};
  app.visible_pages = {shown};
  app.doc_area = {100, 50, 712, 662};
  frames();
  const a11y::Node* thumb = gui.find("Page thumbnail");
  ASSERT_NE(thumb, nullptr);
  const float r = 200.0f / 612.0f;
  // A drag is no click: only the movement counts, wherever it started.
  gui.drag({thumb->min.x + 80, thumb->min.y + 90}, {30, -12}, draw);
  EXPECT_NEAR(t.scroll.first, 30 / r, 0.01);
  EXPECT_NEAR(t.scroll.second, -12 / r, 0.01);
}

TEST_F(ToolWindowFixture, WithoutTheCurrentPageLaidOutTheThumbnailIgnoresClicks) {
  tab::Tab& t = add(2);
  app.view_tools.pan_zoom = true;
  geom::PageXf shown;
  shown.page = 1;
  shown.rect = {100, 50, 712, 842};
  app.visible_pages = {shown};
  app.doc_area = {100, 50, 500, 450};
  frames();
  const a11y::Node* thumb = gui.find("Page thumbnail");
  ASSERT_NE(thumb, nullptr);
  gui.click_at({thumb->min.x + 5, thumb->min.y + 5}, draw);
  EXPECT_EQ(t.scroll, (std::pair{0.0f, 0.0f}));
}

TEST_F(ToolWindowFixture, PanZoomCloseButtonClearsTheFlag) {
  add(1);
  app.view_tools.pan_zoom = true;
  frames();
  const a11y::Node* win = gui.find("Pan & Zoom");
  ASSERT_NE(win, nullptr);
  gui.click_at(close_button(*win), draw);
  EXPECT_FALSE(app.view_tools.pan_zoom);
}

}  // namespace
