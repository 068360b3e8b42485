#include "platform/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace tirven::platform::os {

int discard_output(const void*) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return errno;
  if (::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) return errno;
  return 0;
}

namespace {

// Moves a descriptor above the standard three so that the child's dup2 calls cannot clobber it.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

ExitStatus decode(int status, const rusage& usage) {
  ExitStatus out;
  if (WIFSIGNALED(status)) {
    out.signaled = true;
    out.signal = WTERMSIG(status);
  } else {
    out.code = WEXITSTATUS(status);
  }
  out.max_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;
  return out;
}

// Everything the child touches after fork, prepared before it: no allocation happens there.
struct ChildPlan {
  std::vector<char*> argv, envp;
  int stdin_fd = -1, out_w = -1, err_w = -1, report_w = -1;
  pid_t parent = 0;
  const SpawnOptions* options = nullptr;
};

[[noreturn]] void child_fail(int report_fd, int error) {
  const ssize_t ignored = write(report_fd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void child_main(const ChildPlan& plan) {
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  // Ignored dispositions survive exec; the parent ignores SIGPIPE, the child must not.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(sig, &dfl, nullptr);
    }
  }
  setsid();  // its own group, so a kill reaches whatever it starts
  const SpawnOptions& opt = *plan.options;
  if (opt.die_with_parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(plan.report_w, errno);
    if (getppid() != plan.parent) _exit(127);
  }
  int in = plan.stdin_fd;
  if (in < 0) {
    in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) child_fail(plan.report_w, errno);
  }
  if (dup2(in, 0) < 0 || dup2(plan.out_w, 1) < 0 || dup2(plan.err_w, 2) < 0)
    child_fail(plan.report_w, errno);
  // Nothing else of the parent's reaches the program.
  if (syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
    for (int fd = 3; fd < 4096; ++fd)
      if (fd != plan.report_w) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  auto limit = [&](int resource, std::uint64_t soft, std::uint64_t hard) {
    rlimit rl{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
    if (setrlimit(resource, &rl) != 0) child_fail(plan.report_w, errno);
  };
  if (opt.limits.no_core) limit(RLIMIT_CORE, 0, 0);
  // The kernel sends SIGKILL at the hard limit before SIGXCPU at an equal soft one; one second
  // between them lets the end be told apart from any other kill.
  if (opt.limits.cpu_secs) limit(RLIMIT_CPU, *opt.limits.cpu_secs, *opt.limits.cpu_secs + 1);
  if (opt.limits.address_space) limit(RLIMIT_AS, *opt.limits.address_space, *opt.limits.address_space);
  if (opt.pre_exec) {
    const int error = opt.pre_exec(opt.pre_exec_context.get());
    if (error != 0) child_fail(plan.report_w, error);
  }
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  child_fail(plan.report_w, errno);
}

}  // namespace

std::string errno_text(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, possibly not in the buffer.
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), err_fd_(other.err_fd_), status_(other.status_) {
  other.pid_ = -1;
  other.out_fd_ = other.err_fd_ = -1;
}

Child::~Child() {
  if (pid_ > 0 && !status_) kill_and_wait();
  close_fd(out_fd_);
  close_fd(err_fd_);
}

int Child::take_stdout() noexcept { return std::exchange(out_fd_, -1); }
int Child::take_stderr() noexcept { return std::exchange(err_fd_, -1); }

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  int status = 0;
  rusage usage{};
  pid_t r;
  do r = wait4(pid_, &status, WNOHANG, &usage);
  while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = decode(status, usage);
  else if (r < 0) status_ = ExitStatus{.signaled = true, .signal = SIGKILL};  // already reaped elsewhere
  return status_;
}

ExitStatus Child::wait() {
  if (status_) return *status_;
  int status = 0;
  rusage usage{};
  pid_t r;
  do r = wait4(pid_, &status, 0, &usage);
  while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? decode(status, usage) : ExitStatus{.signaled = true, .signal = SIGKILL};
  return *status_;
}

ExitStatus Child::kill_and_wait() {
  if (status_) return *status_;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  return wait();
}

std::expected<Child, std::string> spawn(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty() || options.argv[0][0] != '/')
    return std::unexpected("the program is not an absolute path");
  int out[2], err[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    close(out[0]), close(out[1]);
    return std::unexpected(errno_text(e));
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int e = errno;
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    return std::unexpected(errno_text(e));
  }
  for (int* fd : {&out[0], &out[1], &err[0], &err[1], &report[0], &report[1]}) *fd = above_stdio(*fd);

  // The vectors stay alive until the child has exec'd (the report pipe tells).
  std::vector<std::string> argv_copy = options.argv, env_copy = options.env;
  ChildPlan plan;
  for (auto& a : argv_copy) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (auto& e : env_copy) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  plan.stdin_fd = options.stdin_fd;
  plan.out_w = out[1];
  plan.err_w = err[1];
  plan.report_w = report[1];
  plan.parent = getpid();
  plan.options = &options;

  const pid_t pid = fork();
  if (pid == 0) child_main(plan);
  const int fork_error = errno;
  close(out[1]), close(err[1]), close(report[1]);
  if (pid < 0) {
    close(out[0]), close(err[0]), close(report[0]);
    return std::unexpected(errno_text(fork_error));
  }
  Child child(pid, out[0], err[0]);
  int child_error = 0;
  ssize_t got;
  do got = read(report[0], &child_error, sizeof child_error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    child.wait();
    return std::unexpected(errno_text(child_error));
  }
  return child;
}

namespace {

// Reads a stream to its end, keeping at most `cap` bytes (the last ones). Gives up when the
// child has ended and nothing arrives for two seconds: a descendant that escaped the kill
// could otherwise hold the pipe open for ever.
void drain(int fd, std::string& into, std::size_t cap, const std::atomic<std::int64_t>& ended_at,
           const std::function<void(std::string_view)>* sink) {
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      const std::int64_t ended = ended_at.load();
      const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
      if (ended != 0 && now - ended > std::chrono::nanoseconds(std::chrono::seconds(2)).count()) break;
      continue;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (sink) {
      (*sink)(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    if (into.size() > cap) into.erase(0, into.size() - cap);
  }
  close(fd);
}

}  // namespace

std::expected<RunResult, std::string> run(const SpawnOptions& options, const Watch& watch) {
  auto spawned = spawn(options);
  if (!spawned) return std::unexpected(spawned.error());
  Child child = std::move(*spawned);
  RunResult result;
  std::atomic<std::int64_t> ended_at{0};
  auto reader = [&](int fd, std::string& into, const std::function<void(std::string_view)>* sink) {
    return std::thread([fd, &into, &ended_at, cap = watch.max_capture, sink] {
      try {
        drain(fd, into, cap, ended_at, sink);
      } catch (...) {
        into.clear();
      }
    });
  };
  std::thread out_reader = reader(child.take_stdout(), result.out, watch.out_sink ? &watch.out_sink : nullptr);
  std::thread err_reader = reader(child.take_stderr(), result.err, nullptr);
  // The child's end wakes the wait at once through its pidfd; without one (old kernels) the
  // poll interval is the delay.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0));

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (auto status = child.try_wait()) {
      result.status = *status;
      break;
    }
    if (std::chrono::steady_clock::now() - start > watch.timeout) {
      result.outcome = RunResult::Outcome::TimedOut;
      result.status = child.kill_and_wait();
      break;
    }
    if (watch.stop && watch.stop->load()) {
      result.outcome = RunResult::Outcome::Stopped;
      result.status = child.kill_and_wait();
      break;
    }
    if (watch.max_resident_bytes && tree_resident_bytes(child.pid()) > *watch.max_resident_bytes) {
      result.outcome = RunResult::Outcome::OutOfMemory;
      result.status = child.kill_and_wait();
      break;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(watch.poll.count())) < 0 && errno != EINTR)
        std::this_thread::sleep_for(watch.poll);
    } else {
      std::this_thread::sleep_for(watch.poll);
    }
  }
  if (pidfd >= 0) close(pidfd);
  ended_at = std::chrono::steady_clock::now().time_since_epoch().count();
  out_reader.join();
  err_reader.join();
  return result;
}

std::optional<std::uint64_t> resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

namespace {

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "children");
    pid_t child;
    while (in >> child) out.push_back(child);
  }
  return out;
}

}  // namespace

std::uint64_t tree_resident_bytes(pid_t root) {
  std::uint64_t largest = 0;
  std::vector<pid_t> pending{root};
  // A bound on the walk: a process tree that rebuilds itself faster than we read it ends here.
  for (int seen = 0; !pending.empty() && seen < 4096; ++seen) {
    const pid_t pid = pending.back();
    pending.pop_back();
    if (auto rss = resident_bytes(pid)) largest = std::max(largest, *rss);
    for (pid_t c : children_of(pid)) pending.push_back(c);
  }
  return largest;
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGABRT: return "aborted";
    case SIGKILL: return "killed";
    case SIGBUS: return "bus error";
    case SIGSEGV: return "segmentation fault";
    case SIGXCPU: return "CPU time limit";
    default: return "signal " + std::to_string(signal);
  }
}

std::expected<std::string, std::string> self_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  std::string text = path.string();
  // The file was replaced or removed since start: its path now names something else.
  if (text.ends_with(" (deleted)")) return std::unexpected("the program file was removed: " + text);
  return text;
}

std::vector<std::string> environment_subset(const std::vector<std::string>& names, bool with_locale) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, eq);
    bool keep = with_locale && (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_"));
    for (const auto& n : names) keep = keep || name == n;
    if (keep) out.emplace_back(entry);
  }
  return out;
}

}  // namespace tirven::platform::os
