#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/shell/commands/catalog.h"
#include "app/shell/commands/commands.h"
#include "app/document/tabs/app.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "fakes.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;

// Letter pages, each showing "Page N" at (72, 720); SingleContinuous at zoom 1, so page i's
// top lies at content 16 + 804·i.
struct Nav {
  fakes::AppHarness h;
  explicit Nav(std::size_t pages = 3) {
    auto doc = Document::from_bytes(fixture::page_document(pages).bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
    h.app.prefs.show_gaps = true;
    tab().layout = prefs::PageLayout::SingleContinuous;
    tab().zoom = 1;
  }
  tab::Tab& tab() { return h.app.tabs[0]; }
  app::QuorselApp& app() { return h.app; }
  // Puts the view's top edge `fraction` of a page down page 0.
  void scroll_to(float fraction) { tab().scroll.second = 16 + fraction * 792; }
  // The page placements the document view would hand over for `view`.
  void draw(const geom::Rect& view) {
    const auto laid = geom::layout(tab(), true, tab().zoom);
    const auto origin = geom::content_origin(view, laid.size, tab().scroll);
    app().visible_pages.clear();
    for (const auto& p : laid.pages) app().visible_pages.push_back(geom::page_xf(tab(), p, origin));
    app().doc_area = view;
  }
  // Previous and Next View through the commands themselves, in a document area of `view`.
  void back(const geom::Rect& view) { step("view.prev_view", view); }
  void forward(const geom::Rect& view) { step("view.next_view", view); }
  void step(std::string_view id, const geom::Rect& view) {
    struct NoWindows : commands::Windows {
      void request_quit() override {}
    } windows;
    app().doc_area = view;
    commands::run(app(), windows, *catalog::core_cmd(id));
  }
};

// Two Letter pages, one of them (page object `page_object`) turned by /Rotate, shown in a
// view turned by `view` degrees.
struct Turned {
  fakes::AppHarness h;
  Turned(std::uint32_t page_object, int rotate, std::uint32_t view) {
    auto f = fixture::page_document(2);
    auto page = *f.objects.at(obj::ObjRef{page_object, 0}).as_dict();
    page.set("Rotate", obj::Object(rotate));
    f.set(page_object, obj::Object(std::move(page)));
    auto doc = Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
    tab().rotation = view;
  }
  tab::Tab& tab() { return h.app.tabs[0]; }
};

// ---- go_to and the history ---------------------------------------------------------------------

TEST(GoTo, RecordsTheViewItLeavesAndSetsTheTarget) {
  Nav n;
  n.scroll_to(0.5f);
  n.app().go_to(2, std::pair{72.0, std::nan("")}, 1.5f);
  ASSERT_EQ(n.tab().history.size(), 1u);
  EXPECT_EQ(n.tab().history[0], (tab::ViewPos{0, 0.5f, 1}));
  EXPECT_EQ(n.tab().history_pos, 1u);
  EXPECT_EQ(n.tab().nav_target, (tab::NavTarget{2, std::pair{72.0, std::nan("")}, 1.5f}));
}

TEST(GoTo, SameSpotIsRecordedOnce) {
  Nav n;
  n.scroll_to(0.3f);
  for (std::size_t page : {1u, 2u, 0u}) n.app().go_to(page);
  EXPECT_EQ(n.tab().history.size(), 1u);
  EXPECT_EQ(n.tab().history_pos, 1u);
  EXPECT_EQ(n.tab().nav_target, (tab::NavTarget{0, std::nullopt, std::nullopt}));
}

TEST(GoTo, OnlyAMoveOfAtLeastTwoHundredthsIsANewSpot) {
  struct Case {
    float moved;
    std::size_t page;
    std::size_t entries;
  };
  for (const Case& c : {Case{0.1f, 0, 2}, Case{0.01f, 0, 1}, Case{-0.01f, 0, 1}, Case{0.03f, 0, 2},
                        Case{-0.1f, 0, 2}, Case{0, 1, 2}}) {
    SCOPED_TRACE(::testing::Message() << "moved " << c.moved << " page " << c.page);
    Nav n;
    n.scroll_to(0.4f);
    n.app().go_to(1);
    n.tab().page = c.page;
    n.tab().scroll.second = 16 + 804 * static_cast<float>(c.page) + (0.4f + c.moved) * 792;
    n.app().go_to(2);
    EXPECT_EQ(n.tab().history.size(), c.entries);
    EXPECT_EQ(n.tab().history_pos, c.entries);
    EXPECT_EQ(n.tab().history.back().page, c.page);
  }
}

TEST(GoTo, HistoryKeepsTheLatestTwoHundred) {
  Nav n;
  for (int i = 0; i < 201; ++i) {
    n.scroll_to(0.1f * static_cast<float>(i));
    n.app().go_to(1);
  }
  ASSERT_EQ(n.tab().history.size(), 200u);
  EXPECT_EQ(n.tab().history_pos, 200u);
  EXPECT_NEAR(n.tab().history.front().fraction, 0.1f, 1e-4);
  EXPECT_NEAR(n.tab().history.back().fraction, 20.0f, 1e-3);
}

TEST(GoTo, AfterGoingBackAJumpDropsTheForwardEntries) {
  const geom::Rect view{0, 0, 700, 600};
  for (float moved : {0.0f, 0.2f}) {
    SCOPED_TRACE(::testing::Message() << "moved " << moved);
    Nav n;
    for (float f : {0.0f, 0.5f, 1.0f}) {
      n.scroll_to(f);
      n.app().go_to(1);
    }
    n.scroll_to(1.5f);
    n.back(view);  // to 1.0; the view at 1.5 is kept for Forward
    ASSERT_EQ(n.tab().history.size(), 4u);
    EXPECT_EQ(n.tab().history_pos, 2u);  // the index of the entry shown
    EXPECT_NEAR(n.tab().scroll.second, 16 + 792, 1e-3);

    n.scroll_to(1.0f + moved);
    n.app().go_to(2);
    std::vector<float> fractions;
    for (const auto& e : n.tab().history) fractions.push_back(e.fraction);
    std::vector<float> want{0.0f, 0.5f, 1.0f};
    if (moved > 0) want.push_back(1.0f + moved);
    ASSERT_EQ(fractions.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(fractions[i], want[i], 1e-4);
    EXPECT_EQ(n.tab().history_pos, want.size());
  }
}

// Back and then Forward to the newest entry: a jump from there keeps every entry.
TEST(GoTo, AJumpFromTheEntryForwardShowedKeepsIt) {
  const geom::Rect view{0, 0, 700, 600};
  Nav n;
  for (float f : {0.0f, 0.5f}) {
    n.scroll_to(f);
    n.app().go_to(1);
  }
  n.scroll_to(1.0f);
  n.back(view);
  n.forward(view);  // back at 1.0, the newest entry
  ASSERT_EQ(n.tab().history.size(), 3u);
  EXPECT_EQ(n.tab().history_pos, 2u);
  EXPECT_NEAR(n.tab().scroll.second, 16 + 792, 1e-3);

  n.scroll_to(1.3f);
  n.app().go_to(2);
  std::vector<float> fractions;
  for (const auto& e : n.tab().history) fractions.push_back(e.fraction);
  const std::vector<float> want{0.0f, 0.5f, 1.0f, 1.3f};
  ASSERT_EQ(fractions.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(fractions[i], want[i], 1e-4);
  EXPECT_EQ(n.tab().history_pos, 4u);
}

TEST(GoTo, NothingWithoutATab) {
  fakes::AppHarness h;
  h.app.go_to(3);
  h.app.reveal_hit(0, 0, 4);
  h.app.read_article(0, 0);
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_FALSE(h.app.current_view_target().has_value());
}

// ---- current_view_target ----------------------------------------------------------------------

TEST(CurrentViewTarget, PageNotOnScreenGivesNoPosition) {
  Nav n;
  n.tab().page = 2;
  n.tab().zoom = 1.5f;
  n.app().visible_pages.clear();
  const auto target = n.app().current_view_target();
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->page, 2u);
  EXPECT_FALSE(target->left.has_value());
  EXPECT_FALSE(target->top.has_value());
  EXPECT_FLOAT_EQ(target->zoom, 1.5f);
}

TEST(CurrentViewTarget, TopLeftOfWhatIsVisibleInUserSpace) {
  struct Case {
    const char* name;
    float zoom;
    std::uint32_t rotation;
    std::pair<float, float> scroll;
    geom::Rect view;
    double left, top;
  };
  const std::vector<Case> cases = {
      // The view's corner lies (42, 100) display points into the page.
      {"scrolled in", 2, 0, {100, 216}, {0, 0, 400, 600}, 42, 692},
      // The page starts right of and below the view's corner: its own corner counts.
      {"page inside", 1, 0, {0, 0}, {0, 0, 800, 900}, 0, 792},
      // Turned a quarter clockwise, the page's bottom-left corner is on top.
      {"turned", 1, 90, {0, 0}, {0, 0, 1000, 900}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nav n(2);
    n.tab().zoom = c.zoom;
    n.tab().rotation = c.rotation;
    n.tab().scroll = c.scroll;
    n.draw(c.view);
    const auto target = n.app().current_view_target();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->page, 0u);
    ASSERT_TRUE(target->left && target->top);
    EXPECT_NEAR(*target->left, c.left, 1e-3);
    EXPECT_NEAR(*target->top, c.top, 1e-3);
    EXPECT_FLOAT_EQ(target->zoom, c.zoom);
  }
}

// ---- reveal_hit ---------------------------------------------------------------------------------

TEST(RevealHit, ScrollsOnlyWhenTheFirstRectangleIsOffScreen) {
  Nav probe;
  const auto text = probe.tab().text_page(0);
  ASSERT_TRUE(text);
  const auto rects = text->rects(0, 6);  // "Page 1"
  ASSERT_FALSE(rects.empty());
  const auto r = rects.front();
  ASSERT_GT(r.y0, 40);  // near the top of the page, drawn at y 720
  ASSERT_LT(r.y1, 100);
  // Where its centre is on the screen when not scrolled: the 644-wide content is centred in
  // the 800-wide view, the page 16 points into it.
  const float cx = static_cast<float>(78 + 16 + (r.x0 + r.x1) / 2);
  const float cy = static_cast<float>(16 + (r.y0 + r.y1) / 2);

  struct Case {
    const char* name;
    float scroll;
    geom::Rect area;  // the visible document area, once the pages are placed
    std::size_t count;
    bool moves;
  };
  const std::vector<Case> cases = {
      {"on screen", 0, {0, 0, 800, 600}, 6, false},
      {"scrolled past", 900, {0, 0, 800, 600}, 6, true},
      {"area starts just above the centre", 0, {0, cy - 0.25f, 800, 600}, 6, false},
      {"area starts just below the centre", 0, {0, cy + 0.25f, 800, 600}, 6, true},
      {"area starts just right of the centre", 0, {cx + 0.25f, 0, 800, 600}, 6, true},
      {"left half of the hit cut off", 0, {cx - 0.25f, 0, 800, 600}, 6, false},
      {"empty hit", 900, {0, 0, 800, 600}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nav n(2);
    n.tab().scroll = {0, c.scroll};
    n.draw({0, 0, 800, 600});
    n.app().doc_area = c.area;
    n.app().reveal_hit(0, 0, c.count);
    if (!c.moves) {
      EXPECT_FALSE(n.tab().nav_target.has_value());
      continue;
    }
    ASSERT_TRUE(n.tab().nav_target.has_value());
    EXPECT_EQ(n.tab().nav_target->page, 0u);
    EXPECT_FALSE(n.tab().nav_target->zoom.has_value());
    ASSERT_TRUE(n.tab().nav_target->position.has_value());
    EXPECT_DOUBLE_EQ(n.tab().nav_target->position->first, 0);
    EXPECT_NEAR(n.tab().nav_target->position->second, 792 - (r.y0 - 40), 1e-6);
    EXPECT_TRUE(n.tab().history.empty());
  }
}

// Under a quarter turn, by the page's /Rotate or by the view, the screen's vertical axis
// follows the user-space horizontal one, so the target must carry both coordinates to land
// 40 points above the hit as the reader sees it.
TEST(RevealHit, TargetLandsAboveTheHitWhateverTheTurn) {
  for (int rotate : {0, 90, 180, 270}) {
    for (std::uint32_t view : {0u, 90u, 180u, 270u}) {
      SCOPED_TRACE(::testing::Message() << "/Rotate " << rotate << " view " << view);
      Turned turned(3, rotate, view);
      auto& h = turned.h;
      auto& t = turned.tab();
      const auto rects = t.text_page(0)->rects(0, 6);
      ASSERT_FALSE(rects.empty());
      const auto r = rects.front();
      h.app.doc_area = {0, 0, 800, 600};  // nothing placed: the hit is off screen

      h.app.reveal_hit(0, 0, 6);
      ASSERT_TRUE(t.nav_target && t.nav_target->position);
      const auto [left, top] = *t.nav_target->position;
      // The page as the view turns it, at scale 1 from the origin; the view reads a missing
      // left as 0.
      geom::PageXf xf;
      xf.rect = {0, 0, 0, 0};
      xf.rotation = view;
      xf.to_device = geom::to_device(*t.doc, 0);
      std::tie(xf.width, xf.height) = geom::page_size(*t.doc, 0);
      const geom::Vec2 a = xf.d2s({r.x0, r.y0}), b = xf.d2s({r.x1, r.y1});
      const geom::Vec2 at = xf.u2s({std::isnan(left) ? 0.0 : left, top});
      EXPECT_NEAR(at.y, std::min(a.y, b.y) - 40, 1e-3);
      // Where the screen's vertical axis is the user-space one the left edge stays 0, so
      // the view does not scroll sideways.
      if ((rotate + static_cast<int>(view)) % 180 == 0) {
        EXPECT_DOUBLE_EQ(left, 0);
      }
    }
  }
}

TEST(RevealHit, HitOnAPageNotDrawnMoves) {
  Nav n(2);
  n.draw({0, 0, 800, 600});
  n.app().visible_pages.erase(n.app().visible_pages.begin());  // page 0 not placed
  n.app().reveal_hit(0, 0, 6);
  ASSERT_TRUE(n.tab().nav_target.has_value());
  EXPECT_EQ(n.tab().nav_target->page, 0u);
}

// ---- read_article -----------------------------------------------------------------------------

TEST(ReadArticle, ZoomFitsTheBeadToTheArea) {
  struct Case {
    float area;
    double bead_width;
    float zoom;
  };
  for (const Case& c : {Case{600, 100, 5.6f}, Case{600, 20, 8}, Case{100, 100, 1.6f},
                        Case{600, 5000, 0.25f}, Case{600, 10, 8}, Case{1000, 192, 5}}) {
    SCOPED_TRACE(::testing::Message() << "area " << c.area << " bead " << c.bead_width);
    Nav n;
    n.tab().articles = {tab::Article{"Intro", {tab::Bead{1, {50, 300, 50 + c.bead_width, 500}}}}};
    n.tab().zoom_mode = prefs::ZoomMode::FitPage;
    n.app().doc_area = {30, 40, 30 + c.area, 700};
    n.scroll_to(0.25f);
    n.app().read_article(0, 0);
    EXPECT_EQ(n.tab().reading, (tab::ArticleReading{0, 0}));
    EXPECT_EQ(n.tab().zoom_mode, prefs::ZoomMode::Custom);
    ASSERT_TRUE(n.tab().nav_target.has_value());
    EXPECT_EQ(n.tab().nav_target->page, 1u);
    EXPECT_EQ(n.tab().nav_target->position, (std::pair{50.0, 500.0}));
    ASSERT_TRUE(n.tab().nav_target->zoom.has_value());
    EXPECT_NEAR(*n.tab().nav_target->zoom, c.zoom, 1e-4);
    // It jumps like any other go-to, so Previous View comes back here.
    ASSERT_EQ(n.tab().history.size(), 1u);
    EXPECT_NEAR(n.tab().history[0].fraction, 0.25f, 1e-5);
  }
}

// A page turned by /Rotate or a turned view shows the bead's user-space top-left elsewhere:
// the jump lands on the corner the reader sees and fits the width across the screen.
TEST(ReadArticle, TurnedPagesAndViewsLandOnTheCornerShown) {
  for (int rotate : {0, 90, 180, 270}) {
    for (std::uint32_t view : {0u, 90u, 180u, 270u}) {
      SCOPED_TRACE(::testing::Message() << "/Rotate " << rotate << " view " << view);
      Turned turned(5, rotate, view);
      auto& h = turned.h;
      auto& t = turned.tab();
      h.app.doc_area = {0, 0, 600, 700};
      const tab::Bead bead{1, {100, 300, 200, 450}};  // 100 wide and 150 tall in user space
      t.articles = {tab::Article{"Turned", {bead}}};

      h.app.read_article(0, 0);
      ASSERT_TRUE(t.nav_target && t.nav_target->position && t.nav_target->zoom);
      geom::PageXf xf;
      xf.rect = {0, 0, 0, 0};
      xf.rotation = view;
      xf.to_device = geom::to_device(*t.doc, 1);
      std::tie(xf.width, xf.height) = geom::page_size(*t.doc, 1);
      const geom::Rect shown = xf.urect({100, 300, 200, 450});
      const auto [left, top] = *t.nav_target->position;
      const geom::Vec2 at = xf.u2s({left, top});
      EXPECT_NEAR(at.x, shown.x0, 1e-3);
      EXPECT_NEAR(at.y, shown.y0, 1e-3);
      const bool across = (rotate / 90 + view / 90) % 2 == 1;
      EXPECT_NEAR(shown.width(), across ? 150 : 100, 1e-3);
      EXPECT_NEAR(*t.nav_target->zoom, 560 / shown.width(), 1e-4);
    }
  }
}

TEST(ReadArticle, PastTheLastBeadEndsTheReading) {
  Nav n;
  n.tab().articles = {tab::Article{"Intro", {tab::Bead{0, {72, 100, 300, 700}}, tab::Bead{1, {72, 100, 300, 700}}}}};
  n.tab().reading = tab::ArticleReading{0, 1};
  n.app().read_article(0, 2);
  EXPECT_FALSE(n.tab().reading.has_value());
  EXPECT_EQ(n.app().status.text, "End of article \u201cIntro\u201d");
  EXPECT_FALSE(n.tab().nav_target.has_value());
  EXPECT_TRUE(n.tab().history.empty());
}

TEST(ReadArticle, UnknownArticleChangesNothing) {
  Nav n;
  n.tab().articles = {tab::Article{"Intro", {tab::Bead{0, {72, 100, 300, 700}}}}};
  n.tab().reading = tab::ArticleReading{0, 0};
  n.app().read_article(1, 0);
  EXPECT_EQ(n.tab().reading, (tab::ArticleReading{0, 0}));
  EXPECT_FALSE(n.app().status.text.has_value());
  EXPECT_FALSE(n.tab().nav_target.has_value());
}

}  // namespace
