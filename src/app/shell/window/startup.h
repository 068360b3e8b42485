#pragma once
// The GUI application's life: the window, the application record built over it, the frame
// loop and the orderly end. Only the executable links this (it needs the window layer).

#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/open_params.h"

namespace tirven::startup {

// Opens the main window, builds the application, opens `files` in command-line order, shows
// `status` in the status line when given, and draws frames until the user quits. Returns the process's exit status: 0 after a quit, 1
// when no window could be created (the reason is on standard error). A script's `quit` step
// ends the process itself. UI thread: the thread that calls it.
int run(std::vector<open_params::FileArg> files, std::optional<std::string> status = std::nullopt);

}  // namespace tirven::startup
