// The client against real WebDAV servers started here on 127.0.0.1, each in its own scratch
// folder and stopped by its pid: Apache (mod_dav with Basic, Digest and TLS) and rclone's
// server, which ignores preconditions.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dav_servers.h"
#include "http_server.h"
#include "share/util/util.h"
#include "share/webdav/client.h"

namespace {

namespace dav = quorsel_share::webdav;
namespace fs = std::filesystem;
using Kind = dav::DavError::Kind;

using share_testing::Apache;
using share_testing::kAnnPassword;
using share_testing::kBobPassword;
using share_testing::port_open;
using share_testing::Scratch;
using share_testing::Server;
using share_testing::shell;
using share_testing::slurp;
using share_testing::write_text;

struct Rclone {
  Scratch scratch;
  int port = quorsel_sign::testing::free_port();
  std::unique_ptr<Server> server;

  Rclone() {
    fs::create_directories(scratch.dir / "data");
    server = std::make_unique<Server>(
        std::vector<std::string>{"/usr/bin/rclone", "serve", "webdav", "--addr", "127.0.0.1:" + std::to_string(port),
                                 "--user", "u", "--pass", kAnnPassword, "--config", "/dev/null",
                                 (scratch.dir / "data").string()},
        scratch.dir / "out.log", std::vector<int>{port});
    EXPECT_TRUE(server->ready()) << slurp(scratch.dir / "out.log");
  }
};

struct Target {
  std::string name;
  std::string url;
  std::string user;
  std::string password;
  dav::AuthKind auth;
  std::string curl_auth;  // curl's sign-in options for the same account
  bool mkcol_needs_parent;  // 409 for a folder whose parent is missing, 405 for one that exists
};

std::shared_ptr<dav::Client> connect(const Target& t, const fs::path& ca = {}) {
  auto account = dav::Account::make(t.name, t.url, t.user);
  account.allow_insecure = t.url.starts_with("http:");
  account.auth = t.auth;
  dav::ClientOptions options;
  options.ca_file = ca;
  auto c = dav::Client::make(account, t.password, options);
  EXPECT_TRUE(c) << c.error().message();
  return *c;
}

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void expect_clean(const dav::DavError& e, const Target& t) {
  EXPECT_EQ(e.message().find(t.password), std::string::npos) << e.message();
}

// Everything one account does, on whichever server it lives.
void round_trip(const Target& t, const fs::path& work) {
  SCOPED_TRACE(t.name);
  const auto c = connect(t);
  const std::string first = "%PDF-1.4\nfirst version of the document\n";
  const std::string second = "%PDF-1.4\nsecond version, saved within a second of the first\n";
  const std::string third = "%PDF-1.4\nthird\n";

  ASSERT_TRUE(c->mkcol("/Reports 2025"));
  if (t.mkcol_needs_parent) {
    const auto again = c->mkcol("/Reports 2025");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, Kind::Exists);
    const auto orphan = c->mkcol("/missing/child");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().kind, Kind::NoParent);
  }

  const std::string path = "/Reports 2025/Q3 summary.pdf";
  const auto created = c->put(path, span_of(first), dav::Expect::must_be_new());
  ASSERT_TRUE(created) << created.error().message();
  const auto exists = c->put(path, span_of(first), dav::Expect::must_be_new());
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().kind, Kind::Exists);

  const auto listed = c->list("/Reports 2025/");
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "Q3 summary.pdf");
  EXPECT_EQ((*listed)[0].path, path);
  EXPECT_EQ((*listed)[0].size, first.size());
  EXPECT_TRUE((*listed)[0].is_pdf());
  const auto root = c->list("/");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), 1u);
  EXPECT_TRUE((*root)[0].is_dir);

  // The download is the file curl downloads.
  const auto got = c->get(path, work);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->etag);
  const std::string by_curl = (work / "by-curl").string();
  ASSERT_EQ(shell("curl -sf " + t.curl_auth + " -o '" + by_curl + "' '" + *c->url(path, false) + "'"), 0);
  EXPECT_EQ(slurp(got->file), slurp(by_curl));
  EXPECT_EQ(slurp(got->file), first);
  fs::remove(got->file);

  // Saved again at once, with the tag the download gave: no conflict.
  const auto saved = c->put(path, span_of(second), dav::Expect::tag_is(*got->etag));
  ASSERT_TRUE(saved) << saved.error().message();
  const auto now = c->stat(path);
  ASSERT_TRUE(now);
  ASSERT_TRUE(now->etag);
  EXPECT_EQ(now->size, second.size());

  // Changed on the server by someone else: the upload is refused and their copy stays.
  write_text(work / "theirs", third);
  ASSERT_EQ(shell("curl -sf " + t.curl_auth + " -T '" + (work / "theirs").string() + "' '" + *c->url(path, false) +
                  "' -o /dev/null"),
            0);
  const auto conflict = c->put(path, span_of(first), dav::Expect::tag_is(*now->etag));
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().kind, Kind::Changed);
  expect_clean(conflict.error(), t);
  const auto after = c->get(path, work);
  ASSERT_TRUE(after);
  EXPECT_EQ(slurp(after->file), third);
  fs::remove(after->file);

  const auto gone = c->stat("/nothing here.pdf");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, Kind::NotFound);

  // A wrong password is refused without showing it.
  Target wrong = t;
  wrong.password = "not-the-password";
  const auto refused = connect(wrong)->list("/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::AuthFailed);
  expect_clean(refused.error(), wrong);
}

TEST(DavServers, ApacheBasicDigestAndTls) {
  Apache apache;
  ASSERT_TRUE(apache.server->ready());
  Scratch work;
  const std::string http = "http://127.0.0.1:" + std::to_string(apache.port);
  round_trip({"apache basic", http + "/basic/", "ann", kAnnPassword, dav::AuthKind::Auto,
              std::string("-u 'ann:") + kAnnPassword + "'", true},
             work.dir);
  round_trip({"apache digest", http + "/digest/", "bob", kBobPassword, dav::AuthKind::Digest,
              std::string("--digest -u 'bob:") + kBobPassword + "'", true},
             work.dir);

  // TLS: reached by the certificate's name with the CA handed over; by address, or without
  // the CA, the connection fails.
  const std::string tls = std::to_string(apache.tls_port);
  const Target by_name{"tls", "https://localhost:" + tls + "/basic/", "ann", kAnnPassword, dav::AuthKind::Basic, "", true};
  const auto listed = connect(by_name, apache.ca)->list("/");
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), 1u);
  Target by_address = by_name;
  by_address.url = "https://127.0.0.1:" + tls + "/basic/";
  const auto mismatch = connect(by_address, apache.ca)->list("/");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, Kind::Unreachable);
  const auto untrusted = connect(by_name)->list("/");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, Kind::Unreachable);
  // Plain http to the TLS port is not a server that answers WebDAV.
  Target plain = by_name;
  plain.url = "http://localhost:" + tls + "/basic/";
  EXPECT_FALSE(connect(plain)->list("/"));
}

TEST(DavServers, RcloneIgnoresPreconditions) {
  Rclone rclone;
  ASSERT_TRUE(rclone.server->ready());
  Scratch work;
  round_trip({"rclone", "http://127.0.0.1:" + std::to_string(rclone.port) + "/", "u", kAnnPassword,
              dav::AuthKind::Auto, std::string("-u 'u:") + kAnnPassword + "'", false},
             work.dir);
}

}  // namespace
