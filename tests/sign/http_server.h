#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the network tests: one thread per
// connection, each request answered by the test's handler, every request kept for checks.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorsel_sign::testing {

struct HttpSeen {
  std::string method, path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::string> header_order;       // the names (lower case) as they came
  std::vector<std::uint8_t> body;
};

struct HttpReply {
  int status = 200;
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool silent = false;     // accept, read, never answer (until the server stops)
  bool no_length = false;  // no Content-Length: the body ends when the connection closes
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpSeen&)>;
  explicit HttpServer(Handler handler);
  // On a given port of 127.0.0.1 (0: a free one).
  HttpServer(Handler handler, int port);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const noexcept { return port_; }
  std::string url(const std::string& path) const;
  std::vector<HttpSeen> seen() const;

 private:
  void serve(int fd);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<HttpSeen> seen_;
};

// An OCSP responder on 127.0.0.1:`port`: each POSTed request is answered by `openssl ocsp` in
// responder mode over files, run in `dir` with `args` (-index, -rsigner, -rkey, -CA, ...).
// `openssl ocsp -port` would listen on every interface.
class OcspServer {
 public:
  OcspServer(std::filesystem::path dir, std::string args, int port);
  int port() const noexcept { return server_.port(); }
  std::size_t answered() const noexcept { return answered_.load(); }

 private:
  HttpReply answer(const HttpSeen& request);

  std::filesystem::path dir_;
  std::string args_;
  std::atomic<std::size_t> count_{0}, answered_{0};
  HttpServer server_;
};

// A TCP port on 127.0.0.1 that was free a moment ago, for programs that take a port number.
int free_port();

}  // namespace quorsel_sign::testing
