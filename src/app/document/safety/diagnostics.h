#pragma once
// The diagnostics log: one line per error shown to the user and per internal failure, in
// diagnostics.log in the settings folder, under a short reference the user can quote. Messages
// are scrubbed of document text, secrets, the home folder and deep paths before writing.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tirven::diagnostics {

inline constexpr std::string_view kVersion = "0.3.2";
inline constexpr std::size_t kRotateAbove = 1'048'576;  // bytes; a log of exactly this stays

// A fresh reference "XXXX-XXXX" (upper-case hexadecimal). Any thread.
std::string make_reference();

// The stable error code of a message: "doc.password", "doc.restricted", "save.failed",
// "doc.open_failed", "script.syntax", "doc.isolated_check", "policy.disabled",
// "service.unavailable", "convert.failed", "user.cancelled" or "app.error".
std::string_view code_of(std::string_view message);

// The message as it is written to the log: long quotations, secrets, long tokens, the home
// folder, deep paths, user information and query values of web addresses removed; one line.
std::string scrub(std::string_view message);

// The folder of the log: the folder of the file named by QUORSEL_PREFS when that is set, else
// the settings folder; none when neither can be determined.
std::optional<std::filesystem::path> log_folder();

// Appends one line "{time} {reference} {code} v0.3.2 {scrubbed message}" and returns the
// reference. Never fails: when the log cannot be written the line is lost and the reference is
// still returned. Any thread. The folder is created private (0700), the files 0600.
std::string record(std::string_view code, std::string_view message);

// The last error text logged through `reference` and its reference.
struct State {
  std::optional<std::string> last_text;
  std::optional<std::string> last_reference;
};

// The reference of an error shown to the user: the stored one when `message` equals the last
// text, else a new line is recorded and remembered. Called every frame while an error dialog
// is open, so one error gives one line.
std::string reference(std::string_view message);

// The process-wide state behind `reference` (a copy), and its reset (tests, start-up).
State state();
void reset_state();

// Installs the handlers for internal failures: an escaping exception (std::terminate) and the
// fatal signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. Each records an app.panic line,
// prints "internal error (reference {})" on standard error and hands over to the previous
// handler. The log path is fixed at installation. Call once, early in main.
void install_panic_hook();

}  // namespace tirven::diagnostics
