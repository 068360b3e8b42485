#include "app/shell/remote/remote.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/document/precheck/isolation.h"
#include "app/document/tabs/app.h"
#include "app/shell/remote/interpreter.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using remote::Reply;
namespace fixture = quorsel_core::testing;

// The settings folder pointed at a scratch folder, and remote control allowed, for one test.
class ScratchSettings {
 public:
  ScratchSettings() {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) old_config_ = v;
    if (const char* v = std::getenv("QUORSEL_NO_REMOTE")) old_no_remote_ = v;
    setenv("XDG_CONFIG_HOME", scratch_.folder().c_str(), 1);
    unsetenv("QUORSEL_NO_REMOTE");
  }
  ~ScratchSettings() {
    if (old_config_) setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    if (old_no_remote_) setenv("QUORSEL_NO_REMOTE", old_no_remote_->c_str(), 1);
  }
  std::filesystem::path info() const { return scratch_.folder() / "tirven" / "remote.json"; }

 private:
  fixture::TempFile scratch_;
  std::optional<std::string> old_config_, old_no_remote_;
};

// Answers every request with "echo: COMMAND" from a thread standing in for the UI.
class EchoUi {
 public:
  explicit EchoUi(remote::RemoteServer& server)
      : thread_([this, &server] {
          while (!stop_) {
            for (auto& r : server.take()) r.answer(r.command == "fail" ? Reply(std::unexpected(std::string("no")))
                                                                        : Reply("echo: " + r.command));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~EchoUi() { stop(); }
  // Before the server goes: the thread takes from it.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int connect_to(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Everything the peer sends until it closes (or the time-out).
std::string exchange(std::uint16_t port, const std::string& bytes, std::size_t lines) {
  const int fd = connect_to(port);
  if (fd < 0) return "(no connection)";
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  while (static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) < lines) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

std::string token_of(const std::filesystem::path& info) {
  auto parsed = remote::parse_info(fixture::read_text(info));
  return parsed ? parsed->token : std::string();
}

TEST(RemoteServer, PublishesItselfAndServesTheClient) {
  ScratchSettings settings;
  fakes::FakeToolkit kit;
  auto server = remote::RemoteServer::start(kit);
  ASSERT_TRUE(server);
  EXPECT_EQ(fixture::mode_of(settings.info()), 0600u);
  const auto info = remote::parse_info(fixture::read_text(settings.info()));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->port, server->port());
  EXPECT_EQ(info->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(info->token.size(), 48u);
  EXPECT_EQ(info->token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(remote::trusted(*info));

  EchoUi ui(*server);
  const auto replies = remote::send({"documents", "fail", "  x  "});
  ASSERT_TRUE(replies.has_value()) << replies.error();
  EXPECT_EQ(*replies, (std::vector<Reply>{Reply("echo: documents"), Reply(std::unexpected(std::string("no"))),
                                          Reply("echo:   x")}));
  EXPECT_GT(kit.repaints, 0);
  EXPECT_EQ(remote::send({"a\nb"}), std::unexpected(std::string("a command cannot contain a line break")));

  // Raw lines: the token is checked before anything reaches the UI.
  const std::string refused = "{\"error\":\"not authorised\",\"ok\":false}\n";
  EXPECT_EQ(exchange(server->port(), "wrong\tdocuments\n", 1), refused);
  EXPECT_EQ(exchange(server->port(), "documents\n", 1), refused);
  EXPECT_EQ(exchange(server->port(), info->token + "\tone\n" + info->token + "\ttwo\n", 2),
            "{\"ok\":true,\"result\":\"echo: one\"}\n{\"ok\":true,\"result\":\"echo: two\"}\n");
  // An oversized line is closed unanswered, and the server goes on serving.
  EXPECT_EQ(exchange(server->port(), std::string(100 * 1024, 'x') + "\n", 1), "");
  EXPECT_EQ(exchange(server->port(), info->token + "\tafter\n", 1), "{\"ok\":true,\"result\":\"echo: after\"}\n");

  // Connections past the cap are closed at once; those within it are still served after.
  // Each held connection is answered once, so it is surely counted: the threads of the
  // connections above may still be ending, and a slot they hold refuses a held one at first.
  const std::string held_line = info->token + "\theld\n";
  const std::string held_reply = "{\"ok\":true,\"result\":\"echo: held\"}\n";
  std::vector<int> held;
  for (std::size_t i = 0; i < remote::kMaxConnections; ++i) {
    for (int attempt = 0; attempt < 250; ++attempt) {
      const int fd = connect_to(server->port());
      std::string got;
      char buf[256];
      if (fd >= 0 && ::send(fd, held_line.data(), held_line.size(), MSG_NOSIGNAL) > 0) {
        while (got.find('\n') == std::string::npos) {
          const ssize_t n = recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
      }
      if (got == held_reply) {
        held.push_back(fd);
        break;
      }
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_EQ(held.size(), remote::kMaxConnections);
  EXPECT_EQ(exchange(server->port(), info->token + "\tover\n", 1), "");
  for (int fd : held) close(fd);
  std::string later;
  for (int attempt = 0; attempt < 100 && later.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later = exchange(server->port(), info->token + "\tlater\n", 1);
  }
  EXPECT_EQ(later, "{\"ok\":true,\"result\":\"echo: later\"}\n");

  ui.stop();
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(settings.info()));
}

// Peers that trickle a line a byte at a time into every slot are closed unanswered once the
// line deadline passes, and the owner is then served again.
TEST(RemoteServer, ClosesPeersTooSlowToSendALine) {
  ScratchSettings settings;
  fakes::FakeToolkit kit;
  auto server = remote::RemoteServer::start(kit, std::chrono::milliseconds(300));
  ASSERT_TRUE(server);
  EchoUi ui(*server);
  const std::string token = token_of(settings.info());

  std::vector<int> slow;
  for (std::size_t i = 0; i < remote::kMaxConnections; ++i) {
    const int fd = connect_to(server->port());
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
  }
  const std::string start = token + "\tdocuments";
  std::vector<bool> closed(slow.size(), false);
  std::string answered;
  std::size_t left = slow.size();
  // A generous bound on a hang, far past the deadline; the peers are closed long before.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (std::size_t sent = 0; left > 0 && std::chrono::steady_clock::now() < give_up; ++sent) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (closed[i]) continue;
      const char byte = sent < start.size() ? start[sent] : 'x';
      char buf[256];
      const ssize_t n = recv(slow[i], buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) answered.append(buf, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
          ::send(slow[i], &byte, 1, MSG_NOSIGNAL) != 1) {
        closed[i] = true;
        --left;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(left, 0u) << "slow peers still held open";
  EXPECT_EQ(answered, "");
  for (int fd : slow) close(fd);

  // Slots are freed as the server's threads finish; a well-behaved client is answered.
  std::string later;
  for (int attempt = 0; attempt < 100 && later.empty(); ++attempt) {
    later = exchange(server->port(), token + "\tafter\n", 1);
    if (later.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(later, "{\"ok\":true,\"result\":\"echo: after\"}\n");
}

// Requests that come while files are still opening wait for their tabs: a launch with files
// followed at once by "documents" lists those files, not the empty window before them. A
// request held while an open hangs is answered once that open is stopped.
TEST(RemoteServer, RequestsWaitForFilesStillOpening) {
  ScratchSettings settings;
  // The application as a user runs it: each file read and checked by the worker, in a job.
  fixture::ScopedEnv isolation_on{"QUORSEL_NO_ISOLATION", nullptr};
  fixture::ScopedEnv no_script{"QUORSEL_SCRIPT", nullptr};
  fixture::ScopedEnv no_fault{"QUORSEL_WORKER_FAULT", nullptr};
  isolation::set_worker_program(std::filesystem::path(TIRVEN_BINARY));
  fakes::FakeToolkit kit;
  fakes::FakeMessageBoxes boxes;
  fakes::FakeFileDialogs dialogs;
  app::QuorselApp app{kit, boxes, dialogs};
  app.remote_server = remote::RemoteServer::start(kit);
  ASSERT_TRUE(app.remote_server);
  fakes::CountingWindows windows;

  // Asks from a thread of its own, as `tirven --remote documents` does from its process.
  struct Asker {
    std::atomic<bool> done{false};
    std::expected<std::vector<Reply>, std::string> replies = std::unexpected(std::string("not answered"));
    std::thread thread{[this] {
      replies = remote::send({"documents"});
      done = true;
    }};
    ~Asker() {
      if (thread.joinable()) thread.join();
    }
  };
  // Takes requests as the window's frame does, for `span`, without taking in finished opens.
  auto take_for = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      remote::take_requests(app, windows);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // Takes requests and finished opens until the asker has its answer (a bound on a hang).
  auto answer = [&](Asker& asker) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!asker.done && std::chrono::steady_clock::now() < end) {
      fakes::finish_opens(app, std::chrono::seconds(1));
      remote::take_requests(app, windows);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    asker.thread.join();
  };
  // Bytes the worker has not checked before in this process, so each open runs a check.
  auto unseen_pdf = [](std::string_view tag) {
    auto bytes = fixture::page_document(2).bytes();
    const std::string tail = "%remote-hold " + std::to_string(::getpid()) + " " + std::string(tag) + "\n";
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };

  fixture::TempFile hung("hung.pdf");
  hung.write(unseen_pdf("hung"));
  {
    fixture::ScopedEnv hang("QUORSEL_WORKER_FAULT", "hang");
    app.open_path(hung.path());
    ASSERT_TRUE(app.opens_pending());
    Asker asker;
    take_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(asker.done) << "answered while the file was still opening";
    ASSERT_EQ(app.jobs.jobs.size(), 1u);
    app.jobs.jobs[0].cancel();
    answer(asker);
    ASSERT_TRUE(asker.replies.has_value()) << asker.replies.error();
    EXPECT_EQ(*asker.replies, std::vector<Reply>{Reply(std::string())});
  }

  fixture::TempFile opened("opened.pdf");
  opened.write(unseen_pdf("opened"));
  app.open_path(opened.path());
  ASSERT_TRUE(app.opens_pending());
  Asker asker;
  take_for(std::chrono::milliseconds(300));
  answer(asker);
  ASSERT_TRUE(asker.replies.has_value()) << asker.replies.error();
  ASSERT_EQ(asker.replies->size(), 1u);
  ASSERT_TRUE((*asker.replies)[0].has_value()) << (*asker.replies)[0].error();
  EXPECT_EQ(*(*asker.replies)[0], opened.path().string());
  EXPECT_EQ(app.tabs.size(), 1u);
  EXPECT_FALSE(app.remote_held_since.has_value());

  app.remote_server.reset();
  isolation::set_worker_program(std::nullopt);
}

TEST(RemoteServer, NotStartedWhenTurnedOff) {
  ScratchSettings settings;
  setenv("QUORSEL_NO_REMOTE", "", 1);
  fakes::FakeToolkit kit;
  EXPECT_FALSE(remote::RemoteServer::start(kit));
  EXPECT_FALSE(std::filesystem::exists(settings.info()));
  unsetenv("QUORSEL_NO_REMOTE");
}

// A process id that no process has now.
std::uint32_t dead_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<std::uint32_t>(child);
}

TEST(RemoteClient, TrustsOnlyALiveProcessOfOursOnAPortOfOurs) {
  ScratchSettings settings;
  fakes::FakeToolkit kit;
  auto server = remote::RemoteServer::start(kit);
  ASSERT_TRUE(server);
  const std::string token = token_of(settings.info());
  const auto me = static_cast<std::uint32_t>(getpid());
  EXPECT_TRUE(remote::trusted({server->port(), token, me}));
  EXPECT_FALSE(remote::trusted({server->port(), token, dead_pid()}));
  EXPECT_FALSE(remote::trusted({server->port(), token, 0}));
  if (getuid() != 0) {
    EXPECT_FALSE(remote::trusted({server->port(), token, 1}));  // init is root's
  }
  // A port nobody listens on.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  EXPECT_FALSE(remote::trusted({ntohs(a.sin_port), token, me}));
  close(fd);

  // A stale file: the client says the instance is not running, and cleanup leaves a file of
  // another process alone.
  server.reset();
  fixture::write_text(settings.info(), remote::write_info({4711, token, dead_pid()}), 0600);
  EXPECT_EQ(remote::send({"documents"}), std::unexpected(std::string("Tirven is not running")));
  remote::cleanup();
  EXPECT_TRUE(std::filesystem::exists(settings.info()));
  fixture::write_text(settings.info(), "{\"port\":", 0600);
  const auto broken = remote::send({"documents"});
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().find(" at line 1 column "), std::string::npos) << broken.error();
  std::filesystem::remove(settings.info());
  EXPECT_EQ(remote::send({"documents"}), std::unexpected(std::string("Tirven is not running")));
}

TEST(RemoteFile, WritePrivateReplacesAFileAndALink) {
  fixture::TempFile scratch;
  const auto path = scratch.folder() / "remote.json";
  const auto elsewhere = scratch.folder() / "elsewhere";
  fixture::write_text(elsewhere, "keep", 0644);
  std::filesystem::create_symlink(elsewhere, path);
  ASSERT_TRUE(remote::write_private(path, "new").has_value());
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(fixture::read_text(path), "new");
  EXPECT_EQ(fixture::mode_of(path), 0600u);
  EXPECT_EQ(fixture::read_text(elsewhere), "keep");
}

}  // namespace
