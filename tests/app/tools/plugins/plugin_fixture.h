#pragma once
// Plug-in folders written by the tests: a manifest text and the files beside it.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tirven::plugin_testing {

inline void write_file(const std::filesystem::path& path, std::string_view text, unsigned mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// A manifest with one command "run" of the program "run.sh" and the given permissions (a JSON
// array's inside, e.g. "\"network\"").
inline std::string manifest_text(std::string_view id, std::string_view permissions = "",
                                 std::string_view command_extra = "") {
  return std::string("{\"manifest_version\": 1, \"id\": \"") + std::string(id) +
         "\", \"name\": \"Probe\", \"version\": \"1.0\", \"permissions\": [" + std::string(permissions) +
         "], \"commands\": [{\"id\": \"run\", \"label\": \"Run it\", \"exec\": \"run.sh\"" +
         std::string(command_extra) + "}]}";
}

// A valid plug-in folder whose program is `script` (a shell script body).
inline void make_plugin(const std::filesystem::path& dir, std::string_view id,
                        std::string_view script = "exit 0\n", std::string_view permissions = "",
                        std::string_view command_extra = "") {
  write_file(dir / "plugin.json", manifest_text(id, permissions, command_extra));
  write_file(dir / "run.sh", std::string("#!/bin/sh\n") + std::string(script), 0755);
}

}  // namespace tirven::plugin_testing
