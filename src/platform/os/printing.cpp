#include "platform/os/printing.h"

#include <unistd.h>

#include <cstdlib>

namespace tirven::platform::os::printing {

std::string tool_path(std::string_view tool) {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (dir.empty() || dir.front() != '/') continue;
      std::string candidate = std::string(dir) + "/" + std::string(tool);
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return "/usr/bin/" + std::string(tool);
}

std::vector<std::string> tool_environment() {
  return environment_subset({"CUPS_SERVER", "CUPS_USER", "CUPS_ENCRYPTION", "CUPS_SERVERROOT", "CUPS_DATADIR",
                             "CUPS_STATEDIR", "CUPS_CACHEDIR", "HOME", "PATH", "TMPDIR"},
                            true);
}

std::expected<RunResult, std::string> run_tool(std::string_view tool, const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit) {
  SpawnOptions options;
  options.argv.push_back(tool_path(tool));
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = tool_environment();
  Watch watch;
  watch.timeout = limit;
  return run(options, watch);
}

}  // namespace tirven::platform::os::printing
