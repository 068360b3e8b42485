// The side pane commands: the navigation pane, each of its pages, the tools pane.

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::commands {

void show_pane(app::QuorselApp& app, std::uint8_t pane, bool toggle) {
  if (pane > static_cast<std::uint8_t>(Pane::Articles)) return;
  if (toggle && app.prefs.show_nav_pane && app.nav_pane == pane) {
    app.nav_pane.reset();
    return;
  }
  app.nav_pane = pane;
  app.prefs.show_nav_pane = true;
}

}  // namespace tirven::commands

namespace tirven::pane_commands {

namespace {

using commands::Cmd;
using commands::Pane;
using commands::Windows;
using app::QuorselApp;

void nav_pane(QuorselApp& app, Windows&, const Cmd&) { app.prefs.show_nav_pane = !app.prefs.show_nav_pane; }
void tools_pane(QuorselApp& app, Windows&, const Cmd&) { app.prefs.show_tools_pane = !app.prefs.show_tools_pane; }
void pane(QuorselApp& app, Windows&, const Cmd& cmd) { commands::show_pane(app, cmd.value, true); }

void reset_panes(QuorselApp& app, Windows&, const Cmd&) {
  app.prefs.nav_pane_width = 220.0f;
  commands::show_pane(app, static_cast<std::uint8_t>(Pane::Thumbnails), false);
}

constexpr std::uint8_t as_value(Pane p) { return static_cast<std::uint8_t>(p); }

constexpr ext::CommandRow kNavRows[] = {
    {.id = "view.nav_pane", .category = "View", .title = "Show Navigation Pane", .act = nav_pane,
     .shortcut = "cmd+5", .words = "nav:*"},
};

// In the View menu's order, not the enumeration's.
constexpr ext::CommandRow kPaneRows[] = {
    {.id = "view.pane_thumbnails", .category = "View", .title = "Page Thumbnails Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Thumbnails), .menu_title = "Page Thumbnails", .enabled = ext::any_time, .words = "pane:thumbnails"},
    {.id = "view.pane_bookmarks", .category = "View", .title = "Bookmarks Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Bookmarks), .menu_title = "Bookmarks", .enabled = ext::any_time, .words = "pane:bookmarks"},
    {.id = "view.pane_comments", .category = "View", .title = "Comments Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Comments), .menu_title = "Comments", .enabled = ext::any_time, .words = "pane:comments"},
    {.id = "view.pane_attachments", .category = "View", .title = "Attachments Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Attachments), .menu_title = "Attachments", .enabled = ext::any_time, .words = "pane:attachments"},
    {.id = "view.pane_layers", .category = "View", .title = "Layers Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Layers), .menu_title = "Layers", .enabled = ext::any_time, .words = "pane:layers"},
    {.id = "view.pane_signatures", .category = "View", .title = "Signatures Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Signatures), .menu_title = "Signatures", .enabled = ext::any_time, .words = "pane:signatures"},
    {.id = "view.pane_articles", .category = "View", .title = "Articles Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Articles), .menu_title = "Articles", .enabled = ext::any_time, .words = "pane:articles"},
    {.id = "view.pane_destinations", .category = "View", .title = "Destinations Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Destinations), .menu_title = "Destinations", .enabled = ext::any_time, .words = "pane:destinations"},
    {.id = "view.pane_search", .category = "View", .title = "Search Pane", .needs = 1, .act = pane,
     .value = as_value(Pane::Search), .menu_title = "Search", .enabled = ext::any_time, .words = "pane:search"},
    {.id = "view.reset_panes", .category = "View", .title = "Reset Panes", .act = reset_panes},
    {.id = "view.tools_pane", .category = "View", .title = "Tools Pane", .act = tools_pane, .words = "tools:*"},
};

}  // namespace

RowSpan nav_rows() { return kNavRows; }
RowSpan pane_rows() { return kPaneRows; }

}  // namespace tirven::pane_commands
