#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quorsel_sign::testing {
namespace {

// Every server here is on loopback: a proxy named in the environment must not be asked for it.
[[maybe_unused]] const bool kLoopbackWithoutProxy = [] {
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  return true;
}();

int listen_on(int port, int* bound) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) std::abort();
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *bound = ntohs(a.sin_port);
  return fd;
}

bool send_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

int free_port() {
  int port = 0;
  const int fd = listen_on(0, &port);
  close(fd);
  return port;
}

HttpServer::HttpServer(Handler handler) : HttpServer(std::move(handler), 0) {}

HttpServer::HttpServer(Handler handler, int port) : handler_(std::move(handler)) {
  listener_ = listen_on(port, &port_);
  acceptor_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

HttpServer::~HttpServer() {
  stop_ = true;
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
  close(listener_);
}

std::string HttpServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<HttpSeen> HttpServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void HttpServer::serve(int fd) {
  std::string in;
  char buf[16384];
  std::size_t head_end = std::string::npos;
  std::size_t want = 0;
  HttpSeen seen;
  const auto wait_readable = [&] {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  };
  while (true) {
    if (!wait_readable()) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      head_end = in.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      const std::string head = in.substr(0, head_end);
      std::size_t line_end = head.find("\r\n");
      const std::string first = head.substr(0, line_end);
      const auto sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
      seen.method = first.substr(0, sp1);
      seen.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
      while (line_end != std::string::npos && line_end < head.size()) {
        const std::size_t next = head.find("\r\n", line_end + 2);
        const std::string line = head.substr(line_end + 2, (next == std::string::npos ? head.size() : next) - line_end - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          std::size_t v = colon + 1;
          while (v < line.size() && line[v] == ' ') ++v;
          seen.header_order.push_back(name);
          seen.headers[name] = line.substr(v);
        }
        line_end = next;
      }
      if (auto it = seen.headers.find("content-length"); it != seen.headers.end()) want = std::stoul(it->second);
    }
    if (in.size() >= head_end + 4 + want) break;
  }
  if (head_end != std::string::npos) {
    seen.body.assign(in.begin() + static_cast<std::ptrdiff_t>(head_end + 4), in.end());
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
    }
    const HttpReply reply = handler_(seen);
    if (reply.silent) {
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
      if (!reply.no_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      out += "Connection: close\r\n\r\n";
      out.append(reply.body.begin(), reply.body.end());
      send_all(fd, out);
    }
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

OcspServer::OcspServer(std::filesystem::path dir, std::string args, int port)
    : dir_(std::move(dir)), args_(std::move(args)), server_([this](const HttpSeen& r) { return answer(r); }, port) {}

HttpReply OcspServer::answer(const HttpSeen& request) {
  if (request.method != "POST") return {405, {}, {}};
  const std::string n = std::to_string(++count_);
  const std::filesystem::path in = dir_ / ("ocsp-request-" + n + ".der"), out = dir_ / ("ocsp-response-" + n + ".der");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(request.body.data()),
                                            static_cast<std::streamsize>(request.body.size()));
  const std::string command = "cd '" + dir_.string() + "' && openssl ocsp " + args_ + " -reqin '" + in.string() +
                              "' -respout '" + out.string() + "' >>responder.log 2>&1";
  if (std::system(command.c_str()) != 0) return {500, {}, {}};
  std::ifstream file(out, std::ios::binary);
  HttpReply reply;
  reply.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  reply.headers.push_back({"Content-Type", "application/ocsp-response"});
  ++answered_;
  return reply;
}

}  // namespace quorsel_sign::testing
