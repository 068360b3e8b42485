#include "platform/os/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os/process.h"

namespace tirven::platform::os {

namespace {

std::atomic<std::uint64_t> next_temp{0};

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    if (n == 0) return std::unexpected(errno_text(EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<PrivateFolder, std::string> PrivateFolder::create(const std::filesystem::path& root,
                                                                std::string_view prefix) {
  std::filesystem::path base = root;
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(ec.message());
  }
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return std::unexpected(errno_text(errno));
  std::filesystem::path made(buffer.data());
  // mkdtemp asks for 0700; a umask can only take bits away, but say it outright.
  if (::chmod(made.c_str(), 0700) != 0) {
    const int error = errno;
    ::rmdir(made.c_str());
    return std::unexpected(errno_text(error));
  }
  return PrivateFolder(std::move(made));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    PrivateFolder gone(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  // remove_all takes symbolic links away without following them.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::expected<std::filesystem::path, std::string> PrivateFolder::write_file(std::string_view name,
                                                                            std::span<const std::uint8_t> bytes) const {
  if (path_.empty()) return std::unexpected(errno_text(ENOENT));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::unexpected(errno_text(EINVAL));
  const std::filesystem::path target = path_ / std::string(name);

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path_ / (".partial-" + std::to_string(::getpid()) + "-" + std::to_string(next_temp++));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  if (fd < 0) return std::unexpected(errno_text(EEXIST));

  auto written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = std::unexpected(errno_text(errno));
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = std::unexpected(errno_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(written.error());
  }
  return target;
}

}  // namespace tirven::platform::os
