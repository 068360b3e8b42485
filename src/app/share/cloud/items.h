#pragma once
// The rows of the cloud browser: a WebDAV folder's entries or a sync folder's, as shown.
// No state; reads only what it is given and the one folder it is asked for.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "share/webdav/types.h"

namespace tirven::share::cloud {

// One row of the browser's listing.
struct Item {
  std::optional<std::uint64_t> size;
  std::string name;
  std::string path;  // server path, or the local path as text
  std::optional<std::string> modified;
  std::optional<std::string> etag;
  bool is_dir = false;
};

// The cloud browser's listing turned into rows: folders and PDF files, in the client's order;
// a modification date of RFC 2822 form shown in local time, any other text as it came.
std::vector<Item> dav_items(const std::vector<quorsel_share::webdav::Entry>& entries);
// A sync folder's sub-folders and PDF files (hidden names and links to folders as the rules
// say), folders first, then by lower-case name.
std::expected<std::vector<Item>, std::string> local_items(const std::filesystem::path& folder);
// "512 bytes", "13 KB", "2.5 MB".
std::string size_text(std::uint64_t size);

}  // namespace tirven::share::cloud
