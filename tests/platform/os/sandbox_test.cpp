#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ci_need.h"
#include "pdf_fixture.h"
#include "platform/os/process.h"
#include "platform/os/sandbox.h"

namespace os = tirven::platform::os;
namespace fs = std::filesystem;

namespace {

os::SpawnOptions shell(const std::string& script) {
  os::SpawnOptions o;
  o.argv = {"/bin/sh", "-c", script};
  o.env = {"PATH=/usr/bin:/bin"};
  return o;
}

os::RunResult run_ok(const os::SpawnOptions& options, os::Watch watch = {}) {
  auto r = os::run(options, watch);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : os::RunResult{};
}

}  // namespace

TEST(ProcessRun, CapturesBothStreamsAndTheExitStatus) {
  auto r = run_ok(shell("echo out; echo err >&2; exit 7"));
  EXPECT_EQ(r.outcome, os::RunResult::Outcome::Exited);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.status.signaled);
  EXPECT_EQ(r.status.code, 7);
}

TEST(ProcessRun, ChildGetsOnlyTheGivenEnvironmentAndNullInput) {
  ::setenv("TIRVEN_TEST_SECRET", "hunter2", 1);
  auto r = run_ok(shell("env; cat"));
  ::unsetenv("TIRVEN_TEST_SECRET");
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
  EXPECT_NE(r.out.find("PATH=/usr/bin:/bin"), std::string::npos);
  EXPECT_EQ(r.status.code, 0);  // cat read the null device to its end at once
}

TEST(ProcessRun, StandardInputComesFromTheGivenDescriptor) {
  quorsel_core::testing::TempFile file("input.txt");
  file.write({'a', 'b', 'c'});
  const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto options = shell("cat");
  options.stdin_fd = fd;
  auto r = run_ok(options);
  ::close(fd);
  EXPECT_EQ(r.out, "abc");
}

TEST(ProcessRun, ProgramThatCannotStartIsAnErrorNotAStatus) {
  os::SpawnOptions o;
  o.argv = {"/nonexistent/program"};
  auto r = os::run(o, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("No such file"), std::string::npos) << r.error();
  o.argv = {"relative"};
  EXPECT_FALSE(os::spawn(o).has_value());
}

TEST(ProcessRun, TimeOutKillsTheChildAndItsGroup) {
  os::Watch watch;
  watch.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  // The background sleep keeps the output pipe open: it must die with its parent's group.
  auto r = run_ok(shell("sleep 30 & sleep 30"), watch);
  EXPECT_EQ(r.outcome, os::RunResult::Outcome::TimedOut);
  EXPECT_TRUE(r.status.signaled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A stop asked from another thread ends the child and its group well before its time-out.
TEST(ProcessRun, StopFlagKillsTheChildAndItsGroup) {
  std::atomic<bool> stop{false};
  os::Watch watch;
  watch.timeout = std::chrono::seconds(120);
  watch.stop = &stop;
  std::thread asker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  auto r = run_ok(shell("sleep 60 & sleep 60"), watch);
  asker.join();
  EXPECT_EQ(r.outcome, os::RunResult::Outcome::Stopped);
  EXPECT_TRUE(r.status.signaled);
}

TEST(ProcessRun, ResidentMemoryOfDescendantsIsWatched) {
  os::Watch watch;
  watch.max_resident_bytes = 64u << 20;
  // tail holds its last 300 MB in memory until the reader takes them; it is a grandchild of
  // the spawned shell.
  auto r = run_ok(shell("head -c 400000000 /dev/zero | tail -c 300000000 | (sleep 5; head -c 1)"), watch);
  EXPECT_EQ(r.outcome, os::RunResult::Outcome::OutOfMemory);
}

TEST(ProcessRun, ProcessorTimeLimitEndsTheChild) {
  auto options = shell("while :; do :; done");
  options.limits.cpu_secs = 1;
  auto r = run_ok(options);
  ASSERT_TRUE(r.status.signaled);
  EXPECT_EQ(os::signal_name(r.status.signal), "CPU time limit");
}

TEST(ProcessRun, SignalsAreNamedBySignalNotNumber) {
  const std::vector<std::pair<int, std::string>> table{
      {SIGABRT, "aborted"},      {SIGKILL, "killed"},          {SIGBUS, "bus error"},
      {SIGSEGV, "segmentation fault"}, {SIGXCPU, "CPU time limit"}, {SIGUSR1, "signal " + std::to_string(SIGUSR1)},
  };
  for (const auto& [sig, name] : table) {
    EXPECT_EQ(os::signal_name(sig), name);
    auto r = run_ok(shell("kill -" + std::to_string(sig) + " $$"));
    EXPECT_TRUE(r.status.signaled) << name;
    EXPECT_EQ(r.status.signal, sig);
  }
}

TEST(ProcessRun, EnvironmentSubsetKeepsLocaleAndNamedOnly) {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("TIRVEN_TEST_KEEP", "1", 1);
  ::setenv("TIRVEN_TEST_API_KEY", "sk-secret", 1);
  const auto env = os::environment_subset({"TIRVEN_TEST_KEEP"}, true);
  ::unsetenv("TIRVEN_TEST_KEEP");
  ::unsetenv("TIRVEN_TEST_API_KEY");
  auto has = [&](const std::string& e) { return std::find(env.begin(), env.end(), e) != env.end(); };
  EXPECT_TRUE(has("LC_ALL=C.UTF-8"));
  EXPECT_TRUE(has("TIRVEN_TEST_KEEP=1"));
  for (const auto& e : env) {
    EXPECT_EQ(e.find("sk-secret"), std::string::npos);
    EXPECT_FALSE(e.starts_with("PATH=") || e.starts_with("HOME=")) << e;
  }
}

TEST(Sandbox, BubblewrapStatusAbove128IsTheSignal) {
  os::ExitStatus s;
  s.code = 128 + SIGABRT;
  const auto wrapped = os::unwrap_status(s, os::SandboxKind::Bubblewrap);
  EXPECT_TRUE(wrapped.signaled);
  EXPECT_EQ(wrapped.signal, SIGABRT);
  const auto plain = os::unwrap_status(s, os::SandboxKind::None);
  EXPECT_FALSE(plain.signaled);
  EXPECT_EQ(plain.code, 128 + SIGABRT);
}

TEST(Sandbox, ProbeNamesBubblewrapOnlyWhenItRuns) {
  EXPECT_NE(os::probe_sandbox("/nonexistent/bwrap"), os::SandboxKind::Bubblewrap);
  if (::access("/usr/bin/bwrap", X_OK) == 0) {
    EXPECT_EQ(os::available_sandbox(), os::SandboxKind::Bubblewrap);
  }
}

// Each mechanism this machine offers must refuse writes and network, and let reading work;
// without one both are allowed (so the checks below do detect them).
class Confined : public ::testing::TestWithParam<os::SandboxKind> {};

TEST_P(Confined, RefusesWritesAndNetworkButReads) {
  const os::SandboxKind kind = GetParam();
  if (kind == os::SandboxKind::Bubblewrap)
    TIRVEN_NEED(::access("/usr/bin/bwrap", X_OK) == 0, "bubblewrap is not installed");
  if (kind == os::SandboxKind::Namespaces)
    TIRVEN_NEED(os::probe_sandbox("/nonexistent") == os::SandboxKind::Namespaces,
                "user namespaces or seccomp unavailable");

  quorsel_core::testing::TempFile target("written.txt");
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  auto options = shell(
      "echo x > '" + target.path().string() + "' && echo wrote; "
      "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + port + "' 2>/dev/null && echo connected; "
      "test -r /usr/lib/os-release -o -r /etc/os-release -o -d /usr/lib && echo read; "
      "(echo hi > /dev/null) 2>/dev/null && echo devnull");
  ASSERT_TRUE(os::confine(options, kind, {}).has_value());
  auto r = run_ok(options);
  ::close(listener);
  const bool confined = kind != os::SandboxKind::None;
  EXPECT_EQ(r.out.find("wrote") != std::string::npos, !confined) << r.out << r.err;
  EXPECT_EQ(fs::exists(target.path()), !confined);
  EXPECT_EQ(r.out.find("connected") != std::string::npos, !confined) << r.out << r.err;
  EXPECT_NE(r.out.find("read"), std::string::npos) << r.out << r.err;
  // A filter cannot tell the null device from any other path: only bubblewrap keeps it writable.
  EXPECT_EQ(r.out.find("devnull") != std::string::npos, kind != os::SandboxKind::Namespaces) << r.out << r.err;
}

TEST_P(Confined, MemoryIsMeasuredOnTheConfinedProgram) {
  const os::SandboxKind kind = GetParam();
  if (kind == os::SandboxKind::Bubblewrap)
    TIRVEN_NEED(::access("/usr/bin/bwrap", X_OK) == 0, "bubblewrap is not installed");
  if (kind == os::SandboxKind::Namespaces)
    TIRVEN_NEED(os::probe_sandbox("/nonexistent") == os::SandboxKind::Namespaces,
                "user namespaces or seccomp unavailable");
  auto options = shell("head -c 400000000 /dev/zero | tail -c 300000000 | (sleep 5; head -c 1)");
  ASSERT_TRUE(os::confine(options, kind, {}).has_value());
  os::Watch watch;
  watch.max_resident_bytes = 64u << 20;
  EXPECT_EQ(run_ok(options, watch).outcome, os::RunResult::Outcome::OutOfMemory);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Confined,
                         ::testing::Values(os::SandboxKind::None, os::SandboxKind::Bubblewrap,
                                           os::SandboxKind::Namespaces),
                         [](const auto& info) { return std::string(os::sandbox_name(info.param)); });
