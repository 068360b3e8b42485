#include "app/shell/chrome/find_bar.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <string>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/view/find/find.h"
#include "app/shell/window/a11y.h"
#include "fakes.h"
#include "headless_gui.h"

namespace find_bar_gui_tests {
namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;

struct FindBarRig {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  fakes::NoWindows windows;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1000, 60});
    if (ImGui::Begin("bar")) chrome::find_bar(app, windows);
    ImGui::End();
  };
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  // A document of `pages` pages shown, with the bar open on it for `searched`.
  find::FindState& open_on(std::size_t pages, const std::string& searched) {
    app.doc_area = {0, 0, 800, 600};
    app.tabs.emplace_back(fakes::pages(pages), app.prefs);
    app.active = 0;
    const tab::Tab& t = app.tabs[0];
    app.find.bar_open = true;
    app.find.searched_query = searched;
    app.find.doc_key = {t.id, t.generation};
    return app.find;
  }
};

// The previous and next buttons draw icon glyphs that the loaded fonts hold (⏶ and ⏷ would
// draw as U+FFFD) and carry their names for assistive tools; they step through the hits.
TEST(FindBar, PreviousAndNextAreNamedIconButtonsThatStepThroughTheHits) {
  FindBarRig r;
  auto& find = r.open_on(4, "tiger");
  find.query = "tiger";
  find.hits = {{"a tiger", 0, 2, 7}, {"tiger", 2, 0, 5}, {"tiger too", 3, 0, 5}};
  find.current = 0;
  r.frames();
  const auto* prev = r.gui.find("Previous result");
  const auto* next = r.gui.find("Next result");
  ASSERT_NE(prev, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(r.gui.shows("1 of 3"));
  for (const auto& n : app_a11y::A11yPlugin::of(r.gui.context())->last_tree().nodes) {
    EXPECT_EQ(n.label.find("\u23F6"), std::string::npos) << n.label;
    EXPECT_EQ(n.label.find("\u23F7"), std::string::npos) << n.label;
  }
  ASSERT_TRUE(r.gui.click("Next result", r.draw));
  EXPECT_EQ(find.current, 1u);
  ASSERT_TRUE(r.gui.click("Next result", r.draw));
  EXPECT_EQ(find.current, 2u);
  EXPECT_TRUE(r.gui.shows("3 of 3"));
  ASSERT_TRUE(r.gui.click("Next result", r.draw));
  EXPECT_EQ(find.current, 0u);  // round to the first
  ASSERT_TRUE(r.gui.click("Previous result", r.draw));
  EXPECT_EQ(find.current, 2u);
}

// A query typed over an earlier search: the previous button still steps through the old
// hits, the next button searches the new text.
TEST(FindBar, ANewQueryStepsBackThroughTheOldHitsAndSearchesForward) {
  FindBarRig r;
  auto& find = r.open_on(3, "tiger");
  find.query = "lion";
  find.hits = {{"tiger", 0, 0, 5}, {"tiger", 1, 0, 5}};
  find.current = 0;
  r.frames();
  ASSERT_TRUE(r.gui.click("Previous result", r.draw));
  EXPECT_EQ(find.current, 1u);
  EXPECT_EQ(find.searched_query, "tiger");
  ASSERT_TRUE(r.gui.click("Next result", r.draw));
  EXPECT_EQ(find.searched_query, "lion");
  EXPECT_TRUE(find.hits.empty());  // the old hits are gone with their search
  EXPECT_EQ(find.doc_key.first, r.app.tabs[0].id);
}

// Changing an option empties the status until the next search; Escape closes the bar only
// over a document, the close button always.
TEST(FindBar, OptionsEmptyTheStatusAndEscapeNeedsADocument) {
  FindBarRig r;
  r.app.store_prefs = [](const prefs::Prefs&) -> std::expected<void, std::string> { return {}; };
  auto& find = r.app.find;
  find.bar_open = true;
  find.query = find.searched_query = "tiger";
  r.frames();
  EXPECT_TRUE(r.gui.shows("No results"));
  ASSERT_TRUE(r.gui.click("Options \u25BE", r.draw));
  ASSERT_TRUE(r.gui.click("Case-sensitive", r.draw));
  EXPECT_TRUE(find.case_sensitive);
  EXPECT_TRUE(r.app.prefs.search_case_sensitive);
  r.frames();
  EXPECT_FALSE(r.gui.shows("No results"));
  EXPECT_TRUE(chrome::find_status(find).empty());

  r.gui.click_at({900, 300}, r.draw);  // outside the options: they close
  r.frames();
  EXPECT_FALSE(r.gui.shows("Whole words only"));
  r.gui.press_key(tirven::testing::kEscape, r.draw);
  EXPECT_TRUE(find.bar_open);  // no document open
  ASSERT_TRUE(r.gui.click("Close find bar", r.draw));
  EXPECT_FALSE(find.bar_open);

  r.app.tabs.emplace_back(fakes::pages(1), r.app.prefs);
  r.app.active = 0;
  find.bar_open = true;
  r.frames();
  r.gui.press_key(tirven::testing::kEscape, r.draw);
  EXPECT_FALSE(find.bar_open);
}

}  // namespace
}  // namespace find_bar_gui_tests
