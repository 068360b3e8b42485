#include "convert_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/os/process.h"
#include "platform/os/sandbox.h"

namespace convert_testing {

namespace fs = std::filesystem;
namespace os = tirven::platform::os;

namespace {

os::SpawnOptions plain(const std::vector<std::string>& argv) {
  os::SpawnOptions o;
  o.argv = argv;
  if (!argv.empty() && argv[0].find('/') == std::string::npos) o.argv[0] = "/usr/bin/" + argv[0];
  o.env = os::environment_subset({"PATH", "HOME", "TMPDIR"}, true);
  return o;
}

int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) {
      w += static_cast<char>(std::tolower(u));
    } else if (!w.empty()) {
      out.push_back(std::move(w));
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(std::move(w));
  return out;
}

}  // namespace

std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  os::Watch w;
  w.timeout = std::chrono::seconds(120);
  auto r = os::run(plain(argv), w);
  if (!r || r->outcome != os::RunResult::Outcome::Exited || r->status.signaled || r->status.code != 0)
    return std::nullopt;
  return r->out;
}

int status_of(const std::vector<std::string>& argv) {
  os::Watch w;
  w.timeout = std::chrono::seconds(300);
  auto r = os::run(plain(argv), w);
  if (!r || r->outcome != os::RunResult::Outcome::Exited || r->status.signaled) return -1;
  return r->status.code;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

std::string pdf_text(const std::vector<std::uint8_t>& pdf, const fs::path& scratch) {
  const auto file = scratch / "text-check.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()),
                                              static_cast<std::streamsize>(pdf.size()));
  return output_of({"pdftotext", "-enc", "UTF-8", file.string(), "-"}).value_or("");
}

bool qpdf_check(const std::vector<std::uint8_t>& pdf, const fs::path& scratch) {
  const auto file = scratch / "qpdf-check.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()),
                                              static_cast<std::streamsize>(pdf.size()));
  return status_of({"qpdf", "--check", file.string()}) == 0;
}

double word_order_share(const std::string& source, const std::string& copy) {
  const auto a = words_of(source), b = words_of(copy);
  if (a.empty()) return 0;
  std::vector<std::size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  return static_cast<double>(prev[b.size()]) / static_cast<double>(a.size());
}

Scratch::Scratch() {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("convert-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(path_);
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

Scratch::~Scratch() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

SiteServer::SiteServer(const fs::path& root) {
  port_ = free_loopback_port();
  if (port_ == 0) return;
  const std::string port = std::to_string(port_);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(root.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl("/usr/bin/python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", port.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!accepts(port_)) port_ = 0;
}

SiteServer::~SiteServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string SiteServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool browser_allowed() { return geteuid() != 0; }

bool converters_can_run() { return os::available_sandbox() == os::SandboxKind::Bubblewrap; }

int rerun_as_nobody(const std::string& test_name, const std::vector<std::string>& env, const fs::path& home) {
  fs::create_directories(home);
  chown(home.c_str(), 65534, 65534);
  const auto self = os::self_executable();
  if (!self) return -1;
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "/usr/bin/env", "-i", "HOME=" + home.string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                                   "LANG=C.UTF-8"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(*self);
  argv.push_back("--gtest_filter=" + test_name);
  return status_of(argv);
}

}  // namespace convert_testing
