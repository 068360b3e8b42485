#pragma once
// Real WebDAV servers for tests: Apache on 127.0.0.1 at free ports, in its own scratch folder,
// stopped by its pid when the fixture ends. A Basic folder (user ann), a Digest folder (bob)
// and the same two over TLS with a certificate from a throw-away CA.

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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "share/webdav/signin.h"

namespace share_testing {

namespace fs = std::filesystem;

inline void write_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline int shell(const std::string& command) { return std::system(command.c_str()); }

inline bool port_open(int port) {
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
      while (!port_open(port) && std::chrono::steady_clock::now() < deadline) {
        // A server that could not bind has ended: no use waiting for it.
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          ready_ = false;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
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
  // False once the process has ended (as a server that could not bind its port does).
  bool alive() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }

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
    // Free ports are only free when asked: another test may take one before the server binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) {
        port = quorsel_sign::testing::free_port();
        tls_port = quorsel_sign::testing::free_port();
      }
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
      // An open port may be another test's server: ours has bound both once it writes its pid file.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (server->ready() && server->alive() && !fs::exists(s / "httpd.pid") &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (server->ready() && server->alive() && fs::exists(s / "httpd.pid")) break;
      fs::remove(s / "httpd.pid");
    }
    EXPECT_TRUE(server->ready() && server->alive()) << slurp(s / "out.log") << slurp(s / "error.log");
  }
};

}  // namespace share_testing
