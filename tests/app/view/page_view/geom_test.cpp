#include "app/view/page_view/geom.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/document/tabs/tab.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using prefs::PageLayout;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

struct PageSpec {
  obj::Rect media{0, 0, 612, 792};
  std::optional<obj::Rect> crop;
  int rotate = 0;
};
const PageSpec kLandscape{{0, 0, 792, 612}, std::nullopt, 0};

// One page per spec; `r2l` asks for right-to-left page order in the viewer preferences.
tab::Tab tab_of(const std::vector<PageSpec>& specs, bool r2l = false) {
  auto f = fixture::page_document(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto num = static_cast<std::uint32_t>(3 + 2 * i);
    auto page = *f.objects.at(obj::ObjRef{num, 0}).as_dict();
    page.set("MediaBox", obj::Object::rect(specs[i].media));
    if (specs[i].crop) page.set("CropBox", obj::Object::rect(*specs[i].crop));
    if (specs[i].rotate) page.set("Rotate", obj::Object(specs[i].rotate));
    f.set(num, obj::Object(std::move(page)));
  }
  if (r2l) {
    auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
    catalog.set("ViewerPreferences", obj::Object(obj::Dict().with("Direction", obj::Object::name("R2L"))));
    f.set(1, obj::Object(std::move(catalog)));
  }
  auto doc = Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc.has_value());
  return tab::Tab(std::move(*doc), prefs::Prefs{});
}

tab::Tab letter_spec_tab(std::size_t pages, PageLayout layout = PageLayout::SingleContinuous) {
  auto t = tab_of(std::vector<PageSpec>(pages));
  t.layout = layout;
  return t;
}

void expect_rect(const geom::Rect& got, const geom::Rect& want, float tol = 1e-3f) {
  EXPECT_NEAR(got.x0, want.x0, tol);
  EXPECT_NEAR(got.y0, want.y0, tol);
  EXPECT_NEAR(got.x1, want.x1, tol);
  EXPECT_NEAR(got.y1, want.y1, tol);
}

// ---- rows and two-up placement -----------------------------------------------------------------

struct RowsCase {
  const char* name;
  std::size_t pages;
  PageLayout layout;
  bool cover, reverse, r2l;
  std::vector<geom::Row> rows;
  std::optional<std::size_t> lone;  // a page alone in its two-up row
  bool lone_right = false;
};

TEST(GeomRows, RowsAndTheSideOfALonePage) {
  const std::vector<RowsCase> cases = {
      {"single", 3, PageLayout::SingleContinuous, false, false, false, {{0}, {1}, {2}}, {}},
      {"single reversed", 3, PageLayout::SinglePage, false, true, false, {{2}, {1}, {0}}, {}},
      {"pairs", 4, PageLayout::TwoContinuous, false, false, false, {{0, 1}, {2, 3}}, {}},
      {"cover", 3, PageLayout::TwoPage, true, false, false, {{0}, {1, 2}}, 0, true},
      {"cover reversed", 3, PageLayout::TwoPage, true, true, false, {{2, 1}, {0}}, 0, false},
      {"right to left", 5, PageLayout::TwoContinuous, false, false, true, {{1, 0}, {3, 2}, {4}}, 4, false},
      {"odd tail reversed", 3, PageLayout::TwoContinuous, false, true, false, {{2}, {1, 0}}, 2, true},
      {"cover right to left", 4, PageLayout::TwoContinuous, true, false, true, {{0}, {2, 1}, {3}}, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = tab_of(std::vector<PageSpec>(c.pages), c.r2l);
    t.layout = c.layout;
    t.cover_page = c.cover;
    t.reverse = c.reverse;
    EXPECT_EQ(geom::rows(t), c.rows);
    if (!c.lone) continue;

    const geom::Row lone_row{*c.lone};
    EXPECT_EQ(geom::two_up_halves(t, lone_row),
              c.lone_right ? std::pair(0.0f, 612.0f) : std::pair(612.0f, 0.0f));
    // The laid-out page sits on the same side of the spine.
    t.spread = *c.lone;
    const auto laid = geom::layout(t, true, 1);
    const geom::Rect* r = laid.find(*c.lone);
    ASSERT_NE(r, nullptr);
    const float spine = laid.size.x / 2;
    if (c.lone_right) EXPECT_FLOAT_EQ(r->x0, spine + 6);
    else EXPECT_FLOAT_EQ(r->x1, spine - 6);
  }
}

TEST(GeomRows, RowSizeSumsWidthsAndTakesTheTallest) {
  auto t = tab_of({{}, kLandscape});
  EXPECT_EQ(geom::row_size(*t.doc, 0, {0, 1}, 10), std::pair(612.0f + 792 + 10, 792.0f));
  EXPECT_EQ(geom::row_size(*t.doc, 90, {0, 1}, 0), std::pair(792.0f + 612, 792.0f));
  // A page beyond the document counts as Letter.
  EXPECT_EQ(geom::row_size(*t.doc, 0, {5}, 0), std::pair(612.0f, 792.0f));
  EXPECT_EQ(geom::row_size(*t.doc, 0, {}, 10), std::pair(0.0f, 0.0f));
}

// ---- layout ----------------------------------------------------------------------------------------

TEST(GeomLayout, OnePageWithGapsIsMarginPageMargin) {
  auto t = letter_spec_tab(1);
  const auto laid = geom::layout(t, true, 1);
  ASSERT_EQ(laid.pages.size(), 1u);
  expect_rect(laid.pages[0].rect, {16, 16, 628, 808});
  EXPECT_EQ(laid.size, (geom::Vec2{644, 824}));
}

TEST(GeomLayout, ContinuousStacksRowsWithTheGap) {
  auto t = letter_spec_tab(3);
  const auto gaps_off = geom::layout(t, false, 0.5f);
  ASSERT_EQ(gaps_off.pages.size(), 3u);
  // 306 × 396 pages; rows 2 points apart.
  expect_rect(gaps_off.pages[1].rect, {16, 16 + 396 + 2, 322, 16 + 2 * 396 + 2});
  expect_rect(gaps_off.pages[2].rect, {16, 16 + 2 * 396 + 4, 322, 16 + 3 * 396 + 4});
  EXPECT_EQ(gaps_off.size, (geom::Vec2{306 + 32, 16 + 3 * 396 + 4 + 16}));
}

TEST(GeomLayout, NarrowPagesAreCentredOnTheWidest) {
  auto t = tab_of({{}, kLandscape});
  const auto laid = geom::layout(t, true, 1);
  ASSERT_EQ(laid.pages.size(), 2u);
  EXPECT_EQ(laid.size.x, 792 + 32);
  expect_rect(laid.pages[0].rect, {16 + 90, 16, 16 + 90 + 612, 808});
  expect_rect(laid.pages[1].rect, {16, 820, 808, 820 + 612});
}

TEST(GeomLayout, TwoUpHalvesMatchTheWidestAndRowsCentreVertically) {
  // Page 1 is landscape: both halves become 792 wide and page 0 stands against the spine.
  auto t = tab_of({{}, kLandscape, {}});
  t.layout = PageLayout::TwoContinuous;
  const auto laid = geom::layout(t, true, 1);
  ASSERT_EQ(laid.pages.size(), 3u);
  const float w = 12 + 2 * 792;
  EXPECT_EQ(laid.size, (geom::Vec2{w + 32, 16 + 792 + 12 + 792 + 16}));
  const float spine = (w + 32) / 2;
  expect_rect(laid.pages[0].rect, {spine - 6 - 612, 16, spine - 6, 808});
  expect_rect(laid.pages[1].rect, {spine + 6, 16 + 90, spine + 6 + 792, 16 + 90 + 612});
  expect_rect(laid.pages[2].rect, {spine - 6 - 612, 820, spine - 6, 820 + 792});
}

TEST(GeomLayout, NonScrollingKindsShowOnlyTheSpreadRow) {
  struct Case {
    PageLayout layout;
    std::size_t spread;
    std::vector<std::size_t> pages;
    geom::Vec2 size;
  };
  const std::vector<Case> cases = {
      {PageLayout::SinglePage, 7, {7}, {644, 824}},
      {PageLayout::SinglePage, 10, {}, {32, 32}},
      {PageLayout::SinglePage, 99, {}, {32, 32}},
      {PageLayout::TwoPage, 5, {4, 5}, {12 + 2 * 612 + 32, 824}},
      {PageLayout::TwoPage, 12, {}, {12 + 32, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "spread " << c.spread);
    auto t = letter_spec_tab(10, c.layout);
    t.spread = c.spread;
    const auto laid = geom::layout(t, true, 1);
    std::vector<std::size_t> pages;
    for (const auto& p : laid.pages) pages.push_back(p.page);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(laid.size, c.size);
    if (pages.size() == 1) expect_rect(laid.pages[0].rect, {16, 16, 628, 808});
  }
}

TEST(GeomLayout, SpreadStartIsTheSmallestPageOfItsRow) {
  auto t = tab_of(std::vector<PageSpec>(5), true);
  t.layout = PageLayout::TwoPage;
  t.cover_page = true;  // rows [0], [2, 1], [4, 3]
  EXPECT_EQ(geom::layout_kind_spread_start(t, 0), 0u);
  EXPECT_EQ(geom::layout_kind_spread_start(t, 2), 1u);
  EXPECT_EQ(geom::layout_kind_spread_start(t, 3), 3u);
  EXPECT_EQ(geom::layout_kind_spread_start(t, 4), 3u);
  EXPECT_EQ(geom::layout_kind_spread_start(t, 9), 9u);
}

// ---- page sizes and transforms ---------------------------------------------------------------------

TEST(GeomPages, SizesFollowTheVisibleBoxAndRotation) {
  auto t = tab_of({
      {},
      {{0, 0, 612, 792}, obj::Rect{100, 0, 100, 792}},  // zero-width crop box
      {{0, 0, 612, 792}, {}, 90},
      {{0, 0, 612, 792}, obj::Rect{50, 60, 350, 460}},
  });
  const Document& doc = *t.doc;
  EXPECT_EQ(geom::page_size(doc, 0), std::pair(612.0f, 792.0f));
  const auto a4 = geom::page_size(doc, 1);
  EXPECT_NEAR(a4.first, 595.2756f, 1e-3f);
  EXPECT_NEAR(a4.second, 841.8898f, 1e-3f);
  EXPECT_EQ(geom::page_size(doc, 2), std::pair(792.0f, 612.0f));
  EXPECT_EQ(geom::page_size(doc, 3), std::pair(300.0f, 400.0f));
  EXPECT_EQ(geom::page_size(doc, 4), std::pair(612.0f, 792.0f));
  EXPECT_EQ(geom::displayed_size(doc, 3, 90), std::pair(400.0f, 300.0f));
  EXPECT_EQ(geom::displayed_size(doc, 3, 180), std::pair(300.0f, 400.0f));
  EXPECT_EQ(geom::to_device(doc, 4), geom::Affine{});

  // The degenerate page is laid out at A4 size.
  t.layout = PageLayout::SinglePage;
  t.spread = 1;
  const auto laid = geom::layout(t, true, 1);
  ASSERT_EQ(laid.pages.size(), 1u);
  EXPECT_NEAR(laid.pages[0].rect.width(), 595.2756f, 1e-3f);
  EXPECT_NEAR(laid.pages[0].rect.height(), 841.8898f, 1e-3f);
}

TEST(GeomPages, ToDeviceTakesTheVisibleTopLeftAsOrigin) {
  auto t = tab_of({{{0, 0, 612, 792}, obj::Rect{10, 20, 600, 780}}});
  const auto m = geom::to_device(*t.doc, 0);
  const auto tl = m.apply({10, 780});
  EXPECT_NEAR(tl.x, 0, 1e-9);
  EXPECT_NEAR(tl.y, 0, 1e-9);
  const auto br = m.apply({600, 20});
  EXPECT_NEAR(br.x, 590, 1e-9);
  EXPECT_NEAR(br.y, 760, 1e-9);
}

// A page turned by its own /Rotate, inside an offset crop box: a transform with no zero terms
// to hide a wrong inverse.
struct XfFixture {
  tab::Tab t = tab_of({{{0, 0, 612, 792}, obj::Rect{10, 20, 600, 780}, 90}});
  geom::PageXf xf(std::uint32_t rotation) {
    t.rotation = rotation;
    t.zoom = 1.5f;
    const auto laid = geom::layout(t, true, t.zoom);
    return geom::page_xf(t, laid.pages.at(0), {100, 50});
  }
};

TEST(GeomXf, UserToScreenAndBackForEveryViewRotation) {
  XfFixture f;
  for (std::uint32_t rotation : {0u, 90u, 180u, 270u}) {
    SCOPED_TRACE(::testing::Message() << "rotation " << rotation);
    const auto xf = f.xf(rotation);
    EXPECT_EQ(xf.rotation, rotation);
    EXPECT_FLOAT_EQ(xf.scale, 1.5f);
    EXPECT_EQ(std::pair(xf.width, xf.height), std::pair(760.0f, 590.0f));
    for (geom::DPoint p : {geom::DPoint{10, 20}, geom::DPoint{123.25, 456.5}, geom::DPoint{600, 780},
                           geom::DPoint{-40, 900}}) {
      const auto back = xf.s2u(xf.u2s(p));
      EXPECT_NEAR(back.x, p.x, 1e-3);
      EXPECT_NEAR(back.y, p.y, 1e-3);
    }
    // The visible box fills exactly the laid-out rectangle, however the view is turned.
    expect_rect(xf.urect({10, 20, 600, 780}), xf.rect, 1e-2f);
    const auto user = xf.srect_to_user(xf.rect);
    EXPECT_NEAR(user.x0, 10, 1e-2);
    EXPECT_NEAR(user.y0, 20, 1e-2);
    EXPECT_NEAR(user.x1, 600, 1e-2);
    EXPECT_NEAR(user.y1, 780, 1e-2);
  }
}

TEST(GeomXf, CornersLandWhereTheRotationPutsThem) {
  // The crop box's bottom-left corner is the page's top-left once /Rotate 90 turns it.
  XfFixture f;
  struct Case {
    std::uint32_t rotation;
    geom::Vec2 screen;  // where user (10, 20) lands
  };
  // Displayed sizes: 760 × 590 upright, 590 × 760 turned; scale 1.5 from the page's corner,
  // 16 points into content placed at (100, 50).
  for (const Case& c : {Case{0, {116, 66}}, Case{90, {116 + 1.5f * 590, 66}},
                        Case{180, {116 + 1.5f * 760, 66 + 1.5f * 590}}, Case{270, {116, 66 + 1.5f * 760}}}) {
    SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation);
    const auto xf = f.xf(c.rotation);
    const auto s = xf.u2s({10, 20});
    EXPECT_NEAR(s.x, c.screen.x, 1e-3f);
    EXPECT_NEAR(s.y, c.screen.y, 1e-3f);
    const auto d = xf.s2d(c.screen);
    EXPECT_NEAR(d.x, 0, 1e-3);
    EXPECT_NEAR(d.y, 0, 1e-3);
  }
}

TEST(GeomXf, SingularTransformLeavesThePoint) {
  const geom::Affine flat{1, 2, 2, 4, 5, 6};
  EXPECT_EQ(flat.invert({3, 7}), (geom::DPoint{3, 7}));
  const geom::Affine m{2, 0, 0, -1, 10, 100};
  const auto p = m.invert(m.apply({3, 7}));
  EXPECT_DOUBLE_EQ(p.x, 3);
  EXPECT_DOUBLE_EQ(p.y, 7);
}

// ---- zoom ladder and content origin ---------------------------------------------------------------

TEST(GeomZoom, LadderSteps) {
  struct Case {
    float from, in, out;
  };
  for (const Case& c : {Case{1, 1.25f, 0.75f}, Case{0.99f, 1, 0.75f}, Case{0.08f, 0.0833f, 0.0833f},
                        Case{40, 64, 32}, Case{100, 64, 64}, Case{64, 64, 32}, Case{0.0833f, 0.125f, 0.0833f},
                        Case{1.005f, 1.25f, 0.75f}}) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.from);
    EXPECT_FLOAT_EQ(geom::zoom_in(c.from), c.in);
    EXPECT_FLOAT_EQ(geom::zoom_out(c.from), c.out);
  }
}

TEST(GeomView, ContentOriginCentresWhatFitsAndScrollsWhatDoesNot) {
  const geom::Rect view{10, 20, 410, 620};
  EXPECT_EQ(geom::content_origin(view, {300, 1000}, {50, 70}), (geom::Vec2{60, -50}));
  EXPECT_EQ(geom::content_origin(view, {1000, 600}, {50, 70}), (geom::Vec2{-40, 20}));
}

TEST(GeomRect, IntersectionOfDisjointRectsIsInverted) {
  const geom::Rect a{0, 0, 10, 10};
  EXPECT_EQ(a.intersect({5, -5, 20, 5}), (geom::Rect{5, 0, 10, 5}));
  const auto none = a.intersect({20, 20, 30, 30});
  EXPECT_LT(none.width(), 0);
}

}  // namespace
