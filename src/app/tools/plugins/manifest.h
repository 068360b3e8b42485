#pragma once
// A plug-in folder's manifest (plugin.json) with every rule that makes it valid, the walk over
// the folder's files and the content digest that binds a grant to exactly those files.
// Plain functions of the file system; no application state, so the fuzz checks build it alone.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirven::plugins {

struct Permission {
  std::string_view name;
  std::string_view shown_as;  // the sentence of the permission review
};

inline constexpr std::array<Permission, 6> PERMISSIONS{{
    {"read-document",
     "Read the open document (it receives a temporary copy of the PDF, its title, page count and "
     "current page)"},
    {"read-selection", "Read the text you have selected"},
    {"modify-document",
     "Replace the open document with a changed version (you can undo it; signatures in the "
     "document stop being valid)"},
    {"create-documents", "Open new documents it creates"},
    // Confined runs: see run.h for what each of these opens up.
    {"network",
     "Use the internet and local network over IP (it can send what it is given anywhere; never "
     "other programs' local connections, such as your windows' display server)"},
    {"write-files", "Write files in the folders of your home folder"},
}};

inline constexpr std::uint64_t kManifestMaxBytes = 1048576;
inline constexpr std::size_t kMaxFiles = 2000;
inline constexpr std::uint64_t kMaxTotalBytes = 209715200;  // 200 MiB

struct CommandSpec {
  std::string id;
  std::string label;
  std::string exec;
  std::vector<std::string> args;
  std::string keywords;
  bool needs_document = true;
  std::optional<std::uint64_t> timeout_seconds;
};

struct Manifest {
  std::uint32_t manifest_version = 0;
  std::string id;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::vector<std::string> permissions;
  std::vector<CommandSpec> commands;

  // Whether the list holds exactly that name.
  bool has(std::string_view permission) const;
};

// 1 to 100 of [a-z0-9-_] (and '.' with `dots`), starting with a letter or digit, never "..".
bool valid_id(std::string_view text, bool dots);
// Whether the text names a path inside a plug-in folder: relative, no '\' or ':', no ".."
// component, not starting with "./".
bool safe_relative(std::string_view text);

// The manifest of the folder, or every reason it is not valid joined with "; ".
std::expected<Manifest, std::string> read_manifest(const std::filesystem::path& folder);
// The parse and the rules over manifest text already read (the program checks still look in
// `folder`).
std::expected<Manifest, std::string> manifest_from_text(std::string_view text,
                                                        const std::filesystem::path& folder);

// (relative name with '/' separators, full path) of every regular file, sorted by the names'
// bytes. Refuses symbolic links anywhere, more than 2000 files and more than 200 MiB.
using FileList = std::vector<std::pair<std::string, std::filesystem::path>>;
std::expected<FileList, std::string> files_of(const std::filesystem::path& folder);

// SHA-256 over (name, 0, SHA-256 of the file) of each listed file, as 64 lower-case hex
// digits. Reads every file in 64 KiB blocks on the calling thread.
std::expected<std::string, std::string> digest(const std::filesystem::path& folder);

// A path's text for messages: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tirven::plugins
