#pragma once
// A temporary folder of this process that no other user can enter, for files handed to
// other programs (attachments opened with the desktop's application). It and everything in
// it go when the owner ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tirven::platform::os {

class PrivateFolder {
 public:
  // A new folder `prefix` + six random characters under `root` (mkdtemp), mode 0700; an
  // empty root is the system's temporary folder. Fails with the system's error text.
  static std::expected<PrivateFolder, std::string> create(const std::filesystem::path& root,
                                                          std::string_view prefix);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  // Removes the folder with its contents; failures are ignored.
  ~PrivateFolder();

  const std::filesystem::path& path() const noexcept { return path_; }

  // Writes the bytes to folder/name, replacing a file of that name: a new 0600 file under a
  // temporary name (created exclusively, never through a symbolic link) renamed onto it, so a
  // reader sees the old file or the whole new one. `name` must be one plain component (no
  // '/', not "." or ".."). Returns the file's path, or the system's error text.
  std::expected<std::filesystem::path, std::string> write_file(std::string_view name,
                                                               std::span<const std::uint8_t> bytes) const;

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tirven::platform::os
