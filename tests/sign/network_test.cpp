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
#include "sign/verify/tsp.h"
#include "sign/verify/verify.h"
#include "sign_fixture.h"

namespace network_test {

namespace st = quorsel_sign::testing;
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
