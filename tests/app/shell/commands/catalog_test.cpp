#include "app/shell/commands/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "fakes.h"

namespace {

using namespace tirven;
using commands::Cmd;
using fakes::NoWindows;

std::size_t index_of(const std::vector<catalog::CoreRow>& rows, std::string_view id) {
  const auto it = std::ranges::find_if(rows, [&](const auto& r) { return r.id == id; });
  return static_cast<std::size_t>(it - rows.begin());
}

TEST(Catalogue, CoreHasItsRowsInTheFixedOrder) {
  const auto rows = catalog::core();
  ASSERT_EQ(rows.size(), 170u);
  EXPECT_EQ(rows.front().id, "file.open");
  EXPECT_EQ(rows.back().id, "tool.redact");
  // The generated groups sit where the table puts them.
  const std::vector<std::string> save_as{"file.save_as",      "file.save_as_word", "file.save_as_excel",
                                         "file.save_as_powerpoint", "file.save_as_html", "file.save_as_rtf",
                                         "file.save_as_xml",  "file.save_as_text"};
  const std::size_t at = index_of(rows, "file.save_as");
  for (std::size_t i = 0; i < save_as.size(); ++i) EXPECT_EQ(rows.at(at + i).id, save_as[i]);
  const std::vector<std::string> panes{"view.nav_pane",        "view.pane_thumbnails", "view.pane_bookmarks",
                                       "view.pane_comments",   "view.pane_attachments", "view.pane_layers",
                                       "view.pane_signatures", "view.pane_articles",   "view.pane_destinations",
                                       "view.pane_search",     "view.reset_panes"};
  const std::size_t nav = index_of(rows, "view.nav_pane");
  for (std::size_t i = 0; i < panes.size(); ++i) EXPECT_EQ(rows.at(nav + i).id, panes[i]);
  // Section boundaries of the table: rows 22, 37, 93, 109, 130 (1-based).
  EXPECT_EQ(rows[21].id, "file.quit");
  EXPECT_EQ(rows[36].id, "edit.preferences");
  EXPECT_EQ(rows[92].id, "view.line_weights");
  EXPECT_EQ(rows[108].id, "measure.find_location");
  EXPECT_EQ(rows[129].id, "help.about");
}

TEST(Catalogue, RowsCarryTheirTitlesAndCommands) {
  struct Row {
    const char* id;
    const char* category;
    const char* title;
    const char* family;  // a row doing the same with another value (or the row itself)
    std::uint8_t value;
  };
  const Row table[] = {
      {"file.save_as_powerpoint", "File", "Save as Microsoft PowerPoint (.pptx)\u2026", "file.save_as_word", 2},
      {"file.save_as_xml", "File", "Save as XML structure (.xml)\u2026", "file.save_as_word", 6},
      {"edit.reading_options", "Edit", "Change Reading Options\u2026", "edit.reading_options", 0},
      {"view.fit_height", "View", "Fit Height", "view.fit_page", 3},
      {"view.fit_page", "View", "Zoom to Page Level", "view.fit_page", 1},
      {"view.pane_search", "View", "Search Pane", "view.pane_thumbnails", 7},
      {"view.pane_thumbnails", "View", "Page Thumbnails Pane", "view.pane_thumbnails", 0},
      {"view.theme_dark", "View", "Dark Gray Theme", "view.theme_system", 2},
      {"tools.bates", "Tools", "Bates Numbering\u2026", "tools.header_footer", 3},
      {"forms.text_field", "Forms", "Add Text Field", "forms.text_field", 0},
      {"measure.scale", "Measure", "Scale Ratio\u2026", "measure.scale", 0},
      {"window.stop_tiling", "Window", "Stop Tiling", "window.tile_horizontally", 2},
      {"view.loupe", "View", "Loupe Tool", "tool.select", 0},
      {"edit.snapshot", "Edit", "Snapshot", "tool.select", 0},
      {"tool.polyline", "Comment", "Connected Lines", "tool.select", 0},
      {"tool.fs_text", "Fill & Sign", "Add Text", "tool.select", 0},
      {"tool.redact", "Tools", "Mark for Redaction", "tool.select", 0},
  };
  const auto rows = catalog::core();
  for (const auto& want : table) {
    const std::size_t i = index_of(rows, want.id);
    ASSERT_LT(i, rows.size()) << want.id;
    EXPECT_EQ(rows[i].category, want.category) << want.id;
    EXPECT_EQ(rows[i].title, want.title) << want.id;
    EXPECT_TRUE(commands::in_family(rows[i].cmd, want.family)) << want.id;
    EXPECT_EQ(rows[i].cmd.value, want.value) << want.id;
  }
  const auto stamp = rows[index_of(rows, "tool.stamp")].cmd;
  EXPECT_EQ(stamp.tool.tool, tools::Tool::Stamp);
  EXPECT_EQ(stamp.tool.stamp, "Approved");
}

TEST(Catalogue, SharedVariantsAndEveryKindWithARow) {
  const auto rows = catalog::core();
  auto count = [&](std::string_view family) {
    return std::ranges::count_if(rows, [&](const auto& r) { return commands::in_family(r.cmd, family); });
  };
  EXPECT_EQ(count("view.layout_single"), 4);
  EXPECT_EQ(count("view.fit_page"), 5);
  EXPECT_EQ(count("view.theme_system"), 3);
  EXPECT_EQ(count("tools.header_footer"), 4);
  EXPECT_EQ(count("window.tile_horizontally"), 3);
  EXPECT_EQ(count("view.pane_thumbnails"), 9);
  EXPECT_EQ(count("file.save_as_word"), 6);
  EXPECT_EQ(count("tool.select"), 40);
  // The 170 rows do 104 different things; the three commands code runs with values of its own
  // have rows of their own that the catalogue does not list.
  std::set<decltype(ext::CommandRow::act)> seen;
  for (const ext::CommandRow* r : catalog::core_rows()) {
    ASSERT_NE(r->act, nullptr) << r->id;
    seen.insert(r->act);
  }
  EXPECT_EQ(seen.size(), 104u);
  for (const char* id : {"file.open_path", "forms.arrange", "tools.mark_redactions"}) {
    const ext::CommandRow* unlisted = catalog::core_row(id);
    ASSERT_NE(unlisted, nullptr) << id;
    EXPECT_FALSE(seen.contains(unlisted->act)) << id;
    EXPECT_EQ(index_of(rows, id), rows.size()) << id;
  }
}

TEST(Catalogue, IdsAreUniqueAcrossBuiltInAndExtensionRows) {
  std::set<std::string> ids;
  for (const auto& r : catalog::core()) EXPECT_TRUE(ids.insert(r.id).second) << r.id;
  std::size_t ext = 0;
  auto add = [&](std::span<const ext::CommandRow> rows) {
    for (const auto& r : rows)
      if (r.id != "-") {
        ++ext;
        EXPECT_TRUE(ids.insert(std::string(r.id)).second) << r.id;
      }
  };
  add(ext::own_rows());
  for (const auto* p : ext::providers()) add(p->rows);
  EXPECT_EQ(ext, 25u + 148u);
}

TEST(Catalogue, CoreIdsGoBothWays) {
  for (const auto& row : catalog::core()) {
    // Several rows may do the same with different values; each names a distinct command.
    EXPECT_EQ(catalog::core_id(row.cmd), row.id);
    EXPECT_EQ(catalog::core_cmd(row.id), row.cmd) << row.id;
  }
  EXPECT_EQ(catalog::core_id(Cmd{.id = "file.open_path", .path = "x.pdf", .value = 0, .tool = {}}), "");
  EXPECT_EQ(catalog::core_id(commands::cmd("tools.mark_redactions")), "");
  EXPECT_FALSE(catalog::core_cmd("File.open").has_value());
  EXPECT_FALSE(catalog::core_cmd("file.ope").has_value());
  EXPECT_EQ(&catalog::core_ids(), &catalog::core_ids());
}

TEST(Catalogue, AllListsCoreThenExtensionRowsWithoutSeparators) {
  fakes::AppHarness h;
  const auto entries = catalog::all(h.app);
  ASSERT_EQ(entries.size(), 170u + 173u);
  EXPECT_TRUE(std::holds_alternative<catalog::Core>(entries[169].target));
  EXPECT_EQ(entries[170].id, "create.blank");
  EXPECT_EQ(entries[170].target, catalog::Target(catalog::Ext{"create.blank"}));
  EXPECT_EQ(entries.back().id, "view.classic_layout");
  EXPECT_TRUE(std::ranges::none_of(entries, [](const auto& e) { return e.id == "-"; }));

  struct Row {
    const char* id;
    const char* category;
  };
  for (const Row& want : {Row{"view.reverse", "View"}, Row{"window.merge", "Window"}, Row{"mode.view", "Tools"},
                          Row{"tool.cycle_zoom", "Tools"}, Row{"policy.show", "Tools"},
                          Row{"plugins.manager", "Plug-ins"}, Row{"create.blank", "Create"}}) {
    const auto e = catalog::find(h.app, want.id);
    ASSERT_TRUE(e.has_value()) << want.id;
    EXPECT_EQ(e->category, want.category) << want.id;
  }
  EXPECT_EQ(catalog::area_category("plugins.x"), "Plug-ins");
  EXPECT_EQ(catalog::area_category("view"), "View");
  EXPECT_EQ(catalog::area_category("viewer"), "Tools");
}

TEST(Catalogue, FindMatchesTheWholeIdExactly) {
  fakes::AppHarness h;
  ASSERT_TRUE(catalog::find(h.app, "file.open").has_value());
  EXPECT_FALSE(catalog::find(h.app, "FILE.OPEN").has_value());
  EXPECT_FALSE(catalog::find(h.app, "file.ope").has_value());
  EXPECT_FALSE(catalog::find(h.app, "").has_value());
}

TEST(Catalogue, CategoriesKeepTheFixedOrderThenFirstSeen) {
  fakes::AppHarness h;
  const std::vector<std::string> want{"File",         "Edit",    "View",     "Comment",  "Fill & Sign", "Forms",
                                      "Certificates", "Measure", "Tools",    "Window",   "Help",        "Create",
                                      "Convert",      "Organize", "Edit PDF", "Review",  "Plug-ins",    "Share",
                                      "Accessibility", "Protect", "Search"};
  EXPECT_EQ(catalog::categories(catalog::all(h.app)), want);
  EXPECT_TRUE(catalog::categories({}).empty());
  const std::vector<catalog::Entry> few{{"a.b", "Zed", "Z", catalog::Ext{"a.b"}},
                                        {"c.d", "Help", "H", catalog::Ext{"c.d"}}};
  EXPECT_EQ(catalog::categories(few), (std::vector<std::string>{"Help", "Zed"}));
}

TEST(Catalogue, RunHandsEachTargetToItsExecutor) {
  fakes::AppHarness h;
  NoWindows windows;
  const auto stamp = catalog::find(h.app, "tool.stamp");
  ASSERT_TRUE(stamp.has_value());
  catalog::run(h.app, windows, stamp->target);
  EXPECT_EQ(h.app.tool, tools::Tool::Stamp);
  EXPECT_EQ(h.app.tool_state.stamp, "Approved");
  // The entry is unchanged and runs again.
  EXPECT_EQ(std::get<catalog::Core>(stamp->target).cmd.tool.stamp, "Approved");

  catalog::run(h.app, windows, catalog::Ext{"policy.show"});
  EXPECT_TRUE(ext::state<policy::ShowState>(h.app).open);
  catalog::run(h.app, windows, catalog::Ext{"no.such"});
  EXPECT_EQ(h.app.dialogs.error, "Unknown command no.such");
}

}  // namespace
