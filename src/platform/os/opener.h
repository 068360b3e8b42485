#pragma once
// Handing a file to the desktop: the system's default application for it, started through
// xdg-open from an argument vector (never a shell).

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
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

// Starts the program (argv[0] an absolute path) as launch_detached does and waits at most
// `limit` for its end. Its exit status when it ended in time (128 + the signal when one ended
// it); none when it is still running then: it is left running, and a thread of ours reaps it.
std::expected<std::optional<int>, std::string> run_awhile(const std::vector<std::string>& argv,
                                                          std::chrono::milliseconds limit);

// The desktop's tools from their fixed places: xdg-open, and xdg-email for new messages.
std::expected<std::string, std::string> xdg_open_path();
std::expected<std::string, std::string> xdg_email_path();

// The mail hand-off: a new message of the user's mail program with the subject and the file
// attached (`email` is the xdg-email program). What run_awhile gives.
std::expected<std::optional<int>, std::string> new_mail_message(const std::string& email, const std::string& subject,
                                                                 const std::filesystem::path& attachment,
                                                                 std::chrono::milliseconds limit);

}  // namespace tirven::platform::os
