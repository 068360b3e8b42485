#pragma once
// The shared review folder: the shared copy, review-<id>/review.json (the description) and
// review-<id>/comments/<key>.xfdf (one file per participant). Anyone who can write the folder
// is trusted with the review's content, not with the user's files: every write replaces links
// instead of following them, and files get the folder's permission bits from their first byte.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/json.h"
#include "core/write/persist.h"
#include "share/review/meta.h"

namespace quorsel_share::review {

enum class Status { Active, Ended };

struct FolderInfo {
  std::uint32_t format = 1;
  std::string id;
  std::string title;
  std::string document;  // the shared copy's file name in the shared folder
  Person initiator;
  std::vector<Person> participants;
  std::optional<std::string> deadline;
  Status status = Status::Active;
  std::optional<std::string> ended;
  std::string created;
  std::string updated;
  std::optional<std::string> revision;  // SHA-256 of the shared copy as created, hex

  // A new review's description: Active, updated now.
  static FolderInfo from_meta(const ReviewMeta& meta);

  friend bool operator==(const FolderInfo&, const FolderInfo&) = default;
};

// review.json as written: pretty-printed, keys in member order, absent values as null.
std::string info_to_json(const FolderInfo& info);
// Strict (repeated keys, wrong types, trailing text refused); the id must be a review id and
// the document a plain file name, as both are joined into paths.
std::expected<FolderInfo, quorsel_core::json::Error> info_from_json(std::string_view text);

struct SharedFolder {
  std::filesystem::path root;
  std::string id;

  std::filesystem::path review_dir() const { return root / ("review-" + id); }
  std::filesystem::path info_path() const { return review_dir() / "review.json"; }
  std::filesystem::path comments_dir() const { return review_dir() / "comments"; }
  std::filesystem::path file_of(const Person& person) const { return comments_dir() / (person.key() + ".xfdf"); }

  // review.json is a regular file (links followed).
  bool exists() const;
  // The review folder beside a document, when it exists.
  static std::optional<SharedFolder> beside(const std::filesystem::path& document, std::string_view id);

  // Makes the folders, writes review.json (with the copy's revision) and the shared copy,
  // which must not exist yet. The copy's path.
  std::expected<std::filesystem::path, quorsel_core::persist::IoError> create(const FolderInfo& info,
                                                                          std::span<const std::uint8_t> copy) const;
  std::expected<void, quorsel_core::persist::IoError> write_info(const FolderInfo& info) const;
  std::expected<FolderInfo, quorsel_core::persist::IoError> read_info() const;

  // The bits a file (the root's read bits and owner write) or a folder (the root's twelve bits)
  // of the review takes; none when the root's bits cannot be read.
  std::optional<unsigned> mode_for(bool folder) const;
  // Sets those bits on the path itself, never through a link; failures are ignored.
  void share_mode(const std::filesystem::path& path, bool folder) const;
};

// The file whole when it is a regular file (not reached through a link) of at most `limit`
// bytes.
std::expected<std::vector<std::uint8_t>, quorsel_core::persist::IoError> read_regular_file(
    const std::filesystem::path& path, std::size_t limit);

}  // namespace quorsel_share::review
