#include "app/view/page_view/rulers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/shell/chrome/status_bar.h"

namespace {

using namespace tirven;
using viewtools::Guide;
using viewtools::GuideDrag;

TEST(Rulers, StepsFollowTheUnitAndScale) {
  struct Case {
    prefs::Units units;
    float scale;
    double major, minor;
  };
  for (const Case& c : {Case{prefs::Units::Points, 1, 100, 10}, Case{prefs::Units::Inches, 1, 1, 0.1},
                        Case{prefs::Units::Millimeters, 1, 50, 5}, Case{prefs::Units::Points, 2, 50, 5},
                        Case{prefs::Units::Centimeters, 1, 5, 0.5}, Case{prefs::Units::Picas, 1, 5, 0.5},
                        Case{prefs::Units::Points, 0.01f, 1000, 1000}}) {
    const auto s = viewtools::ruler_steps(c.scale / chrome::from_points(1, c.units));
    EXPECT_DOUBLE_EQ(s.major, c.major) << chrome::unit_abbreviation(c.units) << " at " << c.scale;
    EXPECT_NEAR(s.minor, c.minor, 1e-12) << chrome::unit_abbreviation(c.units) << " at " << c.scale;
  }
}

TEST(Rulers, TicksMarkMajorValuesAndStayInsideTheSpan) {
  // Points at 100 %, the page's left edge at x = 50, the ruler from 18 to 318.
  const auto ticks = viewtools::ruler_ticks(1, {100, 10}, 50, 18, 318);
  ASSERT_FALSE(ticks.empty());
  EXPECT_FLOAT_EQ(ticks.front().at, 20);  // -30 points
  EXPECT_FLOAT_EQ(ticks.back().at, 310);  // 260 points
  std::vector<double> majors;
  for (const auto& t : ticks) {
    EXPECT_GE(t.at, 18);
    EXPECT_LE(t.at, 318);
    if (t.major) majors.push_back(t.value);
  }
  EXPECT_EQ(majors, (std::vector<double>{0, 100, 200}));
  // Inches: tenths whose sum has a rounding error still land on the whole inches.
  const auto inches = viewtools::ruler_ticks(72, {1, 0.1}, 0, 0, 217);
  std::size_t major = 0;
  for (const auto& t : inches) major += t.major ? 1 : 0;
  EXPECT_EQ(major, 4u);
  EXPECT_EQ(inches.size(), 31u);
}

TEST(Rulers, NoTicksForABrokenScaleAndNeverMoreThanOnePerPoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double u : {0.0, -1.0, nan, inf}) {
    const auto steps = viewtools::ruler_steps(u);
    EXPECT_TRUE(viewtools::ruler_ticks(u, steps, 0, 0, 1000).empty()) << u;
  }
  // A tiny zoom: the last step is 1000 units, far closer than a point apart on the screen.
  const double tiny = 0.0001;
  EXPECT_TRUE(viewtools::ruler_ticks(tiny, viewtools::ruler_steps(tiny), 0, 0, 1000).empty());
  // The largest reasonable zoom stays within one tick per point.
  for (const double u : {0.006, 0.06, 1.0, 64.0 * 72}) {
    const auto ticks = viewtools::ruler_ticks(u, viewtools::ruler_steps(u), 3, 18, 1218);
    EXPECT_LE(ticks.size(), 1201u) << u;
    EXPECT_FALSE(ticks.empty()) << u;
  }
}

TEST(Rulers, NumbersDropTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{0.25, "0.25"}, Case{0.5, "0.5"}, Case{2, "2"}, Case{100, "100"}, Case{-0.1, "-0.1"},
                        Case{0.1 * 3, "0.3"}, Case{-0.0, "0"}, Case{1e-9, "0"}}) {
    EXPECT_EQ(viewtools::fmt_num(c.value), c.text) << c.value;
  }
}

TEST(Guides, AMarkerFivePointsAwayIsTakenAndOnePointOneFurtherIsNot) {
  // A vertical guide 50 display points in, the page at x = 100, scale 1: its marker at 150.
  const std::vector<Guide> guides{{false, 50}, {true, 50}};
  struct Case {
    float at;
    GuideDrag::Kind kind;
  };
  for (const Case& c : {Case{150, GuideDrag::Kind::Existing}, Case{155, GuideDrag::Kind::Existing},
                        Case{145, GuideDrag::Kind::Existing}, Case{155.1f, GuideDrag::Kind::New},
                        Case{144.9f, GuideDrag::Kind::New}}) {
    const GuideDrag d = viewtools::start_drag(guides, true, c.at, 100, 1);
    EXPECT_EQ(d.kind, c.kind) << c.at;
    if (d.kind == GuideDrag::Kind::Existing) {
      EXPECT_EQ(d.index, 1u);
      EXPECT_TRUE(d.vertical);
    } else {
      // The top ruler gives out horizontal guides.
      EXPECT_EQ(d.index, 2u);
      EXPECT_FALSE(d.vertical);
    }
  }
  // The left ruler takes horizontal guides; the horizontal guide's marker is at y = 100 + 50 × 2.
  const GuideDrag left = viewtools::start_drag(guides, false, 204, 100, 2);
  EXPECT_EQ(left.kind, GuideDrag::Kind::Existing);
  EXPECT_EQ(left.index, 0u);
}

TEST(Guides, DroppingMovesAddsOrRemoves) {
  const geom::Vec2 origin{100, 40};
  std::vector<Guide> guides{{true, 10}, {false, 20}};
  // A new horizontal guide dropped inside, at scale 2.
  viewtools::finish_drag(guides, {GuideDrag::Kind::New, 2, false}, true, {300, 140}, origin, 2);
  ASSERT_EQ(guides.size(), 3u);
  EXPECT_EQ(guides[2], (Guide{false, 50}));
  // An existing vertical guide moved.
  viewtools::finish_drag(guides, {GuideDrag::Kind::Existing, 0, true}, true, {160, 300}, origin, 2);
  EXPECT_EQ(guides[0], (Guide{true, 30}));
  // Dropped back on a ruler: an existing guide goes, a new one is not added.
  viewtools::finish_drag(guides, {GuideDrag::Kind::Existing, 1, false}, false, {5, 5}, origin, 2);
  EXPECT_EQ(guides, (std::vector<Guide>{{true, 30}, {false, 50}}));
  viewtools::finish_drag(guides, {GuideDrag::Kind::New, 2, true}, false, {5, 5}, origin, 2);
  EXPECT_EQ(guides.size(), 2u);
  // An index that no longer exists (the guides were cleared meanwhile) changes nothing.
  viewtools::finish_drag(guides, {GuideDrag::Kind::Existing, 7, true}, true, {160, 300}, origin, 2);
  viewtools::finish_drag(guides, {GuideDrag::Kind::Existing, 7, true}, false, {160, 300}, origin, 2);
  EXPECT_EQ(guides, (std::vector<Guide>{{true, 30}, {false, 50}}));
}

TEST(Guides, TheReferencePageIsUnderThePointerElseTheCurrentOne) {
  std::vector<geom::PageXf> pages(2);
  pages[0].rect = {0, 0, 100, 100};
  pages[0].page = 3;
  pages[1].rect = {0, 110, 100, 210};
  pages[1].page = 4;
  EXPECT_EQ(viewtools::reference_page(pages, geom::Vec2{50, 150}, 3), &pages[1]);
  EXPECT_EQ(viewtools::reference_page(pages, geom::Vec2{50, 105}, 4), &pages[1]);
  EXPECT_EQ(viewtools::reference_page(pages, std::nullopt, 3), &pages[0]);
  EXPECT_EQ(viewtools::reference_page(pages, geom::Vec2{500, 500}, 9), nullptr);
}

}  // namespace

#include "app/automation/automation.h"
#include "app/shell/chrome/run.h"
#include "fakes.h"

namespace {

TEST(Guides, TheScriptWordsRunTheirCommands) {
  tirven::fakes::AppHarness h;
  auto& app = h.app;
  app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(1).bytes()),
                        app.prefs);
  app.active = 0;
  app.tabs[0].guides = {{true, 10}, {false, 20}};
  const bool rulers = app.prefs.show_rulers;
  const bool guides = app.prefs.show_guides;
  for (const char* word : {"rulers", "guides", "clearguides"}) {
    const auto cmd = tirven::automation::parse_cmd(word);
    ASSERT_TRUE(cmd) << word;
    tirven::chrome::run(app, *cmd);
  }
  EXPECT_EQ(app.prefs.show_rulers, !rulers);
  EXPECT_EQ(app.prefs.show_guides, !guides);
  EXPECT_TRUE(app.tabs[0].guides.empty());
}

}  // namespace
