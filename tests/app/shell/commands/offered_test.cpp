// Every command the window offers (a bar, a menu, the command search, a shortcut) has code that
// carries it out: none ends in "Unknown command".

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/shell/chrome/quickbar.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/shell/keys/keys.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/window/shell_prefs.h"
#include "app/shell/workspace/workspace.h"
#include "app/shell/workspace/workspace_bars.h"
#include "fakes.h"

namespace {

using namespace tirven;

// Whether dispatch finds a row with this id that carries it out.
bool handled(std::string_view id) {
  auto in = [&](std::span<const ext::CommandRow> rows) {
    return std::ranges::any_of(rows, [&](const ext::CommandRow& r) { return r.id == id && r.run; });
  };
  if (in(ext::own_rows())) return true;
  return std::ranges::any_of(ext::providers(), [&](const ext::Provider* p) { return in(p->rows); });
}

struct Offered {
  std::set<std::string> missing;
  void ext_id(std::string_view id, std::string_view where) {
    if (!handled(id)) missing.insert(std::string(where) + " " + std::string(id));
  }
  void target(const catalog::Target& t, std::string_view id, std::string_view where) {
    if (const auto* e = std::get_if<catalog::Ext>(&t)) ext_id(e->id, where);
    if (const auto* c = std::get_if<catalog::Core>(&t)) {
      const ext::CommandRow* row = catalog::core_row(c->cmd.id);
      if (!row || !row->act) missing.insert(std::string(where) + " " + std::string(id));
    }
  }
  void items(const std::vector<workspace::Item>& list, std::string_view where) {
    for (const auto& item : list) {
      if (const auto* e = std::get_if<workspace::ExtEntry>(&item.what)) ext_id(e->id, where);
      if (const auto* c = std::get_if<workspace::CmdEntry>(&item.what)) {
        const ext::CommandRow* row = catalog::core_row(c->cmd.id);
        if (!row || !row->act) missing.insert(std::string(where) + " " + std::string(c->cmd.id));
      }
      if (const auto* g = std::get_if<workspace::GroupEntry>(&item.what)) items(g->items, where);
    }
  }
};

std::string listed(const std::set<std::string>& s) {
  std::string out;
  for (const auto& m : s) out += m + "\n";
  return out;
}

TEST(OfferedCommands, EveryOfferedCommandHasItsCode) {
  fakes::AppHarness h;
  Offered o;
  // The extension menus (each row with a category) and the command search (every titled row).
  auto rows = [&](std::span<const ext::CommandRow> list) {
    for (const auto& r : list)
      if (r.id != "-") o.ext_id(r.id, r.category.empty() ? "search" : "menu");
  };
  rows(ext::own_rows());
  for (const ext::Provider* p : ext::providers()) rows(p->rows);
  // The catalogue: the built-in menus, the Customize Toolbar and Keyboard Shortcuts lists, and
  // so every shortcut.
  const auto entries = catalog::all(h.app);
  ASSERT_GT(entries.size(), 200u);
  for (const auto& e : entries) o.target(e.target, e.id, "catalogue");
  for (const auto& c : keys::commands_of(entries))
    if (c.fallback && !catalog::find(h.app, c.id)) o.missing.insert("shortcut " + c.id);
  // The mode bars of the workspace layout and their overflow menus.
  for (const workspace::Mode m : workspace::kModes) {
    o.items(workspace::main_list(m), "bar");
    o.items(workspace::overflow_list(m), "overflow");
  }
  // The quick access toolbar as it starts.
  for (const auto& id : quickbar::default_quick_access())
    if (id != "-" && !catalog::find(h.app, id)) o.missing.insert("quick access " + id);
  // The ids code runs from context menus and windows.
  for (const char* id : {"a11y.alt_text", "a11y.autotag", "a11y.report", "review.archive", "view.classic_layout",
                         "view.command_search", "view.customize_toolbar", "view.high_contrast",
                         "view.keyboard_shortcuts", "view.reverse"})
    o.ext_id(id, "window");
  EXPECT_TRUE(o.missing.empty()) << listed(o.missing);
}

// A removed command named by stored settings (a customized toolbar, a changed shortcut) loads
// and is left out, not offered.
TEST(OfferedCommands, StoredSettingsNamingARemovedCommandStillLoad) {
  const auto parsed = json::parse(
      R"({"quick_access": ["file.open", "standards.convert", "file.save"], )"
      R"("shortcuts": {"standards.convert": "cmd+shift+F9", "file.open": "cmd+shift+O"}})");
  ASSERT_TRUE(parsed.has_value());
  const auto prefs = shell::from_json(*parsed);
  ASSERT_TRUE(prefs.has_value());
  EXPECT_EQ(prefs->shortcuts.size(), 2u);
  keys::sync(*prefs);
  fakes::AppHarness h;
  EXPECT_FALSE(catalog::find(h.app, "standards.convert").has_value());
  const auto commands = keys::commands_of(catalog::all(h.app));
  bool open_moved = false;
  for (const auto& b : keys::bindings(commands)) {
    EXPECT_NE(commands[b.command].id, "standards.convert");
    if (commands[b.command].id == "file.open") open_moved = keys::to_string(b.shortcut) == "cmd+shift+O";
  }
  EXPECT_TRUE(open_moved);
  keys::forget_settings();
}

}  // namespace
