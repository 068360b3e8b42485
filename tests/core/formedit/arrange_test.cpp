#include "core/formedit/arrange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formedit_fixture.h"

namespace quorsel_core::formedit {
namespace {

using fixture::FormFixture;
using fixture::nm;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

TEST(FormEditArrange, ModesAgainstTheAnchor) {
  const std::vector<Rect> rects{{100, 100, 200, 120}, {10, 10, 60, 30}, {0, 50, 40, 90}};
  const struct {
    Arrange mode;
    Rect second, third;
  } cases[] = {
      {Arrange::AlignLeft, {100, 10, 150, 30}, {100, 50, 140, 90}},
      {Arrange::AlignRight, {150, 10, 200, 30}, {160, 50, 200, 90}},
      {Arrange::AlignTop, {10, 100, 60, 120}, {0, 80, 40, 120}},
      {Arrange::AlignBottom, {10, 100, 60, 120}, {0, 100, 40, 140}},
      {Arrange::CentreHorizontally, {125, 10, 175, 30}, {130, 50, 170, 90}},
      {Arrange::CentreVertically, {10, 100, 60, 120}, {0, 90, 40, 130}},
      {Arrange::MatchWidth, {10, 10, 110, 30}, {0, 50, 100, 90}},
      {Arrange::MatchHeight, {10, 10, 60, 30}, {0, 70, 40, 90}},
      {Arrange::MatchSize, {10, 10, 110, 30}, {0, 70, 100, 90}},
  };
  for (const auto& c : cases) {
    const auto out = arrange(rects, 0, c.mode);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], rects[0]) << static_cast<int>(c.mode);
    EXPECT_EQ(out[1], c.second) << static_cast<int>(c.mode);
    EXPECT_EQ(out[2], c.third) << static_cast<int>(c.mode);
  }
  EXPECT_EQ(arrange(rects, 3, Arrange::AlignLeft), rects);
}

TEST(FormEditArrange, DistributeSpacesCentresEvenly) {
  // Horizontal centres 0, 10 and 100: the middle one goes to 50.
  const std::vector<Rect> three{{-5, 0, 5, 10}, {95, 0, 105, 10}, {5, 0, 15, 10}};
  const auto out = arrange(three, 0, Arrange::DistributeHorizontally);
  EXPECT_EQ(out[0], three[0]);
  EXPECT_EQ(out[1], three[1]);
  EXPECT_EQ(out[2], (Rect{45, 0, 55, 10}));
  const std::vector<Rect> two{{0, 0, 10, 10}, {50, 0, 60, 10}};
  EXPECT_EQ(arrange(two, 0, Arrange::DistributeHorizontally), two);
  // Vertical: centres 0, 30, 40, 90 in input order 90, 0, 40, 30.
  const std::vector<Rect> four{{0, 80, 10, 100}, {0, -10, 10, 10}, {0, 35, 10, 45}, {0, 25, 10, 35}};
  const auto v = arrange(four, 2, Arrange::DistributeVertically);
  EXPECT_EQ(v[0], four[0]);
  EXPECT_EQ(v[1], four[1]);
  EXPECT_EQ(v[3], four[3]);  // already at 30
  EXPECT_EQ(v[2], (Rect{0, 55, 10, 65}));
}

TEST(FormEditArrange, EqualCentresKeepTheirInputOrder) {
  // All centres 20 but one at 0: the stable order is [d, a, b, c]; first d and last c stay.
  const std::vector<Rect> rects{{10, 0, 30, 1}, {15, 0, 25, 1}, {0, 0, 40, 1}, {-10, 0, 10, 1}};
  const auto out = arrange(rects, 0, Arrange::DistributeHorizontally);
  EXPECT_EQ(out[3], rects[3]);
  EXPECT_EQ(out[2], rects[2]);
  EXPECT_NEAR((out[0][0] + out[0][2]) / 2, 20.0 / 3, 1e-12);
  EXPECT_NEAR((out[1][0] + out[1][2]) / 2, 40.0 / 3, 1e-12);
}

// One page holding widgets at the given rectangles, a link between the first two, and /Tabs.
struct TabPage {
  FormFixture ff{2};
  std::vector<ObjRef> widgets;
  ObjRef link;
  TabPage(const std::vector<obj::Rect>& rects, std::optional<std::string> tabs) {
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const ObjRef w = ff.add_widget(FormFixture::widget(rects[i]).with("T", str("w" + std::to_string(i))).with("FT", nm("Tx")), 0);
      ff.top(w);
      widgets.push_back(w);
      if (i == 0) {
        link = ff.add_widget(Dict::typed("Annot").with("Subtype", nm("Link")).with("Rect", Object::rect({0, 0, 5, 5})), 0);
      }
    }
    if (tabs) {
      Dict p = *ff.f.objects.at(FormFixture::page_ref(0)).as_dict();
      p.set("Tabs", nm(*tabs));
      ff.f.set(FormFixture::page_ref(0), Object(p));
    }
  }
  std::vector<ObjRef> sequence() const {
    auto doc = fixture::open_form(ff);
    std::vector<ObjRef> out;
    if (!doc) return out;
    for (const TabStop& s : tab_sequence(*doc)) {
      EXPECT_EQ(s.page, 0u);
      out.push_back(s.widget);
    }
    return out;
  }
};

TEST(FormEditTabs, RowsColumnsAndStructure) {
  // w0 top 700 at x 200, w1 top 701.9 at x 100, w2 top 702.1 at x 300.
  const std::vector<obj::Rect> rows{{200, 680, 250, 700}, {100, 680, 150, 701.9}, {300, 680, 350, 702.1}};
  {
    TabPage p(rows, "R");
    EXPECT_EQ(p.sequence(), (std::vector<ObjRef>{p.widgets[2], p.widgets[1], p.widgets[0]}));
  }
  // Columns: left edges 100 and 101 share a column (top to bottom), 300 comes after.
  const std::vector<obj::Rect> cols{{101, 500, 150, 520}, {300, 600, 350, 620}, {100, 600, 150, 620}};
  {
    TabPage p(cols, "C");
    EXPECT_EQ(p.sequence(), (std::vector<ObjRef>{p.widgets[2], p.widgets[0], p.widgets[1]}));
  }
  for (std::optional<std::string> mode : {std::optional<std::string>("S"), std::optional<std::string>("W"),
                                          std::optional<std::string>()}) {
    TabPage p(rows, mode);
    EXPECT_EQ(p.sequence(), p.widgets) << mode.value_or("none");
    auto doc = fixture::open_form(p.ff);
    ASSERT_TRUE(doc);
    EXPECT_EQ(tab_mode(*doc, 0), mode);
    EXPECT_EQ(tab_mode(*doc, 5), std::nullopt);
  }
}

TEST(FormEditTabs, ManualOrderTakesTheWidgetsSlots) {
  TabPage p({{0, 0, 10, 10}, {20, 0, 30, 10}}, "R");
  auto doc = fixture::open_form(p.ff);
  ASSERT_TRUE(doc);
  const ObjRef a = p.widgets[0], b = p.widgets[1];
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) {
    const ObjRef order[] = {b, a};
    return set_widget_order(e, 0, order);
  });
  ASSERT_TRUE(r) << r.error().debug();
  const Dict page = *r->doc->page_dict(0);
  EXPECT_EQ(fixture::refs_in(*r->doc, page, "Annots"), (std::vector<ObjRef>{b, p.link, a}));
  EXPECT_FALSE(page.contains("Tabs"));
}

TEST(FormEditTabs, ManualOrderNeedsDistinctWidgetsOfThePage) {
  TabPage p({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}}, std::nullopt);
  const ObjRef elsewhere = p.ff.add_widget(FormFixture::widget().with("T", str("other")).with("FT", nm("Tx")), 1);
  auto doc = fixture::open_form(p.ff);
  ASSERT_TRUE(doc);
  const ObjRef a = p.widgets[0], b = p.widgets[1], c = p.widgets[2];
  const std::vector<std::vector<ObjRef>> bad{{a, a, b}, {b, ObjRef{999, 0}}, {c, b, a, a}, {a, elsewhere}};
  for (const auto& order : bad) {
    auto r = formedit::apply(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) { return set_widget_order(e, 0, order); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::malformed("widget order"));
  }
  // A subset keeps the other widgets where they are.
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) {
    const ObjRef order[] = {c, a};
    return set_widget_order(e, 0, order);
  });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(fixture::refs_in(*r->doc, *r->doc->page_dict(0), "Annots"), (std::vector<ObjRef>{c, p.link, b, a}));
  auto missing = formedit::apply(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) {
    const ObjRef order[] = {a};
    return set_widget_order(e, 4, order);
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::no_such_page(4));
}

TEST(FormEditTabs, SetModeWritesOrRemovesTabs) {
  TabPage p({{0, 0, 10, 10}}, "R");
  auto doc = fixture::open_form(p.ff);
  ASSERT_TRUE(doc);
  auto c = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) { return set_tab_mode(e, 0, "C"); });
  ASSERT_TRUE(c);
  EXPECT_EQ(tab_mode(*c->doc, 0), std::optional<std::string>("C"));
  auto none = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) { return set_tab_mode(e, 0, std::nullopt); });
  ASSERT_TRUE(none);
  EXPECT_EQ(tab_mode(*none->doc, 0), std::nullopt);
}

}  // namespace
}  // namespace quorsel_core::formedit
