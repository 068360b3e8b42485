#include "app/tools/plugins/run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ci_need.h"
#include "pdf_fixture.h"
#include "platform/os/sandbox.h"
#include "plugin_fixture.h"

namespace plugins = tirven::plugins;
namespace fs = std::filesystem;
using quorsel_core::testing::read_text;
using quorsel_core::testing::ScopedEnv;
using tirven::plugin_testing::write_file;

namespace {

bool bubblewrap_here() {
  return tirven::platform::os::available_sandbox() == tirven::platform::os::SandboxKind::Bubblewrap;
}

// A process's command line, empty once it has gone: a process ending while its file is read
// fails the read (ESRCH), which a stream reports by throwing.
std::string command_line(const fs::path& proc_dir) {
  const int fd = ::open((proc_dir / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The pids of processes whose command line holds `marker`.
std::vector<int> processes_with(const std::string& marker) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = command_line(e.path());
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(marker) != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

class PluginRun : public ::testing::Test {
 protected:
  quorsel_core::testing::TempFile scratch_{"x"};
  fs::path home_ = scratch_.folder() / "home";
  fs::path docs_ = home_ / "docs";
  fs::path plugins_ = docs_ / "plug-ins";  // inside a folder write-files opens: stays read-only
  fs::path config_ = docs_ / "cfg";
  fs::path work_ = scratch_.folder() / "work";
  ScopedEnv home_env_{"HOME", (scratch_.folder() / "home").c_str()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (scratch_.folder() / "home" / "docs" / "cfg").c_str()};
  ScopedEnv plugins_env_{"QUORSEL_PLUGINS_DIR", (scratch_.folder() / "home" / "docs" / "plug-ins").c_str()};

  void SetUp() override {
    TIRVEN_NEED(bubblewrap_here(), "bubblewrap does not work here");
    write_file(home_ / "secret.txt", "secret");
    write_file(config_ / "tirven" / "preferences.json", "{}");
    write_file(plugins_ / "other" / "plugin.json", "{}");
    fs::create_directories(work_);
  }

  // A run of `script` as the plug-in "probe" in the fixed work folder (kept for inspection).
  plugins::RunInput input(const std::string& script, std::vector<std::string> permissions = {},
                          std::optional<std::uint64_t> timeout = std::nullopt) {
    const fs::path dir = plugins_ / "probe";
    write_file(dir / "run.sh", "#!/bin/sh\n" + script, 0755);
    plugins::RunInput in;
    in.command.id = "run";
    in.command.label = "Run it";
    in.command.exec = "run.sh";
    in.command.timeout_seconds = timeout;
    in.plugin_dir = dir;
    in.permissions = std::move(permissions);
    in.work_dir = fs::canonical(work_);
    in.request.plugin = "probe";
    in.request.command = "run";
    in.request.work_dir = in.work_dir.string();
    in.protected_folders = plugins::default_protected_folders();
    return in;
  }
};

TEST_F(PluginRun, RequestArgumentsAndEnvironmentReachTheProgram) {
  auto in = input(
      "cat > \"$TIRVEN_WORK_DIR/stdin.txt\"\n"
      "for a in \"$@\"; do echo \"[$a]\"; done > \"$TIRVEN_WORK_DIR/args.txt\"\n"
      "exec /usr/bin/env > \"$TIRVEN_WORK_DIR/env.txt\"\n",
      {"read-document"});
  in.command.args = {"{page}", "two words", "$HOME"};
  in.request.document = plugins::RequestDocument{(in.work_dir / "input.pdf").string(), "Title", "a.pdf", 3, 2, true};
  in.document = quorsel_core::testing::page_document(1).bytes();
  ScopedEnv lang{"LANG", "C.UTF-8"};
  ScopedEnv extra{"TIRVEN_NOT_PASSED", "x"};
  ScopedEnv tmp{"TMPDIR", "/somewhere"};
  auto r = plugins::execute(in, [] { return false; });
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->message);

  const std::string request = plugins::request_json(in.request);
  EXPECT_EQ(read_text(in.work_dir / "request.json"), request);
  EXPECT_EQ(read_text(in.work_dir / "stdin.txt"), request);
  EXPECT_NE(request.find("\"protocol\": 1,\n  \"app\": {\n    \"name\": \"Tirven\",\n    \"version\": \"0.3.2\"\n  },"),
            std::string::npos) << request;
  EXPECT_NE(request.find("\"file_name\": \"a.pdf\",\n    \"page_count\": 3,\n    \"current_page\": 2,\n    \"modified\": true"),
            std::string::npos) << request;
  EXPECT_NE(request.find("\"selection\": null"), std::string::npos);
  EXPECT_EQ(read_text(in.work_dir / "input.pdf").size(), in.document->size());
  EXPECT_EQ(read_text(in.work_dir / "args.txt"), "[{page}]\n[two words]\n[$HOME]\n");

  std::set<std::string> expected{"HOME=" + home_.string(), "LANG=C.UTF-8", "TMPDIR=" + in.work_dir.string(),
                                 "TIRVEN_REQUEST=" + (in.work_dir / "request.json").string(),
                                 "TIRVEN_WORK_DIR=" + in.work_dir.string(),
                                 "TIRVEN_PLUGIN_DIR=" + in.plugin_dir.string(), "TIRVEN_PROTOCOL=1"};
  for (const char* name : {"PATH", "LC_ALL", "USER", "LOGNAME", "SHELL"})
    if (const char* v = std::getenv(name)) expected.insert(std::string(name) + "=" + v);
  std::set<std::string> seen;
  std::istringstream lines(read_text(in.work_dir / "env.txt"));
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("PWD=")) seen.insert(line);  // the shell's own
  EXPECT_EQ(seen, expected);
}

TEST_F(PluginRun, FilesOutsideTheWorkFolderFollowThePermissions) {
  fs::create_directories(docs_ / "letters");
  const std::string script =
      "r() { if \"$@\" 2>/dev/null; then echo yes; else echo no; fi; }\n"
      "{ r cat \"$HOME/secret.txt\"\n"
      "  r sh -c 'echo x >> \"$HOME/secret.txt\"'\n"
      "  r sh -c 'echo x > \"$HOME/docs/letters/new.txt\"'\n"
      "  r sh -c 'echo x >> \"$XDG_PREFS\"'\n"
      "  r sh -c 'echo x >> \"$HOME/docs/plug-ins/other/plugin.json\"'\n"
      "  r sh -c 'echo x >> \"$TIRVEN_PLUGIN_DIR/run.sh\"'\n"
      "  r sh -c 'echo x > \"$TIRVEN_WORK_DIR/mine.txt\"'\n"
      "  r cat \"$HOME/.hidden/notes.txt\"\n"
      "  r cat \"$OUTSIDE\"\n"
      "} > \"$TIRVEN_WORK_DIR/report.txt\"\n";
  const std::string prefs = (config_ / "tirven" / "preferences.json").string();
  // A protected folder outside every writable one is not made readable by being protected.
  const fs::path outside = scratch_.folder() / "elsewhere" / "settings";
  write_file(outside / "file.txt", "private");
  write_file(home_ / ".hidden" / "notes.txt", "hidden");
  const std::string with_prefs = "export XDG_PREFS='" + prefs + "' OUTSIDE='" + (outside / "file.txt").string() +
                                 "'\n" + script;
  struct Case {
    std::vector<std::string> permissions;
    std::string report;
  };
  const std::vector<Case> cases{
      {{}, "no\nno\nno\nno\nno\nno\nyes\nno\nno\n"},
      {{"network"}, "no\nno\nno\nno\nno\nno\nyes\nno\nno\n"},
      // The home folder's own files stay out of reach; its folders open, the settings and
      // plug-ins folders in them do not.
      {{"write-files"}, "no\nno\nyes\nno\nno\nno\nyes\nno\nno\n"},
      {{"write-files", "network"}, "no\nno\nyes\nno\nno\nno\nyes\nno\nno\n"},
  };
  for (const auto& c : cases) {
    fs::remove(docs_ / "letters" / "new.txt");
    auto in = input(with_prefs, c.permissions);
    in.protected_folders.push_back(outside);
    auto r = plugins::execute(in, [] { return false; });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(work_ / "report.txt"), c.report) << ::testing::PrintToString(c.permissions);
  }
  EXPECT_EQ(read_text(home_ / "secret.txt"), "secret");
  EXPECT_EQ(read_text(config_ / "tirven" / "preferences.json"), "{}");
}

TEST_F(PluginRun, OnlyTheNetworkPermissionReachesALoopbackListener) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string script = "exec /bin/bash -c 'echo hello > /dev/tcp/127.0.0.1/" + port + "' 2>/dev/null\n";

  auto refused = plugins::execute(input(script), [] { return false; });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("The plug-in failed (exit status: 1)")) << refused.error();
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection came in without the permission";

  auto reached = plugins::execute(input(script, {"network"}), [] { return false; });
  ASSERT_TRUE(reached) << reached.error();
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  const int connection = ::accept(listener, nullptr, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(::read(connection, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "hello\n");
  ::close(connection);
  ::close(listener);
}

// "network" is IP only: another program's Unix-domain socket, abstract (as an X server's) or
// in a folder the plug-in may write, stays out of reach; its own socket pairs work.
TEST_F(PluginRun, TheNetworkPermissionReachesNoUnixSocket) {
  const std::string abstract_name = "tirven-test-display-" + std::to_string(::getpid());
  const fs::path path = docs_ / "sock";
  fs::create_directories(docs_);
  std::vector<int> listeners;
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = abstract ? abstract_name : path.string();
    std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
    ASSERT_EQ(::listen(fd, 4), 0);
    listeners.push_back(fd);
  }
  const std::string script =
      "exec python3 - > \"$TIRVEN_WORK_DIR/report.txt\" 2>&1 <<'END'\n"
      "import socket\n"
      "def reach(name):\n"
      "    try:\n"
      "        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
      "        s.connect(name)\n"
      "        s.sendall(b'x')\n"
      "        return 'yes'\n"
      "    except OSError:\n"
      "        return 'no'\n"
      "a, b = socket.socketpair()\n"
      "a.sendall(b'p')\n"
      "print(reach('\\0" + abstract_name + "'), reach('" + path.string() +
      "'), 'pair' if b.recv(1) == b'p' else 'nopair')\n"
      "END\n";
  auto r = plugins::execute(input(script, {"network", "write-files"}), [] { return false; });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_text(work_ / "report.txt"), "no no pair\n");
  for (const int fd : listeners) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection came in";
    ::close(fd);
  }
}

TEST_F(PluginRun, TimeOutAndCancelEndEverythingTheProgramStarted) {
  const std::string marker = "600." + std::to_string(::getpid());
  // The search itself finds a sleeping process of that name (one of ours, outside any sandbox).
  ASSERT_EQ(std::system(("sleep " + marker + "9 &").c_str()), 0);
  std::vector<int> own;
  for (int i = 0; i < 200 && own.empty(); ++i) {
    own = processes_with("sleep " + marker + "9");
    if (own.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(own.size(), 1u);
  ::kill(own.front(), SIGKILL);

  auto in = input("sleep " + marker + " &\nsleep " + marker + "\n", {}, 1);
  auto timed_out = plugins::execute(in, [] { return false; });
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "The plug-in did not finish within 1 seconds and was stopped.");
  // The sandbox's process namespace goes with it; allow the kernel a moment to reap.
  for (int i = 0; i < 200 && !processes_with("sleep " + marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(processes_with("sleep " + marker).empty());

  // A program that ends but leaves a child behind: the run ends, and so does the child.
  auto left = plugins::execute(input("sleep " + marker + " &\necho '{\"result\":\"message\",\"message\":\"bye\"}'\n"),
                               [] { return false; });
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(left->message, "bye");
  for (int i = 0; i < 200 && !processes_with("sleep " + marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(processes_with("sleep " + marker).empty());

  const fs::path temp_root = scratch_.folder() / "tmp";
  fs::create_directories(temp_root);
  int asked = 0;
  auto cancelled = plugins::run_in_work_folder(input("sleep " + marker + "\n"), temp_root, [&] { return ++asked > 2; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Cancelled.");
  EXPECT_TRUE(fs::is_empty(temp_root));
  EXPECT_TRUE(processes_with("sleep " + marker).empty());
}

TEST_F(PluginRun, AnswersComeFromStdoutOrResponseFile) {
  struct Case {
    std::string script;
    std::string result;  // the message, or the error
    bool ok;
  };
  const std::vector<Case> cases{
      {"echo log line\necho '{\"result\":\"message\",\"message\":\"from a line\"}'\necho trailing log\n", "from a line", true},
      {"printf '{\\n  \"result\": \"message\",\\n  \"message\": \"pretty\"\\n}\\n'\n", "pretty", true},
      {"echo '{\"result\":\"message\",\"message\":\"from the file\"}' > response.json\n", "from the file", true},
      {"echo '{\"result\":\"message\",\"result\":\"none\"}' > response.json\n",
       "The plug-in's response.json is not valid: ", false},
      {"echo 'not json'\n", "The plug-in's answer is not valid JSON: ", false},
      // Capped at 4 MiB: the answer after 10 MiB never arrives.
      {"head -c 10485760 /dev/zero | tr '\\0' a\necho\necho '{\"result\":\"message\",\"message\":\"late\"}'\n",
       "The plug-in's answer is not valid JSON: ", false},
      {"i=0; while [ $i -lt 10 ]; do i=$((i+1)); echo \"line $i\" >&2; done\nexit 3\n",
       "The plug-in failed (exit status: 3).\n\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10", false},
      {"exit 3\n", "The plug-in failed (exit status: 3).", false},
      {"kill -9 $$\n", "The plug-in failed (signal: 9 (SIGKILL)).", false},
  };
  for (const auto& c : cases) {
    fs::remove(work_ / "response.json");
    auto r = plugins::execute(input(c.script), [] { return false; });
    if (c.ok) {
      ASSERT_TRUE(r) << c.script << " -> " << r.error();
      EXPECT_EQ(r->message.value_or(""), c.result) << c.script;
    } else {
      ASSERT_FALSE(r) << c.script;
      if (c.result.ends_with(": "))
        EXPECT_TRUE(r.error().starts_with(c.result)) << c.script << " -> " << r.error();
      else
        EXPECT_EQ(r.error(), c.result) << c.script;
    }
  }
}

TEST_F(PluginRun, WorkFolderIsPrivateFromTheStartAndRemovedAfterwards) {
  const fs::path temp_root = scratch_.folder() / "tmp";
  fs::create_directories(temp_root);
  auto r = plugins::run_in_work_folder(
      input("printf '{\"result\":\"message\",\"message\":\"%s %s\"}' \"$(stat -c %a .)\" \"$(basename \"$PWD\")\"\n"),
      temp_root, [] { return false; });
  ASSERT_TRUE(r) << r.error();
  const std::string message = r->message.value_or("");
  EXPECT_TRUE(message.starts_with("700 tirven-plugin-")) << message;
  EXPECT_EQ(message.size(), std::string("700 tirven-plugin-").size() + 6) << message;
  EXPECT_TRUE(fs::is_empty(temp_root));
}

TEST_F(PluginRun, TheJobReportsProgressHandsOverTheOutcomeAndStopsOnCancel) {
  const fs::path temp_root = scratch_.folder() / "tmp";
  fs::create_directories(temp_root);
  tirven::jobs::JobCtx ctx{std::make_shared<tirven::jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
  auto work = plugins::run_job(input("echo '{\"result\":\"message\",\"message\":\"hi\"}'\n"), temp_root);
  ASSERT_TRUE(work(ctx));
  EXPECT_EQ(ctx.shared->text, "Done");
  EXPECT_EQ(ctx.shared->done, 1u);
  auto* outcome = ctx.shared->result.get<plugins::Outcome>();
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->message, "hi");
  EXPECT_TRUE(fs::is_empty(temp_root));

  tirven::jobs::JobCtx stopped{std::make_shared<tirven::jobs::Shared>(), std::make_shared<std::atomic<bool>>(true), nullptr};
  auto cancelled = plugins::run_job(input("sleep 30\n"), temp_root)(stopped);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Cancelled.");
  EXPECT_EQ(stopped.shared->text, "Running");
  EXPECT_EQ(stopped.shared->result.get<plugins::Outcome>(), nullptr);
  EXPECT_TRUE(fs::is_empty(temp_root));
}

TEST_F(PluginRun, WithoutBubblewrapNothingStarts) {
  auto in = input("touch \"$TIRVEN_WORK_DIR/started\"\n", {"network", "write-files"});
  in.bwrap = scratch_.folder() / "no-such-bwrap";
  auto r = plugins::execute(in, [] { return false; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Plug-ins run only inside a sandbox, and bubblewrap (bwrap) is not available.");
  EXPECT_FALSE(fs::exists(work_ / "started"));
}

TEST(PluginAnswer, CheckResponseAppliesPermissionsAndKeepsThePdfInTheWorkFolder) {
  quorsel_core::testing::TempFile scratch{"x"};
  const fs::path work = fs::canonical(scratch.folder()) / "work";
  fs::create_directories(work / "sub");
  const auto pdf = quorsel_core::testing::page_document(1).bytes();
  std::ofstream(work / "sub" / "out.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()),
                                                                   static_cast<std::streamsize>(pdf.size()));
  std::ofstream(scratch.folder() / "outside.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()),
                                                                           static_cast<std::streamsize>(pdf.size()));
  fs::create_symlink(scratch.folder() / "outside.pdf", work / "link.pdf");
  write_file(work / "junk.pdf", "not a pdf");
  write_file(work / "huge.pdf", "");
  fs::resize_file(work / "huge.pdf", (1ull << 30) + 1);

  const std::vector<std::string> all{"modify-document", "create-documents"};
  plugins::AnswerContext given{all, true, std::string(130, 'L'), work};
  auto response = [](std::optional<std::string> result, std::optional<std::string> pdf = std::nullopt,
                     std::optional<std::string> message = std::nullopt, std::optional<std::string> title = std::nullopt) {
    return plugins::Response{std::move(result), std::move(message), std::move(pdf), std::move(title)};
  };
  struct Refusal {
    plugins::AnswerContext context;
    plugins::Response response;
    std::string error;
  };
  const std::vector<Refusal> refusals{
      {given, response("message", std::nullopt, " \n "), "The plug-in answered with an empty message."},
      {{{}, true, "L", work}, response("replace", "sub/out.pdf"),
       "The plug-in tried to change the document without the “modify-document” permission."},
      {{all, false, "L", work}, response("replace", "sub/out.pdf"), "The plug-in tried to replace a document it was not given."},
      {{{"modify-document"}, true, "L", work}, response("open", "sub/out.pdf"),
       "The plug-in tried to open a new document without the “create-documents” permission."},
      {given, response("delete"), "The plug-in answered with an unknown result “delete”."},
      {given, response("replace"), "The plug-in did not name its PDF."},
      {given, response("replace", "missing.pdf"), "The plug-in's PDF “missing.pdf” does not exist."},
      {given, response("replace", "sub/../../outside.pdf"), "The plug-in's PDF must be in its work folder."},
      {given, response("replace", (scratch.folder() / "outside.pdf").string()), "The plug-in's PDF must be in its work folder."},
      {given, response("replace", "link.pdf"), "The plug-in's PDF must be in its work folder."},
      {given, response("open", "huge.pdf"), "The plug-in's PDF is too large."},
  };
  for (const auto& c : refusals) {
    auto r = plugins::check_response(c.context, c.response);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  auto junk = plugins::check_response(given, response("replace", "junk.pdf"));
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().starts_with("The plug-in's PDF could not be opened: ")) << junk.error();

  std::string long_message;
  for (int i = 0; i < 5000; ++i) long_message += "é";
  auto replaced = plugins::check_response(given, response("replace", (work / "sub" / "out.pdf").string(), long_message));
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->replacement, pdf);
  EXPECT_EQ(replaced->message->size(), 8000u);  // 4000 two-byte characters
  auto opened = plugins::check_response(given, response("open", "sub/out.pdf", std::nullopt, "  "));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->new_document->second, std::string(120, 'L'));
  EXPECT_EQ(plugins::check_response(given, response(std::nullopt))->message, std::nullopt);

  EXPECT_FALSE(plugins::parse_response(R"({"result":null})"));
  EXPECT_FALSE(plugins::parse_response(R"({"result":1})"));
  EXPECT_EQ(plugins::parse_response(R"(["message","hi"])")->message, "hi");
}

}  // namespace
