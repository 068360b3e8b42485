#pragma once
// The classic menu bar: File, Edit, the extension menus, View, Tools, Window and Help, drawn
// every frame from the application state. The same menus open from the workspace layout's
// main-menu pop-up. UI thread only, between NewFrame and Render.

#include <optional>
#include <string>
#include <string_view>

#include "app/shell/commands/commands.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::commands {

// The menus of one frame: the command an entry chose runs once the menus are drawn, so that
// no tab goes away while a menu still reads it.
struct MenuFrame {
  app::QuorselApp& app;
  Windows& windows;
  std::optional<Cmd> chosen;
};

// The entry of the built-in row with this id: its menu label (ext::menu_title), enabled as
// ext::unavailable says, with the command's effective shortcut ("Ctrl+O") at its right.
// `toolkit_id` ("##again") tells apart two entries of one row in the same menu.
void item(MenuFrame& frame, std::string_view id, std::string_view toolkit_id = {});
// A check entry of the row: "✔ " before a checked label, four spaces before an unchecked one.
void check(MenuFrame& frame, std::string_view id, bool checked);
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
