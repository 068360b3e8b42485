#include "app/shell/chrome/toolbar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace a11y = app_a11y;
using tirven::testing::HeadlessGui;

class NoQuit : public commands::Windows {
 public:
  void request_quit() override {}
};

struct Toolbar : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  NoQuit windows;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 60});
    a11y::begin_window("toolbar", nullptr, ImGuiWindowFlags_NoDecoration);
    chrome::toolbar(app, windows);
    a11y::end_window();
  };
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  void open_document(std::size_t pages) {
    auto doc = quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(pages).bytes());
    ASSERT_TRUE(doc.has_value());
    app.tabs.emplace_back(std::move(*doc), app.prefs);
  }
};

TEST_F(Toolbar, WithoutADocumentOnlyOpenAndThePanelsReact) {
  frames();
  struct Want {
    const char* name;
    bool enabled;
  };
  for (const auto& w : {Want{"Open (Ctrl+O)", true}, Want{"Save (Ctrl+S)", false}, Want{"Print (Ctrl+P)", false},
                        Want{"Hand tool (H)", false}, Want{"Next page", false}, Want{"Zoom in (Ctrl+=)", false},
                        Want{"Fit width (Ctrl+2)", false}, Want{"Rotate view clockwise", false},
                        Want{"Page display", false}, Want{"All tools", true}, Want{"Comments", true},
                        Want{"Find (Ctrl+F)", true}}) {
    const auto* n = gui.find(w.name);
    ASSERT_NE(n, nullptr) << w.name;
    EXPECT_EQ(n->disabled, !w.enabled) << w.name;
    EXPECT_EQ(n->description, w.name) << w.name;
  }
  // No tab: the fit buttons show no selection.
  EXPECT_FALSE(gui.find("Fit width (Ctrl+2)")->selected);
  // Reading aloud is not running: its two buttons are not drawn.
  EXPECT_FALSE(gui.shows("Stop reading"));
}

TEST_F(Toolbar, HiddenGroupsLeaveTheRow) {
  struct Case {
    std::vector<std::string> hidden;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  };
  const std::vector<Case> cases{
      {{"file"}, {"Open (Ctrl+O)", "Save (Ctrl+S)"}, {"Hand tool (H)", "All tools"}},
      {{"tools", "navigation"}, {"Hand tool (H)", "Add text box", "Next page"}, {"Open (Ctrl+O)", "Zoom out (Ctrl+-)"}},
      {{"zoom", "view"}, {"Zoom out (Ctrl+-)", "Fit page (Ctrl+0)", "Rotate view clockwise", "Page display"}, {"Next page"}},
      {{"panels"}, {"All tools", "Comments", "Find (Ctrl+F)"}, {"Open (Ctrl+O)"}},
      // Exact ids only.
      {{"Zoom", "nothing"}, {}, {"Zoom in (Ctrl+=)", "Open (Ctrl+O)"}},
      {{"file", "tools", "navigation", "zoom", "view", "panels"},
       {"Open (Ctrl+O)", "Hand tool (H)", "Next page", "Zoom in (Ctrl+=)", "Page display", "Find (Ctrl+F)"}, {}},
  };
  for (const auto& c : cases) {
    app.prefs.shell.hidden_toolbar_groups = c.hidden;
    frames();
    for (const char* name : c.gone) EXPECT_FALSE(gui.shows(name)) << name;
    for (const char* name : c.kept) EXPECT_TRUE(gui.shows(name)) << name;
  }
}

TEST_F(Toolbar, ButtonsRunTheirCommandsAndShowTheState) {
  open_document(3);
  frames();
  ASSERT_TRUE(gui.click("Next page", draw));
  ASSERT_TRUE(app.tabs[0].nav_target.has_value());
  EXPECT_EQ(app.tabs[0].nav_target->page, 1u);

  ASSERT_TRUE(gui.click("Add sticky note (S)", draw));
  EXPECT_EQ(app.tool, tools::Tool::StickyNote);
  frames();
  EXPECT_TRUE(gui.find("Add sticky note (S)")->selected);
  EXPECT_FALSE(gui.find("Select text and comments (V)")->selected);

  ASSERT_TRUE(gui.click("Fit page (Ctrl+0)", draw));
  frames();
  EXPECT_TRUE(gui.find("Fit page (Ctrl+0)")->selected);
  EXPECT_FALSE(gui.find("Fit width (Ctrl+2)")->selected);

  // Find closes an open find bar and drops its hits.
  app.find.bar_open = true;
  app.find.hits.push_back({});
  app.find.current = 0;
  frames();
  EXPECT_TRUE(gui.find("Find (Ctrl+F)")->selected);
  ASSERT_TRUE(gui.click("Find (Ctrl+F)", draw));
  EXPECT_FALSE(app.find.bar_open);
  EXPECT_TRUE(app.find.hits.empty());
  EXPECT_FALSE(app.find.current.has_value());
}

}  // namespace
