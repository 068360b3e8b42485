#pragma once
// Child processes started from an argument vector (never through a shell), with resource
// limits, captured output, a wall-clock time-out and a resident-memory ceiling.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::platform::os {

// Resource limits set in the child between fork and exec.
struct Rlimits {
  std::optional<std::uint64_t> cpu_secs;       // RLIMIT_CPU: SIGXCPU then, a second later, SIGKILL
  std::optional<std::uint64_t> address_space;  // RLIMIT_AS, bytes
  bool no_core = true;                         // RLIMIT_CORE 0
};

// Runs in the child after its descriptors and limits are in place, right before exec. Only
// async-signal-safe calls are allowed (the parent may have other threads). Returns 0, or an
// errno value that makes the spawn fail with that error.
using PreExec = int (*)(const void* context);

// A PreExec that points the child's standard output and error at the null device, so it
// never holds a pipe of ours nor writes into our terminal.
int discard_output(const void* context);

struct SpawnOptions {
  // argv[0] is the program: an absolute path, never searched on PATH.
  std::vector<std::string> argv;
  // The child's whole environment, as "NAME=value".
  std::vector<std::string> env;
  // Becomes the child's standard input (duplicated, the caller keeps its own); -1 for the
  // null device.
  int stdin_fd = -1;
  Rlimits limits;
  // The child is killed when the thread that spawned it ends, so spawn from a thread that
  // outlives the child (the caller of run below always does).
  bool die_with_parent = true;
  PreExec pre_exec = nullptr;
  std::shared_ptr<const void> pre_exec_context;
};

// How a process ended.
struct ExitStatus {
  bool signaled = false;
  int code = 0;    // exit status when !signaled
  int signal = 0;  // the signal number when signaled
  std::uint64_t max_rss_bytes = 0;  // the process's and its reaped descendants' peak
};

// A running child with pipes on its standard output and error. The destructor kills the child
// (with its process group) and reaps it when that has not happened yet.
class Child {
 public:
  Child(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const noexcept { return pid_; }
  // Ownership of the read ends moves to the caller; -1 afterwards.
  int take_stdout() noexcept;
  int take_stderr() noexcept;

  // Without waiting: the status once the child has ended.
  std::optional<ExitStatus> try_wait();
  // Blocks until the child ends (retrying on EINTR).
  ExitStatus wait();
  // SIGKILL to the child and its process group, then wait().
  ExitStatus kill_and_wait();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::optional<ExitStatus> status_;
};

// Starts the program. Fails with a message ("No such file or directory" ...) when the
// program could not be executed or a limit could not be set; the child then never ran.
std::expected<Child, std::string> spawn(const SpawnOptions& options);

// Supervision limits of run().
struct Watch {
  std::chrono::milliseconds timeout{10000};
  std::optional<std::uint64_t> max_resident_bytes;  // over the child and its descendants
  std::chrono::milliseconds poll{25};
  std::size_t max_capture = 4u << 20;  // per stream; the tail is kept beyond it
  const std::atomic<bool>* stop = nullptr;  // when set, the child is killed (Stopped)
  // When set, standard output goes here as it arrives (on a reader thread) instead of into
  // RunResult::out, for output that is read while the child still runs.
  std::function<void(std::string_view)> out_sink;
};

struct RunResult {
  enum class Outcome { Exited, TimedOut, OutOfMemory, Stopped };
  Outcome outcome = Outcome::Exited;
  ExitStatus status;
  std::string out, err;
};

// spawn(), then reads both output streams to their end on two threads while polling the child
// for its end, the time-out and resident memory; breaking a limit kills it. Blocks the
// calling thread for the whole run.
std::expected<RunResult, std::string> run(const SpawnOptions& options, const Watch& watch);

// Resident memory of one process from /proc; nothing when it cannot be read.
std::optional<std::uint64_t> resident_bytes(pid_t pid);
// The largest resident size among the process and all its descendants (0 when none reads).
std::uint64_t tree_resident_bytes(pid_t root);

// A short English name of a fatal signal ("aborted", "segmentation fault" ...), or "signal N".
std::string signal_name(int signal);

// The running program's own executable.
std::expected<std::string, std::string> self_executable();

// The environment entries of this process whose names are listed, as "NAME=value".
std::vector<std::string> environment_subset(const std::vector<std::string>& names,
                                            bool with_locale);

// The text of an errno value.
std::string errno_text(int error);

}  // namespace tirven::platform::os
