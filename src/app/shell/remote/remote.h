#pragma once
// The remote control: a running instance listens on a loopback port guarded by a random
// token, both published in remote.json in the settings folder (owner only). A second launch
// hands its files over, and `tirven --remote COMMAND` sends one command and prints the answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/remote/protocol.h"

namespace tirven::app {
class Repaint;
}  // namespace tirven::app

namespace tirven::remote {

// Connections served at the same time; more are closed at once.
inline constexpr std::size_t kMaxConnections = 16;
// Time allowed for one request line, from the connection's start or from the previous reply;
// a peer slower than this is closed unanswered, so that trickled bytes cannot hold every slot.
inline constexpr std::chrono::milliseconds kLineDeadline = std::chrono::seconds(10);

// The answer to one request, delivered once from the UI thread to the waiting connection.
class ReplySlot;

// One command handed from a connection to the UI thread.
struct Request {
  std::string command;
  std::shared_ptr<ReplySlot> reply;
  // Sends the reply; a connection that gave up waiting drops it.
  void answer(Reply reply_value) const;
};

struct Channel;

// The listening side. Held by the application for its whole life; dropping it stops serving
// and removes remote.json when the file names this process.
class RemoteServer {
 public:
  // Listens on 127.0.0.1 at a free port and writes remote.json. None when QUORSEL_NO_REMOTE is
  // set, when there is no settings folder or when listening or writing fails: the
  // application then runs without remote control, and nothing is shown. `line_deadline` is
  // shortened only by tests.
  static std::unique_ptr<RemoteServer> start(app::Repaint& repaint,
                                             std::chrono::milliseconds line_deadline = kLineDeadline);

  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;
  ~RemoteServer();

  // The requests waiting now, in arrival order; never blocks. UI thread.
  std::vector<Request> take();
  std::uint16_t port() const { return port_; }

  struct Impl;

 private:
  explicit RemoteServer(std::unique_ptr<Impl> impl, std::uint16_t port);
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// The path of remote.json ("remote.json" in the settings folder); none without that folder.
std::optional<std::filesystem::path> info_path();

// Replaces the file at `path` with a new one of mode 0600 holding `bytes`: any old file is
// removed first and the new one is created exclusively, never through a link.
std::expected<void, std::string> write_private(const std::filesystem::path& path, std::string_view bytes);

// Removes remote.json when it names this process, so that the file of a newer instance stays.
// Every failure is silent.
void cleanup();

// Whether remote.json (already read) may be trusted: its process is alive and ours, and the
// port is a listener on 127.0.0.1 owned by our uid. A file left by a crash, or a port that
// another user took over since, is not.
bool trusted(const Info& info);

// Sends the commands in order over one connection and returns one reply per command, or one
// error text for the whole exchange ("Tirven is not running" when no trusted instance can be
// reached). A command holding a line break is refused before anything is sent.
std::expected<std::vector<Reply>, std::string> send(const std::vector<std::string>& commands);

}  // namespace tirven::remote
