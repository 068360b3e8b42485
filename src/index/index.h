#pragma once
// The full-text index: an inverted index of the words of many PDF files, held in memory as a
// plain value and stored as one zlib stream of compact JSON. No global state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <functional>

#include "core/write/persist.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_index {

struct Error {
  enum class Kind { Io, NotIndex, Write };
  Kind kind = Kind::Io;
  // Io: the system's text; NotIndex: the detail; Write: the whole text.
  std::string text;

  static Error io(std::string text) { return {Kind::Io, std::move(text)}; }
  static Error not_index(std::string detail) { return {Kind::NotIndex, std::move(detail)}; }
  static Error write(std::string text) { return {Kind::Write, std::move(text)}; }
  // What the user sees: NotIndex gets the prefix "not an index file: ".
  std::string message() const;
  friend bool operator==(const Error&, const Error&) = default;
};

struct Options {
  bool subfolders = false;
  bool comments = false;
  bool properties = false;
  std::vector<std::string> stop_words;  // tokenized form
  friend bool operator==(const Options&, const Options&) = default;
};

struct Status {
  // Indexed, or Skipped with its reason (which may be empty in a stored file).
  bool indexed = false;
  std::string reason;  // Skipped only

  static Status ok() { return {true, {}}; }
  static Status skipped(std::string why) { return {false, std::move(why)}; }
  friend bool operator==(const Status&, const Status&) = default;
};

struct FileEntry {
  std::string path;  // bytes as found by the folder scan
  std::uint64_t len = 0;
  std::uint64_t modified = 0;
  std::uint32_t pages = 0;
  std::string title;
  Status status;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct Posting {
  std::uint32_t file = 0;
  std::uint32_t page = 0;  // 0: document level; else page index + 1
  std::vector<std::uint32_t> positions;
  friend bool operator==(const Posting&, const Posting&) = default;
};

// std::string compares by unsigned bytes (char_traits<char>::compare is memcmp-like).
using Terms = std::map<std::string, std::vector<Posting>, std::less<>>;

// The largest uncompressed content ever read.
inline constexpr std::uint64_t kMaxContent = std::uint64_t{1} << 32;
// The deepest nesting of arrays and objects read, ignored values included.
inline constexpr std::size_t kMaxNesting = 128;

struct Clause;
struct Group;
struct SearchOptions;
struct Hit;
// (file number, posting page) as one key: file in the high half.
using PageKey = std::uint64_t;
using Scores = std::unordered_map<PageKey, std::uint32_t>;

// What one update did.
struct Report {
  std::vector<std::pair<std::string, std::string>> skipped;  // (path, reason), in processing order
  std::uint64_t added = 0;
  std::uint64_t changed = 0;
  std::uint64_t removed = 0;
  std::uint64_t unchanged = 0;
  bool stopped = false;
  friend bool operator==(const Report&, const Report&) = default;
};

// (files done, files to read, name of the file about to be read); false stops the update.
using Progress = std::function<bool(std::size_t, std::size_t, std::string_view)>;
// A reason to leave a file unread (the window's sandboxed pre-check), or nothing.
using FileCheck = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The folding the stored terms are in: 2 is fold_term's. A file without the mark was written
// with Latin accents and simple lower case alone; its terms are folded again when read.
inline constexpr std::uint32_t kFolding = 2;

struct Index {
  std::uint32_t version = 1;
  std::uint32_t folding = kFolding;
  std::string name;
  std::vector<std::string> folders;
  Options options;
  std::vector<std::optional<FileEntry>> files;
  Terms terms;
  std::uint64_t updated = 0;

  friend bool operator==(const Index&, const Index&) = default;

  static Index create(std::string name, std::vector<std::string> folders, Options options);

  std::expected<std::vector<std::uint8_t>, Error> to_bytes() const;
  // The compact JSON text alone (no compression).
  std::expected<std::string, Error> to_json() const;
  // `limit` caps the inflated size (kMaxContent at most); without it the larger of the
  // application's stream limit and 64 x the stored size.
  static std::expected<Index, Error> from_bytes(std::span<const std::uint8_t> bytes,
                                                std::optional<std::uint64_t> limit = std::nullopt);
  // The JSON layer alone, over uncompressed text.
  static std::expected<Index, Error> from_json(std::string_view text);
  static std::expected<Index, Error> load(const std::filesystem::path& path);
  std::expected<void, Error> save(const std::filesystem::path& path,
                                  const quorsel_core::persist::SaveOptions& options = {}) const;

  // Brings the index in line with the PDF files now in `folders`, reading only new, changed
  // and skipped files. Never fails as a whole.
  Report update(const Progress& progress, const FileCheck& check = {});
  // The document's postings under file number `file`; `files` is not touched.
  void add(std::uint32_t file, const quorsel_core::document::Document& doc);
  static Index for_document(std::string name, const quorsel_core::document::Document& doc, Options options);

  // Hits of a query, best first, at most options.limit. Never fails.
  std::vector<Hit> search(std::string_view query, const SearchOptions& options) const;
  Scores eval_group(const Group& group) const;
  Scores eval_clause(const Clause& clause) const;

  // Filled slots, in slot order.
  std::vector<std::pair<std::uint32_t, const FileEntry*>> entries() const;
};

// A folder that could not be listed during a scan.
struct Unlisted {
  std::string path;
  std::string reason;  // the system's text
  bool exists = false;  // it is there (permissions, an I/O error, not a folder)
};

// Appends the PDF files of a folder (and, with `subfolders`, of the folders below it up to 32
// levels) to `out`, in the order the system lists them. Hidden names and links are skipped.
void collect_pdfs(const std::filesystem::path& folder, bool subfolders, std::vector<std::string>& out,
                  std::size_t depth, std::vector<Unlisted>* unlisted = nullptr);
// (length, modification second), following links; nothing when the metadata cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> stamp(const std::filesystem::path& path);
// Paths compared component by component, each by bytes.
bool path_less(std::string_view a, std::string_view b);

// The default cap on inflated content for `stored` bytes.
std::uint64_t content_limit(std::uint64_t stored);

}  // namespace quorsel_index
