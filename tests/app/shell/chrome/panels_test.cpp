// The classic layout's start page, All tools pane, floating navigation bar and reflow view,
// drawn in a window-less context and driven by their labels.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/tools/accessibility/a11y_ui.h"
#include "app/shell/chrome/glyphs.h"
#include "app/share/cloud/cloud.h"
#include "app/shell/chrome/home.h"
#include "app/shell/chrome/reflow_view.h"
#include "app/shell/chrome/run.h"
#include "app/shell/chrome/tools_pane.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "core/document/document.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
using tools::Tool;
namespace a11y = app_a11y;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;

struct Panels : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  int saves = 0;
  std::function<void()> body;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 860});
    a11y::begin_window("area", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    a11y::end_window();
  };

  Panels() {
    app.store_prefs = [this](const prefs::Prefs&) -> std::expected<void, std::string> {
      ++saves;
      return {};
    };
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  tab::Tab& open(std::size_t pages) {
    auto doc = quorsel_core::document::Document::from_bytes(fixture::page_document(pages).bytes());
    EXPECT_TRUE(doc.has_value());
    app.tabs.emplace_back(std::move(*doc), app.prefs);
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
};

// ---- start page

TEST(HomeNames, RecentLinksNameTheLastComponent) {
  EXPECT_EQ(chrome::recent_name("/docs/plan.pdf"), "plan.pdf");
  EXPECT_EQ(chrome::recent_name("/"), "");
  EXPECT_EQ(chrome::recent_name("/docs/.."), "");
  EXPECT_EQ(chrome::recent_name(fs::path("/docs/bad\xff.pdf")), "bad\uFFFD.pdf");
}

TEST_F(Panels, StartPageListsFifteenRecentFilesAndClearsThemAll) {
  body = [this] { chrome::home(app, {0, 0}, {1280, 860}); };
  frames();
  EXPECT_TRUE(gui.shows("Tirven"));
  EXPECT_TRUE(gui.shows("\U0001F4C2  Open a file\u2026"));
  EXPECT_FALSE(gui.shows("Recent"));
  EXPECT_FALSE(gui.shows("Clear recent files"));

  for (int i = 0; i < 20; ++i) app.prefs.recent_files.push_back("/docs/file" + std::to_string(i) + ".pdf");
  frames();
  EXPECT_TRUE(gui.shows("Recent"));
  EXPECT_TRUE(gui.shows("\U0001F4C4 file14.pdf"));
  EXPECT_FALSE(gui.shows("\U0001F4C4 file15.pdf"));
  EXPECT_TRUE(gui.shows("/docs"));
  ASSERT_TRUE(gui.click("Clear recent files", draw));
  EXPECT_TRUE(app.prefs.recent_files.empty());
  EXPECT_EQ(saves, 1);
  frames();
  EXPECT_FALSE(gui.shows("Recent"));
}

TEST_F(Panels, StartPageOpensThroughTheOpenCommands) {
  body = [this] { chrome::home(app, {0, 0}, {1280, 860}); };
  app.prefs.recent_files = {"/nowhere/gone.pdf"};
  frames();
  // A file that is gone goes through the normal open path, which reports it.
  ASSERT_TRUE(gui.click("\U0001F4C4 gone.pdf", draw));
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_TRUE(app.dialogs.error.has_value());
  ASSERT_TRUE(gui.click("\U0001F4C2  Open a file\u2026", draw));
  EXPECT_EQ(h.dialogs.open_titles.size(), 1u);
}

// ---- All tools pane

TEST(ToolsPaneTable, SixteenCategoriesAndTheSelectionRule) {
  const auto categories = chrome::tools_categories();
  ASSERT_EQ(categories.size(), 16u);
  EXPECT_EQ(categories.front().name, "Comment");
  EXPECT_EQ(categories.back().name, "JavaScript");
  std::size_t open = 0;
  for (const auto& c : categories) open += c.open_at_first;
  EXPECT_EQ(open, 2u);
  const chrome::ToolsEntry& add_stamp = categories[2].entries[0];
  const chrome::ToolsEntry& dynamic = categories[2].entries[1];
  const chrome::ToolsEntry& fs_line = categories[1].entries[4];
  struct Case {
    const chrome::ToolsEntry* entry;
    Tool active;
    const char* stamp;
    bool selected;
  };
  const Case cases[] = {
      {&add_stamp, Tool::Stamp, "Approved", true},
      {&add_stamp, Tool::Stamp, "dyn:Approved", false},
      {&dynamic, Tool::Stamp, "dyn:Approved", true},
      {&add_stamp, Tool::Stamp, "Draft", false},
      {&fs_line, Tool::FsLine, "", true},
      {&fs_line, Tool::Line, "", false},
      {&categories[0].entries[19], Tool::Select, "", false},  // a command entry
  };
  for (const auto& c : cases)
    EXPECT_EQ(chrome::tools_entry_selected(*c.entry, c.active, c.stamp), c.selected) << c.entry->label << " " << c.stamp;
}

TEST_F(Panels, ToolsPaneOpensTwoSectionsAndPicksToolsWithoutADocument) {
  body = [this] { chrome::tools_pane(app); };
  frames(3);
  EXPECT_TRUE(gui.shows("All tools"));
  EXPECT_TRUE(gui.shows("Sticky note"));
  EXPECT_TRUE(gui.shows("Add signature"));
  EXPECT_FALSE(gui.shows("Add stamp"));  // Stamp starts closed
  ASSERT_TRUE(gui.click("\U0001F50F  Stamp", draw));
  frames();
  ASSERT_TRUE(gui.click("Add stamp", draw));
  EXPECT_EQ(app.tool, Tool::Stamp);
  EXPECT_EQ(app.tool_state.stamp, "Approved");
  frames();
  const a11y::Node* node = gui.find("Add stamp");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->selected);
  // The Fill & Sign line, not the comment line; only it shows selected.
  ASSERT_TRUE(gui.click("Line", draw, 1));
  EXPECT_EQ(app.tool, Tool::FsLine);
  frames();
  const auto lines = gui.find_all("Line");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0]->selected);
  EXPECT_TRUE(lines[1]->selected);
}

TEST_F(Panels, ToolsPaneCommandsRunThroughTheCatalogue) {
  open(3);
  body = [this] { chrome::tools_pane(app); };
  frames(3);
  // The two long sections closed, so that the last ones fit the pane.
  ASSERT_TRUE(gui.click("\U0001F4AC  Comment", draw));
  ASSERT_TRUE(gui.click("\u270D  Fill & Sign", draw));
  ASSERT_TRUE(gui.click("\u267F  Accessibility", draw));
  frames();
  ASSERT_TRUE(gui.click("Reflow", draw));
  EXPECT_TRUE(app.reflow);
  ASSERT_TRUE(gui.click("Reading options\u2026", draw));
  EXPECT_TRUE(app.dialogs.show_accessibility);
  // The toolbar's All tools button toggles the pane.
  ASSERT_TRUE(chrome::run_id(app, "view.tools_pane"));
  EXPECT_TRUE(app.prefs.show_tools_pane);
  ASSERT_TRUE(chrome::run_id(app, "view.tools_pane"));
  EXPECT_FALSE(app.prefs.show_tools_pane);
}

// ---- floating navigation and reflow

TEST(FloatingNav, ShownInReadModeOrNearTheBottomEdge) {
  struct Case {
    bool read_mode;
    std::optional<float> pointer;
    bool shown;
  };
  const Case cases[] = {
      {true, std::nullopt, true}, {false, std::nullopt, false}, {false, 500.0f, false},
      {false, 580.0f, false},     {false, 580.5f, true},         {false, 900.0f, true},  // below the area too
  };
  for (const auto& c : cases)
    EXPECT_EQ(chrome::floating_nav_shown(c.read_mode, c.pointer, 700), c.shown) << c.pointer.value_or(-1);
}

TEST(ReflowSizes, TextSizeFollowsTheZoomWithinLimits) {
  const std::pair<float, float> sizes[] = {{0.25f, 7}, {0.5f, 7}, {1, 14}, {2, 28}, {8, 56}};
  for (const auto& [zoom, size] : sizes) EXPECT_FLOAT_EQ(chrome::reflow_font_size(zoom), size) << zoom;
  EXPECT_FLOAT_EQ(chrome::paragraph_gap(14), 8.40625f);  // 8.4 to the nearest 1/32
  EXPECT_FLOAT_EQ(chrome::paragraph_gap(10), 6.0f);
}

TEST_F(Panels, FloatingBarStepsPagesAndLeavesReadMode) {
  tab::Tab& t = open(4);
  app.read_mode = true;
  body = [this] { chrome::floating_nav(app, {0, 0}, {1280, 860}); };
  frames();
  EXPECT_TRUE(gui.shows("1 / 4"));
  EXPECT_FALSE(gui.shows("Exit full screen"));
  ASSERT_TRUE(gui.click("Next page", draw));
  EXPECT_EQ(t.nav_target.has_value() ? t.nav_target->page : 0u, 1u);
  ASSERT_TRUE(gui.click("Exit read mode", draw));
  EXPECT_FALSE(app.read_mode);
  frames();
  EXPECT_FALSE(gui.shows("Exit read mode"));

  app.full_screen = true;
  ImGui::GetIO().MousePos = {600, 850};  // near the bottom edge
  frames();
  ASSERT_TRUE(gui.click("Exit full screen", draw));
  EXPECT_FALSE(app.full_screen);
}

TEST_F(Panels, ReflowViewStepsWithinTheDocument) {
  tab::Tab& t = open(2);
  app.reflow = true;
  body = [this] { chrome::reflow_view(app, {0, 0}, {1280, 860}); };
  frames();
  EXPECT_TRUE(gui.shows("Reflow \u2014 page 1 of 2"));
  ASSERT_TRUE(gui.click("\u23F6 Previous page", draw));
  EXPECT_EQ(t.page, 0u);
  ASSERT_TRUE(gui.click("Next page \u23F7", draw));
  EXPECT_EQ(t.page, 1u);
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 1u);
  frames();
  EXPECT_TRUE(gui.shows("Reflow \u2014 page 2 of 2"));
  ASSERT_TRUE(gui.click("Next page \u23F7", draw));
  EXPECT_EQ(t.page, 1u);
}

// ---- glyphs

TEST(ChromeGlyphs, EverySymbolDrawnIsInTheFontAtlas) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const fs::path icons = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
  if (!fs::exists(dejavu) || !fs::exists(icons)) GTEST_SKIP() << "the interface fonts are not installed";
  // The installed fonts stay known to the style after the test; their atlas must outlive them.
  static ImFontAtlas* const atlas = new ImFontAtlas;
  ImGuiContext* const before = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext(atlas);
  for (bool modern : {true, false}) {
    style::install(atlas, modern);
    const ImFont* body = style::font(style::TextStyle::Body);
    ASSERT_NE(body, nullptr);
    for (char32_t cp : chrome::kIconGlyphs)
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << static_cast<unsigned>(cp) << " " << modern;
    for (char32_t cp : share::cloud::kCloudGlyphs)
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << static_cast<unsigned>(cp) << " " << modern;
    for (char32_t cp : a11y_ui::kA11yGlyphs)
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << static_cast<unsigned>(cp) << " " << modern;
    // The text symbols: dashes, arrows, the multiplication sign, the ellipsis, the side panes'
    // pencil, indent arrows, middle dot, quotation marks, the tick marks' check, cross and
    // bullet, the content toolbar's turn, flip and crop symbols, the favourite stamps' star, and
    // the form field kinds' radio, button and dropdown marks.
    for (char32_t cp : {0x2014, 0x2191, 0x2193, 0x00D7, 0x2026, 0x270F, 0x21E5, 0x21E4, 0x00B7, 0x201C, 0x201D,
                        0x2713, 0x2717, 0x2022, 0x27F2, 0x27F3, 0x2194, 0x2195, 0x2702, 0x2605, 0x25C9, 0x25AD, 0x25BE})
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << static_cast<unsigned>(cp) << " " << modern;
  }
  style::MODERN = true;
  ImGui::DestroyContext(ctx);
  ImGui::SetCurrentContext(before);
}

}  // namespace
