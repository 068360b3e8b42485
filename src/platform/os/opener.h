#pragma once
// Handing a file to the desktop: the system's default application for it, started through
// xdg-open from an argument vector (never a shell).

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tirven::platform::os {

// Starts the program (argv[0] an absolute path) detached from this process: its own session,
// not killed when we end, output discarded. A thread of ours waits for its end so no zombie
// stays behind. Fails with the system's error when it could not be started; how the program
// ends later is not reported.
std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv);

// Opens the file with the desktop's default application (xdg-open from its fixed places).
// Only the start is checked: the application's own failures are not seen.
std::expected<void, std::string> open_with_system(const std::filesystem::path& path);

// Opens a web or e-mail address with the desktop's browser or mail program (xdg-open). The
// caller has checked the address's scheme; one beginning with '-' is refused.
std::expected<void, std::string> open_address(const std::string& address);

}  // namespace tirven::platform::os
