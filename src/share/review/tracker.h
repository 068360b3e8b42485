#pragma once
// The review tracker: every review the user started or joined, kept in reviews.json in the
// sharing folder and written whole on each change. A file that does not load is moved aside,
// not overwritten by the next save.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/json.h"
#include "core/write/persist.h"
#include "share/review/folder.h"
#include "share/review/meta.h"

namespace quorsel_share::tracker {

using review::Kind;
using review::Person;
using review::Status;

enum class Role { Initiator, Participant };

struct Returned {
  Person person;
  std::uint64_t comments = 0;  // state replies not counted
  std::string merged;          // RFC 3339

  friend bool operator==(const Returned&, const Returned&) = default;
};

struct Tracked {
  Kind kind = Kind::Shared;
  Role role = Role::Initiator;
  std::string id;
  std::string title;
  Person initiator;
  std::vector<Person> participants;
  std::optional<std::string> deadline;
  Status status = Status::Active;
  std::string created;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> document;
  std::optional<std::filesystem::path> source;
  std::optional<std::string> last_checked;
  std::optional<std::string> last_update;
  std::vector<Returned> returned;
  std::map<std::string, std::string> seen;  // participant key -> comment file digest

  static Tracked from_meta(const review::ReviewMeta& meta, Role role);

  friend bool operator==(const Tracked&, const Tracked&) = default;
};

struct Tracker;

// What load found: the tracker, and where an unreadable file was moved (said once by the UI).
struct Loaded;

struct Tracker {
  std::vector<Tracked> reviews;

  static Loaded load(const std::filesystem::path& folder);
  std::expected<void, quorsel_core::persist::IoError> save(const std::filesystem::path& folder) const;
  // Appends a new id; else updates the first record of that id and returns it.
  Tracked& upsert(Tracked record);
  Tracked* get_mut(std::string_view id);
  void remove(std::string_view id);

  friend bool operator==(const Tracker&, const Tracker&) = default;
};

struct Loaded {
  Tracker tracker;
  std::optional<std::filesystem::path> moved_aside;
};

// reviews.json as written: pretty-printed, every key present. Fails for a path that is not UTF-8.
std::expected<std::string, std::string> tracker_to_json(const Tracker& tracker);
std::expected<Tracker, quorsel_core::json::Error> tracker_from_json(std::string_view text);

}  // namespace quorsel_share::tracker
