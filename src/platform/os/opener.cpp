#include "platform/os/opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/process.h"

extern char** environ;

namespace tirven::platform::os {

namespace {

// Fixed places only: a program named by PATH could be anything.
std::expected<std::string, std::string> fixed_program(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (const std::string candidate = folder + name; ::access(candidate.c_str(), X_OK) == 0) return candidate;
  return std::unexpected(name + " is not installed");
}

std::expected<std::string, std::string> xdg_open_program() { return fixed_program("xdg-open"); }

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

std::expected<std::optional<int>, std::string> run_awhile(const std::vector<std::string>& argv,
                                                          std::chrono::milliseconds limit) {
  SpawnOptions options;
  options.argv = argv;
  for (char** e = environ; e && *e; ++e) options.env.emplace_back(*e);
  options.die_with_parent = false;
  options.pre_exec = discard_output;
  auto spawned = spawn(options);
  if (!spawned) return std::unexpected(std::move(spawned).error());
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto status = spawned->try_wait())
      return std::optional<int>(status->signaled ? 128 + status->signal : status->code);
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A program that stays (a mail program the tool started) is the user's now.
  try {
    std::thread([child = std::move(*spawned)]() mutable { (void)child.wait(); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::optional<int>{};
}

std::expected<std::string, std::string> xdg_open_path() { return xdg_open_program(); }
std::expected<std::string, std::string> xdg_email_path() { return fixed_program("xdg-email"); }

std::expected<std::optional<int>, std::string> new_mail_message(const std::string& email, const std::string& subject,
                                                                 const std::filesystem::path& attachment,
                                                                 std::chrono::milliseconds limit) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(attachment, ec);
  if (ec) return std::unexpected(ec.message());
  return run_awhile({email, "--subject", subject, "--attach", absolute.string()}, limit);
}

}  // namespace tirven::platform::os
