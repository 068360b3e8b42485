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

#include "http_server.h"
#include "share/util/util.h"
#include "share/webdav/client.h"

namespace {

namespace dav = quorsel_share::webdav;
namespace fs = std::filesystem;
using Kind = dav::DavError::Kind;

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int shell(const std::string& command) { return std::system(command.c_str()); }

bool port_open(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A program run in the background until the guard ends, then stopped by its pid.
class Server {
 public:
  Server(std::vector<std::string> argv, const fs::path& log, std::vector<int> ports) {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const int port : ports)
      while (!port_open(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const int port : ports) ready_ = ready_ && port_open(port);
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = true;
};

struct Scratch {
  fs::path dir;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "dav-server-XXXXXX").string();
    dir = mkdtemp(t.data());
    // The server's workers run as nobody: they pass through here into their folders.
    chmod(dir.c_str(), 0755);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

constexpr const char* kAnnPassword = "ann-Pa55 word";
constexpr const char* kBobPassword = "bob-S3cret";

// Apache with a Basic folder (ann), a Digest folder (bob) and the same two on a TLS port
// whose certificate, for "localhost", comes from a CA made here.
struct Apache {
  Scratch scratch;
  int port = quorsel_sign::testing::free_port();
  int tls_port = quorsel_sign::testing::free_port();
  fs::path ca;
  std::unique_ptr<Server> server;

  Apache() {
    const fs::path& s = scratch.dir;
    for (const char* d : {"www/basic", "www/digest", "lock"}) {
      fs::create_directories(s / d);
      chmod((s / d).c_str(), 0777);
    }
    const std::string q = "'" + s.string() + "'";
    EXPECT_EQ(shell("htpasswd -bc " + q + "/users ann '" + kAnnPassword + "' >/dev/null 2>&1"), 0);
    // htdigest only prompts: the line is user:realm:MD5(user:realm:password).
    write_text(s / "digest-users", std::string("bob:dav:") +
                                       quorsel_share::webdav::digest_response("MD5", std::string("bob:dav:") + kBobPassword) +
                                       "\n");
    EXPECT_EQ(shell("cd " + q +
                    " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
                    "-out ca.pem -subj /CN=dav-test-ca -days 2 >/dev/null 2>&1"
                    " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key "
                    "-out srv.csr -subj /CN=localhost >/dev/null 2>&1"
                    " && printf 'subjectAltName=DNS:localhost\\n' > ext.cnf"
                    " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem "
                    "-days 2 -extfile ext.cnf >/dev/null 2>&1"),
              0);
    ca = s / "ca.pem";
    const std::string m = "/usr/lib/apache2/modules/";
    std::string conf = "ServerRoot " + s.string() + "\nServerName localhost\n";
    conf += "Listen 127.0.0.1:" + std::to_string(port) + "\nListen 127.0.0.1:" + std::to_string(tls_port) + "\n";
    conf += "PidFile " + s.string() + "/httpd.pid\nErrorLog " + s.string() + "/error.log\nLogLevel warn\n";
    for (const char* mod : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                            "auth_digest", "dav", "dav_fs", "mime", "ssl", "socache_shmcb"})
      conf += std::string("LoadModule ") + mod + "_module " + m + "mod_" + mod + ".so\n";
    conf += "TypesConfig /etc/mime.types\nUser nobody\nGroup nogroup\n";
    conf += "DAVLockDB " + s.string() + "/lock/DAVLock\nDocumentRoot " + s.string() + "/www\n";
    conf += "<Directory " + s.string() + "/www>\n  Require all denied\n</Directory>\n";
    conf += "<Directory " + s.string() + "/www/basic>\n  Dav On\n  AuthType Basic\n  AuthName basic\n  AuthUserFile " +
            s.string() + "/users\n  Require valid-user\n</Directory>\n";
    conf += "<Directory " + s.string() + "/www/digest>\n  Dav On\n  AuthType Digest\n  AuthName dav\n"
            "  AuthDigestProvider file\n  AuthUserFile " + s.string() + "/digest-users\n  Require valid-user\n</Directory>\n";
    conf += "<VirtualHost 127.0.0.1:" + std::to_string(tls_port) + ">\n  SSLEngine on\n  SSLCertificateFile " +
            s.string() + "/srv.pem\n  SSLCertificateKeyFile " + s.string() + "/srv.key\n</VirtualHost>\n";
    write_text(s / "httpd.conf", conf);
    server = std::make_unique<Server>(
        std::vector<std::string>{"/usr/sbin/apache2", "-f", (s / "httpd.conf").string(), "-DFOREGROUND"}, s / "out.log",
        std::vector<int>{port, tls_port});
    EXPECT_TRUE(server->ready()) << slurp(s / "out.log") << slurp(s / "error.log");
  }
};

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
