// Lists from the network or from local files, both bounded in size.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/net/http.h"
#include "sign/trustlist/trustlist.h"

namespace quorsel_sign::trustlist {
namespace http = tirven::platform::http;

namespace {

std::string tlf_errno_text(const std::string& address, int err) { return address + ": " + std::strerror(err); }

struct TlfFd {
  int fd = -1;
  ~TlfFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<std::vector<std::uint8_t>, std::string> tlf_read_file(const std::string& address) {
  const std::string path = address.substr(7);
  // Non-blocking, so that a FIFO cannot hold the job at open.
  TlfFd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(tlf_errno_text(address, errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(tlf_errno_text(address, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(address + ": not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxListBytes) return std::unexpected(address + " is too large");
  // The size may change under us: never more than one byte past the cap.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() > kMaxListBytes) break;
      out.resize(std::min<std::size_t>(out.size() * 2, kMaxListBytes + 1));
    }
    const ssize_t n = ::read(f.fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(tlf_errno_text(address, errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > kMaxListBytes) return std::unexpected(address + " is too large");
  out.resize(have);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> fetch_url(const std::string& address, const FetchOptions& options) {
  if (address.size() < 7 ||
      !(address.starts_with("file://") || address.starts_with("https://") || address.starts_with("http://"))) {
    return std::unexpected(address + ": unsupported address");
  }
  if (address.starts_with("file://")) return tlf_read_file(address);
  http::Request request;
  request.url = address;
  request.max_body = kMaxListBytes;
  request.time_limit = std::chrono::seconds(90);
  request.cancelled = options.cancelled;
  request.ca_file = options.ca_file;
  auto r = http::exchange(request);
  if (!r) return std::unexpected(address + ": " + r.error().text);
  return std::move(r->body);
}

}  // namespace quorsel_sign::trustlist
