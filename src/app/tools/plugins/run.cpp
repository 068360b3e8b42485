#include "app/tools/plugins/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/document/settings/prefs.h"
#include "app/tools/plugins/registry.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "platform/os/private_folder.h"
#include "platform/os/process.h"
#include "platform/os/sandbox.h"

namespace tirven::plugins {

namespace fs = std::filesystem;
namespace os = tirven::platform::os;

namespace {

using Clock = std::chrono::steady_clock;

const char kNoSandbox[] = "Plug-ins run only inside a sandbox, and bubblewrap (bwrap) is not available.";

// Reads until the pipe closes or `stop` is set, keeping the first `limit` bytes and dropping
// the rest, so the plug-in never blocks on a full pipe.
// How many output readers have seen their pipe close; the waiting loop wakes on each.
struct ReadersDone {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void one_more() {
    {
      std::lock_guard lock(mutex);
      ++count;
    }
    changed.notify_all();
  }
  // Waits up to `timeout` for a change from `seen`; the count.
  int wait_past(int seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, timeout, [&] { return count != seen; });
    return count;
  }
};

void read_capped(int fd, std::size_t limit, const std::atomic<bool>& stop, std::string& out,
                 ReadersDone& finished) {
  char buffer[65536];
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.size() < limit) out.append(buffer, std::min(static_cast<std::size_t>(n), limit - out.size()));
  }
  ::close(fd);
  finished.one_more();
}

// Whether bubblewrap works here; a working answer is kept for the program's run.
bool bubblewrap_works(const fs::path& bwrap) {
  static std::mutex mutex;
  static std::vector<fs::path> working;
  {
    std::lock_guard lock(mutex);
    if (std::find(working.begin(), working.end(), bwrap) != working.end()) return true;
  }
  if (::access(bwrap.c_str(), X_OK) != 0) return false;
  // The system's bubblewrap shares the answer the document worker found.
  const bool works = bwrap == os::Confinement().bwrap ? os::available_sandbox() == os::SandboxKind::Bubblewrap
                                                      : os::probe_sandbox(bwrap) == os::SandboxKind::Bubblewrap;
  if (!works) return false;
  std::lock_guard lock(mutex);
  working.push_back(bwrap);
  return true;
}

void write_all(int fd, std::string text) {
  // A plug-in that exits without reading gives EPIPE here, not a signal for the whole program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the plug-in closed its input: that is its business
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::expected<void, std::string> write_whole(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os::errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(os::errno_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(os::errno_text(errno));
  return {};
}

std::vector<std::string> child_environment(const RunInput& in) {
  std::vector<std::string> env;
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "USER", "LOGNAME", "SHELL"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  const std::string work = in.work_dir.string();
  env.push_back("TMPDIR=" + work);
  env.push_back("TIRVEN_REQUEST=" + (in.work_dir / "request.json").string());
  env.push_back("TIRVEN_WORK_DIR=" + work);
  env.push_back("TIRVEN_PLUGIN_DIR=" + fs::absolute(in.plugin_dir).string());
  env.push_back("TIRVEN_PROTOCOL=" + std::to_string(kProtocol));
  return env;
}

bool path_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

os::Confinement confinement_of(const RunInput& in) {
  os::Confinement c;
  c.bwrap = in.bwrap;
  c.network = std::find(in.permissions.begin(), in.permissions.end(), "network") != in.permissions.end();
  const bool writes = std::find(in.permissions.begin(), in.permissions.end(), "write-files") != in.permissions.end();
  if (writes) {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
      std::error_code ec;
      for (fs::directory_iterator it(home, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code st_ec;
        const auto st = it->symlink_status(st_ec);
        if (st_ec || !fs::is_directory(st) || it->path().filename().string().starts_with(".")) continue;
        std::error_code real_ec;
        const fs::path real = fs::canonical(it->path(), real_ec);
        if (!real_ec) c.read_write.push_back(real);
      }
    }
    // Only those inside a writable folder need covering; binding the others would make them
    // readable.
    for (const auto& folder : in.protected_folders) {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(fs::absolute(folder), ec);
      if (ec) continue;
      const bool covered = std::any_of(c.read_write.begin(), c.read_write.end(),
                                       [&](const fs::path& open) { return path_within(real, open); });
      if (covered) c.read_only_over.push_back(real);
    }
  }
  // The plug-in's own folder is readable and never writable, wherever it lies.
  c.read_only_over.push_back(fs::absolute(in.plugin_dir));
  c.work_dir = in.work_dir;
  // Networking means IP only: no local socket, abstract or in a folder, of another program.
  c.no_unix_sockets = true;
  return c;
}

std::string last_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += "\n";
    out += lines[i];
  }
  return out;
}

std::expected<Outcome, std::string> evaluate(const RunInput& in, const os::ExitStatus& status,
                                             const std::string& out_bytes, const std::string& err_bytes) {
  const std::string err = quorsel_core::utf8::decode_lossy(err_bytes);
  const auto err_trimmed = quorsel_core::utf8::trim_white_space(err);
  if (status.signaled || status.code != 0) {
    std::string message = "The plug-in failed (" + status_text(status.signaled, status.code, status.signal) + ").";
    if (!err_trimmed.empty()) message += "\n\n" + last_lines(err_trimmed, 6);
    return std::unexpected(message);
  }
  const std::string out = quorsel_core::utf8::decode_lossy(out_bytes);
  const auto out_trimmed = quorsel_core::utf8::trim_white_space(out);
  Response response;
  if (!out_trimmed.empty()) {
    response = TRY(response_from_output(out_trimmed));
  } else {
    std::ifstream file(in.work_dir / "response.json", std::ios::binary);
    if (file) {
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      auto parsed = parse_response(text);
      if (!parsed) return std::unexpected("The plug-in's response.json is not valid: " + parsed.error().text());
      response = std::move(*parsed);
    } else {
      response.result = "none";
    }
  }
  AnswerContext context{in.permissions, in.request.document.has_value(), in.command.label, in.work_dir};
  return check_response(context, response);
}

}  // namespace

std::string status_text(bool signaled, int code, int signal) {
  if (!signaled) return "exit status: " + std::to_string(code);
  const char* abbrev = ::sigabbrev_np(signal);
  return "signal: " + std::to_string(signal) + (abbrev ? " (SIG" + std::string(abbrev) + ")" : std::string());
}

jobs::Work run_job(RunInput input, fs::path temp_root) {
  return [input = std::move(input), temp_root = std::move(temp_root)](jobs::JobCtx& ctx) mutable
             -> std::expected<void, std::string> {
    ctx.progress(0, 1, "Running");
    auto outcome = TRY(run_in_work_folder(std::move(input), temp_root, [&ctx] { return ctx.cancelled(); }));
    ctx.progress(1, 1, "Done");
    ctx.set_result(std::move(outcome));
    return {};
  };
}

std::vector<fs::path> default_protected_folders() {
  std::vector<fs::path> out;
  if (auto config = prefs::config_dir()) out.push_back(*config);
  out.push_back(plugins_dir());
  return out;
}

std::expected<Outcome, std::string> execute(const RunInput& in, const std::function<bool()>& cancelled) {
  std::error_code ec;
  fs::create_directories(in.work_dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (in.request.document) {
    const std::vector<std::uint8_t> none;
    auto written = write_whole(in.request.document->path, in.document ? *in.document : none);
    if (!written) return std::unexpected("The document could not be handed to the plug-in: " + written.error());
  }
  const std::string request = request_json(in.request);
  TRY(write_whole(in.work_dir / "request.json",
                  std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size())));

  // Only bubblewrap gives the writable work folder the protocol needs.
  if (!bubblewrap_works(in.bwrap))
    return std::unexpected(std::string(kNoSandbox));

  int input_pipe[2];
  if (::pipe2(input_pipe, O_CLOEXEC) != 0) return std::unexpected(os::errno_text(errno));
  os::SpawnOptions options;
  options.argv = {(fs::absolute(in.plugin_dir) / in.command.exec).string()};
  options.argv.insert(options.argv.end(), in.command.args.begin(), in.command.args.end());
  options.env = child_environment(in);
  options.stdin_fd = input_pipe[0];
  options.limits.address_space = 4ull << 30;
  options.limits.no_core = true;
  auto confined = os::confine(options, os::SandboxKind::Bubblewrap, confinement_of(in));
  if (!confined) {
    ::close(input_pipe[0]);
    ::close(input_pipe[1]);
    return std::unexpected(confined.error());
  }
  auto child = os::spawn(options);
  ::close(input_pipe[0]);
  if (!child) {
    ::close(input_pipe[1]);
    return std::unexpected("“" + in.command.exec + "” could not be started: " + child.error());
  }

  std::atomic<bool> stop{false};
  ReadersDone finished;
  std::string out, err;
  // The readers start before the request is written, so a plug-in that talks before it reads
  // cannot deadlock against us.
  std::thread out_reader(read_capped, child->take_stdout(), kStdoutKept, std::cref(stop), std::ref(out),
                         std::ref(finished));
  std::thread err_reader(read_capped, child->take_stderr(), kStderrKept, std::cref(stop), std::ref(err),
                         std::ref(finished));
  std::thread feeder(write_all, input_pipe[1], request);
  auto finish_threads = [&](bool at_once) {
    // After a normal end the output still in the pipes is read; something left behind that
    // holds them open is not waited for long.
    const auto until = Clock::now() + std::chrono::seconds(2);
    for (int seen = finished.wait_past(-1, std::chrono::milliseconds(0)); !at_once && seen < 2 && Clock::now() < until;)
      seen = finished.wait_past(seen, std::chrono::milliseconds(20));
    stop = true;
    out_reader.join();
    err_reader.join();
    feeder.join();
  };

  const std::uint64_t limit = in.command.timeout_seconds.value_or(kDefaultTimeoutSeconds);
  const auto start = Clock::now();
  int readers_seen = 0;
  while (true) {
    if (auto status = child->try_wait()) {
      finish_threads(false);
      return evaluate(in, os::unwrap_status(*status, os::SandboxKind::Bubblewrap), out, err);
    }
    if (cancelled && cancelled()) {
      child->kill_and_wait();
      finish_threads(true);
      return std::unexpected(std::string("Cancelled."));
    }
    if (Clock::now() - start > std::chrono::seconds(limit)) {
      child->kill_and_wait();
      finish_threads(true);
      return std::unexpected("The plug-in did not finish within " + std::to_string(limit) +
                             " seconds and was stopped.");
    }
    // Every 20 ms, or at once when the output pipes close, which is how most runs end.
    if (readers_seen < 2)
      readers_seen = finished.wait_past(readers_seen, std::chrono::milliseconds(20));
    else  // the output is closed: the end is a moment away
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::expected<Outcome, std::string> run_in_work_folder(RunInput input, const fs::path& temp_root,
                                                       const std::function<bool()>& cancelled) {
  auto folder = TRY(os::PrivateFolder::create(temp_root, "tirven-plugin-"));
  std::error_code ec;
  fs::path work = fs::canonical(folder.path(), ec);
  if (ec) work = folder.path();
  input.work_dir = work;
  input.request.work_dir = path_text(work);
  if (input.request.document) input.request.document->path = (work / "input.pdf").string();
  return execute(input, cancelled);
  // The folder goes with `folder`, whatever the result.
}

}  // namespace tirven::plugins
