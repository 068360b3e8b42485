#include "app/document/safety/diagnostics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/document/settings/prefs.h"
#include "pdf_fixture.h"
#include "plain_files.h"

namespace {

namespace fs = std::filesystem;
namespace diag = tirven::diagnostics;
using quorsel_core::testing::read_text;
using tirven::fakes::mode_of;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name);
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::regex kReference("[0-9A-F]{4}-[0-9A-F]{4}");

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "diagnostics_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    folder_ = root_ / "config" / "tirven";  // two missing levels
    env_.set("QUORSEL_PREFS", (folder_ / "preferences.json").string());
    log_ = folder_ / "diagnostics.log";
    diag::reset_state();
  }
  void TearDown() override {
    diag::reset_state();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  EnvGuard env_;
  fs::path root_, folder_, log_;
};

TEST(DiagnosticsReference, IsEightHexDigitsInTwoGroupsAndVaries) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto ref = diag::make_reference();
    EXPECT_TRUE(std::regex_match(ref, kReference)) << ref;
    seen.insert(ref);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(DiagnosticsCode, FirstMatchingRowDecides) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Wrong password for this document.", "doc.password"},
      {"The PASSWORD could not be saved", "doc.password"},  // first row wins, any case
      {"The security settings of this document prevent printing.", "doc.restricted"},
      {"This document does not allow adding links.", "doc.restricted"},
      {"Changing pages is not permitted.", "doc.restricted"},
      {"The document could not be saved: disk full", "save.failed"},
      {"Your changes were not saved.", "save.failed"},
      {"The file could not be written.", "save.failed"},
      {"Tirven could not open “a.pdf”. The file could not be read.", "doc.open_failed"},
      {"The file could not be opened.", "doc.open_failed"},
      {"Tirven could not open \u201Cx.pdf\u201D.\n\nthe file is damaged (no trailer)", "doc.open_failed"},
      // Quoted names are not searched; what stands outside the quotes still counts.
      {"Tirven could not open \u201Cpassword.pdf\u201D.\n\ndamaged", "doc.open_failed"},
      {"Tirven could not open \u201Cx.pdf\u201D.\n\nThe password is wrong.", "doc.password"},
      {"\u201Cpolicy cancelled.pdf\u201D is busy", "service.unavailable"},
      {"An unclosed \u201Cpassword quote", "doc.password"},
      {"This is not a valid PDF file.", "doc.open_failed"},
      {"SyntaxError? no: Syntax error in line 3", "script.syntax"},
      {"The document checker stopped.", "doc.isolated_check"},
      {"The file was not opened for safety.", "doc.isolated_check"},
      {"Disabled by policy.", "policy.disabled"},
      {"Ask your administrator.", "policy.disabled"},
      {"The server could not be reached.", "service.unavailable"},
      {"No network.", "service.unavailable"},
      {"The service is busy.", "service.unavailable"},
      {"The converter crashed.", "convert.failed"},
      {"Could not convert the page.", "convert.failed"},
      {"Cancelled by the user.", "user.cancelled"},
      {"Something unexpected happened.", "app.error"},
      {"", "app.error"},
  };
  for (const auto& [message, code] : cases) EXPECT_EQ(diag::code_of(message), code) << message;
}

TEST(DiagnosticsScrub, RemovesWhatMustNotReachTheLog) {
  EnvGuard env;
  env.set("HOME", "/home/alice");
  const std::string n60(60, 'n');
  const std::string n61(61, 'n');
  std::string e61;  // 61 characters of two bytes each
  for (int i = 0; i < 61; ++i) e61 += "é";
  // Named: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal joined to a temporary string.
  const std::string e60 = e61.substr(2);
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Quotations: the length counts characters, not bytes.
      {"“" + n60 + "” could not be saved", "“" + n60 + "” could not be saved"},
      {"“" + n61 + "” could not be saved", "“[text]” could not be saved"},
      {"\"" + e61 + "\" x", "\"[text]\" x"},
      {"\"" + e60 + "\" x", "\"" + e60 + "\" x"},
      {"\"" + n61 + " with spaces\" end", "\"[text]\" end"},
      {"open \"" + n61 + " and no close", "open \"" + n61 + " and no close"},
      {"“" + n61 + "\" mixed", "“" + n61 + "\" mixed"},
      // Secrets and tokens.
      {"Wrong password for token=abc123", "Wrong password for [secret]"},
      {"key sk-live-1 and SK-X", "key [secret] and [secret]"},
      {"url?api_key=1 Password=2", "[secret] [secret]"},
      {std::string(40, 'a') + " " + std::string(32, 'b'), "[secret] " + std::string(32, 'b')},
      {"abc_DEF-" + std::string(25, '9'), "[secret]"},
      // Paths, the home folder and web addresses.
      {"/home/alice/report.pdf", "~/report.pdf"},
      {"/home/alice/docs/tax/report.pdf", "~…/report.pdf"},
      {"in /srv/data/x/report.pdf now", "in …/report.pdf now"},
      {"a/b/c a/b", "a…/c a/b"},
      {"https://example.com/a/b/c", "https://example.com/a/b/c"},
      {"https://bob:hunter2@example.com/a?sig=abc&exp=1&flag#part",
       "https://example.com/a?sig=[secret]&exp=[secret]&[secret]#part"},
      {"(see https://example.com/x?id=5).", "(see https://example.com/x?id=[secret])."},
      {"ftp://user@host", "ftp://host"},
      // Layout.
      {"line one\nline two", "line one line two"},
      {"a  b ", "a  b "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(diag::scrub(in), out) << in;
}

TEST(DiagnosticsScrub, HomeFolderIsReplacedWhereverItOccurs) {
  EnvGuard env;
  env.set("HOME", "/u/al");
  EXPECT_EQ(diag::scrub("/u/al/x.pdf"), "~/x.pdf");
  EXPECT_EQ(diag::scrub("dst=/u/al/f"), "dst=~/f");
  env.set("HOME", "");
  EXPECT_EQ(diag::scrub("/u/al/x.pdf"), "…/x.pdf");
}

TEST_F(DiagnosticsTest, RecordAppendsOneScrubbedLineInPrivateFiles) {
  const mode_t old_mask = ::umask(0);  // the modes must not depend on the caller's mask
  const auto ref =
      diag::record("save.failed", "The document could not be saved:\nline two password=x");
  const auto ref2 = diag::record("app.error", "second");
  ::umask(old_mask);

  EXPECT_TRUE(std::regex_match(ref, kReference));
  const auto lines = lines_of(log_);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex line(
      "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{4} ([0-9A-F]{4}-[0-9A-F]{4}) "
      "save\\.failed v0\\.3\\.2 The document could not be saved: line two \\[secret\\]");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(m[1].str(), ref);
  EXPECT_TRUE(lines[1].ends_with(" " + ref2 + " app.error v0.3.2 second")) << lines[1];
  EXPECT_TRUE(read_text(log_).ends_with("\n"));

  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(folder_.parent_path()), 0700u);
  EXPECT_EQ(mode_of(log_), 0600u);
}

TEST_F(DiagnosticsTest, LogMovesAsideOnlyWhenLargerThanOneMebibyte) {
  fs::create_directories(folder_);
  {
    std::ofstream out(log_, std::ios::binary);
    out << std::string(1'048'576, 'x');
  }
  diag::record("app.error", "one");
  EXPECT_FALSE(fs::exists(folder_ / "diagnostics.log.old")) << "exactly 1 MiB stays";
  const auto grown = fs::file_size(log_);
  EXPECT_GT(grown, 1'048'576u);

  diag::record("app.error", "two");
  ASSERT_TRUE(fs::exists(folder_ / "diagnostics.log.old"));
  EXPECT_EQ(fs::file_size(folder_ / "diagnostics.log.old"), grown);
  EXPECT_EQ(mode_of(folder_ / "diagnostics.log.old"), 0600u);
  const auto lines = lines_of(log_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" app.error v0.3.2 two"));
  EXPECT_EQ(mode_of(log_), 0600u);
}

TEST_F(DiagnosticsTest, AnUnusableFolderLosesTheLineButKeepsTheReference) {
  fs::create_directories(root_);
  std::ofstream(root_ / "plain-file") << "x";
  // The folder would have to be created under a regular file.
  env_.set("QUORSEL_PREFS", (root_ / "plain-file" / "sub" / "preferences.json").string());
  EXPECT_TRUE(std::regex_match(diag::record("app.error", "lost"), kReference));
  env_.set("QUORSEL_PREFS", "/");
  EXPECT_FALSE(diag::log_folder().has_value()) << "only a root: nothing is logged";
  EXPECT_TRUE(std::regex_match(diag::record("app.error", "lost"), kReference));
}

TEST_F(DiagnosticsTest, LogFolderFollowsPrefsVariableElseSettingsFolder) {
  env_.set("XDG_CONFIG_HOME", "/xdg");
  env_.set("HOME", "/home/bob");
  const std::vector<std::pair<std::optional<std::string>, std::optional<fs::path>>> cases = {
      {"/tmp/p/prefs.json", fs::path("/tmp/p")},
      {"/prefs.json", fs::path("/")},
      {"prefs.json", fs::path(".")},
      {"rel/prefs.json", fs::path("rel")},
      {"/", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, fs::path("/xdg/tirven")},
  };
  for (const auto& [value, expected] : cases) {
    env_.set("QUORSEL_PREFS", value);
    EXPECT_EQ(diag::log_folder(), expected) << value.value_or("(unset)");
  }
}

TEST(PrefsConfigDir, FollowsXdgConfigHomeElseHome) {
  EnvGuard env;
  env.set("HOME", "/home/bob");
  env.set("QUORSEL_PREFS", "/elsewhere/prefs.json");  // never consulted here
  const std::vector<std::pair<std::optional<std::string>, fs::path>> cases = {
      {"/xdg", "/xdg/tirven"},
      {"relative/cfg", "/home/bob/.config/tirven"},
      {"", "/home/bob/.config/tirven"},
      {std::nullopt, "/home/bob/.config/tirven"},
  };
  for (const auto& [xdg, expected] : cases) {
    env.set("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(tirven::prefs::config_dir(), expected) << xdg.value_or("(unset)");
  }
}

TEST_F(DiagnosticsTest, SameErrorShownAgainKeepsItsReferenceAndLine) {
  const auto a1 = diag::reference("The file could not be opened.");
  const auto a2 = diag::reference("The file could not be opened.");
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(lines_of(log_).size(), 1u);
  const auto b = diag::reference("No network.");
  const auto a3 = diag::reference("The file could not be opened.");
  EXPECT_NE(b, a1);
  EXPECT_NE(a3, a1);
  const auto lines = lines_of(log_);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(a1 + " doc.open_failed "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(b + " service.unavailable "), std::string::npos) << lines[1];
  const auto st = diag::state();
  EXPECT_EQ(st.last_text, "The file could not be opened.");
  EXPECT_EQ(st.last_reference, a3);
}

struct ChildResult {
  int status = 0;
  std::string stderr_text;
};

// Runs `body` in a forked child with the panic hook installed; the child's stderr is captured.
template <class Body>
ChildResult run_panicking_child(Body body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    diag::install_panic_hook();
    body();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
    result.stderr_text.append(buf, n);
  ::close(pipe_fds[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

TEST_F(DiagnosticsTest, FatalSignalIsLoggedAndTheProcessStillDiesByIt) {
  const auto child = run_panicking_child([] { ::raise(SIGSEGV); });
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own handler came first; it reports and exits.
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) != 0) << child.status;
#else
  ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
#endif

  const auto lines = lines_of(log_);
  ASSERT_EQ(lines.size(), 1u);
  const std::regex line(
      "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{4} ([0-9A-F]{4}-[0-9A-F]{4}) "
      "app\\.panic v0\\.3\\.2 fatal signal SIGSEGV");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_NE(child.stderr_text.find("internal error (reference " + m[1].str() + ")\n"),
            std::string::npos)
      << child.stderr_text;
  EXPECT_EQ(mode_of(log_), 0600u);
  EXPECT_EQ(mode_of(folder_), 0700u);
}

TEST_F(DiagnosticsTest, EscapingExceptionIsLoggedOnceWithItsScrubbedMessage) {
  const auto child = run_panicking_child([] {
    // An exception leaving a thread's function ends the process through std::terminate.
    std::thread([] { throw std::runtime_error("boom password=hunter2"); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGABRT);
  const auto lines = lines_of(log_);
  ASSERT_EQ(lines.size(), 1u) << "the abort that follows is not logged a second time";
  EXPECT_TRUE(lines[0].ends_with(" app.panic v0.3.2 boom [secret]")) << lines[0];
  EXPECT_NE(child.stderr_text.find("internal error (reference "), std::string::npos);
  EXPECT_NE(child.stderr_text.find("terminate called"), std::string::npos)
      << "the previous handler still prints its report: " << child.stderr_text;
}

}  // namespace
