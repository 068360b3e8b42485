#pragma once
// The shared review folder: the shared copy, review-<id>/review.json (the description) and
// review-<id>/comments/<key>.xfdf (one file per participant). Anyone who can write the folder
// is trusted with the review's content, not with the user's files: every write replaces links
// instead of following them, and files get the folder's permission bits from their first byte.
// Who wrote a comment file rests on that same write access: a file counts only under its
// author's own key, so one writer cannot take over another's comments by a second file.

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
#include "share/review/comments.h"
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

// One participant as the folder shows him: his comment file's key, when he published and how
// many comments it holds (review-state replies not counted).
struct ParticipantStatus {
  Person person;
  std::string key;
  std::optional<std::string> published;
  std::size_t comments = 0;

  friend bool operator==(const ParticipantStatus&, const ParticipantStatus&) = default;
};

// The comment files read, in file name order, and one text per file that was left out.
struct PublishedFiles {
  std::vector<Published> records;
  std::vector<std::string> problems;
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

  // Every comments/<stem>.xfdf (no dot-files), each a regular file read without following a
  // link. A file that cannot be read or parsed, or whose header names a participant whose key
  // is not its stem (a sync program's conflicted copy, or someone posing as another), becomes
  // a problem text. Fails only when the folder cannot be listed.
  std::expected<PublishedFiles, quorsel_core::persist::IoError> read_published() const;
  // The initiator, the invited participants, then the authors of files that match nobody;
  // never fails (an unlistable folder gives no publications).
  std::vector<ParticipantStatus> status(const FolderInfo& info) const;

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
