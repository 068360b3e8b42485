#pragma once
// Changing the files and folders of a portfolio inside one edit::apply transaction. A file
// in a folder has the key "<" + folder ID + ">" + file name in the EmbeddedFiles tree; the
// folders form the tree of Folder dictionaries below the Collection's Folders entry. Every
// writer rewrites the file list as one flat, sorted Names array.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::portfolioedit {

struct Entry {
  std::optional<std::int64_t> folder;  // from the key's prefix
  std::string key;                     // the whole name-tree key
  std::string name;                    // the key without its prefix
  std::optional<std::string> description;

  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Folder {
  std::optional<std::int64_t> parent;  // absent only for the root
  std::string name;
  std::int64_t id = 0;
  obj::ObjRef object;

  friend bool operator==(const Folder&, const Folder&) = default;
};

struct File {
  std::string name;
  std::vector<std::uint8_t> data;
  std::optional<std::string> description;
};

// Folder walks stop this deep below the root, and after this many Next links of one folder.
inline constexpr unsigned kMaxFolderDepth = 64;
inline constexpr unsigned kMaxSiblingLinks = 10000;

// "<3>a.pdf" gives (3, "a.pdf"); a key without a valid signed decimal prefix gives (none, key).
std::pair<std::optional<std::int64_t>, std::string> split_key(std::string_view key);

// The catalog's Collection when it is a reference to a dictionary: (reference, dictionary as edited).
std::optional<std::pair<obj::ObjRef, obj::Dict>> collection(const edit::Edit& e);

// The EmbeddedFiles pairs (key decoded, value as stored) in tree order.
std::vector<std::pair<std::string, obj::Object>> entries_in(const edit::Edit& e);
// The folders in walk order, the root first; each folder dictionary once.
std::vector<Folder> folders_in(const edit::Edit& e);
void walk_folders(const edit::Edit& e, obj::ObjRef folder, std::optional<std::int64_t> parent, unsigned depth,
                  std::vector<Folder>& out, std::set<obj::ObjRef>& seen);
// Writes the pairs back as one flat leaf sorted by key; an empty list removes EmbeddedFiles
// (and Names when nothing else is left in it).
void write_entries(edit::Edit& e, std::vector<std::pair<std::string, obj::Object>> pairs);

// Read-only lists for the window; empty when the document cannot be edited.
std::vector<Entry> entries(const document::Document& doc);
std::vector<Folder> folders(const document::Document& doc);

// Adds the files (replacing one of the same key) at the top level or in the folder.
std::expected<void, Error> add_files(edit::Edit& e, const std::vector<File>& files, std::optional<std::int64_t> folder);
// A new folder, the last child of the parent (the root when none); its ID.
std::expected<std::int64_t, Error> create_folder(edit::Edit& e, std::string_view name,
                                                 std::optional<std::int64_t> parent);
std::expected<void, Error> remove_file(edit::Edit& e, std::string_view key);
// Removes the folder, its subfolders and all their files.
std::expected<void, Error> remove_folder(edit::Edit& e, std::int64_t id);
// Sets Desc to the trimmed text, or removes it when that is empty.
std::expected<void, Error> set_description(edit::Edit& e, std::string_view key, std::string_view description);

}  // namespace quorsel_core::portfolioedit
