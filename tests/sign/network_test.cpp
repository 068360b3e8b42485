// The HTTP exchange and timestamp requests against servers run here on 127.0.0.1: the test's
// own HTTP server (with `openssl ts -reply` as the authority behind it) and `openssl s_server`.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/prepare.h"
#include "core/signatures/signatures.h"
#include "http_server.h"
#include "pdf_fixture.h"
#include "sign/net/http.h"
#include "sign/verify/tsp.h"
#include "sign/verify/verify.h"
#include "sign_fixture.h"

namespace network_test {

namespace st = quorsel_sign::testing;
namespace http = quorsel_sign::http;
namespace tsp = quorsel_sign::tsp;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A root and a timestamp authority it issued, with openssl's TSA configuration.
const char* kTsaScript = R"(set -e
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 -subj '/CN=Network Root' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout tsa.key -subj '/CN=Loopback TSA' -out tsa.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
openssl x509 -req -in tsa.csr -CA root.pem -CAkey root.key -CAcreateserial -days 3650 -extfile tsa.ext -out tsa.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout tls.key -out tls.pem -days 30 -subj '/CN=127.0.0.1' 2>/dev/null
cat > ts.cnf <<'CNF'
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = ./tsaserial
crypto_device = builtin
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
ordering = no
tsa_name = no
ess_cert_id_chain = no
signer_digest = sha256
certs = root.pem
signer_cert = tsa.pem
signer_key = tsa.key
CNF
echo 01 > tsaserial
)";

const fs::path& dir() {
  static const fs::path d = [] {
    char tmpl[] = "/tmp/tirven-network-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const fs::path made = tmpl;
    std::ofstream(made / "make.sh") << kTsaScript;
    const auto r = st::sh("cd " + st::quoted(made) + " && bash make.sh");
    if (r.status != 0) {
      std::fprintf(stderr, "TSA: %s\n", r.output.c_str());
      std::abort();
    }
    static const fs::path keep = made;
    if (!std::getenv("TIRVEN_SIGN_KEEP")) std::atexit([] {
      std::error_code ec;
      fs::remove_all(keep, ec);
    });
    return made;
  }();
  return d;
}

quorsel_sign::TrustStore root_store() {
  quorsel_sign::TrustStore s;
  s.add_file(st::read_bytes(dir() / "root.pem"));
  return s;
}

// openssl's reply to a query file; empty when it fails.
Bytes ts_reply(const fs::path& query) {
  static std::atomic<int> counter{0};
  const fs::path out = dir() / ("reply-" + std::to_string(++counter) + ".tsr");
  const auto r = st::sh("cd " + st::quoted(dir()) + " && openssl ts -reply -config ts.cnf -section tsa_config -queryfile " +
                        st::quoted(query) + " -out " + st::quoted(out));
  if (r.status != 0) return {};
  return st::read_bytes(out);
}

Bytes reply_to(const Bytes& query) {
  static std::atomic<int> counter{0};
  const fs::path q = dir() / ("query-" + std::to_string(++counter) + ".tsq");
  st::write_bytes(q, query);
  return ts_reply(q);
}

// A query openssl makes itself (with its own random nonce) for the digest.
Bytes own_query(const Bytes& digest) {
  static std::atomic<int> counter{0};
  std::string hex;
  for (auto b : digest) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    hex += h;
  }
  const fs::path q = dir() / ("own-" + std::to_string(++counter) + ".tsq");
  const auto r = st::sh("openssl ts -query -sha256 -digest " + hex + " -cert -out " + st::quoted(q));
  if (r.status != 0) return {};
  return st::read_bytes(q);
}

Bytes sha256(const Bytes& data) {
  auto d = quorsel_sign::digest("2.16.840.1.101.3.4.2.1", data);
  return d ? *d : Bytes{};
}

// --- the HTTP exchange ---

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
    q.post = row.post;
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
    q.post = row.post;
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
  dir();
  const int port = st::free_port();
  const auto started = st::sh("cd " + st::quoted(dir()) + " && { openssl s_server -quiet -www -accept 127.0.0.1:" +
                              std::to_string(port) + " -cert tls.pem -key tls.key >/dev/null 2>&1 & echo $!; }");
  const pid_t pid = static_cast<pid_t>(std::atoi(started.output.c_str()));
  ASSERT_GT(pid, 0) << started.output;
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

TEST(Http, Base64) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user:secret", "dXNlcjpzZWNyZXQ="}};
  for (const auto& [in, out] : rows) EXPECT_EQ(http::base64_encode(text_bytes(in)), out) << in;
}

// --- timestamps from a loopback authority ---

enum class Tsa { Good, OtherImprint, OtherNonce, Refused, Oversized, Silent, Failing };

struct LoopbackTsa {
  Tsa mode;
  st::HttpServer server;
  explicit LoopbackTsa(Tsa m)
      : mode(m), server([this](const st::HttpSeen& r) {
          st::HttpReply a;
          a.headers.emplace_back("Content-Type", "application/timestamp-reply");
          switch (mode) {
            case Tsa::Good: a.body = reply_to(r.body); break;
            case Tsa::OtherImprint: a.body = reply_to(own_query(Bytes(32, 0x5A))); break;
            case Tsa::OtherNonce: {
              // The same digest, read back from the query (OCTET STRING of 32), under openssl's own nonce.
              const Bytes head{0x04, 0x20};
              const auto at = std::search(r.body.begin(), r.body.end(), head.begin(), head.end());
              if (r.body.end() - at >= 34) a.body = reply_to(own_query(Bytes(at + 2, at + 34)));
              break;
            }
            case Tsa::Refused: {
              a.body = reply_to(r.body);
              const Bytes granted{0x02, 0x01, 0x00};
              const auto at = std::search(a.body.begin(), a.body.end(), granted.begin(), granted.end());
              if (at != a.body.end()) at[2] = 2;
              break;
            }
            case Tsa::Oversized: a.body = Bytes((1u << 20) + 1, 0x30); break;
            case Tsa::Silent: a.silent = true; break;
            case Tsa::Failing: a.status = 500; break;
          }
          std::lock_guard lock(mutex);
          replies.push_back(a.body);
          return a;
        }) {}
  std::mutex mutex;
  std::vector<Bytes> replies;
};

TEST(TimestampFetch, AGoodTokenPassesOpensslAndOurCheck) {
  dir();
  LoopbackTsa tsa(Tsa::Good);
  const Bytes data = text_bytes("the signature value being stamped");
  const Bytes digest = sha256(data);
  const auto token = tsp::fetch(tsa.server.url("/tsa"), digest);
  ASSERT_TRUE(token) << token.error().message();
  const auto seen = tsa.server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/timestamp-query");
  EXPECT_FALSE(seen[0].headers.contains("authorization"));  // none given
  st::write_bytes(dir() / "fetched.tst", *token);
  st::write_bytes(dir() / "fetched.data", data);
  const auto peer = st::sh("cd " + st::quoted(dir()) +
                           " && openssl ts -verify -token_in -in fetched.tst -data fetched.data -CAfile root.pem");
  EXPECT_EQ(peer.status, 0) << peer.output;
  const auto info = tsp::verify_token(*token, data, root_store());
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->valid);
  EXPECT_TRUE(info->trusted);
  EXPECT_EQ(info->signer, "Loopback TSA");
  EXPECT_TRUE(info->problems.empty());
}

TEST(TimestampFetch, FailuresGiveTheirTexts) {
  const std::string other = "the timestamp authority returned a token for other data";
  struct Row {
    Tsa mode;
    const char* label;
    std::string text;
  };
  const Row rows[] = {
      {Tsa::OtherImprint, "imprint of other data", other},
      {Tsa::OtherNonce, "another nonce", other},
      {Tsa::Refused, "status 2", "the timestamp authority refused the request (status 2)"},
      {Tsa::Oversized, "body over 1 MiB", "the response is larger than 1048576 bytes"},
      {Tsa::Silent, "silent", "timestamp authority: no answer within 1 s"},
      {Tsa::Failing, "status 500", "timestamp authority: the server answered with HTTP status 500"},
  };
  dir();  // the authority's keys, made before any request waits on them
  const Bytes digest = sha256(text_bytes("data"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    LoopbackTsa tsa(row.mode);
    // Only the silent server is given the short limit: the others answer through openssl.
    const auto token = tsp::fetch(tsa.server.url("/tsa"), digest, std::nullopt, row.mode == Tsa::Silent ? 1s : 20s);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), row.text);
    if (row.mode == Tsa::OtherNonce) {
      // The authority's token stamps the very digest: only the nonce gives it away.
      std::lock_guard lock(tsa.mutex);
      ASSERT_EQ(tsa.replies.size(), 1u);
      const auto inner = tsp::token_from_response(tsa.replies[0]);
      ASSERT_TRUE(inner);
      const auto facts = tsp::token_facts(*inner);
      ASSERT_TRUE(facts);
      EXPECT_EQ(facts->imprint, digest);
      EXPECT_TRUE(facts->nonce);
    }
  }
}

TEST(TimestampFetch, ADocumentTimestamp) {
  dir();
  LoopbackTsa tsa(Tsa::Good);
  auto doc = quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(1).bytes());
  ASSERT_TRUE(doc);
  quorsel_core::signatures::SignRequest r;
  r.timestamp = true;
  auto prepared = quorsel_core::signatures::prepare(*doc, r);
  ASSERT_TRUE(prepared);
  const Bytes covered = prepared->signed_data();
  const auto token = tsp::fetch(tsa.server.url("/"), sha256(covered));
  ASSERT_TRUE(token) << token.error().message();
  const auto file = std::move(*prepared).finalize(*token);
  ASSERT_TRUE(file);
  auto stamped = quorsel_core::document::Document::from_bytes(*file);
  ASSERT_TRUE(stamped);
  const auto fields = quorsel_core::signatures::signature_fields(*stamped);
  ASSERT_EQ(fields.size(), 1u);
  ASSERT_TRUE(fields[0].info);
  EXPECT_TRUE(fields[0].info->is_timestamp);
  const auto data = fields[0].info->signed_data(*file);
  ASSERT_TRUE(data);
  const std::string& c = fields[0].info->contents;
  const auto info = tsp::verify_token(Bytes(c.begin(), c.end()), *data, root_store());
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->valid);
  EXPECT_TRUE(info->trusted);
  st::write_bytes(dir() / "doc.tst", Bytes(c.begin(), c.end()));
  st::write_bytes(dir() / "doc.data", *data);
  const auto peer = st::sh("cd " + st::quoted(dir()) +
                           " && openssl ts -verify -token_in -in doc.tst -data doc.data -CAfile root.pem");
  EXPECT_EQ(peer.status, 0) << peer.output;
}

}  // namespace network_test
