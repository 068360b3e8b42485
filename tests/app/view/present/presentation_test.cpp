#include "app/view/present/presentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "fakes.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
using quorsel_core::document::Transition;
using viewtools::draw_transition;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;

class NoTextures final : public render_pool::Textures {
 public:
  std::optional<std::uint64_t> create(const std::string&, std::uint32_t, std::uint32_t, const std::uint8_t*) override {
    return std::nullopt;
  }
  void destroy(std::uint64_t) override {}
  void* im_texture(std::uint64_t) const override { return nullptr; }
  std::uint32_t max_side() const override { return 4096; }
};

// What one transition frame drew: fills, and textures by id (1 old, 2 new) with their
// offset, clip and alpha.
struct Drawn {
  std::uint64_t texture = 0;  // 0: a fill
  geom::Vec2 offset;
  geom::Rect clip;
  int alpha = 255;
};

class Recorder final : public viewtools::TransitionPainter {
 public:
  std::vector<Drawn> drawn;
  void fill(const geom::Rect& rect, prefs::Rgb) override { drawn.push_back({0, {0, 0}, rect, 255}); }
  void texture(const render_pool::TextureHandle& texture, const geom::PageXf&, geom::Vec2 offset,
               const geom::Rect& clip, std::uint8_t alpha) override {
    drawn.push_back({texture->id(), offset, clip, alpha});
  }
};

struct Textures {
  NoTextures owner;
  render_pool::TextureHandle old_page = std::make_shared<const render_pool::Texture>(owner, 1, 40, 30);
  render_pool::TextureHandle new_page = std::make_shared<const render_pool::Texture>(owner, 2, 40, 30);
};

// The page on the screen: 400 × 300 points at (100, 50), centre (300, 200).
geom::PageXf page_xf() {
  geom::PageXf xf;
  xf.rect = {100, 50, 500, 350};
  xf.width = 400;
  xf.height = 300;
  return xf;
}

Transition style(std::string s, std::optional<double> di = 0.0, std::string dm = "H", std::string m = "I") {
  Transition t;
  t.style = std::move(s);
  t.direction = di;
  t.dimension = std::move(dm);
  t.motion = std::move(m);
  return t;
}

std::vector<Drawn> frame(const Transition& t, double progress, bool with_new = true) {
  Textures tx;
  Recorder r;
  draw_transition(r, page_xf(), tx.old_page, with_new ? std::optional(tx.new_page) : std::nullopt, t, progress,
                  {10, 20, 30});
  return r.drawn;
}

void expect_same_rect(const geom::Rect& got, const geom::Rect& want) {
  EXPECT_NEAR(got.x0, want.x0, 1e-3);
  EXPECT_NEAR(got.y0, want.y0, 1e-3);
  EXPECT_NEAR(got.x1, want.x1, 1e-3);
  EXPECT_NEAR(got.y1, want.y1, 1e-3);
}

struct ClipCase {
  std::string name;
  Transition transition;
  double t;
  std::vector<Drawn> expected;
};

class TransitionClips : public ::testing::TestWithParam<ClipCase> {};

TEST_P(TransitionClips, DrawsTheOldPageInTheseRectangles) {
  const auto& c = GetParam();
  const auto drawn = frame(c.transition, c.t);
  ASSERT_EQ(drawn.size(), c.expected.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i].texture, c.expected[i].texture);
    EXPECT_NEAR(drawn[i].offset.x, c.expected[i].offset.x, 1e-3);
    EXPECT_NEAR(drawn[i].offset.y, c.expected[i].offset.y, 1e-3);
    expect_same_rect(drawn[i].clip, c.expected[i].clip);
    EXPECT_EQ(drawn[i].alpha, c.expected[i].alpha);
  }
}

const geom::Rect kSlide{100, 50, 500, 350};
Drawn old_in(geom::Rect r, int alpha = 255) { return {1, {0, 0}, r, alpha}; }

INSTANTIATE_TEST_SUITE_P(
    Table, TransitionClips,
    ::testing::Values(
        // Split: s = t·w/2 across V, t·h/2 across H.
        ClipCase{"SplitVerticalIn", style("Split", 0.0, "V", "I"), 0.5, {old_in({200, 50, 400, 350})}},
        ClipCase{"SplitHorizontalIn", style("Split", 0.0, "H", "I"), 0.5, {old_in({100, 125, 500, 275})}},
        ClipCase{"SplitUnknownDimensionIsHorizontal", style("Split", 0.0, "", ""), 0.5, {old_in({100, 125, 500, 275})}},
        ClipCase{"SplitVerticalOut", style("Split", 0.0, "V", "O"), 0.5,
                 {old_in({100, 50, 200, 350}), old_in({400, 50, 500, 350})}},
        ClipCase{"SplitHorizontalOut", style("Split", 0.0, "H", "O"), 0.5,
                 {old_in({100, 50, 500, 125}), old_in({100, 275, 500, 350})}},
        // Blinds: eight strips each losing t of its width (V) or height (H) from its start.
        ClipCase{"BlindsVertical", style("Blinds", 0.0, "V"), 0.25,
                 {old_in({112.5, 50, 150, 350}), old_in({162.5, 50, 200, 350}), old_in({212.5, 50, 250, 350}),
                  old_in({262.5, 50, 300, 350}), old_in({312.5, 50, 350, 350}), old_in({362.5, 50, 400, 350}),
                  old_in({412.5, 50, 450, 350}), old_in({462.5, 50, 500, 350})}},
        ClipCase{"BlindsHorizontal", style("Blinds", 0.0, "H"), 0.5,
                 {old_in({100, 68.75, 500, 87.5}), old_in({100, 106.25, 500, 125}), old_in({100, 143.75, 500, 162.5}),
                  old_in({100, 181.25, 500, 200}), old_in({100, 218.75, 500, 237.5}),
                  old_in({100, 256.25, 500, 275}), old_in({100, 293.75, 500, 312.5}),
                  old_in({100, 331.25, 500, 350})}},
        // Box: inward the old page shrinks to the centre; outward it keeps the four bands
        // around a growing box.
        ClipCase{"BoxIn", style("Box", 0.0, "H", "I"), 0.25, {old_in({150, 87.5, 450, 312.5})}},
        ClipCase{"BoxOut", style("Box", 0.0, "H", "O"), 0.5,
                 {old_in({100, 50, 500, 125}), old_in({100, 275, 500, 350}), old_in({100, 125, 200, 275}),
                  old_in({400, 125, 500, 275})}},
        // Wipe by direction: 90 uncovers from the bottom up; −90 is 270.
        ClipCase{"WipeRight", style("Wipe", 0.0), 0.25, {old_in({200, 50, 500, 350})}},
        ClipCase{"WipeUp", style("Wipe", 90.0), 0.25, {old_in({100, 50, 500, 275})}},
        ClipCase{"WipeLeft", style("Wipe", 180.0), 0.25, {old_in({100, 50, 400, 350})}},
        ClipCase{"WipeDown", style("Wipe", 270.0), 0.25, {old_in({100, 125, 500, 350})}},
        ClipCase{"WipeMinus90IsDown", style("Wipe", -90.0), 0.25, {old_in({100, 125, 500, 350})}},
        ClipCase{"WipeBeyondAFullTurn", style("Wipe", 405.0 + 45.0), 0.25, {old_in({100, 50, 500, 275})}},
        ClipCase{"WipeWithoutDirection", style("Wipe", std::nullopt), 0.25, {old_in({200, 50, 500, 350})}},
        ClipCase{"Fade", style("Fade"), 0.25, {old_in(kSlide, 191)}},
        ClipCase{"FadeAtTheEnd", style("Fade"), 1.0, {old_in(kSlide, 0)}},
        // The sliding styles fill the page with the background first; d = (w cos θ, −h sin θ).
        ClipCase{"PushRight", style("Push", 0.0), 0.25,
                 {{0, {0, 0}, kSlide}, {1, {100, 0}, kSlide}, {2, {-300, 0}, kSlide}}},
        ClipCase{"PushUp", style("Push", 90.0), 0.5,
                 {{0, {0, 0}, kSlide}, {1, {0, -150}, kSlide}, {2, {0, 150}, kSlide}}},
        ClipCase{"CoverLeft", style("Cover", 180.0), 0.5,
                 {{0, {0, 0}, kSlide}, {1, {0, 0}, kSlide}, {2, {200, 0}, kSlide}}},
        ClipCase{"FlyAsCover", style("Fly", 180.0), 0.75,
                 {{0, {0, 0}, kSlide}, {1, {0, 0}, kSlide}, {2, {100, 0}, kSlide}}},
        ClipCase{"UncoverLeft", style("Uncover", 180.0), 0.5,
                 {{0, {0, 0}, kSlide}, {2, {0, 0}, kSlide}, {1, {-200, 0}, kSlide}}},
        ClipCase{"Replace", style("R"), 0.5, {}},
        ClipCase{"UnknownStyle", style("Twirl"), 0.5, {}}),
    [](const auto& info) { return info.param.name; });

TEST(Transition, SlidingWithoutTheNewTextureLeavesTheBackground) {
  const auto drawn = frame(style("Push", 0.0), 0.25, false);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].texture, 0u);
  EXPECT_EQ(drawn[1].texture, 1u);
}

TEST(Transition, DissolveCellsFollowTheirHashedValues) {
  // Values worked out by hand from the hash: v(0, 0) = 0, v(2, 3) = 0.143, v(0, 1) = 0.258.
  EXPECT_EQ(viewtools::cell_value(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(viewtools::cell_value(2, 3), 0.143);
  EXPECT_DOUBLE_EQ(viewtools::cell_value(0, 1), 0.258);

  // At t = 0 every cell but those of value 0 shows the old page (here only cell (0, 0)).
  auto at_start = frame(style("Dissolve"), 0.0);
  EXPECT_EQ(at_start.size(), 575u);
  // Cells overlap by half a point; cell (2, 3) comes 2·24 + 3 − 1 = 50th (cell (0, 0) is missing).
  expect_same_rect(at_start[50].clip, {150, 75, 150 + 400.0f / 24 + 0.5f, 88});
  EXPECT_EQ(frame(style("Dissolve"), 0.5).size(), 294u);
  EXPECT_TRUE(frame(style("Dissolve"), 1.0).empty());
}

TEST(Transition, GlitterSweepsAcrossOrDownByDirection) {
  // 16 × 16 cells; the threshold's sweep follows the columns when |cos θ| > |sin θ|.
  const auto across = frame(style("Glitter", 0.0), 0.5);
  const auto down = frame(style("Glitter", 270.0), 0.5);
  EXPECT_EQ(across.size(), 126u);
  EXPECT_EQ(down.size(), 118u);
  // Across: the first row keeps columns 6, 9 … 15 (the left side goes first).
  std::vector<float> row0;
  for (const auto& d : across)
    if (d.clip.y0 == 50) row0.push_back(d.clip.x0);
  const std::vector<float> expected{100 + 25 * 6, 100 + 25 * 9,  100 + 25 * 10, 100 + 25 * 11,
                                    100 + 25 * 12, 100 + 25 * 13, 100 + 25 * 14, 100 + 25 * 15};
  EXPECT_EQ(row0, expected);
  expect_same_rect(across.front().clip, {250, 50, 275.5f, 69.25f});
  EXPECT_TRUE(frame(style("Glitter", 0.0), 1.0).empty());
}

// ---- the default table ----------------------------------------------------------------------

TEST(Transition, DefaultsByName) {
  struct Case {
    const char* name;
    std::optional<Transition> expected;
  };
  const Case cases[] = {
      {"Box Out", style("Box", 0.0, "H", "O")},
      {"Wipe Up", style("Wipe", 90.0)},
      {"Cover Left", style("Cover", 180.0)},
      {"Glitter Down", style("Glitter", 270.0)},
      {"Blinds Vertical", style("Blinds", 0.0, "V")},
      {"Split Vertical Out", style("Split", 0.0, "V", "O")},
      {"Dissolve", style("Dissolve")},
      {"None", std::nullopt},
      {"wipe up", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(viewtools::default_transition(c.name), c.expected);
  }
  // Each lasts one second at fly scale 1.
  const auto fade = viewtools::default_transition("Fade");
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->duration, 1.0);
  EXPECT_EQ(fade->scale, 1.0);
}

// ---- the presentation step -----------------------------------------------------------------

// Page 0 /Dur 0; page 1 /Dur 2 and /Trans Dissolve over 2 s; page 2 /Trans R; page 3 /Trans
// Wipe with D 0; page 4 nothing.
struct Show {
  fakes::AppHarness h;
  Show() {
    auto f = fixture::page_document(5);
    auto page = [&](std::uint32_t i) -> obj::Dict& { return *f.objects.at(obj::ObjRef{3 + 2 * i, 0}).as_dict(); };
    page(0).set("Dur", obj::Object(0));
    page(1).set("Dur", obj::Object(2));
    page(1).set("Trans", obj::Object(obj::Dict().with("S", obj::Object::name("Dissolve")).with("D", obj::Object(2))));
    page(2).set("Trans", obj::Object(obj::Dict().with("S", obj::Object::name("R"))));
    page(3).set("Trans", obj::Object(obj::Dict().with("S", obj::Object::name("Wipe")).with("D", obj::Object(0))));
    auto doc = Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
  }
  tab::Tab& tab() { return h.app.tabs[0]; }
  viewtools::ViewToolsState& state() { return h.app.view_tools; }
  prefs::Prefs& prefs() { return h.app.prefs; }
  viewtools::PresentStep at(std::size_t page, double now) {
    tab().page = page;
    return viewtools::presentation_step(state(), tab(), prefs(), now);
  }
};

struct AdvanceCase {
  std::string name;
  std::size_t page;
  std::optional<float> every;  // fs_advance_seconds
  bool loop;
  double elapsed;
  std::optional<std::size_t> advance;
  std::optional<double> repaint_after;
};

class Advance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(Advance, AfterTheDisplayTime) {
  const auto& c = GetParam();
  Show s;
  s.prefs().fs_advance_seconds = c.every;
  s.prefs().fs_loop = c.loop;
  s.state().shown_page = viewtools::ShownPage{s.tab().id, c.page, 10.0};
  const auto step = s.at(c.page, 10.0 + c.elapsed);
  EXPECT_EQ(step.advance, c.advance);
  ASSERT_EQ(step.repaint_after.has_value(), c.repaint_after.has_value());
  if (c.repaint_after) {
    EXPECT_NEAR(*step.repaint_after, *c.repaint_after, 1e-9);
  }
  EXPECT_FALSE(step.progress);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Advance,
    ::testing::Values(
        AdvanceCase{"DurZeroWithoutPreferenceNever", 0, std::nullopt, false, 1000, std::nullopt, std::nullopt},
        AdvanceCase{"DurZeroFallsToPreferenceBefore", 0, 3.0f, false, 2.5, std::nullopt, 0.5},
        AdvanceCase{"DurZeroFallsToPreferenceAfter", 0, 3.0f, false, 3.0, 1u, std::nullopt},
        AdvanceCase{"OwnDurBeatsPreference", 1, 10.0f, false, 2.0, 2u, std::nullopt},
        AdvanceCase{"OwnDurNotYet", 1, std::nullopt, false, 1.0, std::nullopt, 1.0},
        AdvanceCase{"RepaintAtLeastTenMilliseconds", 1, std::nullopt, false, 1.999, std::nullopt, 0.01},
        AdvanceCase{"NoDurNoPreference", 4, std::nullopt, true, 50, std::nullopt, std::nullopt},
        AdvanceCase{"LastPageStays", 4, 3.0f, false, 5.0, std::nullopt, std::nullopt},
        AdvanceCase{"LastPageLoops", 4, 3.0f, true, 5.0, 0u, std::nullopt},
        AdvanceCase{"BeyondThePagesOnlyThePreference", 9, 1.0f, true, 1.0, 0u, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Two-up layouts show a spread at once: the show turns to the first page not on screen,
// whichever page of the spread is current. Five pages: spreads {0,1} {2,3} {4}, or with a
// cover page {0} {1,2} {3,4}.
TEST(Presentation, TwoUpAdvancesBySpread) {
  struct Case {
    const char* name;
    prefs::PageLayout layout;
    bool cover, right_to_left, loop;
    std::size_t page;
    std::optional<std::size_t> advance;
  };
  using L = prefs::PageLayout;
  const Case cases[] = {
      {"left page", L::TwoPage, false, false, false, 0, 2u},
      {"right page", L::TwoPage, false, false, false, 1, 2u},
      {"continuous", L::TwoContinuous, false, false, false, 2, 4u},
      {"right to left", L::TwoPage, false, true, false, 1, 2u},
      {"cover alone", L::TwoPage, true, false, false, 0, 1u},
      {"after the cover", L::TwoPage, true, false, false, 1, 3u},
      {"last spread stays", L::TwoPage, true, false, false, 3, std::nullopt},
      {"last spread loops", L::TwoPage, true, false, true, 4, 0u},
      {"lone last page loops", L::TwoPage, false, false, true, 4, 0u},
      {"single page layout", L::SinglePage, false, false, false, 1, 2u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Show s;
    s.prefs().fs_advance_seconds = 1.0f;
    s.prefs().fs_loop = c.loop;
    s.tab().layout = c.layout;
    s.tab().cover_page = c.cover;
    s.tab().right_to_left = c.right_to_left;
    s.state().shown_page = viewtools::ShownPage{s.tab().id, c.page, 0.0};
    EXPECT_EQ(s.at(c.page, 5.0).advance, c.advance);
  }
}

// The page the view turns to lies in a new spread, so the next frame sees a new page and
// the show goes on: the spread holding the target becomes the tab's.
TEST(Presentation, TwoPageAdvanceTurnsTheSpread) {
  Show s;
  s.prefs().fs_advance_seconds = 1.0f;
  s.tab().layout = prefs::PageLayout::TwoPage;
  s.tab().page = 0;
  s.state().shown_page = viewtools::ShownPage{s.tab().id, 0, 0.0};
  s.h.kit.now = 2.0;
  viewtools::presentation(s.h.app, s.tab(), {}, nullptr);
  EXPECT_EQ(s.tab().nav_target, (tab::NavTarget{2, std::nullopt, std::nullopt}));
  EXPECT_EQ(s.tab().spread, 2u);
}

TEST(Presentation, FirstPageIsRecordedWithoutTransition) {
  Show s;
  s.prefs().fs_transition = "Fade";
  const auto step = s.at(1, 5.0);
  EXPECT_EQ(s.state().shown_page, (viewtools::ShownPage{s.tab().id, 1, 5.0}));
  EXPECT_FALSE(s.state().transition);
  EXPECT_FALSE(step.progress);
}

TEST(Presentation, PageChangePlaysItsTransitionUntilTheEnd) {
  Show s;
  s.at(0, 1.0);
  auto step = s.at(1, 3.0);  // page 1's own Dissolve over two seconds
  ASSERT_TRUE(s.state().transition);
  EXPECT_EQ(s.state().transition->transition.style, "Dissolve");
  EXPECT_EQ(s.state().transition->from_page, 0u);
  EXPECT_EQ(s.state().transition->start, 3.0);
  EXPECT_EQ(step.progress, 0.0);
  EXPECT_EQ(step.repaint_after, 0.0);  // every frame while it runs
  step = s.at(1, 4.0);
  EXPECT_EQ(step.progress, 0.5);
  step = s.at(1, 5.0);
  EXPECT_FALSE(step.progress);
  EXPECT_FALSE(s.state().transition);
}

TEST(Presentation, ChoosingTheTransition) {
  struct Case {
    const char* name;
    std::size_t to;
    const char* preference;
    bool ignore;
    std::optional<std::string> style;
  };
  const Case cases[] = {
      {"own transition", 1, "Fade", false, "Dissolve"},
      {"default without one", 4, "Wipe Left", false, "Wipe"},
      {"own R gives none", 2, "Fade", false, std::nullopt},
      {"own D 0 gives none", 3, "Fade", false, std::nullopt},
      {"None", 4, "None", false, std::nullopt},
      {"unknown name", 4, "Sparkle", false, std::nullopt},
      {"ignored", 1, "Fade", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Show s;
    s.prefs().fs_transition = c.preference;
    s.prefs().fs_ignore_transitions = c.ignore;
    s.at(0, 0.0);
    s.at(c.to, 0.5);
    ASSERT_EQ(s.state().transition.has_value(), c.style.has_value());
    if (c.style) {
      EXPECT_EQ(s.state().transition->transition.style, *c.style);
    }
  }
}

TEST(Presentation, NoTransitionClearsARunningOne) {
  Show s;
  s.at(0, 0.0);
  s.at(1, 1.0);
  ASSERT_TRUE(s.state().transition);
  s.at(2, 1.5);  // page 2's /Trans R
  EXPECT_FALSE(s.state().transition);
}

TEST(Presentation, AnotherTabRestartsWithoutTransitionAndEndsTheRunningOne) {
  Show s;
  s.at(0, 0.0);
  s.at(1, 1.0);
  ASSERT_TRUE(s.state().transition);
  auto doc = Document::from_bytes(fixture::page_document(2).bytes());
  ASSERT_TRUE(doc);
  s.h.app.tabs.emplace_back(std::move(*doc), s.prefs());
  tab::Tab& other = s.h.app.tabs[1];
  other.page = 1;
  const auto step = viewtools::presentation_step(s.state(), other, s.prefs(), 1.5);
  EXPECT_EQ(s.state().shown_page, (viewtools::ShownPage{other.id, 1, 1.5}));
  EXPECT_FALSE(s.state().transition);
  EXPECT_FALSE(step.progress);
}

TEST(Presentation, LeavingForgetsTheShownPage) {
  Show s;
  s.at(0, 0.0);
  s.at(1, 1.0);
  viewtools::leave_presentation(s.state());
  EXPECT_FALSE(s.state().shown_page);
  EXPECT_FALSE(s.state().transition);
  // Back in full screen the page counts as the first one again.
  s.at(1, 2.0);
  EXPECT_FALSE(s.state().transition);
}

TEST(Presentation, AdvanceSetsTheTargetAndSpread) {
  Show s;
  s.prefs().fs_advance_seconds = 1.0f;
  s.tab().page = 4;
  s.state().shown_page = viewtools::ShownPage{s.tab().id, 4, 0.0};
  s.prefs().fs_loop = true;
  s.h.kit.now = 1.0;
  viewtools::presentation(s.h.app, s.tab(), {}, nullptr);
  EXPECT_EQ(s.tab().nav_target, (tab::NavTarget{0, std::nullopt, std::nullopt}));
  EXPECT_EQ(s.tab().spread, 0u);
}

}  // namespace
