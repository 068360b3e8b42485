// The Read Out Loud commands.

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::read_aloud_commands {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void activate(QuorselApp& app, Windows&, const Cmd&) {
  if (app.read_aloud.on) {
    app.read_aloud.stop();
    app.read_aloud.on = false;
  } else {
    app.read_aloud.on = true;
  }
}

void read(QuorselApp& app, bool to_end) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  app.read_aloud.on = true;
  app.read_aloud.start(*t, app.prefs, to_end);
}
void page(QuorselApp& app, Windows&, const Cmd&) { read(app, false); }
void to_end(QuorselApp& app, Windows&, const Cmd&) { read(app, true); }
void pause(QuorselApp& app, Windows&, const Cmd&) { app.read_aloud.toggle_pause(); }
void stop(QuorselApp& app, Windows&, const Cmd&) { app.read_aloud.stop(); }

std::string_view activate_title(const QuorselApp& app) {
  return app.read_aloud.on ? "Deactivate Read Out Loud" : "Activate Read Out Loud";
}
std::string_view pause_title(const QuorselApp& app) { return app.read_aloud.paused ? "Resume" : "Pause"; }
// Switching off needs no document.
bool can_activate(const QuorselApp& app) { return app.active_tab() || app.read_aloud.on; }
bool can_read(const QuorselApp& app) { return app.active_tab() && app.read_aloud.on; }
bool reading(const QuorselApp& app) { return app.read_aloud.busy(); }

constexpr ext::CommandRow kRows[] = {
    {.id = "view.read_aloud", .category = "View", .title = "Activate Read Out Loud", .keywords = "speech speak voice", .needs = 1, .act = activate,
     .shortcut = "cmd+shift+Y",
     .palette = "Read Out Loud", .title_now = activate_title, .enabled = can_activate},
    {.id = "view.read_aloud_page", .category = "View", .title = "Read This Page Only", .needs = 1, .act = page,
     .shortcut = "cmd+shift+V", .enabled = can_read},
    {.id = "view.read_aloud_to_end", .category = "View", .title = "Read to End of Document", .needs = 1,
     .act = to_end, .shortcut = "cmd+shift+B", .enabled = can_read},
    {.id = "view.read_aloud_pause", .category = "View", .title = "Pause or Resume Reading", .needs = 1,
     .act = pause, .shortcut = "cmd+shift+C", .title_now = pause_title, .enabled = reading},
    {.id = "view.read_aloud_stop", .category = "View", .title = "Stop Reading", .needs = 1, .act = stop,
     .shortcut = "cmd+shift+E", .menu_title = "Stop", .enabled = reading},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::read_aloud_commands
