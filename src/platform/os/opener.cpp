#include "platform/os/opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/process.h"

extern char** environ;

namespace tirven::platform::os {

namespace {

// Fixed places only: a program named by PATH could be anything.
std::expected<std::string, std::string> xdg_open_program() {
  for (const char* candidate : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"})
    if (::access(candidate, X_OK) == 0) return std::string(candidate);
  return std::unexpected(std::string("xdg-open is not installed"));
}

}  // namespace

std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  // The user's application gets the user's environment, as any desktop launch gives it.
  for (char** e = environ; e && *e; ++e) options.env.emplace_back(*e);
  options.die_with_parent = false;
  options.pre_exec = discard_output;
  auto spawned = spawn(options);
  if (!spawned) return std::unexpected(std::move(spawned).error());
  try {
    std::thread([child = std::move(*spawned)]() mutable { (void)child.wait(); }).detach();
  } catch (const std::system_error& e) {
    // The child went with the thread's unstarted state, and was killed and reaped with it.
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::expected<void, std::string> open_with_system(const std::filesystem::path& path) {
  auto program = xdg_open_program();
  if (!program) return std::unexpected(std::move(program).error());
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(ec.message());
  // An absolute path never starts with '-', so xdg-open cannot take it for an option.
  return launch_detached({*program, absolute.string()});
}

std::expected<void, std::string> open_address(const std::string& address) {
  // An address that could read as an option is never handed over.
  if (address.empty() || address.front() == '-') return std::unexpected(std::string("not a web address"));
  auto program = xdg_open_program();
  if (!program) return std::unexpected(std::move(program).error());
  return launch_detached({*program, address});
}

}  // namespace tirven::platform::os
