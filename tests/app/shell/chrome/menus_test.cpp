#include "app/shell/chrome/menus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/shell/window/a11y.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;
using fakes::CountingWindows;

struct MenuBar : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  CountingWindows windows;
  std::function<void()> draw = [this] { commands::menu_bar(app, windows); };

  void open_document(std::size_t pages) {
    app.tabs.emplace_back(*Document::from_bytes(fixture::page_document(pages).bytes()), app.prefs);
    app.active = app.tabs.size() - 1;
  }
  // Opens the top-level menu and, when given, hovers its sub-menu.
  void open_menu(std::string_view menu, std::string_view sub = {}) {
    gui.frame(draw);
    ASSERT_TRUE(gui.click(menu, draw)) << menu;
    if (!sub.empty()) {
      const a11y::Node* n = gui.find(sub);
      ASSERT_NE(n, nullptr) << sub;
      gui.hover(*n, draw);
    }
  }
  // A press on the empty document area closes every open menu.
  void close_menus() {
    gui.click_at({640, 700}, draw);
    gui.frame(draw);
  }
  // Stage 0 has no document, 1 an unchanged one, 2 one changed by an edit that can be undone.
  void enter_stage(int stage) {
    if (stage == 1) open_document(3);
    if (stage != 2) return;
    tab::Tab& t = app.tabs.back();
    ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)));
    t.modified = true;
  }
  const a11y::Node* entry(std::string_view label) {
    for (const auto* n : gui.find_all(label))
      if (n->role == a11y::Role::MenuItem) return n;
    return nullptr;
  }
};

// Which entries are enabled without a document, with an unchanged one and with a changed one
// that can be undone.
struct EnableRow {
  std::string_view menu;
  std::string_view sub;
  std::string_view label;
  bool no_document;
  bool clean_document;
  bool changed_document;
};

const EnableRow kEnableRows[] = {
    {"File", "", "Open\u2026", true, true, true},
    {"File", "", "Save", false, false, true},
    {"File", "", "Save As\u2026", false, true, true},
    {"File", "", "Revert", false, false, true},
    {"File", "", "Close File", false, true, true},
    {"File", "", "Properties\u2026", false, true, true},
    {"File", "", "Print\u2026", false, true, true},
    {"File", "", "Reopen Closed Tab", false, false, false},
    {"File", "", "Reopen PDFs from Last Session", false, false, false},
    {"File", "", "Quit Tirven", true, true, true},
    {"File", "Save as Other", "Text\u2026", false, true, true},
    {"Edit", "", "Undo", false, false, true},
    {"Edit", "", "Redo", false, false, false},
    {"Edit", "", "Copy", false, true, true},
    {"Edit", "", "Find", false, true, true},
    {"Edit", "", "Advanced Search", true, true, true},
    {"Edit", "", "Preferences\u2026", true, true, true},
    {"Edit", "Accessibility", "Accessibility Setup Assistant\u2026", true, true, true},
    {"View", "Page Navigation", "Last Page", false, true, true},
    {"View", "Zoom", "Fit Width", false, true, true},
    {"View", "", "Read Mode", false, true, true},
    {"Tools", "", "Organize Pages\u2026", false, true, true},
    {"Tools", "", "Combine Files\u2026", true, true, true},
    {"Tools", "", "JavaScript Console", true, true, true},
    {"Tools", "Measure", "Scale Ratio\u2026", false, true, true},
    {"Window", "Tile", "Stop Tiling", false, false, false},
    {"Window", "", "Close All", false, true, true},
    {"Help", "", "Tirven Help", true, true, true},
};

TEST_F(MenuBar, EntriesAreEnabledByTheDocumentAndItsHistory) {
  for (int stage = 0; stage < 3; ++stage) {
    ASSERT_NO_FATAL_FAILURE(enter_stage(stage));
    for (const auto& row : kEnableRows) {
      SCOPED_TRACE(std::string(row.menu) + " " + std::string(row.sub) + " " + std::string(row.label) + " stage " +
                   std::to_string(stage));
      open_menu(row.menu, row.sub);
      const a11y::Node* n = entry(row.label);
      ASSERT_NE(n, nullptr);
      const bool want = stage == 0 ? row.no_document : stage == 1 ? row.clean_document : row.changed_document;
      EXPECT_EQ(!n->disabled, want);
      close_menus();
    }
  }
}

TEST_F(MenuBar, TheReopenEntriesFollowTheirLists) {
  app.closed_paths.push_back("/tmp/closed.pdf");
  app.prefs.last_session.push_back("/tmp/last.pdf");
  open_menu("File");
  ASSERT_NE(entry("Reopen Closed Tab"), nullptr);
  EXPECT_FALSE(entry("Reopen Closed Tab")->disabled);
  EXPECT_FALSE(entry("Reopen PDFs from Last Session")->disabled);
}

TEST_F(MenuBar, RecentFilesShowTheirNamesWithThePathAsHoverText) {
  open_menu("File", "Open Recent Files");
  EXPECT_TRUE(gui.shows("No recent files"));

  app.prefs.recent_files = {"/a/b/report.pdf", "/c/plan.pdf"};
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  const a11y::Node* report = entry("report.pdf");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->description, "/a/b/report.pdf");
  EXPECT_NE(entry("plan.pdf"), nullptr);
  EXPECT_FALSE(gui.shows("No recent files"));
}

TEST_F(MenuBar, EntriesShowTheirShortcutsAndChecks) {
  open_document(3);
  app.prefs.show_gaps = true;
  open_menu("File");
  ASSERT_NE(entry("Open\u2026"), nullptr);
  EXPECT_EQ(entry("Open\u2026")->description, "Ctrl+O");
  close_menus();

  open_menu("View", "Page Display");
  // Checked and unchecked labels line up: a check mark and a space, or four spaces.
  const a11y::Node* gaps = gui.find_prefix("\u2714 Show Gaps");
  ASSERT_NE(gaps, nullptr);
  EXPECT_EQ(gaps->checked, std::optional<bool>(true));
  const a11y::Node* single = entry("Single Page View");
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->checked, std::optional<bool>(false));
  EXPECT_EQ(commands::check_label("Grid", false), "    Grid");
  EXPECT_EQ(commands::check_label("Grid", true), "\u2714 Grid");
}

TEST_F(MenuBar, AClickedEntryRunsItsCommandAndClosesTheMenu) {
  open_document(5);
  open_menu("View", "Page Navigation");
  ASSERT_TRUE(gui.click("Last Page", draw));
  EXPECT_EQ(app.active_tab()->nav_target.has_value() ? app.active_tab()->nav_target->page : 0u, 4u);
  EXPECT_EQ(entry("Last Page"), nullptr);

  open_menu("File");
  ASSERT_TRUE(gui.click("Quit Tirven", draw));
  EXPECT_EQ(windows.quits, 1);
}

TEST_F(MenuBar, TheWindowMenuListsTheTabsAndSwitchesBetweenThem) {
  open_document(1);
  open_document(2);
  app.tabs[0].title = "first";
  app.tabs[1].title = "second";
  open_menu("Window");
  ASSERT_TRUE(gui.shows("first"));
  ASSERT_TRUE(gui.click("first", draw));
  EXPECT_EQ(app.active, 0u);
}

}  // namespace

namespace {

TEST_F(MenuBar, EditTextAndImagesOffersToCloseWhileItIsOn) {
  open_document(1);
  // The Tools menu reaches below the usual window.
  ImGui::GetIO().DisplaySize = {1280, 1600};
  // Tools > Edit PDF; the menu bar has an "Edit PDF" menu of its own, found first.
  const auto open_edit_pdf = [&] {
    open_menu("Tools");
    const auto subs = gui.find_all("Edit PDF");
    ASSERT_FALSE(subs.empty());
    gui.hover(*subs.back(), draw);
  };
  for (bool on : {false, true}) {
    if (on) app.toggle_edit_content();
    ASSERT_EQ(app.edit_content.has_value(), on);
    open_edit_pdf();
    ASSERT_NE(entry("Header & Footer\u2026"), nullptr);
    EXPECT_EQ(entry("Edit Text & Images") != nullptr, !on);
    EXPECT_EQ(entry("Close Edit Text & Images") != nullptr, on);
    close_menus();
  }
  open_edit_pdf();
  ASSERT_TRUE(gui.click("Close Edit Text & Images", draw));
  EXPECT_FALSE(app.edit_content.has_value());
}

// The rows say what the menus, the palette and the quick access bar show: one rule each.
TEST_F(MenuBar, RowRulesDecideTheEntriesLabelsAndWhetherTheyRun) {
  struct Case {
    std::string_view id;
    std::string_view label;  // in the menu
    bool no_document, clean_document, changed_document;
  };
  const Case cases[] = {
      {"file.save", "Save", false, false, true},
      {"edit.undo", "Undo", false, false, true},
      {"view.layout_single", "Single Page View", true, true, true},  // a check entry
      {"view.clear_guides", "Clear Guides", false, false, false},
      {"view.rotate_cw", "Clockwise", false, true, true},
      {"view.read_aloud", "Activate Read Out Loud", false, true, true},
      {"file.quit", "Quit Tirven", true, true, true},
  };
  for (int stage = 0; stage < 3; ++stage) {
    ASSERT_NO_FATAL_FAILURE(enter_stage(stage));
    for (const Case& c : cases) {
      const ext::CommandRow* row = catalog::core_row(c.id);
      ASSERT_NE(row, nullptr) << c.id;
      const bool want = stage == 0 ? c.no_document : stage == 1 ? c.clean_document : c.changed_document;
      EXPECT_EQ(!ext::unavailable(app, *row), want) << c.id << " stage " << stage;
      EXPECT_EQ(ext::menu_title(app, *row), c.label) << c.id;
    }
  }
  app.read_aloud.on = true;
  EXPECT_EQ(ext::menu_title(app, *catalog::core_row("view.read_aloud")), "Deactivate Read Out Loud");
  EXPECT_EQ(ext::unavailable(app, *catalog::core_row("file.reopen_closed")), "Not available now.");
}

}  // namespace
