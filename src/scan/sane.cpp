#include "scan/sane.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/os/private_folder.h"
#include "platform/os/process.h"
#include "scan/run_for.h"
#include "scan/text.h"

namespace quorsel_scan::sane {
namespace sane_impl {

namespace os = tirven::platform::os;
namespace fs = std::filesystem;

constexpr double kListLimit = 8;
constexpr double kOptionLimit = 15;

std::size_t entries(const fs::path& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

std::string status_text(const os::ExitStatus& s) {
  if (s.signaled) return "signal: " + std::to_string(s.signal);
  return "exit status: " + std::to_string(s.code);
}

}  // namespace sane_impl

std::string program_name() {
  const char* v = std::getenv("QUORSEL_SCANIMAGE");
  return v ? std::string(v) : std::string("scanimage");
}

std::vector<Device> devices() {
  const auto out = run_for({program_name(), "-L"}, sane_impl::kListLimit);
  std::vector<Device> list;
  if (!out) return list;
  for (const auto line : text::lines(*out))
    if (auto d = parse_devices(line)) list.push_back(std::move(*d));
  return list;
}

std::expected<Capabilities, Error> capabilities(const std::string& id) {
  const auto out = run_for({program_name(), "-d", id, "-A"}, sane_impl::kOptionLimit);
  if (!out || out->empty()) return std::unexpected(Error::message("scanimage is not available"));
  return capabilities_from(id, *out);
}

std::expected<Pages, Error> scan(const std::string& id, const Settings& settings, const CancelTest& cancelled,
                                 const Progress& progress, const ScanOptions& options) {
  namespace os = tirven::platform::os;
  namespace fs = std::filesystem;
  const std::string name = program_name();
  const auto listing = run_for({name, "-d", id, "-A"}, sane_impl::kOptionLimit);
  const auto sources = listing ? choices(*listing, "source") : std::vector<std::string>{};
  const auto source = pick_source(sources, settings);

  auto folder = os::PrivateFolder::create("", "quorsel-scan-");
  if (!folder) return std::unexpected(Error::message(folder.error()));
  const auto program = locate_program(name);
  if (!program)
    return std::unexpected(Error::message("scanimage could not be started: no program \"" + name + "\" was found"));
  os::SpawnOptions spawn;
  spawn.argv.push_back(program->string());
  for (auto& a : scan_arguments(id, settings, source, folder->path().string())) spawn.argv.push_back(std::move(a));
  spawn.env = inherited_environment();
  spawn.stdin_fd = -1;
  auto child = os::spawn(spawn);
  if (!child) return std::unexpected(Error::message("scanimage could not be started: " + child.error()));
  const int out_fd = child->take_stdout();
  const int err_fd = child->take_stderr();
  // Standard error is drained while scanimage runs, so much error output never stalls it.
  std::string err;
  std::atomic<bool> stop{false};
  bool read_failed = false;
  std::optional<std::thread> reader;
  try {
    reader.emplace([&] { read_pipes(out_fd, err_fd, nullptr, &err, stop, read_failed); });
  } catch (const std::system_error& e) {
    (void)child->kill_and_wait();
    close(out_fd);
    close(err_fd);
    return std::unexpected(Error::message(std::string("scanimage could not be watched: ") + e.what()));
  }
  const auto finish_readers = [&] {
    stop = true;
    reader->join();
    close(err_fd);
    close(out_fd);
  };

  std::size_t reported = 0;
  std::optional<os::ExitStatus> status;
  for (;;) {
    if (cancelled && cancelled()) {
      (void)child->kill_and_wait();
      finish_readers();
      return std::unexpected(Error::cancelled());  // the folder goes with `folder`
    }
    const std::size_t n = sane_impl::entries(folder->path());
    const std::size_t done = n > 0 ? n - 1 : 0;
    while (reported < done) {
      ++reported;
      if (progress) progress(reported);
    }
    status = child->try_wait();
    if (status) break;
    // The cancel test and the page count run once per watch step, but the end of the
    // program is noticed within 10 ms: a one-page scan does not wait out a whole step.
    const auto step_end = std::chrono::steady_clock::now() + options.watch;
    while (!status && std::chrono::steady_clock::now() < step_end) {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(options.watch, std::chrono::milliseconds(10)));
      status = child->try_wait();
    }
    if (status) break;
  }
  finish_readers();
  if (!text::valid_utf8(err)) err.clear();

  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder->path(), ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  Pages pages;
  for (const auto& f : files) {
    if (!fs::is_regular_file(fs::symlink_status(f, ec))) continue;
    std::ifstream in(f, std::ios::binary);
    if (!in) continue;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) pages.push_back(std::move(bytes));
  }
  if (pages.empty()) {
    const std::string_view e = text::trim(err);
    if (!e.empty()) return std::unexpected(Error::reported(std::string(e)));
    return std::unexpected(Error::reported("scanimage ended with " + sane_impl::status_text(*status)));
  }
  while (reported < pages.size()) {
    ++reported;
    if (progress) progress(reported);
  }
  return pages;
}

}  // namespace quorsel_scan::sane
