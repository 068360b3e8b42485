#pragma once
// The ZIP reader of plug-in installation: libzip over the archive's bytes in memory. Every
// limit and refusal is decided from an entry's directory record before its data is read, and
// decoding stops one byte past what the plug-in may still take.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tirven::plugins {

inline constexpr std::uint64_t kMaxArchiveBytes = 104857600;  // 100 MiB
inline constexpr std::size_t kMaxArchiveEntries = 2000;

struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;  // the raw name bytes, non-UTF-8 as U+FFFD
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // Unix mode bits when made on Unix, else 0
  std::uint16_t method = 0;
  bool encrypted = false;
  bool symlink = false;
};

// An archive opened over bytes the caller keeps alive and unchanged.
class Archive {
 public:
  // "This is not a ZIP archive or it is damaged." when libzip cannot read the directory.
  static std::expected<Archive, std::string> open(std::span<const std::uint8_t> bytes);
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // In central-directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry's data, its CRC-32 checked when it is read whole. Decoding stops one byte past
  // `allowed`, with "The plug-in is too large."; of what decodes past the declared size one
  // byte is kept (the entry is then damaged) and the rest only counted, so that a small
  // entry which decodes to far more holds no more memory than its declared size.
  std::expected<std::vector<std::uint8_t>, std::string> read(const ZipEntry& entry,
                                                             std::uint64_t allowed) const;
  // The bytes every read so far has decoded, kept or not.
  std::uint64_t decoded() const { return decoded_; }

 private:
  struct Handle;
  explicit Archive(std::unique_ptr<Handle> handle, std::vector<ZipEntry> entries);
  std::unique_ptr<Handle> handle_;
  std::vector<ZipEntry> entries_;
  mutable std::uint64_t decoded_ = 0;
};

// Unpacks the entries into `staging` (created) and returns the plug-in root: the staging
// folder or its single top-level folder, whichever holds plugin.json.
std::expected<std::filesystem::path, std::string> extract_zip(const Archive& archive,
                                                              const std::filesystem::path& staging);

// Adds 0o755 to the file's mode; errors are ignored.
void make_executable(const std::filesystem::path& file);

}  // namespace tirven::plugins
