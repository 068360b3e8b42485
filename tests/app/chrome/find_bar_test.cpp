#include "app/chrome/find_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <imgui.h>

#include "app/core/app.h"
#include "app/find/find.h"
#include "app/shell/a11y.h"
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
};

// The previous and next buttons draw icon glyphs that the loaded fonts hold (⏶ and ⏷ would
// draw as U+FFFD) and carry their names for assistive tools; they step through the hits.
TEST(FindBar, PreviousAndNextAreNamedIconButtonsThatStepThroughTheHits) {
  FindBarRig r;
  r.app.doc_area = {0, 0, 800, 600};
  r.app.tabs.emplace_back(fakes::pages(4), r.app.prefs);
  r.app.active = 0;
  const tab::Tab& t = r.app.tabs[0];
  auto& find = r.app.find;
  find.bar_open = true;
  find.query = find.searched_query = "tiger";
  find.doc_key = {t.id, t.generation};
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

}  // namespace
}  // namespace find_bar_gui_tests
