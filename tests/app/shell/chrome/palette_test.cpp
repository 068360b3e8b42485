#include "app/shell/chrome/palette.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <imgui.h>

#include "app/shell/chrome/quickbar.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;

struct ScoreRow {
  std::string_view query;
  std::string_view title;
  std::string_view extra;
  std::uint32_t score;
};

const ScoreRow kScores[] = {
    {"", "Zoom In", "magnify", 1},
    {"   ", "Zoom In", "magnify", 1},
    {"zoom", "Zoom In", "magnify bigger", 110},
    {"  ZOOM ", "Zoom In", "magnify bigger", 110},
    {"zoom", "Marquee Zoom", "", 60},
    {"check", "Spell Check", "spelling", 60},
    // The last word lets the query run on to the end of the title; another word does not.
    {"page\u2026", "Go to Page\u2026", "jump", 60},
    {"view clock", "Rotate View Clockwise", "turn", 30},
    {"clockwise", "Rotate View Clockwise", "turn", 60},
    {"pell", "Spell Check", "spelling", 30},
    {"page org", "Organize Pages", "pages thumbnails reorder", 10},
    {"ing", "Spell Check", "spelling", 10},
    {"ing", "Timestamp Document", "time stamp tsa", 0},
    {"zoom wrap", "Zoom In", "magnify", 0},
    // Lower-casing covers more than ASCII.
    {"\u00c9CRAN", "\u00e9cran large", "", 110},
    {"large", "\u00c9cran Large", "", 60},
};

TEST(PaletteScore, RanksTitlePrefixesWordsContainedTextAndKeywords) {
  for (const auto& row : kScores)
    EXPECT_EQ(palette::score(row.query, row.title, row.extra), row.score)
        << '"' << row.query << "\" on \"" << row.title << '"';
}

struct Palette : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  std::function<void()> draw = [this] { palette::frame(app); };

  Palette() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 257;
    io.KeyMap[ImGuiKey_DownArrow] = 264;
    io.KeyMap[ImGuiKey_UpArrow] = 265;
  }
  void open_document(std::size_t pages) {
    app.tabs.emplace_back(*Document::from_bytes(fixture::page_document(pages).bytes()), app.prefs);
    app.active = app.tabs.size() - 1;
  }
  palette::State& state() { return ext::state<palette::State>(app); }
  void type(std::string_view text) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    gui.frame(draw);
    gui.frame(draw);
  }
};

TEST_F(Palette, ABlankQueryListsEnabledRowsFirstEachInTitleOrder) {
  const auto rows = palette::rows(app, "  ");
  ASSERT_EQ(rows.size(), palette::kMaxRows);
  bool disabled_seen = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].score, 1u);
    if (rows[i].reason) disabled_seen = true;
    EXPECT_FALSE(disabled_seen && !rows[i].reason) << "enabled row after a disabled one: " << rows[i].title;
    if (i > 0 && rows[i].reason.has_value() == rows[i - 1].reason.has_value()) {
      EXPECT_LE(rows[i - 1].title, rows[i].title);
    }
  }
}

TEST_F(Palette, BuiltInRowsNeedADocumentWhereTheTableSaysSo) {
  auto find = [&](std::string_view query, std::string_view title) -> std::optional<palette::Row> {
    for (auto& r : palette::rows(app, query))
      if (r.title == title) return r;
    return std::nullopt;
  };
  const auto save = find("save", "Save");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->reason, std::optional<std::string>("Open a document first."));
  EXPECT_TRUE(std::holds_alternative<catalog::Core>(save->target));
  const auto open = find("open", "Open\u2026");
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->reason);
  // The palette's own command is not offered inside it.
  EXPECT_FALSE(find("search commands", "Search Commands\u2026"));

  // Save wants unsaved changes, as the File menu does.
  open_document(2);
  EXPECT_EQ(find("save", "Save")->reason, std::optional<std::string>("Not available now."));
  app.tabs.back().modified = true;
  EXPECT_FALSE(find("save", "Save")->reason);
}

TEST_F(Palette, BuiltInRowsShowThePalettesOwnTitlesAndTheirCommands) {
  struct Case {
    const char* query;
    const char* title;
    const char* id;
    bool needs_document;
  };
  // Titles the palette words differently from the menus, and the rows whose need of a
  // document differs from the quick access bar's.
  const Case cases[] = {
      {"metadata", "Document Properties…", "file.properties", true},
      {"flatten", "Flatten Annotations", "comment.flatten", true},
      {"certificate", "Sign Digitally…", "sign.digital", true},
      {"clear fields", "Reset Form", "forms.clear", true},
      {"distance", "Measure", "measure.scale", true},
      {"black out", "Mark for Redaction", "tools.mark_redactions", true},
      {"guides", "Rulers", "view.rulers", true},
      {"snap", "Grid", "view.grid", true},
      {"script debug", "JavaScript Console", "tools.js_console", true},
      {"merge", "Combine Files…", "tools.combine", false},
      {"settings", "Preferences…", "edit.preferences", false},
      {"high contrast", "Accessibility Setup Assistant", "edit.accessibility_setup", false},
  };
  for (const Case& c : cases) {
    std::optional<palette::Row> found;
    for (auto& r : palette::rows(app, c.query))
      if (r.title == c.title) found = r;
    ASSERT_TRUE(found) << c.title;
    const auto* core = std::get_if<catalog::Core>(&found->target);
    ASSERT_NE(core, nullptr) << c.title;
    EXPECT_EQ(core->cmd.id, c.id) << c.title;
    EXPECT_EQ(found->reason.has_value(), c.needs_document) << c.title;
  }
  // The quick access bar runs Rulers without a document; the palette asks for one.
  EXPECT_TRUE(quickbar::needs_no_document("view.rulers"));
  EXPECT_FALSE(quickbar::needs_no_document("file.properties"));
  // The palette offers 50 built-in rows, each under a title of its own.
  std::set<std::string_view> titles;
  for (const auto* list : {&catalog::core_rows(), &catalog::unlisted_rows()}) {
    for (const ext::CommandRow* r : *list) {
      if (!r->palette.empty()) {
        EXPECT_TRUE(titles.insert(r->palette).second) << r->palette;
      }
    }
  }
  EXPECT_EQ(titles.size(), 50u);
}

TEST_F(Palette, EnterRunsTheSelectedRow) {
  open_document(6);
  ASSERT_TRUE(ext::run_row(palette::module_rows(), app, "view.command_search"));
  EXPECT_FALSE(ext::run_row(palette::module_rows(), app, "view.zoom_in"));
  gui.frame(draw);
  gui.frame(draw);
  type("last page");
  EXPECT_EQ(state().query, "last page");
  ASSERT_FALSE(palette::rows(app, "last page").empty());
  EXPECT_EQ(palette::rows(app, "last page").front().title, "Last Page");
  gui.press_key(257, draw);
  EXPECT_FALSE(state().visible);
  ASSERT_TRUE(app.active_tab()->nav_target);
  EXPECT_EQ(app.active_tab()->nav_target->page, 5u);
}

TEST_F(Palette, ADisabledRowReportsItsReasonInsteadOfRunning) {
  ext::run_row(palette::module_rows(), app, "view.command_search");
  gui.frame(draw);
  gui.frame(draw);
  type("save");
  ASSERT_EQ(palette::rows(app, "save").front().title, "Save");
  gui.press_key(257, draw);
  EXPECT_FALSE(state().visible);
  EXPECT_EQ(app.dialogs.notice, std::optional<std::string>("Open a document first."));
}

TEST_F(Palette, ArrowsStayWithinTheListAndTypingSelectsTheFirstRow) {
  ext::run_row(palette::module_rows(), app, "view.command_search");
  gui.frame(draw);
  gui.frame(draw);
  type("zoom");
  ASSERT_EQ(state().query, "zoom");
  const std::size_t n = palette::rows(app, "zoom").size();
  ASSERT_GE(n, 2u);
  gui.press_key(265, draw);  // Up on the first row
  EXPECT_EQ(state().selected, 0u);
  for (std::size_t i = 0; i < n + 2; ++i) gui.press_key(264, draw);
  EXPECT_EQ(state().selected, n - 1);
  type(" in");
  EXPECT_EQ(state().query, "zoom in");
  EXPECT_EQ(state().selected, 0u);
  gui.press_key(ImGui::GetIO().KeyMap[ImGuiKey_Escape], draw);
  EXPECT_FALSE(state().visible);
}

}  // namespace
