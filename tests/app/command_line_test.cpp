// The built program's answers to its command line: what it prints where, and its exit status.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/open_params.h"
#include "pdf_fixture.h"

extern char** environ;

namespace {

using quorsel_core::testing::TempFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with its settings pointed at an empty folder, so that no running instance
// or stored preference of the person running the tests takes part.
Outcome run_tirven(const std::vector<std::string>& args) {
  TempFile scratch;
  const auto out_path = scratch.folder() / "out";
  const auto err_path = scratch.folder() / "err";

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=")) continue;
    env_text.push_back(entry);
  }
  env_text.push_back("HOME=" + scratch.folder().string());
  env_text.push_back("XDG_CONFIG_HOME=" + (scratch.folder() / "config").string());
  env_text.push_back("QUORSEL_NO_REMOTE=1");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{TIRVEN_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (spawned != 0) return outcome;
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  outcome.out = slurp(out_path);
  outcome.err = slurp(err_path);
  return outcome;
}

TEST(CommandLineBinary, HelpAndArgumentErrorsGoToStandardOutput) {
  const std::string usage(tirven::open_params::USAGE);
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Row> rows = {
      {{"--help"}, 0, usage + "\n"},
      {{"a.pdf", "-h"}, 0, usage + "\n"},
      {{"--bogus"}, 2, "unknown option --bogus\n\n" + usage + "\n"},
      {{"a.pdf", "--check-isolated", "a.pdf"}, 2, "unknown option --check-isolated\n\n" + usage + "\n"},
      {{"--page"}, 2, "--page needs a value\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back());
    const Outcome got = run_tirven(row.args);
    EXPECT_EQ(got.status, row.status);
    EXPECT_EQ(got.out, row.out);
    EXPECT_EQ(got.err, "");
  }
}

TEST(CommandLineBinary, RemoteWithoutARunningInstanceFails) {
  const Outcome got = run_tirven({"--remote", "ping"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_TRUE(got.err.starts_with("error: ")) << got.err;
}

}  // namespace
