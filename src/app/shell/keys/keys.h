#pragma once
// Keyboard shortcuts: their text form, the defaults, the user's changes (kept in the shell
// preferences), conflicts and assignment, and the matching of a frame's key presses. The
// matching works on a toolkit-neutral list of the frame's key events (FrameKeys); keys_input
// fills it from the toolkit and removes what was consumed. UI thread only, except SETTINGS.
//
// On this platform the command modifier is Ctrl: a Ctrl press sets both `ctrl` and `command`
// on an event, a captured Ctrl press becomes "cmd", and conflicts and assignment compare
// shortcuts with ctrl folded into cmd (normal), so that ctrl+O and cmd+O are one shortcut.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirven::commands {
struct Cmd;
}  // namespace tirven::commands

namespace tirven::shell {
struct ShellPrefs;
}  // namespace tirven::shell

namespace tirven::keys {

// A key: a GLFW key code, or one of the logical keys below for characters that have no key of
// their own on a US keyboard (they come from shifted keys or the keypad, see keys_input).
using Key = int;
inline constexpr Key kPlus = 1000;
inline constexpr Key kColon = 1001;
inline constexpr Key kPipe = 1002;
inline constexpr Key kQuestionmark = 1003;
inline constexpr Key kExclamationmark = 1004;
inline constexpr Key kOpenCurlyBracket = 1005;
inline constexpr Key kCloseCurlyBracket = 1006;
inline constexpr Key kCopy = 1007;
inline constexpr Key kCut = 1008;
inline constexpr Key kPaste = 1009;
inline constexpr Key kF26 = 1010;  // F26..F35 follow

struct Shortcut {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;  // never set here; read as "cmd" when written
  bool command = false;
  Key key = 0;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// ---- text form

// "cmd+shift+K": modifier words (cmd/command, ctrl/control, alt/option, shift, any case) and a
// key name, joined by "+". The key name is looked up as written, then with ASCII letters
// raised to upper case. None for an empty piece, an unknown word or an unknown key name.
std::optional<Shortcut> parse(std::string_view text);
// The stored form: "cmd", "ctrl", "alt", "shift" as set, then the key's canonical name.
std::string to_string(const Shortcut& shortcut);
// What the user sees: "Ctrl+Shift+Z" (cmd and ctrl both show as Ctrl here).
std::string display(const Shortcut& shortcut);
// The key's canonical name ("PageDown", "K", "F2"); "?" for a key outside the table.
std::string_view key_name(Key key);
// ctrl and mac_cmd folded into command: the form conflicts and assignment compare.
Shortcut normal(Shortcut shortcut);

// ---- defaults

// Where a catalogue command comes from; the default table depends on it.
enum class Source { Core, Ext, Plugin };

// The built-in command's default (cmd+O for Open ...); none for most commands.
std::optional<Shortcut> default_shortcut(const commands::Cmd& cmd);
// The default of a catalogue command: the single-key tool table by id first, then the
// built-in defaults of a Core command, then the two extension defaults.
std::optional<Shortcut> default_binding(std::string_view id, Source source);

// ---- the user's changes

// The process-wide copy of the user's changes that the look-ups read.
struct Settings {
  std::map<std::string, std::string> shortcuts;
  bool single_key_accelerators = true;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// True while the Keyboard Shortcuts dialog waits for a key: no shortcut and no fixed key acts.
// UI thread only.
inline bool CAPTURING = false;

// Copies the preferences' shortcut changes and single-key switch into the process-wide
// settings when they differ. Any thread; takes the settings lock.
void sync(const shell::ShellPrefs& prefs);
// Empties the process-wide settings, the state before the first sync (tests).
void forget_settings();
// The shortcut a command has now: the user's change for `id` (empty text: none; unreadable
// text: the default), else `fallback`; a shortcut without ctrl, alt or cmd only while
// single-key accelerators are on. Before the first sync, `fallback` unchanged.
std::optional<Shortcut> effective(std::string_view id, std::optional<Shortcut> fallback);
// True when the synced changes hold an entry (also an empty one) for the id.
bool app_changes_contains(std::string_view id);
// Stores `text` for the id (an empty text removes its shortcut), or with none removes the
// id's entry; then syncs. Saving the preferences is the caller's.
void set_change(shell::ShellPrefs& prefs, std::string_view id, std::optional<std::string> text);

// ---- the catalogue as these functions see it

struct Command {
  std::string id;
  std::optional<Shortcut> fallback;  // default_binding
};

// Every shortcut (normal text form) that more than one command has, with those ids in list
// order; ordered by the text.
using Conflicts = std::vector<std::pair<std::string, std::vector<std::string>>>;
Conflicts conflicts(std::span<const Command> commands);

// Gives `shortcut` to the command `id`: none when stored, else "{} is kept for {}." (a
// reserved key), "There is no command {}." or "conflict:{other id}" (another command has it
// and `force` is false). With `force` the other command's shortcut is cleared first. A
// shortcut equal to the command's default removes the id's change instead. Syncs; never saves.
std::optional<std::string> assign(shell::ShellPrefs& prefs, std::span<const Command> commands,
                                  std::string_view id, const Shortcut& shortcut, bool force);

// ---- a frame's keys

struct Mods {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool command = false;
  friend bool operator==(const Mods&, const Mods&) = default;
};

struct KeyEvent {
  Key key = 0;
  bool pressed = true;
  Mods mods;
  int raw = -1;  // the toolkit's own key index, for taking the press out of its input
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The key input of one frame in order; consumed events are erased from `events`.
struct FrameKeys {
  std::vector<KeyEvent> events;
  Mods held;          // the modifiers held in this frame
  bool text = false;  // typed text arrived this frame
};

// One effective shortcut and the index of its command in the list it was built from.
struct Binding {
  Shortcut shortcut;
  std::size_t command = 0;
};

// The effective shortcuts of the commands, most modifiers first, list order among equals:
// a press fires only the most specific binding (cmd+shift+Z before cmd+Z).
std::vector<Binding> bindings(std::span<const Command> commands);

// Removes the presses that match each binding in turn and returns the commands whose presses
// were found, once each, in binding order. While `typing`, only ctrl/cmd shortcuts apply and
// the text field's own commands (undo, redo, copy, select all, deselect) are left to it.
std::vector<std::size_t> match(std::span<const Binding> list, std::span<const Command> commands,
                               FrameKeys& keys, bool typing);

// Removes every key event and the typed text; the first press becomes `slot` when it is empty
// (a Ctrl press as cmd).
void take_key(FrameKeys& keys, std::optional<Shortcut>& slot);

// Removes every press of `key` whose Ctrl (cmd) state equals the pattern's and that holds at
// least the pattern's alt and shift; true when one was removed.
bool consume(FrameKeys& keys, Mods pattern, Key key);

// The Keyboard Shortcuts dialog.
struct Dialog {
  std::string filter;
  std::string category;  // empty: all commands
  std::optional<std::string> capturing;
  struct Pending {
    std::string id;
    std::string other;
    Shortcut shortcut;
  };
  std::optional<Pending> pending;
  std::optional<std::string> message;
  bool visible = false;
};

// Shows the dialog with no capture, question or message; the filters stay.
void open_dialog(Dialog& dialog);

}  // namespace tirven::keys
