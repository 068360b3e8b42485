#pragma once
// The classic menu bar: File, Edit, the extension menus, View, Tools, Window and Help, drawn
// every frame from the application state. The same menus open from the workspace layout's
// main-menu pop-up. UI thread only, between NewFrame and Render.

#include <optional>
#include <string>

#include "app/shell/commands/commands.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::commands {

// What the menus read once per frame; every value is the active tab's and false without one.
struct MenuState {
  bool has_document = false;
  bool modified = false;
  bool can_undo = false;
  bool can_redo = false;
};
MenuState menu_state(const app::QuorselApp& app);

// The menus of one frame: the command an entry chose runs once the menus are drawn, so that
// no tab goes away while a menu still reads it.
struct MenuFrame {
  app::QuorselApp& app;
  Windows& windows;
  MenuState state;
  std::optional<Cmd> chosen;
};

// One command entry with the command's effective shortcut ("Ctrl+O") at its right.
void item(MenuFrame& frame, const char* label, const Cmd& cmd, bool enabled);
// A check entry: "✔ " before a checked label, four spaces before an unchecked one; always
// enabled, the command decides what to do without a document.
void check(MenuFrame& frame, const char* label, const Cmd& cmd, bool checked);
// The label of a check entry as drawn.
std::string check_label(std::string_view label, bool checked);

// Adds the seven menus and the extension menus to the current menu bar or pop-up, then runs
// the command chosen in them.
void menus(app::QuorselApp& app, Windows& windows);
// The classic menu bar across the top of the window; returns its height, which the panels
// below it must leave free. The File button is the anchor that the move-focus-to-menu-bar
// command focuses.
float menu_bar(app::QuorselApp& app, Windows& windows);

}  // namespace tirven::commands
