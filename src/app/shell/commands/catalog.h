#pragma once
// Every runnable command under its dotted id: the built-in rows, the extension rows and the
// commands of plug-ins. Ids are stored in user settings and used by scripts and remote
// requests, so they never change. UI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"

namespace tirven::catalog {

// One row of the built-in table.
struct CoreRow {
  std::string id;
  std::string category;
  std::string title;
  commands::Cmd cmd;
};

// What an entry runs.
struct Core {
  commands::Cmd cmd;
  friend bool operator==(const Core&, const Core&) = default;
};
struct Ext {
  std::string id;
  friend bool operator==(const Ext&, const Ext&) = default;
};
struct Plugin {
  std::string plugin;
  std::string command;
  friend bool operator==(const Plugin&, const Plugin&) = default;
};
using Target = std::variant<Core, Ext, Plugin>;

// One runnable command as the pickers see it; owns its texts.
struct Entry {
  std::string id;
  std::string category;
  std::string title;
  Target target;
};

// The built-in rows (each feature's span, gathered) in their fixed order; built once.
const std::vector<const ext::CommandRow*>& core_rows();
// The built-in row with this id, the listed ones first, then the few that code runs with a
// value of its own (file.open_path, forms.arrange, tools.mark_redactions) and no menu,
// palette, key or script offers; null when there is none.
const ext::CommandRow* core_row(std::string_view id);
// The rows no menu, palette, key or script lists, which code runs with values of its own.
const std::vector<const ext::CommandRow*>& unlisted_rows();
// The row's own command: its id with its value and tool choice.
commands::Cmd cmd_of(const ext::CommandRow& row);

// The 170 built-in rows in their fixed order. Builds the table afresh on each call.
std::vector<CoreRow> core();

// The (id, command) pairs of the built-in rows, built once: the shortcut lookup of every
// drawn menu item asks it each frame.
const std::vector<std::pair<std::string, commands::Cmd>>& core_ids();
// The id of the first built-in row that runs exactly this command; empty for the commands no
// row produces (an opened path, a tool no row names).
std::string_view core_id(const commands::Cmd& cmd);
// The command of the built-in row with this id (exact comparison).
std::optional<commands::Cmd> core_cmd(std::string_view id);

// The category an extension row without one gets from its id's area.
std::string_view area_category(std::string_view id);

// The built-in entries, then the extension rows (no separators), then the plug-in commands.
// Built from static data on every call.
std::vector<Entry> all(const app::QuorselApp& app);
// The category names to offer for the entries: the fixed ones in use, in their order, then
// the others in order of first appearance.
std::vector<std::string> categories(const std::vector<Entry>& entries);
// The first entry of all() with exactly this id.
std::optional<Entry> find(const app::QuorselApp& app, std::string_view id);

// Runs the target; each executor reports its own outcome.
void run(app::QuorselApp& app, commands::Windows& windows, const Target& target);

}  // namespace tirven::catalog
