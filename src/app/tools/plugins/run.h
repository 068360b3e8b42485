#pragma once
// Running one plug-in command: request files in a private work folder, the program under
// bubblewrap (read-only system, its own folder read-only, the work folder writable, no
// network, nothing else of the home folder unless its permissions say so; never a Unix-domain
// socket, so the network is IP only), a time-out and
// cancellation that end the whole sandbox, capped output, and the checked answer.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/jobs/jobs.h"
#include "app/tools/plugins/answer.h"
#include "app/tools/plugins/manifest.h"

namespace tirven::plugins {

inline constexpr std::uint64_t kDefaultTimeoutSeconds = 120;
inline constexpr std::size_t kStdoutKept = 4194304;
inline constexpr std::size_t kStderrKept = 65536;

struct RunInput {
  CommandSpec command;
  std::filesystem::path plugin_dir;
  std::vector<std::string> permissions;
  std::filesystem::path work_dir;  // canonical
  Request request;
  std::optional<std::vector<std::uint8_t>> document;  // present exactly with request.document
  // Where the confinement comes from; the settings and plug-ins folders stay read-only even
  // under write-files.
  std::filesystem::path bwrap = "/usr/bin/bwrap";
  std::vector<std::filesystem::path> protected_folders;
};

// Blocks until the program ends, fails, times out or `cancelled` answers true (asked every
// 20 ms). Refused without starting anything when bubblewrap does not work.
std::expected<Outcome, std::string> execute(const RunInput& input, const std::function<bool()>& cancelled);

// The settings folder and the plug-ins folder of this user.
std::vector<std::filesystem::path> default_protected_folders();

// A run from start to end: a new private work folder ("tirven-plugin-" and six random
// characters) under `temp_root` (empty: the system's), the request's work_dir, document path
// and input filled in, execute(), the folder removed whatever the result.
std::expected<Outcome, std::string> run_in_work_folder(RunInput input, const std::filesystem::path& temp_root,
                                                       const std::function<bool()>& cancelled);

// The body of the background job that carries a run: progress "Running", run_in_work_folder
// with the job's cancel flag, then "Done" and the Outcome as the job's result; a failed run is
// the job's error.
jobs::Work run_job(RunInput input, std::filesystem::path temp_root = {});

// The wait status as text: "exit status: N" or "signal: N (SIGNAME)".
std::string status_text(bool signaled, int code, int signal);

}  // namespace tirven::plugins
