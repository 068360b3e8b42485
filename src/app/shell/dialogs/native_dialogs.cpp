#include "app/shell/dialogs/native_dialogs.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <expected>

#include "core/syntax/try.h"
#include "platform/os/process.h"

namespace tirven::app {
namespace {

namespace os = tirven::platform::os;

struct Answer {
  int exit_code = 0;
  std::string out;
};

// Fixed places only: a program named by PATH could be anything.
std::expected<std::string, std::string> zenity_program() {
  for (const char* candidate : {"/usr/bin/zenity", "/usr/local/bin/zenity", "/bin/zenity"})
    if (::access(candidate, X_OK) == 0) return std::string(candidate);
  return std::unexpected(std::string("zenity is not installed"));
}

std::expected<Answer, std::string> run_zenity(std::vector<std::string> args) {
  os::SpawnOptions options;
  options.argv.push_back(TRY(zenity_program()));
  for (auto& a : args) options.argv.push_back(std::move(a));
  // What a GTK program needs to reach the desktop, and nothing else of ours.
  options.env = os::environment_subset({"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "HOME", "XDG_RUNTIME_DIR",
                                        "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XDG_DATA_DIRS",
                                        "GTK_THEME"},
                                       true);
  os::Watch watch;
  // The user may leave a box open as long as they like.
  watch.timeout = std::chrono::hours(24 * 365);
  const auto result = TRY(os::run(options, watch));
  if (result.status.signaled)
    return std::unexpected("zenity ended with " + os::signal_name(result.status.signal));
  return Answer{result.status.code, result.out};
}

void report(const std::string& error) { std::fprintf(stderr, "tirven: the dialog could not be shown: %s\n", error.c_str()); }

}  // namespace

std::optional<std::size_t> ZenityDialogs::show(const MessageBox& box) {
  auto answer = run_zenity(zenity::box_args(box));
  if (!answer) {
    report(answer.error());
    return zenity::box_answer(box, -1, {});
  }
  return zenity::box_answer(box, answer->exit_code, answer->out);
}

std::vector<std::filesystem::path> ZenityDialogs::open_files(const std::vector<FileFilter>& filters, bool multiple) {
  return open_files_titled("Open", filters, multiple);
}

std::vector<std::filesystem::path> ZenityDialogs::open_files_titled(const std::string& title,
                                                                    const std::vector<FileFilter>& filters,
                                                                    bool multiple) {
  auto answer = run_zenity(zenity::open_args(filters, multiple, title));
  if (!answer) {
    report(answer.error());
    return {};
  }
  auto paths = zenity::paths_from(answer->exit_code, answer->out);
  if (!multiple && paths.size() > 1) paths.resize(1);
  return paths;
}

std::optional<std::filesystem::path> ZenityDialogs::save_file(const std::string& default_name,
                                                              const std::vector<FileFilter>& filters) {
  auto answer = run_zenity(zenity::save_args(default_name, filters));
  if (!answer) {
    report(answer.error());
    return std::nullopt;
  }
  auto paths = zenity::paths_from(answer->exit_code, answer->out);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

std::optional<std::filesystem::path> ZenityDialogs::choose_folder(const std::string& title) {
  auto answer = run_zenity(zenity::folder_args(title));
  if (!answer) {
    report(answer.error());
    return std::nullopt;
  }
  auto paths = zenity::paths_from(answer->exit_code, answer->out);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

}  // namespace tirven::app
