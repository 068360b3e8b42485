#include "scan/run_for.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/os/process.h"
#include "platform/os/program_finder.h"
#include "scan/text.h"

extern char** environ;

namespace quorsel_scan {
namespace scan_run {

namespace os = tirven::platform::os;

}  // namespace scan_run

void read_pipes(int out_fd, int err_fd, std::string* out, std::string* err, const std::atomic<bool>& stop,
                bool& failed) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::string* sinks[2] = {out, err};
  std::array<char, 8192> buf{};
  int open = (out_fd >= 0) + (err_fd >= 0);
  constexpr std::size_t kKeep = std::size_t{64} << 20;
  while (open > 0) {
    const int r = poll(fds.data(), fds.size(), 20);
    if (r < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    // Nothing more for a moment after the program ended: whatever it left running that still
    // holds the pipes is not waited for.
    if (r == 0) {
      if (stop.load()) break;
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 && i == 0) failed = true;
        fds[i].fd = -1;
        --open;
        continue;
      }
      if (sinks[i] && sinks[i]->size() < kKeep) sinks[i]->append(buf.data(), static_cast<std::size_t>(n));
    }
  }
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::optional<std::filesystem::path> locate_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    const std::filesystem::path p(name);
    if (!p.is_absolute() || !tirven::platform::os::is_executable_file(p)) return std::nullopt;
    return p;
  }
  return tirven::platform::os::find_program(name);
}

std::optional<std::string> run_for(const std::vector<std::string>& argv, double limit_seconds) {
  namespace os = tirven::platform::os;
  if (argv.empty()) return std::nullopt;
  const auto program = locate_program(argv.front());
  if (!program) return std::nullopt;
  os::SpawnOptions options;
  options.argv = argv;
  options.argv.front() = program->string();
  options.env = inherited_environment();
  options.stdin_fd = -1;
  auto child = os::spawn(options);
  if (!child) return std::nullopt;
  const int out_fd = child->take_stdout();
  const int err_fd = child->take_stderr();
  std::string out;
  bool failed = false;
  std::atomic<bool> stop{false};
  std::optional<std::thread> reader;
  try {
    reader.emplace([&] { read_pipes(out_fd, err_fd, &out, nullptr, stop, failed); });
  } catch (const std::system_error&) {
    (void)child->kill_and_wait();
    close(out_fd);
    close(err_fd);
    return std::nullopt;
  }
  if (!(limit_seconds >= 0)) limit_seconds = 0;
  limit_seconds = std::min(limit_seconds, 86400.0);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(static_cast<std::int64_t>(std::llround(limit_seconds * 1e6)));
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (child->try_wait()) {
      ended = true;
      break;
    }
    // Short listings end in a few milliseconds; noticing that soon keeps a scan's start quick.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The killed group closes the pipes, which ends the reader (grandchildren included).
  if (!ended) (void)child->kill_and_wait();
  stop = true;
  reader->join();
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  if (failed) return std::nullopt;
  if (!text::valid_utf8(out)) return std::string();
  return out;
}

}  // namespace quorsel_scan
