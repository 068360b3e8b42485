#include "app/tools/plugins/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "app/tools/plugins/manifest.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"

namespace tirven::plugins {

namespace fs = std::filesystem;

namespace {

const char kNotZip[] = "This is not a ZIP archive or it is damaged.";

std::string damaged(const ZipEntry& e) { return "The archive entry “" + e.name + "” is damaged."; }

std::string errno_message(int error) { return std::generic_category().message(error); }

std::expected<void, std::string> write_new_file(const fs::path& target, std::span<const std::uint8_t> data) {
  // Never through a link: the staging folder holds none, and none may be made to matter.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_message(errno));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(errno_message(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(errno_message(errno));
  return {};
}

bool holds_manifest(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "plugin.json", ec);
}

}  // namespace

struct Archive::Handle {
  zip_t* zip = nullptr;
  ~Handle() {
    if (zip) zip_discard(zip);
  }
};

Archive::Archive(std::unique_ptr<Handle> handle, std::vector<ZipEntry> entries)
    : handle_(std::move(handle)), entries_(std::move(entries)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

std::expected<Archive, std::string> Archive::open(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return std::unexpected(std::string(kNotZip));
  zip_error_init(&error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!zip) {
    zip_source_free(source);
    return std::unexpected(std::string(kNotZip));
  }
  auto handle = std::make_unique<Handle>();
  handle->zip = zip;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0) return std::unexpected(std::string(kNotZip));
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &st) != 0 || !st.name)
      return std::unexpected(std::string(kNotZip));
    ZipEntry e;
    e.index = index;
    e.name = quorsel_core::utf8::decode_lossy(st.name);
    if (st.valid & ZIP_STAT_COMP_SIZE) e.compressed_size = st.comp_size;
    if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
    if (st.valid & ZIP_STAT_COMP_METHOD) e.method = static_cast<std::uint16_t>(st.comp_method);
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
      e.mode = attributes >> 16;
    e.symlink = (e.mode & 0170000) == 0120000;
    entries.push_back(std::move(e));
  }
  return Archive(std::move(handle), std::move(entries));
}

std::expected<std::vector<std::uint8_t>, std::string> Archive::read(const ZipEntry& entry,
                                                                    std::uint64_t allowed) const {
  if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE)
    return std::unexpected("The archive uses an unsupported compression method (" +
                           std::to_string(entry.method) + ").");
  zip_file_t* file = zip_fopen_index(handle_->zip, entry.index, 0);
  if (!file) return std::unexpected(damaged(entry));
  const std::uint64_t cap = allowed + 1;
  // Kept: the declared size and one byte more to tell a longer entry, never past the
  // allowance. Made at once, so that the buffer is never copied while it grows.
  const std::uint64_t keep = std::min(entry.size, allowed) + 1;
  std::vector<std::uint8_t> data;
  data.reserve(static_cast<std::size_t>(keep));
  std::vector<std::uint8_t> block(65536);
  std::uint64_t decoded = 0;
  bool failed = false;
  while (decoded < cap) {
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(block.size(), cap - decoded));
    const zip_int64_t n = zip_fread(file, block.data(), want);
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    const auto got = static_cast<std::uint64_t>(n);
    const auto kept = static_cast<std::ptrdiff_t>(std::min(got, keep - std::min(keep, decoded)));
    data.insert(data.end(), block.begin(), block.begin() + kept);
    decoded += got;
  }
  zip_fclose(file);
  decoded_ += decoded;
  if (failed) return std::unexpected(damaged(entry));
  if (decoded > allowed) return std::unexpected(std::string("The plug-in is too large."));
  return data;
}

void make_executable(const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return;
  (void)::chmod(file.c_str(), (st.st_mode & 07777) | 0755);
}

std::expected<fs::path, std::string> extract_zip(const Archive& archive, const fs::path& staging) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(ec.message());
  std::uint64_t total = 0;
  for (const ZipEntry& e : archive.entries()) {
    std::string name = e.name;
    const bool folder = name.ends_with('/');
    while (name.ends_with('/')) name.pop_back();
    if (name.empty() || name.starts_with("__MACOSX")) continue;
    if (!safe_relative(name)) return std::unexpected("The archive has an unsafe path “" + e.name + "”.");
    if (e.encrypted) return std::unexpected(std::string("The archive has encrypted entries."));
    if (e.symlink) return std::unexpected("“" + e.name + "” is a symbolic link; plug-ins may not contain links.");
    const fs::path target = staging / name;
    if (folder) {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(ec.message());
      continue;
    }
    const std::uint64_t space = total > kMaxTotalBytes ? 0 : kMaxTotalBytes - total;
    if (e.size > space) return std::unexpected(std::string("The plug-in is too large."));
    const auto data = TRY(archive.read(e, space));
    if (data.size() != e.size) return std::unexpected(damaged(e));
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    TRY(write_new_file(target, data));
    if (e.mode & 0111) make_executable(target);
    total += e.size;
  }
  if (holds_manifest(staging)) return staging;
  std::vector<fs::path> tops;
  fs::directory_iterator it(staging, ec);
  if (ec) return std::unexpected(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    std::error_code entry_ec;
    if (fs::is_directory(it->path(), entry_ec) && it->path().filename() != "__MACOSX") tops.push_back(it->path());
  }
  if (tops.size() == 1 && holds_manifest(tops.front())) return tops.front();
  return std::unexpected(std::string("The archive has no plugin.json at its top level."));
}

}  // namespace tirven::plugins
