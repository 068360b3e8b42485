#pragma once
// The workspace layout: the choice between it and the classic layout, the workspace modes
// with their switching rules, the entries of the tool row, the layout's bars and the
// workspace's own commands. UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/comment/tools/tools.h"
#include "app/shell/window/window_ui.h"

namespace tirven::shell {
struct ShellPrefs;
}  // namespace tirven::shell

namespace tirven::workspace {

// True when the classic layout is to be drawn: the preference, or QUORSEL_CLASSIC_UI "1"
// (read on the first decision the preference leaves open).
bool classic(const shell::ShellPrefs& prefs);

// The workspace modes in the order of the mode bar.
enum class Mode : std::uint8_t { View, Comment, Edit, Organize, Convert, Forms, FillSign, Protect };
inline constexpr std::size_t kModeCount = 8;
inline constexpr std::array<Mode, kModeCount> kModes{Mode::View,    Mode::Comment, Mode::Edit,     Mode::Organize,
                                                     Mode::Convert, Mode::Forms,   Mode::FillSign, Mode::Protect};

// "mode.view" ... "mode.protect".
std::string_view command_id(Mode mode);
// The enumerator's name: "View", "FillSign".
std::string_view name(Mode mode);
std::optional<Mode> from_command_id(std::string_view id);

// The workspace's record in the window's feature state store; every window starts in View.
struct State {
  std::string filter;  // the recent files filter of the start page
  Mode mode = Mode::View;
};

// The mode in effect: Organize while the organize view is open, else the stored mode, where
// a stored Organize whose view has been closed is first put back to View.
Mode mode(app::QuorselApp& app);

// Switches the window's mode: leaves the organize view, puts the Select tool back unless
// Select or Hand is active, and opens the organize view for Organize. Choosing the stored
// mode changes nothing.
void set_mode(app::QuorselApp& app, Mode mode);

// One entry of the tool row or of one of its drop-down menus.
struct Item;
struct ToolEntry {
  tools::ToolChoice tool;
};
struct CmdEntry {
  commands::Cmd cmd;
};
struct ExtEntry {
  std::string_view id;
};
struct GroupEntry {
  std::vector<Item> items;
};
struct SeparatorEntry {};
struct Item {
  std::string_view icon;
  std::string_view label;
  std::variant<ToolEntry, CmdEntry, ExtEntry, GroupEntry, SeparatorEntry> what;
};

// Carries the entry out: a tool becomes active (the active tool's own entry goes back to
// Select), a command runs; groups and separators do nothing.
void activate(app::QuorselApp& app, const Item& item);
// Whether the entry is drawn as selected.
bool selected(const app::QuorselApp& app, const Item& item);
// Why the entry cannot run now; none when it can.
std::optional<std::string> unavailable(const app::QuorselApp& app, const Item& item);

void frame(app::QuorselApp& app);

// The workspace layout's bars, each taking its edge of `area`: the top bar (50 points: mark,
// tabs, command search, theme switch, main menu; `windows` serves the main menu's commands),
// the mode bar (44 points) and the tool row of the mode in effect (46 points).
void top_bar(app::QuorselApp& app, commands::Windows& windows, app::Rect& area);
void mode_bar(app::QuorselApp& app, app::Rect& area);
void tool_row(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::workspace
