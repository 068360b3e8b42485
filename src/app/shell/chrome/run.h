#pragma once
// Running a built-in command from a chrome surface. UI thread only.

#include <string>
#include <string_view>

#include "app/shell/commands/commands.h"

namespace tirven::chrome {

// Runs the command through the one command path. None of the chrome's own buttons quits, so
// a request to close the window is not carried (Quit runs from menus and keys, which have the
// window at hand).
void run(app::QuorselApp& app, const commands::Cmd& cmd);

// Runs the catalogue entry with this id; false when there is none.
bool run_id(app::QuorselApp& app, std::string_view id);

// The tool-selection command for a tool.
commands::Cmd select(tools::Tool tool, std::string stamp = {});

}  // namespace tirven::chrome
