#pragma once
// Short listing programs (scanimage -L, scanimage -A, the DNS service browsers) run for a
// limited time: their standard output is what they printed before they ended or were ended.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorsel_scan {

// Runs argv (argv[0] a program name found on PATH, or an absolute path) with standard input
// and standard error on the null device. After `limit_seconds` (clamped to 0..1 day) the
// program and its process group are killed. Gives the standard output (empty when it is not
// valid UTF-8), or nothing when the program could not be started.
std::optional<std::string> run_for(const std::vector<std::string>& argv, double limit_seconds);

// A program named by the user or by us: an absolute path that is an executable file, or a
// plain name found in the absolute folders of PATH. Relative paths are refused.
std::optional<std::filesystem::path> locate_program(const std::string& name);

// Reads a child's standard output and error (either fd may be -1, either sink null) until
// both end, or until `stop` is set and nothing came for 20 ms. At most 64 MiB is kept of each.
void read_pipes(int out_fd, int err_fd, std::string* out, std::string* err, const std::atomic<bool>& stop,
                bool& failed);

// This process's environment as "NAME=value" entries, for the programs we start.
std::vector<std::string> inherited_environment();

}  // namespace quorsel_scan
