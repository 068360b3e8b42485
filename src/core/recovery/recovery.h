#pragma once
// The recovery store: one private folder holding, for every document with unsaved changes, a
// copy of its bytes (ID.pdf) and a small JSON record describing the copy (ID.json), so that a
// crash or a forced stop costs at most the edits since the last copy.
//
// The store keeps no state beyond its folder, its limits and its clock: every call works
// directly on the files, so two stores opened on one folder see the same checkpoints. Nothing
// is kept open between calls, and there are no locks (one writer at a time: the checkpoint
// thread while the application runs, the UI thread before it starts).
//
// The folder is used only when it is provably the store's own: open() created it, or it holds
// the marker file ".tirven-recovery" (an empty folder is adopted and marked). Any other folder,
// a symbolic link or a folder of another user is refused and left exactly as it is (no chmod,
// no pruning), so pointing QUORSEL_RECOVERY_DIR at a folder of real files deletes nothing.
//
// A copy that fails its check, or a copy without its record (a crash between the two writes),
// is never deleted: prune() moves it and its record into the sub-folder "damaged" (0700) and
// says so in Pruned::damaged; files there are removed only by age.
//
// Copies are the document's bytes exactly as given: an encrypted document stays encrypted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/write/persist.h"

namespace quorsel_core::recovery {

// Errors are I/O errors: an errno-style code and the text to show (IoError::message()).
using persist::IoError;

// The marker file that makes a folder the store's own.
inline constexpr std::string_view kMarkerName = ".tirven-recovery";
// The sub-folder that keeps damaged copies.
inline constexpr std::string_view kDamagedName = "damaged";
// Every failure of RecoveryStore::open has a message starting with this text; show it as is.
inline constexpr std::string_view kUnavailable = "Recovery is unavailable: ";

// The store's limits, fixed when it is opened.
struct Limits {
  std::size_t max_count = 20;                  // checkpoints
  std::uint64_t max_total_bytes = 1073741824;  // of the document copies (1 GiB)
  std::uint64_t max_age_secs = 1209600;        // since the last update (14 days)
};

// Seconds since 1970-01-01 UTC, negative before 1970. Tests fake it; the store calls it once
// per operation that needs the time.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_secs();

// 1 to 64 bytes of A-Z, a-z, 0-9, "-" and "_": no id can name a path outside the folder.
bool valid_id(std::string_view id) noexcept;

// Fills the span with random bytes; false when the source failed.
using RandomFill = std::function<bool(std::span<std::uint8_t>)>;
// 12 random bytes as 24 lower-case hexadecimal digits. When the system's random source fails
// the id is EMPTY (never a constant or a repeat, which would let two tabs overwrite each
// other's copy): the caller then takes no checkpoints for that tab.
std::string new_session_id();
// The same over another source of randomness (tests).
std::string new_session_id(const RandomFill& fill);

// The record of one checkpoint (ID.json).
struct Checkpoint {
  std::string id;                            // equal to the file name without ".json"
  std::optional<std::string> source;         // the file the document was opened from (UTF-8)
  std::optional<std::string> source_sha256;  // 64 lower-case hex digits of the source's content
  std::string name;                          // the tab's title
  std::uint64_t created = 0;                 // secs since 1970 of the first checkpoint of this id
  std::uint64_t updated = 0;                 // secs since 1970 of this checkpoint
  std::uint64_t len = 0;                     // bytes of ID.pdf
  std::string sha256;                        // 64 lower-case hex digits of ID.pdf
  std::uint64_t revision = 0;                // the tab's revision counter at the checkpoint

  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

// What the caller knows of the document besides its bytes.
struct RecordData {
  std::string name;
  std::optional<std::filesystem::path> source;
  std::optional<std::array<std::uint8_t, 32>> source_sha256;
  std::uint64_t revision = 0;
};

// The record as ID.json holds it: pretty JSON, two-space indent, keys in the order id, source,
// source_sha256, name, created, updated, len, sha256, revision.
std::string write_record(const Checkpoint& record);
// A record read strictly: a JSON object and nothing but white space after it; keys in any
// order, unknown keys ignored, source and source_sha256 may be missing (null); any other key
// missing, a known key given twice or a value of the wrong type is an error (its text, with
// line and column).
std::expected<Checkpoint, std::string> read_record(std::string_view text);

// Lower-case hexadecimal of bytes.
std::string hex(std::span<const std::uint8_t> bytes);

// The limit pass of prune on its own: which of the intact checkpoints (newest first) go, in
// that order. A kept id stays and counts towards the count and the total; otherwise a
// checkpoint goes when its position (kept ones counted) is max_count or more, when it was
// updated more than max_age_secs before `now` (no age test when `now` is empty: a clock
// before 1970), or when the running total of those staying plus its len exceeds
// max_total_bytes.
std::vector<std::string> over_limits(std::span<const Checkpoint> newest_first,
                                     std::span<const std::string> keep, std::optional<std::uint64_t> now,
                                     const Limits& limits);

// What one prune did.
struct Pruned {
  // Ids whose checkpoints were deleted for the limits, in the order of deletion.
  std::vector<std::string> deleted;
  // Ids whose files were moved into damaged_folder() by this prune (a copy that failed its
  // check or had no record), in order. Start-up tells the user once when it is not empty:
  // "A recovery copy is damaged and cannot be opened; its files were kept in “{}”." with
  // damaged_folder().
  std::vector<std::string> damaged;
};

class RecoveryStore {
 public:
  // Uses `folder` as the store (see the top of this file): creates it (mode 0700) and any
  // missing parents, and marks it; adopts a folder of ours that holds the marker or is empty
  // (marking it, mode 0700); refuses a symbolic link, something that is not a folder, a folder
  // of another user, and a folder with other files but no marker, leaving it untouched. Every
  // error's message() starts with kUnavailable. An empty clock means system_clock_secs.
  static std::expected<RecoveryStore, IoError> open(const std::filesystem::path& folder, Clock clock = {},
                                                    Limits limits = {});

  const std::filesystem::path& folder() const noexcept { return folder_; }
  // Where damaged copies are kept: folder()/damaged.
  std::filesystem::path damaged_folder() const { return folder_ / kDamagedName; }
  const Limits& limits() const noexcept { return limits_; }

  // Writes ID.pdf (the bytes) and then ID.json through the atomic writer, each then set to
  // 0600, and returns the record written. `created` survives from the previous record of the
  // id. Fails with "invalid checkpoint id" (invalid_argument) and writes nothing for an
  // invalid id; a failed ID.pdf write leaves the old files; a failed ID.json write leaves the
  // new copy with the old record (not intact until the next write).
  std::expected<Checkpoint, IoError> checkpoint(std::string_view id, const RecordData& data,
                                                std::span<const std::uint8_t> bytes) const;
  // The ids that have a record file, in ascending byte order; empty when the folder cannot be
  // read.
  std::vector<std::string> ids() const;
  // The intact checkpoints (readable record of its own id, ID.pdf of exactly len bytes with
  // digest sha256), newest `updated` first, ties by id. Hashes every copy: not per frame.
  std::vector<Checkpoint> list() const;
  // The copy's bytes: "no such checkpoint" (no_such_file_or_directory) without a readable
  // record of that id, the read error, or "the checkpoint is damaged" (bad_message) when the
  // digest differs. The bytes are returned as stored (an encrypted copy stays encrypted).
  std::expected<std::vector<std::uint8_t>, IoError> load(std::string_view id) const;
  // Deletes ID.pdf, then ID.json; an invalid id or a missing file is ignored.
  void discard(std::string_view id) const;
  // Tidies the folder, touching only the store's own regular files and following no symbolic
  // link: removes the writer's ".partial" files older than an hour and records without a copy;
  // moves copies without a record and checkpoints that are not intact (unless kept) into
  // damaged_folder(); deletes checkpoints over the limits (over_limits; kept ids survive);
  // removes files in damaged_folder() older than max_age_secs.
  Pruned prune(std::span<const std::string> keep) const;
  // The record of the id: nothing when ID.json cannot be read, is not a valid record or names
  // another id.
  std::optional<Checkpoint> read_meta(std::string_view id) const;

 private:
  RecoveryStore(std::filesystem::path folder, Clock clock, Limits limits)
      : folder_(std::move(folder)), clock_(std::move(clock)), limits_(limits) {}

  std::int64_t now() const { return clock_(); }
  // A checkpoint's copy left beside the one it replaces: in place when its record names it
  // or it is the only copy, else removed.
  void finish_cut_checkpoints(std::span<const std::string> keep) const;
  void prune_strays(std::span<const std::string> keep, std::int64_t now, Pruned& out) const;
  bool move_to_damaged(std::string_view id, std::int64_t now) const;
  void prune_damaged(std::int64_t now) const;

  std::filesystem::path folder_;
  Clock clock_;
  Limits limits_;
};

}  // namespace quorsel_core::recovery
