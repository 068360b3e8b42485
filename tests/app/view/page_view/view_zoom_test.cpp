#include <gtest/gtest.h>

#include <cmath>

#include "app/document/tabs/tab.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using prefs::PageLayout;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;

tab::Tab letter_tab(std::size_t pages, PageLayout layout = PageLayout::SingleContinuous) {
  auto doc = Document::from_bytes(fixture::page_document(pages).bytes());
  EXPECT_TRUE(doc.has_value());
  tab::Tab t(std::move(*doc), prefs::Prefs{});
  t.layout = layout;
  t.zoom = 1;
  t.scroll = {0, 0};
  return t;
}

// Three Letter pages with gaps: content 644 × 2432 at zoom 1, in a 400 × 600 view.
const geom::Rect kView{10, 20, 410, 620};

// The display point of `page` under a screen point, as the view would place the content now.
geom::DPoint display_under(const tab::Tab& t, std::size_t page, geom::Vec2 screen) {
  const auto laid = geom::layout(t, true, t.zoom);
  const auto origin = geom::content_origin(kView, laid.size, t.scroll);
  for (const auto& p : laid.pages)
    if (p.page == page) return geom::page_xf(t, p, origin).s2d(screen);
  ADD_FAILURE() << "page " << page << " not laid out";
  return {};
}

TEST(AnchorZoom, PointUnderThePointerStaysPut) {
  auto t = letter_tab(3);
  t.scroll = {100, 50};
  // Page 0 spans content (16, 16)–(628, 808); the centre of its top-left quarter is content
  // (169, 214), on the screen (10 − 100 + 169, 20 − 50 + 214).
  const geom::Vec2 pointer{79, 184};
  const auto before = display_under(t, 0, pointer);
  EXPECT_NEAR(before.x, 153, 1e-3);
  EXPECT_NEAR(before.y, 198, 1e-3);

  view::anchor_zoom(t, kView, pointer, true, 2);
  EXPECT_FLOAT_EQ(t.zoom, 2);
  const auto after = display_under(t, 0, pointer);
  EXPECT_NEAR(after.x, 153, 1e-3);
  EXPECT_NEAR(after.y, 198, 1e-3);
  EXPECT_FLOAT_EQ(t.scroll.first, 16 + 306 - 69);
  EXPECT_FLOAT_EQ(t.scroll.second, 16 + 396 - 164);
}

TEST(AnchorZoom, AnchorOnAPageFurtherDownStaysPutToo) {
  auto t = letter_tab(3);
  t.scroll = {0, 900};
  const geom::Vec2 pointer{300, 400};  // on page 1
  const auto before = display_under(t, 1, pointer);
  view::anchor_zoom(t, kView, pointer, true, 1.5f);
  const auto after = display_under(t, 1, pointer);
  EXPECT_NEAR(after.x, before.x, 1e-2);
  EXPECT_NEAR(after.y, before.y, 1e-2);
}

TEST(AnchorZoom, PointerOutsideTheViewAnchorsAtTheCentre) {
  for (auto pointer : {std::optional<geom::Vec2>{}, std::optional(geom::Vec2{1000, 1000}),
                       std::optional(geom::Vec2{410.5f, 300})}) {
    auto t = letter_tab(3);
    t.scroll = {100, 300};
    const geom::Vec2 centre = kView.center();
    const auto before = display_under(t, 0, centre);
    view::anchor_zoom(t, kView, pointer, true, 1.25f);
    const auto after = display_under(t, 0, centre);
    EXPECT_NEAR(after.x, before.x, 1e-2);
    EXPECT_NEAR(after.y, before.y, 1e-2);
  }
}

TEST(AnchorZoom, RequestsAreKeptWithinTheLadderBounds) {
  struct Case {
    float request, zoom;
  };
  for (const Case& c : {Case{100, 64}, Case{0.01f, 0.0833f}, Case{3, 3}, Case{64, 64}}) {
    auto t = letter_tab(3);
    view::anchor_zoom(t, kView, std::nullopt, true, c.request);
    EXPECT_FLOAT_EQ(t.zoom, c.zoom) << "request " << c.request;
  }
}

TEST(AnchorZoom, ContentNarrowerThanTheViewIsCentredWithoutScroll) {
  auto t = letter_tab(3);
  t.scroll = {120, 400};
  view::anchor_zoom(t, kView, geom::Vec2{200, 300}, true, 0.25f);
  EXPECT_FLOAT_EQ(t.scroll.first, 0);
  const auto laid = geom::layout(t, true, t.zoom);
  ASSERT_LT(laid.size.x, kView.width());
  EXPECT_FLOAT_EQ(geom::content_origin(kView, laid.size, t.scroll).x, 10 + (400 - laid.size.x) / 2);
  // 3 × 198 + 2 × 12 + 32 = 650 tall: still scrolls a little, within its range.
  EXPECT_GE(t.scroll.second, 0);
  EXPECT_LE(t.scroll.second, laid.size.y - kView.height());
}

TEST(AnchorZoom, ScrollStopsAtTheContentEdge) {
  auto t = letter_tab(3);
  t.scroll = {0, 0};
  // Anchored at the very top-left of the content: keeping it would need a negative scroll.
  view::anchor_zoom(t, kView, geom::Vec2{10, 20}, true, 3);
  EXPECT_EQ(t.scroll, std::pair(0.0f, 0.0f));
}

TEST(ViewPosition, CurrentPosInTheGapIsNegativeAndRestoresThere) {
  auto t = letter_tab(3);
  t.page = 1;  // top at content 820
  t.scroll = {30, 810};
  const auto pos = view::current_pos(t, true);
  EXPECT_EQ(pos.page, 1u);
  EXPECT_FLOAT_EQ(pos.fraction, -10.0f / 792);
  EXPECT_FLOAT_EQ(pos.zoom, 1);

  t.scroll = {30, 0};
  t.zoom = 2;
  t.zoom_mode = prefs::ZoomMode::FitWidth;
  view::restore_pos(t, kView, pos, true);
  EXPECT_FLOAT_EQ(t.zoom, 1);
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::Custom);
  EXPECT_NEAR(t.scroll.second, 810, 1e-3);
  EXPECT_FLOAT_EQ(t.scroll.first, 30);
  EXPECT_EQ(t.page, 1u);  // left to the view's next frame
}

TEST(ViewPosition, RoundTripAtAnotherZoom) {
  auto t = letter_tab(4);
  t.zoom = 2.5f;
  t.page = 2;
  t.scroll = {200, 16 + 2 * (2.5f * 792 + 12) + 700};  // page 2's top is at 4000
  const auto pos = view::current_pos(t, true);
  EXPECT_NEAR(pos.fraction, 700.0f / (2.5f * 792), 1e-5);
  const auto scroll = t.scroll;
  t.scroll = {200, 0};
  t.zoom = 1;
  view::restore_pos(t, kView, pos, true);
  EXPECT_NEAR(t.scroll.second, scroll.second, 1e-2);
}

TEST(ViewPosition, PageNotLaidOutGivesFractionZero) {
  auto t = letter_tab(3);
  t.page = 7;
  t.scroll = {0, 500};
  EXPECT_FLOAT_EQ(view::current_pos(t, true).fraction, 0);
}

TEST(ViewPosition, VanishedPageKeepsTheVerticalScrollWithinTheContent) {
  struct Case {
    float scroll, kept;
  };
  // 2432 tall content in a 600 tall view: the scroll range ends at 1832.
  for (const Case& c : {Case{700, 700}, Case{5000, 1832}}) {
    auto t = letter_tab(3);
    t.scroll = {0, c.scroll};
    view::restore_pos(t, kView, tab::ViewPos{9, 0.5f, 1}, true);
    EXPECT_FLOAT_EQ(t.scroll.second, c.kept) << "from " << c.scroll;
  }
}

TEST(ViewPosition, RestoreInASpreadLayoutMovesTheSpread) {
  auto t = letter_tab(5, PageLayout::TwoPage);  // rows [0, 1], [2, 3], [4]
  t.spread = 0;
  view::restore_pos(t, kView, tab::ViewPos{3, 0.25f, 0.5f}, true);
  EXPECT_EQ(t.spread, 2u);
  // One row of 396-point pages: 16 + 0.25 × 396 down, within 428 − 600 < 0, so 0.
  EXPECT_FLOAT_EQ(t.scroll.second, 0);

  auto c = letter_tab(5, PageLayout::TwoContinuous);
  c.spread = 0;
  view::restore_pos(c, kView, tab::ViewPos{3, 0.25f, 1}, true);
  EXPECT_EQ(c.spread, 0u);  // continuous layouts do not use it
  EXPECT_FLOAT_EQ(c.scroll.second, 820 + 198);
}

}  // namespace
