#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_ui.h"
#include "app/view/page_view/central.h"
#include "app/view/page_view/view.h"
#include "core/annot/annot.h"
#include "core/document/action.h"
#include "core/document/dest.h"
#include "core/document/security.h"
#include "certified.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace dest = quorsel_core::dest;
namespace action = quorsel_core::action;
using quorsel_core::annot::LinkTarget;
using dest::DestKind;
using fakes::certified;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

tab::Tab make_tab(const fixture::PdfFixture& f) {
  auto d = Document::from_bytes(f.bytes());
  EXPECT_TRUE(d.has_value());
  return tab::Tab(std::move(*d), prefs::Prefs{});
}

struct EventsFixture : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  tab::Tab& add(std::size_t pages = 5) {
    app.tabs.push_back(make_tab(fixture::page_document(pages)));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  void handle(view::ViewEvent e) { app.handle_view_events({std::move(e)}); }
  std::optional<std::string> status() const { return app.status.text; }
};

view::ViewEvent link_to(std::size_t page, DestKind kind) {
  return view::ev::Link{LinkTarget{LinkTarget::Destination{dest::Destination{page, kind}}}};
}

action::ActionChain go_chain(std::size_t page, std::vector<action::ActionChain> next = {}) {
  action::ActionChain c;
  c.action.value = action::Action::GoTo{dest::Destination{page, DestKind{DestKind::Fit{}}}};
  c.next = std::move(next);
  return c;
}

TEST_F(EventsFixture, SnapshotCopiedShowsTheStatus) {
  add();
  handle(view::ev::SnapshotCopied{});
  EXPECT_EQ(status(), "The selected area has been copied.");
}

struct DestCase {
  const char* what;
  DestKind kind;
  tab::NavTarget expected;
};
class LinkDestinationTest : public EventsFixture, public ::testing::WithParamInterface<DestCase> {};
TEST_P(LinkDestinationTest, GoesToThePageWithTheViewTheKindGives) {
  tab::Tab& t = add();
  handle(link_to(3, GetParam().kind));
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(*t.nav_target, GetParam().expected);
  // A jump is recorded in the history.
  EXPECT_EQ(t.history.size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkDestinationTest,
    ::testing::Values(
        DestCase{"xyz_full", DestKind{DestKind::Xyz{72.0, 500.0, 2.0}}, {3, std::pair{72.0, 500.0}, 2.0f}},
        DestCase{"xyz_empty", DestKind{DestKind::Xyz{}}, {3, std::pair{0.0, kNaN}, std::nullopt}},
        DestCase{"xyz_top_only", DestKind{DestKind::Xyz{std::nullopt, 300.0, std::nullopt}}, {3, std::pair{0.0, 300.0}, std::nullopt}},
        DestCase{"fith_top", DestKind{DestKind::FitH{400.0}}, {3, std::pair{0.0, 400.0}, std::nullopt}},
        DestCase{"fith_no_top", DestKind{DestKind::FitH{}}, {3, std::nullopt, std::nullopt}},
        DestCase{"fitbh_top", DestKind{DestKind::FitBH{250.0}}, {3, std::pair{0.0, 250.0}, std::nullopt}},
        DestCase{"fitr", DestKind{DestKind::FitR{50, 60, 300, 700}}, {3, std::pair{50.0, 700.0}, std::nullopt}},
        DestCase{"fit", DestKind{DestKind::Fit{}}, {3, std::nullopt, std::nullopt}},
        DestCase{"fitv", DestKind{DestKind::FitV{100.0}}, {3, std::nullopt, std::nullopt}},
        DestCase{"fitb", DestKind{DestKind::FitB{}}, {3, std::nullopt, std::nullopt}},
        DestCase{"fitbv", DestKind{DestKind::FitBV{20.0}}, {3, std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EventsFixture, LinkWithActionChainRunsEveryActionParentFirst) {
  tab::Tab& t = add();
  // 2, then its Next chain 0 › 1: the last jump carried out is to page 1.
  action::ActionChain chain = go_chain(2, {go_chain(0, {go_chain(1)})});
  action::ActionChain uri;
  uri.action.value = action::Action::Uri{"https://example.org/"};
  chain.next.push_back(uri);
  handle(view::ev::Link{LinkTarget{LinkTarget::Action{chain}}});
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 1u);
}

TEST_F(EventsFixture, EventsNeedingATabDoNothingWithoutOne) {
  handle(link_to(1, DestKind{DestKind::Fit{}}));
  handle(view::ev::PlayMedia{});
  EXPECT_FALSE(status());
}

TEST_F(EventsFixture, ContextMenuRemembersThePointer) {
  add();
  HeadlessGui gui;
  ImGui::GetIO().MousePos = {123, 45};
  gui.frame([&] { handle(view::ev::ContextMenu{}); });
  ASSERT_TRUE(app.dialogs.context_menu);
  EXPECT_EQ(*app.dialogs.context_menu, (geom::Vec2{123, 45}));
  // Without a known pointer there is no place.
  ImGui::GetIO().MousePos = {-FLT_MAX, -FLT_MAX};
  gui.frame([&] { handle(view::ev::ContextMenu{}); });
  EXPECT_FALSE(app.dialogs.context_menu);
}

TEST_F(EventsFixture, LoupeOpensOnTheActiveTabAndKeepsItsMagnification) {
  tab::Tab& t = add();
  handle(view::ev::Loupe{2, {10, 20}});
  ASSERT_TRUE(app.view_tools.loupe);
  EXPECT_EQ(app.view_tools.loupe->doc, t.id);
  EXPECT_EQ(app.view_tools.loupe->page, 2u);
  EXPECT_FLOAT_EQ(app.view_tools.loupe->magnification, 4);
  app.view_tools.loupe->magnification = 6;
  handle(view::ev::Loupe{3, {30, 40}});
  EXPECT_EQ(app.view_tools.loupe->page, 3u);
  EXPECT_EQ(app.view_tools.loupe->point, (geom::DPoint{30, 40}));
  EXPECT_FLOAT_EQ(app.view_tools.loupe->magnification, 6);
}

TEST_F(EventsFixture, ClickingTheBeadBeingReadMovesToTheNextOne) {
  tab::Tab& t = add();
  tab::Article article;
  article.title = "Story";
  for (std::size_t i = 0; i < 3; ++i) article.beads.push_back(tab::Bead{i, {50, 100, 300, 600}});
  t.articles = {article};
  handle(view::ev::ReadArticle{0, 1});
  EXPECT_EQ(t.reading, (tab::ArticleReading{0, 1}));
  handle(view::ev::ReadArticle{0, 1});
  EXPECT_EQ(t.reading, (tab::ArticleReading{0, 2}));
  handle(view::ev::ReadArticle{0, 0});
  EXPECT_EQ(t.reading, (tab::ArticleReading{0, 0}));
}

TEST_F(EventsFixture, MediaWithoutAPlayerHasNoPlayableContent) {
  add();
  handle(view::ev::PlayMedia{obj::ObjRef{12, 0}});
  EXPECT_EQ(status(), "This media annotation has no playable content.");
}

TEST_F(EventsFixture, CreatingALinkNeedsThePermissionToModify) {
  app.tabs.push_back(make_tab(certified(2, 3)));  // comments allowed, other changes not
  app.active = 0;
  ASSERT_FALSE(quorsel_core::document::permissions(*app.tabs[0].doc).modify);
  ASSERT_TRUE(quorsel_core::document::permissions(*app.tabs[0].doc).annotate);
  handle(view::ev::CreateLink{{10, 10, 100, 50}, 0});
  EXPECT_EQ(status(), "This document does not allow adding links.");
}

TEST_F(EventsFixture, CreatingALinkIsAllowedInAnOrdinaryDocument) {
  add();
  handle(view::ev::CreateLink{{10, 10, 100, 50}, 0});
  EXPECT_FALSE(status());
}

TEST_F(EventsFixture, CreatingALinkWithoutATabReportsItIsNotAllowed) {
  handle(view::ev::CreateLink{{10, 10, 100, 50}, 0});
  EXPECT_EQ(status(), "This document does not allow adding links.");
}

TEST_F(EventsFixture, EventsAreCarriedOutInOrder) {
  tab::Tab& t = add();
  app.handle_view_events({link_to(1, DestKind{DestKind::Fit{}}), view::ev::PlayMedia{}, view::ev::SnapshotCopied{},
                          link_to(4, DestKind{DestKind::Fit{}})});
  EXPECT_EQ(status(), "The selected area has been copied.");
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 4u);
}

// ---- the central panel ---------------------------------------------------------------------

struct CentralFixture : EventsFixture {
  HeadlessGui gui;
  bool workspace = false;
  HeadlessGui::Draw draw = [this] {
    const app::Rect area{{0, 40}, {900, 640}};
    ImGui::SetNextWindowPos(area.min);
    ImGui::SetNextWindowSize({area.width(), area.height()});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    const bool shown = app_a11y::begin_window("central", nullptr,
                                              ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(2);
    if (shown) app::central_area(app, workspace, !app.full_screen, area);
    app_a11y::end_window();
  };
  CentralFixture() { app.render_pool = std::make_unique<render_pool::RenderPool>(); }
};

TEST_F(CentralFixture, WithoutATabTheStartPageShowsAndNoEventIsHandled) {
  // The workspace layout's page; the classic layout has its own start page.
  workspace = true;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Popular tools"));
  EXPECT_TRUE(gui.shows("Open a PDF to get started"));
  EXPECT_TRUE(app.visible_pages.empty());
  workspace = false;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(gui.shows("Popular tools"));
  EXPECT_TRUE(gui.shows("An open-source PDF editor"));
  EXPECT_TRUE(app.visible_pages.empty());
}

TEST_F(CentralFixture, TheDocumentAreaPublishesItsPlacesAndNode) {
  add(3);
  app.tabs[0].title = "report.pdf";
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(gui.shows("Popular tools"));
  EXPECT_EQ(app.doc_area, (geom::Rect{0, 40, 900, 640}));
  ASSERT_FALSE(app.visible_pages.empty());
  EXPECT_EQ(app.visible_pages.front().page, 0u);
  const app_a11y::Node* node = gui.find_prefix("report.pdf, page ");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->label, "report.pdf, page 1 of 3");
}

TEST_F(CentralFixture, ReflowTakesThePlaceOfThePages) {
  add(3);
  app.reflow = true;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(app.visible_pages.empty());
  EXPECT_FALSE(gui.shows("Popular tools"));
  EXPECT_TRUE(gui.shows("Reflow \u2014 page 1 of 3"));
}

}  // namespace
