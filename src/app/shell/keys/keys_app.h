#pragma once
// Shortcuts over the application's command catalogue: the look-ups menus use, assignment and
// conflicts over every command, and the per-frame key handling (the dispatched shortcuts, then
// the fixed navigation keys). UI thread only.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/catalog.h"
#include "app/shell/commands/commands.h"
#include "app/shell/keys/keys.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::keys {

using catalog::Entry;
using catalog::Target;

// The dispatch cache: the bindings and what they were built from.
struct Cache {
  std::vector<Command> commands;
  std::vector<Target> targets;  // parallel to `commands`
  std::vector<Binding> bindings;
  std::map<std::string, std::string> shortcuts;
  std::optional<bool> single_key_accelerators;  // none before the first build
};

// What the application keeps for this module.
struct State {
  Cache cache;
  Dialog dialog;
};

// The entries with their default shortcuts, for the functions of keys.h.
std::vector<Command> commands_of(std::span<const Entry> entries);

// The effective shortcut of an extension command id / a built-in command (menus show these).
std::optional<Shortcut> binding_for_id(std::string_view id);
std::optional<Shortcut> binding_for_cmd(const commands::Cmd& cmd);
// "Category › Title" of the id's catalogue entry, or the id itself.
std::string label_of(const app::QuorselApp& app, std::string_view id);
Conflicts conflicts(const app::QuorselApp& app);
// keys::assign over the catalogue and the application's shell preferences.
std::optional<std::string> assign(app::QuorselApp& app, std::string_view id, const Shortcut& shortcut, bool force);

// Consumes the presses of the frame that match effective shortcuts and returns what they run;
// nothing while CAPTURING. Rebuilds its bindings when the user's changes differ from the cache.
std::vector<Target> dispatch(app::QuorselApp& app, FrameKeys& keys, bool typing);

// The fixed keys of the frame (arrows, Page Up/Down, Home/End, Alt+arrows for the view history,
// Escape for the Select tool unless a pop-up is open), consumed from `keys` in table order.
// While a page-editing mode is on, Delete, Backspace and Escape are left to its canvas.
std::vector<commands::Cmd> fixed_keys(FrameKeys& keys, bool popup_open, bool page_editing = false,
                                      bool arrows_taken = false);

// The per-frame key handling of a window: the dispatched shortcuts first, then the fixed keys
// (not while a widget has the keyboard or a key is being captured). Needs an ImGui frame.
void shortcuts(app::QuorselApp& app, commands::Windows& windows);

}  // namespace tirven::keys
