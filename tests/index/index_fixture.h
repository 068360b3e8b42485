#pragma once
// Helpers of the index tests: zlib both ways and a temporary folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_index::testing {

std::string inflate_all(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> deflate_all(std::string_view text);

// A fresh folder, removed with everything below it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorsel_index::testing
