#pragma once
// Finding an outside program by name. Only absolute folders are searched, so a program planted
// in the working folder or beside a document is never picked, and a candidate must be an
// executable regular file (a folder or a plain data file of that name is passed over).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::platform::os {

// Whether the path, symbolic links followed, is a regular file its owner may execute.
bool is_executable_file(const std::filesystem::path& path);

// The first of `candidates` that is an executable regular file; relative ones are skipped.
std::optional<std::filesystem::path> first_executable(std::span<const std::filesystem::path> candidates);

// The absolute folders of a PATH-style list, in order; empty and relative pieces dropped.
std::vector<std::filesystem::path> search_folders(std::string_view path_list);

// `name` (one plain file name, no '/') in the folders in order: the first executable regular
// file. Nothing for an empty or a compound name.
std::optional<std::filesystem::path> find_in(std::string_view name, std::span<const std::filesystem::path> folders);

// `name` on this process's PATH (absolute pieces only); nothing when PATH is unset.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace tirven::platform::os
