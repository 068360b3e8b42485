#include "platform/os/program_finder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace tirven::platform::os {

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<std::filesystem::path> first_executable(std::span<const std::filesystem::path> candidates) {
  for (const auto& candidate : candidates)
    if (candidate.is_absolute() && is_executable_file(candidate)) return candidate;
  return std::nullopt;
}

std::vector<std::filesystem::path> search_folders(std::string_view path_list) {
  std::vector<std::filesystem::path> out;
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    const std::string_view piece = path_list.substr(start, end - start);
    // An empty piece means the current folder to a shell, and a relative one is relative to it.
    if (!piece.empty() && piece.front() == '/') out.emplace_back(std::string(piece));
    start = end + 1;
  }
  return out;
}

std::optional<std::filesystem::path> find_in(std::string_view name, std::span<const std::filesystem::path> folders) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  for (const auto& folder : folders) {
    if (!folder.is_absolute()) continue;
    auto candidate = folder / std::string(name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  const auto folders = search_folders(path);
  return find_in(name, folders);
}

}  // namespace tirven::platform::os
