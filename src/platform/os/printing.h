#pragma once
// The system's printing tools (CUPS `lpstat` and `lp`), run as child processes with a time
// limit and only the environment they need: the CUPS variables, HOME and the locale.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/process.h"

namespace tirven::platform::os::printing {

// The program's absolute path: the first executable `tool` on PATH, else /usr/bin/tool.
std::string tool_path(std::string_view tool);

// The environment handed to the printing tools.
std::vector<std::string> tool_environment();

// Runs the tool with the arguments; a child still running after `limit` is killed and the
// result's outcome says TimedOut. Fails with the reason when the tool cannot be started.
std::expected<RunResult, std::string> run_tool(std::string_view tool, const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit);

}  // namespace tirven::platform::os::printing
