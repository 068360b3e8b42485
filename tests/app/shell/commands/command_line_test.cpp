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

#include "app/shell/commands/open_params.h"
#include "pdf_fixture.h"

extern char** environ;

namespace {

using quorsel_core::testing::TempFile;

struct RunOutcome {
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
// `home`, when given, is the folder used as HOME with its settings under `config`.
RunOutcome run_tirven(const std::vector<std::string>& args, const std::filesystem::path* home = nullptr) {
  TempFile scratch;
  const auto out_path = scratch.folder() / "out";
  const auto err_path = scratch.folder() / "err";
  const std::filesystem::path& home_folder = home ? *home : scratch.folder();

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=")) continue;
    env_text.push_back(entry);
  }
  env_text.push_back("HOME=" + home_folder.string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home_folder / "config").string());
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
  RunOutcome outcome;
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
    const RunOutcome got = run_tirven(row.args);
    EXPECT_EQ(got.status, row.status);
    EXPECT_EQ(got.out, row.out);
    EXPECT_EQ(got.err, "");
  }
}

TEST(CommandLineBinary, BareWorkerRolesGetEmptyArgumentInsteadOfTheParser) {
  // The self-test reports that an empty path cannot be opened; it never prints the usage.
  const RunOutcome check = run_tirven({"--check-isolated"});
  EXPECT_EQ(check.status, 0);
  EXPECT_TRUE(check.out.starts_with("ok pages=0 password=false sandboxed=false millis=0 error=")) << check.out;
  EXPECT_EQ(check.out.find("Usage"), std::string::npos);
  EXPECT_EQ(check.err, "");

  const RunOutcome worker = run_tirven({"--document-worker"});
  EXPECT_EQ(worker.status, 0);
  // The worker's report: no pages and the error of opening an empty path.
  EXPECT_TRUE(worker.out.starts_with("{\"pages\":0,\"password\":false,\"error\":\"")) << worker.out;
  EXPECT_EQ(worker.out.find("Usage"), std::string::npos);
}

TEST(CommandLineBinary, FormerSettingsFolderMovesOnlyAfterArgumentsParse) {
  TempFile scratch;
  const auto config = scratch.folder() / "config";
  std::filesystem::create_directories(config / "sarve");
  std::ofstream(config / "sarve" / "prefs.json") << "{}";

  // Help ends the process before the settings are touched.
  EXPECT_EQ(run_tirven({"--help"}, &scratch.folder()).status, 0);
  EXPECT_TRUE(std::filesystem::exists(config / "sarve" / "prefs.json"));
  EXPECT_FALSE(std::filesystem::exists(config / "tirven"));

  // The remote client gets past the parser, so the folder moves before it tries to connect.
  EXPECT_EQ(run_tirven({"--remote", "ping"}, &scratch.folder()).status, 1);
  EXPECT_FALSE(std::filesystem::exists(config / "sarve"));
  EXPECT_EQ(slurp(config / "tirven" / "prefs.json"), "{}");
}

TEST(CommandLineBinary, RemoteWithoutARunningInstanceFails) {
  const RunOutcome got = run_tirven({"--remote", "ping"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_TRUE(got.err.starts_with("error: ")) << got.err;
}

}  // namespace
