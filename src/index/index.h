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
#include <utility>
#include <vector>

#include "core/write/persist.h"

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

struct Index {
  std::uint32_t version = 1;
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

  // Filled slots, in slot order.
  std::vector<std::pair<std::uint32_t, const FileEntry*>> entries() const;
};

// The default cap on inflated content for `stored` bytes.
std::uint64_t content_limit(std::uint64_t stored);

}  // namespace quorsel_index
