#pragma once
// Files a test writes as plain text and whose permission bits it checks, as the program
// itself leaves them: unlike the fixture's helpers these neither set modes nor skip links.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string_view>

namespace tirven::fakes {

// Writes `text` as the whole file; a new file gets the process's default mode.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The permission bits of what the path leads to; 0 when there is nothing.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace tirven::fakes
