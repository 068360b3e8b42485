// The HTTP exchange against servers run here on 127.0.0.1: the tests' own HTTP server and
// `openssl s_server`.

#include "platform/net/http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "platform/os/private_folder.h"

namespace http_exchange_test {

namespace st = quorsel_sign::testing;
namespace http = tirven::platform::http;
namespace os = tirven::platform::os;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs a command line through sh; its standard output.
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
  pclose(p);
  return out;
}


TEST(Http, StatusBodyAndCaps) {
  st::HttpServer server([](const st::HttpSeen& r) {
    st::HttpReply a;
    if (r.path == "/ok") a.body = text_bytes("hello");
    if (r.path == "/missing") a.status = 404;
    if (r.path == "/big") a.body = Bytes(5000, 'x');
    if (r.path == "/big-unsized") {
      a.body = Bytes(5000, 'y');
      a.no_length = true;
    }
    if (r.path == "/echo") a.body = r.body;
    return a;
  });
  struct Row {
    const char* path;
    bool post;
    bool ok;
    http::Failure::Stage stage;
    const char* text;  // a part of the failure text
  };
  const Row rows[] = {
      {"/ok", false, true, {}, ""},
      {"/echo", true, true, {}, ""},
      {"/missing", false, false, http::Failure::Stage::Sending, "HTTP status 404"},
      {"/big", false, false, http::Failure::Stage::Body, "larger than 1000 bytes"},
      {"/big-unsized", false, false, http::Failure::Stage::Body, "larger than 1000 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    http::Request q;
    q.url = server.url(row.path);
    q.method = row.post ? http::Method::Post : http::Method::Get;
    q.content_type = "application/ocsp-request";
    q.body = text_bytes("request body");
    q.max_body = 1000;
    const auto got = http::exchange(q);
    ASSERT_EQ(got.has_value(), row.ok) << (got ? "" : got.error().text);
    if (got) {
      EXPECT_EQ(got->status, 200);
      EXPECT_EQ(got->body, row.post ? q.body : text_bytes("hello"));
    } else {
      EXPECT_EQ(got.error().stage, row.stage);
      EXPECT_NE(got.error().text.find(row.text), std::string::npos) << got.error().text;
    }
  }
  const auto seen = server.seen();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].headers.at("content-type"), "application/ocsp-request");
  EXPECT_FALSE(seen[1].headers.contains("expect"));
}

TEST(Http, ASilentServerMeetsTheTimeLimit) {
  st::HttpServer server([](const st::HttpSeen&) {
    st::HttpReply a;
    a.silent = true;
    return a;
  });
  http::Request q;
  q.url = server.url("/");
  q.time_limit = 1s;
  const auto start = std::chrono::steady_clock::now();
  const auto got = http::exchange(q);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "no answer within 1 s");
  EXPECT_LT(took, 15s);  // a hang bound, not a speed check
}

TEST(Http, RedirectsSchemesAndCredentials) {
  int port = 0;
  st::HttpServer server([&port](const st::HttpSeen& r) {
    st::HttpReply a;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    if (r.path.rfind("/hop/", 0) == 0) {
      const int n = std::stoi(r.path.substr(5));
      a.status = 302;
      a.headers.emplace_back("Location", n > 1 ? "/hop/" + std::to_string(n - 1) : "/final");
    } else if (r.path == "/to-file") {
      a.status = 302;
      a.headers.emplace_back("Location", "file:///etc/passwd");
    } else if (r.path == "/to-localhost") {
      a.status = 307;
      a.headers.emplace_back("Location", "http://localhost:" + std::to_string(port) + "/final");
    } else if (r.path == "/see-other") {
      a.status = 303;
      a.headers.emplace_back("Location", base + "/final");
    } else if (r.path == "/keep-post") {
      a.status = 307;
      a.headers.emplace_back("Location", base + "/final");
    } else {
      a.body = text_bytes(r.method);
    }
    return a;
  });
  port = server.port();
  struct Row {
    const char* label;
    std::string url;
    bool post;
    std::optional<std::string> host_rule;
    const char* answer;  // the final method, or nullptr for a failure
    const char* text;
  };
  const Row rows[] = {
      {"five redirects", server.url("/hop/5"), false, std::nullopt, "GET", ""},
      {"six redirects", server.url("/hop/6"), false, std::nullopt, nullptr, "more than 5 redirects"},
      {"redirect to file", server.url("/to-file"), false, std::nullopt, nullptr, "not http or https"},
      {"file address", "file:///etc/passwd", false, std::nullopt, nullptr, "only http and https"},
      {"ftp address", "ftp://127.0.0.1/x", false, std::nullopt, nullptr, "only http and https"},
      {"another host, no rule", server.url("/to-localhost"), true, std::nullopt, "POST", ""},
      {"another host, rule", server.url("/to-localhost"), true, "127.0.0.1", nullptr, "another host"},
      {"303 turns to GET", server.url("/see-other"), true, "127.0.0.1", "GET", ""},
      {"307 keeps POST", server.url("/keep-post"), true, "127.0.0.1", "POST", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    http::Request q;
    q.url = row.url;
    q.method = row.post ? http::Method::Post : http::Method::Get;
    q.content_type = "text/plain";
    q.body = text_bytes("x");
    q.redirect_host = row.host_rule;
    q.credentials = std::make_pair(std::string("user"), std::string("secret"));
    const auto got = http::exchange(q);
    if (row.answer) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->body, text_bytes(row.answer));
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().text.find(row.text), std::string::npos) << got.error().text;
    }
  }
  // Credentials never go to a plain http address.
  for (const auto& s : server.seen()) EXPECT_FALSE(s.headers.contains("authorization")) << s.path;
  // Nothing listening: a sending failure.
  http::Request closed;
  closed.url = "http://127.0.0.1:" + std::to_string(st::free_port()) + "/";
  const auto refused = http::exchange(closed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, http::Failure::Stage::Sending);
  EXPECT_FALSE(http::allowed_scheme("javascript:alert(1)"));
  EXPECT_TRUE(http::allowed_scheme("HTTPS://example.org/"));
}

TEST(Http, AnUntrustedTlsServerIsRefused) {
  auto folder = os::PrivateFolder::create("", "tirven-http-tls-");
  ASSERT_TRUE(folder) << folder.error();
  const std::string d = folder->path().string();
  ASSERT_EQ(shell("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout tls.key -out tls.pem -days 2 "
                  "-subj /CN=127.0.0.1 >/dev/null 2>&1"), "");
  const int port = st::free_port();
  const std::string started = shell("cd '" + d + "' && { openssl s_server -quiet -www -accept 127.0.0.1:" +
                                    std::to_string(port) + " -cert tls.pem -key tls.key >/dev/null 2>&1 & echo $!; }");
  const pid_t pid = static_cast<pid_t>(std::atoi(started.c_str()));
  ASSERT_GT(pid, 0) << started;
  struct Kill {
    pid_t pid;
    ~Kill() { kill(pid, SIGTERM); }
  } killer{pid};
  // Up once it accepts a connection.
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (!up) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(up);
  http::Request q;
  q.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  q.time_limit = 10s;
  const auto got = http::exchange(q);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().stage, http::Failure::Stage::Sending);
  EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
}

TEST(Http, DeleteAndAnswersJudgedByTheCaller) {
  st::HttpServer server([](const st::HttpSeen& r) {
    st::HttpReply a;
    if (r.path == "/made") {
      a.status = 201;
      a.headers.emplace_back("Location", "  /jobs/7/  ");
      a.headers.emplace_back("location", "/second");
    } else if (r.path == "/moved") {
      a.status = 302;
      a.headers.emplace_back("Location", "/elsewhere");
    } else if (r.path == "/busy") {
      a.status = 503;
      a.body = text_bytes("later");
    } else {
      a.body = text_bytes(r.method);
    }
    return a;
  });
  struct Row {
    const char* path;
    http::Method method;
    long status;
    std::optional<std::string> location;
    const char* body;
  };
  const Row rows[] = {
      {"/made", http::Method::Post, 201, "/jobs/7/", ""},
      {"/moved", http::Method::Get, 302, "/elsewhere", ""},  // not followed
      {"/busy", http::Method::Get, 503, std::nullopt, "later"},
      {"/job", http::Method::Delete, 200, std::nullopt, "DELETE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    http::Request q;
    q.url = server.url(row.path);
    q.method = row.method;
    q.content_type = "text/xml";
    q.body = text_bytes("<x/>");
    q.statuses_as_answers = true;
    const auto got = http::exchange(q);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->status, row.status);
    EXPECT_EQ(got->location, row.location);
    EXPECT_EQ(got->body, text_bytes(row.body));
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, text_bytes("<x/>"));
  EXPECT_EQ(seen[1].path, "/moved");
  EXPECT_EQ(seen[2].path, "/busy");
  EXPECT_EQ(seen[3].method, "DELETE");
  EXPECT_TRUE(seen[3].body.empty());
  // Without the flag an error status stays a failure.
  http::Request q;
  q.url = server.url("/busy");
  const auto failed = http::exchange(q);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 503);
}

}  // namespace http_exchange_test
