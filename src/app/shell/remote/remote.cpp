#include "app/shell/remote/remote.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/document/settings/prefs.h"
#include "app/shell/window/ui_services.h"
#include "core/document/crypt.h"
#include "platform/os/tcp_owner.h"

namespace tirven::remote {

namespace {

constexpr std::string_view kAppName = "Tirven";
constexpr std::size_t kReadChunk = 8192;
constexpr auto kReplyWait = std::chrono::seconds(60);
constexpr int kConnectionReadSeconds = 30;
constexpr int kClientConnectMillis = 500;
constexpr int kClientReadSeconds = 90;
// A reply line the client accepts: page texts are long, but not this long.
constexpr std::size_t kMaxReplyLine = 256u * 1024 * 1024;

std::string not_running() { return std::string(kAppName) + " is not running"; }

void set_timeouts(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads into `reader` until it holds a line (or fails); false at end of input or on an error.
bool fill(int fd, LineReader& reader) {
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    reader.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    return true;
  }
}

// The server's fill: like `fill`, but gives up once `deadline` has passed, however the bytes
// trickle in.
bool fill_by(int fd, LineReader& reader, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const auto wait = std::min<std::int64_t>(left.count(), std::int64_t{kConnectionReadSeconds} * 1000);
    pollfd p{fd, POLLIN, 0};
    const int polled = ::poll(&p, 1, static_cast<int>(wait));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    return fill(fd, reader);
  }
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

// ---- the reply channel of one request

class ReplySlot {
 public:
  void put(Reply reply) {
    std::lock_guard lock(mutex_);
    if (!value_ && !dropped_) value_ = std::move(reply);
    ready_.notify_all();
  }
  void drop() {
    std::lock_guard lock(mutex_);
    dropped_ = true;
    ready_.notify_all();
  }
  // The reply, or none when it did not come in time or the UI side dropped it.
  std::optional<Reply> wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [&] { return value_.has_value() || dropped_; });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Reply> value_;
  bool dropped_ = false;
};

void Request::answer(Reply reply_value) const {
  if (reply) reply->put(std::move(reply_value));
}

// ---- the request channel, shared by the server and its connection threads

struct Channel {
  std::mutex mutex;
  std::deque<Request> queue;
  app::Repaint* repaint = nullptr;  // null once the server is gone
  std::atomic<std::size_t> connections{0};
  std::string token;
  std::chrono::milliseconds line_deadline = kLineDeadline;

  // False when the UI side is gone.
  bool push(Request request) {
    std::lock_guard lock(mutex);
    if (!repaint) return false;
    queue.push_back(std::move(request));
    // The UI takes the request in the frame this asks for.
    repaint->request();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex);
    repaint = nullptr;
    for (auto& r : queue) r.reply->drop();
    queue.clear();
  }
};

namespace {

struct Connection {
  int fd = -1;
  std::shared_ptr<Channel> channel;
};

// One connection: request lines in, one reply line per request out, in order.
void serve(int fd, Channel& channel) {
  set_timeouts(fd, kConnectionReadSeconds);
  LineReader reader;
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + channel.line_deadline;
  for (;;) {
    const LineReader::Status status = reader.next(line);
    if (status == LineReader::Status::NeedMore) {
      if (!fill_by(fd, reader, deadline)) return;
      continue;
    }
    if (status != LineReader::Status::Line) return;
    Reply reply;
    if (auto command = authorised_command(line, channel.token)) {
      auto slot = std::make_shared<ReplySlot>();
      if (!channel.push(Request{std::move(*command), slot})) return;
      auto got = slot->wait(kReplyWait);
      reply = got ? std::move(*got) : Reply(std::unexpected(std::string("timed out")));
    } else {
      reply = std::unexpected(std::string("not authorised"));
    }
    if (!write_all(fd, reply_line(reply))) return;
    deadline = std::chrono::steady_clock::now() + channel.line_deadline;
  }
}

void* connection_main(void* arg) {
  std::unique_ptr<Connection> c(static_cast<Connection*>(arg));
  serve(c->fd, *c->channel);
  ::close(c->fd);
  c->channel->connections.fetch_sub(1);
  return nullptr;
}

// Starts a detached thread for the connection; false when no thread can be started.
bool start_connection(int fd, const std::shared_ptr<Channel>& channel) {
  auto c = std::make_unique<Connection>(Connection{fd, channel});
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, connection_main, c.get());
  pthread_attr_destroy(&attr);
  if (started != 0) return false;
  (void)c.release();
  return true;
}

}  // namespace

// ---- the server

struct RemoteServer::Impl {
  int listener = -1;
  std::shared_ptr<Channel> channel;
  std::atomic<bool> stopping{false};
  pthread_t accept_thread{};
  bool accept_started = false;

  // Serves until the server is dropped: neither a failed accept nor a thread that cannot be
  // started ends it, so no other local user can switch remote control off.
  void accept_loop() {
    while (!stopping.load()) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping.load()) return;
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (channel->connections.fetch_add(1) >= kMaxConnections || !start_connection(fd, channel)) {
        channel->connections.fetch_sub(1);
        ::close(fd);
      }
    }
  }
  static void* accept_main(void* self) {
    static_cast<Impl*>(self)->accept_loop();
    return nullptr;
  }
};

RemoteServer::RemoteServer(std::unique_ptr<Impl> impl, std::uint16_t port)
    : impl_(std::move(impl)), port_(port) {}

RemoteServer::~RemoteServer() {
  impl_->stopping.store(true);
  // Wakes the accept call, which then sees the flag.
  ::shutdown(impl_->listener, SHUT_RDWR);
  if (impl_->accept_started) pthread_join(impl_->accept_thread, nullptr);
  ::close(impl_->listener);
  impl_->channel->close();
  cleanup();
}

std::vector<Request> RemoteServer::take() {
  std::lock_guard lock(impl_->channel->mutex);
  std::vector<Request> out(std::make_move_iterator(impl_->channel->queue.begin()),
                           std::make_move_iterator(impl_->channel->queue.end()));
  impl_->channel->queue.clear();
  return out;
}

std::unique_ptr<RemoteServer> RemoteServer::start(app::Repaint& repaint, std::chrono::milliseconds line_deadline) {
  if (std::getenv("QUORSEL_NO_REMOTE") != nullptr) return nullptr;
  const auto path = info_path();
  if (!path) return nullptr;
  if (!prefs::make_private_folders(path->parent_path())) return nullptr;

  auto impl = std::make_unique<Impl>();
  impl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl->listener < 0) return nullptr;
  auto fail = [&]() -> std::unique_ptr<RemoteServer> {
    ::close(impl->listener);
    return nullptr;
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(impl->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail();
  if (::listen(impl->listener, 64) != 0) return fail();
  socklen_t length = sizeof address;
  if (::getsockname(impl->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
  const std::uint16_t port = ntohs(address.sin_port);

  auto random = quorsel_core::crypt::random(24);
  if (!random) return fail();
  const std::string token =
      hex_token(std::string_view(reinterpret_cast<const char*>(random->data()), random->size()));
  if (!write_private(*path, write_info(Info{port, token, static_cast<std::uint32_t>(::getpid())})))
    return fail();

  impl->channel = std::make_shared<Channel>();
  impl->channel->repaint = &repaint;
  impl->channel->token = token;
  impl->channel->line_deadline = line_deadline;
  if (pthread_create(&impl->accept_thread, nullptr, Impl::accept_main, impl.get()) != 0) {
    cleanup();
    return fail();
  }
  impl->accept_started = true;
  pthread_setname_np(impl->accept_thread, "quorsel-remote");
  return std::unique_ptr<RemoteServer>(new RemoteServer(std::move(impl), port));
}

// ---- the rendezvous file

std::optional<std::filesystem::path> info_path() {
  const auto dir = prefs::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "remote.json";
}

std::expected<void, std::string> write_private(const std::filesystem::path& path, std::string_view bytes) {
  (void)::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // The mode is exactly 0600 whatever the umask.
  (void)::fchmod(fd, 0600);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = n < 0 ? std::strerror(errno) : "nothing was written";
      ::close(fd);
      return std::unexpected(reason);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

void cleanup() {
  const auto path = info_path();
  if (!path) return;
  const auto text = read_whole(*path);
  if (!text) return;
  const auto info = parse_info(*text);
  if (info && info->pid == static_cast<std::uint32_t>(::getpid())) (void)::unlink(path->c_str());
}

// ---- the client

bool trusted(const Info& info) {
  if (info.pid == 0 || info.port == 0) return false;
  // Alive: /proc/PID exists; ours: it belongs to our uid (kill would also reach another
  // user's process as root).
  struct stat st{};
  const std::string proc = "/proc/" + std::to_string(info.pid);
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  const auto owner = platform::os::loopback_listener_uid(info.port);
  return owner && *owner == ::getuid();
}

namespace {

// Connects to 127.0.0.1:port within the client's time limit; -1 on failure.
int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int polled;
    do polled = ::poll(&p, 1, kClientConnectMillis);
    while (polled < 0 && errno == EINTR);
    int error = 0;
    socklen_t len = sizeof error;
    r = polled == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 ? 0 : -1;
  }
  if (r != 0) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::vector<Reply>, std::string> send(const std::vector<std::string>& commands) {
  for (const auto& c : commands) {
    if (c.find_first_of("\r\n") != std::string::npos)
      return std::unexpected(std::string("a command cannot contain a line break"));
  }
  const auto path = info_path();
  if (!path) return std::unexpected(std::string("no configuration directory"));
  const auto text = read_whole(*path);
  if (!text) return std::unexpected(not_running());
  const auto info = parse_info(*text);
  if (!info) return std::unexpected(info.error());
  if (!trusted(*info)) return std::unexpected(not_running());
  Fd conn{connect_loopback(info->port)};
  if (conn.fd < 0) return std::unexpected(not_running());
  set_timeouts(conn.fd, kClientReadSeconds);

  std::vector<Reply> replies;
  LineReader reader(kMaxReplyLine);
  std::string line;
  for (const auto& command : commands) {
    if (!write_all(conn.fd, info->token + "\t" + command + "\n"))
      return std::unexpected(std::string("the instance closed the connection"));
    for (;;) {
      const auto status = reader.next(line);
      if (status == LineReader::Status::Line) break;
      if (status == LineReader::Status::TooLong) return std::unexpected(std::string("the reply is too long"));
      if (status == LineReader::Status::Invalid) return std::unexpected(std::string("the reply is not UTF-8"));
      if (!fill(conn.fd, reader)) {
        // An empty answer counts as an unreadable one.
        auto empty = parse_reply("");
        return std::unexpected(empty ? std::string("the instance closed the connection") : empty.error());
      }
    }
    auto reply = parse_reply(line);
    if (!reply) return std::unexpected(reply.error());
    replies.push_back(std::move(*reply));
  }
  return replies;
}

}  // namespace tirven::remote
