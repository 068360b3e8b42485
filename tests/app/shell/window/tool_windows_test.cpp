#include "app/shell/window/tool_windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialogs.h"
#include "core/document/document.h"
#include "fakes.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/ext.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
namespace fixture = quorsel_core::testing;
using tirven::testing::kEscape;

struct ToolWindows : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  int saves = 0;
  std::function<void()> draw = [this] { dialogs::show(app); };

  ToolWindows() {
    app.doc_area = {0, 0, 800, 600};
    app.store_prefs = [this](const prefs::Prefs&) -> std::expected<void, std::string> {
      ++saves;
      return {};
    };
  }
  tab::Tab& open(std::size_t pages) {
    auto doc = quorsel_core::document::Document::from_bytes(fixture::page_document(pages).bytes());
    EXPECT_TRUE(doc.has_value());
    app.tabs.emplace_back(std::move(*doc), app.prefs);
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  void open_menu() {
    app.dialogs.context_menu = geom::Vec2{300, 200};
    frames(3);
  }
  bool enabled(std::string_view label) const {
    const app_a11y::Node* n = gui.find(label);
    return n && !n->disabled;
  }
};

TEST_F(ToolWindows, ContextMenuItemsNeedASelectionOrRunAndClose) {
  tab::Tab& t = open(3);
  open_menu();
  for (const char* label : {"Copy", "Highlight Text", "Underline Text", "Strikethrough Text", "Replace Text",
                            "Look Up Selected Word"}) {
    ASSERT_TRUE(gui.shows(label)) << label;
    EXPECT_FALSE(enabled(label)) << label;
  }
  for (const char* label : {"Add Sticky Note", "Select Tool", "Hand Tool", "Marquee Zoom", "Previous Page",
                            "Rotate Clockwise", "Print\u2026", "Document Properties\u2026"})
    EXPECT_TRUE(enabled(label)) << label;
  // A disabled item takes the click without running anything; the menu stays.
  ASSERT_TRUE(gui.click("Highlight Text", draw));
  EXPECT_TRUE(app.dialogs.context_menu.has_value());
  EXPECT_EQ(app.tool, tools::Tool::Select);

  ASSERT_TRUE(gui.click("Next Page", draw));
  EXPECT_FALSE(app.dialogs.context_menu.has_value());
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 1u);

  open_menu();
  ASSERT_TRUE(gui.click("Hand Tool", draw));
  EXPECT_EQ(app.tool, tools::Tool::Hand);
  open_menu();
  ASSERT_TRUE(gui.click("Document Properties\u2026", draw));
  EXPECT_TRUE(ext::state<document_edit::DocEditState>(app).properties.has_value());
  EXPECT_FALSE(app.dialogs.context_menu.has_value());

  // With a selection the text items are enabled; Escape closes without running anything.
  t.text_sel = tab::TextSel{{0, 0}, {0, 2}};
  open_menu();
  EXPECT_TRUE(enabled("Copy"));
  EXPECT_TRUE(enabled("Highlight Text"));
  gui.press_key(kEscape, draw);
  EXPECT_FALSE(app.dialogs.context_menu.has_value());
  EXPECT_EQ(app.tool, tools::Tool::Hand);
}

TEST_F(ToolWindows, HelpShowsTheShortcutsWithCtrl) {
  app.dialogs.show_help = true;
  frames(3);
  EXPECT_TRUE(gui.shows("Keyboard shortcuts"));
  EXPECT_TRUE(gui.shows("Ctrl+O / Ctrl+S / Ctrl+Shift+S"));
  EXPECT_TRUE(gui.shows("Temporary Hand tool"));
  for (const auto& [keys, what] : dialogs::kHelpKeys) EXPECT_EQ(keys.find("\u2318"), std::string_view::npos) << keys;
}

TEST_F(ToolWindows, AccessibilitySetupEditsThePreferencesInPlace) {
  open(1);
  app.dialogs.show_accessibility = true;
  frames(3);
  ASSERT_TRUE(gui.click("Left-to-right, top-to-bottom reading order", draw));
  EXPECT_EQ(app.prefs.read_mode_tts, prefs::ReadOrder::LeftRightTopBottom);
  ASSERT_TRUE(gui.click("Override the reading order in tagged documents", draw));
  EXPECT_TRUE(app.prefs.override_tag_order);
  EXPECT_TRUE(gui.shows("Text size for Reflow"));
  EXPECT_EQ(saves, 0);  // written when the window closes

  // Without a tab the reflow row is only its label.
  app.tabs.clear();
  app.dialogs.show_accessibility = true;
  frames(2);
  EXPECT_TRUE(gui.shows("Text size for Reflow:"));
  EXPECT_FALSE(gui.shows("Text size for Reflow"));

  app.dialogs.show_scale_ratio = true;
  frames(2);
  EXPECT_TRUE(gui.shows("in on the page ="));
  EXPECT_TRUE(gui.shows("New distance, perimeter and area measurements use this ratio."));
}

}  // namespace
