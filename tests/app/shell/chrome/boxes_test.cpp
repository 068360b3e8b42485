// The zoom box, the page box, the tab bar and the status bar drawn in-process.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <imgui.h>

#include "app/shell/chrome/palette.h"
#include "app/shell/chrome/status_bar.h"
#include "app/shell/chrome/tab_bar.h"
#include "app/shell/chrome/zoom_page_box.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;

struct Chrome : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 120});
    a11y::begin_window("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    chrome::tab_bar(app);
    chrome::page_box(app, "/ ");
    ImGui::SameLine();
    chrome::zoom_combo(app, 78);
    chrome::status_bar(app);
    a11y::end_window();
  };

  Chrome() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 257;
    io.KeyMap[ImGuiKey_A] = 65;
    io.KeyMap[ImGuiKey_Backspace] = 259;
    app.doc_area = {0, 120, 1280, 860};
  }
  tab::Tab& open_document(std::size_t pages, std::string title = "doc") {
    app.tabs.emplace_back(*Document::from_bytes(fixture::page_document(pages).bytes()), app.prefs);
    app.active = app.tabs.size() - 1;
    app.tabs.back().title = std::move(title);
    app.tabs.back().id = app.tabs.size();
    return app.tabs.back();
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  // Replaces the page box's text by `text` and presses Enter.
  void enter_page(const std::string& text) {
    frames();
    ASSERT_TRUE(gui.click("Page number", draw));
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    gui.press_key(65, draw);
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8(text.c_str());
    frames();
    gui.press_key(257, draw);
    frames();
  }
};

TEST_F(Chrome, WithoutADocumentTheBoxesAreEmptyAndHomeIsSelected) {
  frames();
  EXPECT_FALSE(gui.shows("Page number"));
  const a11y::Node* zoom = gui.find("Zoom");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->value, "");
  const a11y::Node* home = gui.find("Home");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->selected);
}

TEST_F(Chrome, ThePageBoxGoesToTheTypedPageOnEnter) {
  open_document(12);
  frames();
  EXPECT_TRUE(gui.shows("/ 12"));
  enter_page(" 5 ");
  ASSERT_TRUE(app.active_tab()->nav_target);
  EXPECT_EQ(app.active_tab()->nav_target->page, 4u);

  // Text that names no page moves nothing.
  for (const std::string bad : {"0", "13", "x"}) {
    app.active_tab()->nav_target.reset();
    enter_page(bad);
    EXPECT_FALSE(app.active_tab()->nav_target) << bad;
    const a11y::Node* field = gui.find("Page number");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value, "1") << bad;
  }
}

TEST_F(Chrome, TypingDroppedByAClickElsewhere) {
  open_document(12);
  frames();
  ASSERT_TRUE(gui.click("Page number", draw));
  ImGui::GetIO().AddInputCharactersUTF8("7");
  frames();
  gui.click_at({1000, 100}, draw);
  frames();
  EXPECT_FALSE(app.active_tab()->nav_target);
  EXPECT_EQ(gui.find("Page number")->value, "1");
}

TEST_F(Chrome, APresetReplacesTheFitModeAndAFitItemSetsOne) {
  tab::Tab& t = open_document(3);
  t.zoom_mode = prefs::ZoomMode::FitWidth;
  frames();
  ASSERT_TRUE(gui.click("Zoom", draw));
  ASSERT_TRUE(gui.click("66.67%", draw));
  EXPECT_EQ(app.active_tab()->zoom_mode, prefs::ZoomMode::Custom);
  EXPECT_NEAR(app.active_tab()->zoom, 0.6667f, 1e-4);
  frames();
  EXPECT_EQ(gui.find("Zoom")->value, "67%");

  ASSERT_TRUE(gui.click("Zoom", draw));
  ASSERT_TRUE(gui.click("Fit Height", draw));
  EXPECT_EQ(app.active_tab()->zoom_mode, prefs::ZoomMode::FitHeight);
}

TEST_F(Chrome, TabsSwitchCloseAndGoHome) {
  open_document(1, "first");
  open_document(1, "second");
  app.tabs[1].modified = true;
  frames();
  ASSERT_TRUE(gui.shows("first"));
  ASSERT_TRUE(gui.shows("\u2022 second"));
  EXPECT_FALSE(gui.find("Home")->selected);
  ASSERT_TRUE(gui.click("first", draw));
  EXPECT_EQ(app.active, 0u);
  ASSERT_TRUE(gui.click("Home", draw));
  EXPECT_EQ(app.active, 2u);
  EXPECT_EQ(app.active_tab(), nullptr);

  // The changed tab asks first; the other closes.
  ASSERT_TRUE(gui.click("Close second", draw));
  EXPECT_EQ(app.tabs.size(), 2u);
  EXPECT_TRUE(app.dialogs.unsaved);
  app.dialogs.unsaved.reset();
  ASSERT_TRUE(gui.click("Close first", draw));
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(app.tabs[0].title, "second");

  h.dialogs.open_answers.push_back({});
  ASSERT_TRUE(gui.click("Open a file", draw));
  EXPECT_EQ(h.dialogs.open_titles.size(), 1u);
}

TEST_F(Chrome, TheStatusBarShowsTheMessageThenThePageSize) {
  open_document(2);
  app.prefs.units = prefs::Units::Inches;
  app.set_status("Saved");
  frames();
  EXPECT_TRUE(gui.shows("Saved"));
  EXPECT_TRUE(gui.shows("8.50 \u00d7 11.00 in"));
  EXPECT_FALSE(gui.find_prefix("p1 x"));

  app.prefs.show_coordinates = true;
  app.interaction.hover = view::Hover{1, {72, 36}};
  frames();
  EXPECT_TRUE(gui.shows("p2 x 1.00 y 0.50 in"));
}

// Every symbol these bars, menus and the palette draw is in the fonts both looks load.
TEST(ChromeGlyphs, EverySymbolHasAGlyph) {
  namespace fs = std::filesystem;
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") ||
      !fs::exists("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"))
    GTEST_SKIP() << "the fonts of the application are not installed";
  ImFontAtlas atlas;
  ImGuiContext* ctx = ImGui::CreateContext(&atlas);
  const char32_t symbols[] = {
      0x2714,  // the check mark of check entries
      0x2026, 0x2022, 0x00D7, 0x00B0, 0x2191, 0x2193, 0x21B5, 0x201C, 0x201D,
      chrome::kHomeGlyph, chrome::kCloseGlyph, chrome::kAddGlyph, chrome::kGlobeGlyph, chrome::kLockGlyph,
  };
  for (bool modern : {true, false}) {
    style::install(&atlas, modern);
    ImFont* body = style::font(style::TextStyle::Body);
    ASSERT_NE(body, nullptr);
    for (const char32_t c : symbols)
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << static_cast<std::uint32_t>(c) << " modern " << modern;
  }
  style::MODERN = true;
  ImGui::DestroyContext(ctx);
}

}  // namespace
