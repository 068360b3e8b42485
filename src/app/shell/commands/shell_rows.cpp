// The commands of the application window itself: quitting, the option dialogs, the theme,
// the window modes, tiling and help.

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::commands {

namespace {

using app::QuorselApp;

void quit(QuorselApp&, Windows& windows, const Cmd&) { windows.request_quit(); }
void accessibility(QuorselApp& app, Windows&, const Cmd&) { app.dialogs.show_accessibility = true; }
void reading_options(QuorselApp& app, Windows&, const Cmd&) { app.dialogs.show_accessibility = true; }
void preferences(QuorselApp& app, Windows&, const Cmd&) { app.dialogs.show_preferences = true; }

void theme(QuorselApp& app, Windows&, const Cmd& cmd) {
  if (cmd.value <= static_cast<std::uint8_t>(prefs::Theme::Dark)) app.prefs.theme = static_cast<prefs::Theme>(cmd.value);
}

void read_mode(QuorselApp& app, Windows&, const Cmd&) { app.read_mode = !app.read_mode; }

void full_screen(QuorselApp& app, Windows&, const Cmd&) {
  // The window follows the flag; pages are shown whole there.
  app.full_screen = !app.full_screen;
  if (tab::Tab* t = app.active_tab(); app.full_screen && t) t->zoom_mode = prefs::ZoomMode::FitPage;
}

void tile(QuorselApp& app, Windows&, const Cmd& cmd) {
  if (cmd.value <= 2) app.tile_mode = app.tile_mode == cmd.value ? 2 : cmd.value;
}

void help(QuorselApp& app, Windows&, const Cmd&) { app.dialogs.show_help = true; }
void about(QuorselApp& app, Windows&, const Cmd&) { app.dialogs.show_about = true; }

// Stop Tiling: while the tabs are tiled and there is more than one.
bool tiled(const app::QuorselApp& app) { return app.tile_mode != 2 && app.tabs.size() > 1; }

constexpr ext::CommandRow kQuitRows[] = {
    {.id = "file.quit", .category = "File", .title = "Quit", .act = quit, .shortcut = "cmd+Q", .menu_title = "Quit Tirven"},
};

constexpr ext::CommandRow kOptionRows[] = {
    {.id = "edit.accessibility_setup", .category = "Edit", .title = "Accessibility Setup Assistant\u2026", .keywords = "high contrast",
     .act = accessibility,
     .palette = "Accessibility Setup Assistant"},
    {.id = "edit.reading_options", .category = "Edit", .title = "Change Reading Options\u2026",
     .act = reading_options},
    {.id = "edit.preferences", .category = "Edit", .title = "Preferences\u2026", .keywords = "settings options", .act = preferences,
     .shortcut = "cmd+Comma",
     .palette = "Preferences\u2026", .words = "preferences:*"},
};

constexpr ext::CommandRow kThemeRows[] = {
    {.id = "view.theme_system", .category = "View", .title = "System Theme", .act = theme, .value = 0},
    {.id = "view.theme_light", .category = "View", .title = "Light Gray Theme", .act = theme, .value = 1, .menu_title = "Light Gray", .words = "theme:light"},
    {.id = "view.theme_dark", .category = "View", .title = "Dark Gray Theme", .act = theme, .value = 2, .menu_title = "Dark Gray", .words = "theme:dark"},
};

constexpr ext::CommandRow kModeRows[] = {
    {.id = "view.read_mode", .category = "View", .title = "Read Mode", .keywords = "hide toolbars", .needs = 1, .act = read_mode,
     .shortcut = "cmd+H",
     .palette = "Read Mode", .words = "readmode:*"},
    {.id = "view.full_screen", .category = "View", .title = "Full Screen Mode", .keywords = "presentation", .needs = 1, .act = full_screen,
     .shortcut = "cmd+L",
     .palette = "Full Screen", .words = "fullscreen:*"},
};

constexpr ext::CommandRow kWindowRows[] = {
    {.id = "window.tile_horizontally", .category = "Window", .title = "Tile Horizontally", .act = tile, .value = 0, .menu_title = "Horizontally", .words = "tile:h"},
    {.id = "window.tile_vertically", .category = "Window", .title = "Tile Vertically", .act = tile, .value = 1, .menu_title = "Vertically", .words = "tile:v"},
    {.id = "window.stop_tiling", .category = "Window", .title = "Stop Tiling", .act = tile, .value = 2, .enabled = tiled, .words = "tile:off"},
};

constexpr ext::CommandRow kHelpRows[] = {
    {.id = "help.help", .category = "Help", .title = "Help", .act = help, .menu_title = "Tirven Help"},
    {.id = "help.about", .category = "Help", .title = "About", .act = about, .menu_title = "About Tirven", .words = "about:*"},
};

}  // namespace

RowSpan quit_rows() { return kQuitRows; }
RowSpan option_rows() { return kOptionRows; }
RowSpan theme_rows() { return kThemeRows; }
RowSpan mode_rows() { return kModeRows; }
RowSpan window_rows() { return kWindowRows; }
RowSpan help_rows() { return kHelpRows; }

}  // namespace tirven::commands
