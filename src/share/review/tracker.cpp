#include "share/review/tracker.h"

#include <array>
#include <ctime>
#include <utility>

#include "core/syntax/try.h"
#include "share/util/json_text.h"
#include "core/syntax/utf8.h"
#include "share/util/util.h"

namespace quorsel_share::tracker {

namespace json = quorsel_core::json;
using quorsel_core::persist::IoError;

namespace {

constexpr std::size_t kTrackerLimit = 64u << 20;

std::expected<json::Value, std::string> tracker_path_or_null(const std::optional<std::filesystem::path>& p) {
  if (!p) return json::Value::null();
  if (!quorsel_core::utf8::is_valid(p->native())) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  return json::Value::of_string(p->native());
}

std::expected<void, json::Error> tracker_read_path(const json::Value& v, std::optional<std::filesystem::path>& out) {
  std::optional<std::string> s;
  TRY(util::read_optional_text(v, s));
  if (s) {
    out = std::filesystem::path(*s);
  } else {
    out.reset();
  }
  return {};
}

// One of the words, as its index.
std::expected<std::size_t, json::Error> tracker_read_word(const json::Value& v, std::initializer_list<std::string_view> words) {
  std::string s;
  TRY(json::read_text(v, s));
  std::size_t i = 0;
  for (const auto w : words) {
    if (s == w) return i;
    ++i;
  }
  return std::unexpected(json::error_at(v, "unknown variant `" + s + "`"));
}

std::expected<std::vector<Person>, json::Error> tracker_read_persons(const json::Value& v) {
  if (v.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
  std::vector<Person> out;
  for (const auto& item : v.items) out.push_back(TRY(review::person_from_json(item)));
  return out;
}

std::expected<Returned, json::Error> tracker_read_returned(const json::Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"person", "comments", "merged"};
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "struct Returned"));
  Returned r;
  const auto given = TRY(json::read_record(v, kKeys, "struct Returned",
                                           [&](std::size_t i, const json::Value& x) -> std::expected<void, json::Error> {
                                             switch (i) {
                                               case 0: r.person = TRY(review::person_from_json(x)); return {};
                                               case 1: r.comments = TRY(json::to_unsigned(x, UINT64_MAX)); return {};
                                               default: return json::read_text(x, r.merged);
                                             }
                                           }));
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (!given[i]) return std::unexpected(json::missing_field(v, kKeys[i]));
  return r;
}

std::expected<std::map<std::string, std::string>, json::Error> tracker_read_seen(const json::Value& v) {
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& m : v.members) {
    std::string digest;
    TRY(json::read_text(m.value, digest));
    if (!out.emplace(m.key, std::move(digest)).second)
      return std::unexpected(json::error_at(m.value, "duplicate key `" + m.key + "`"));
  }
  return out;
}

std::expected<Tracked, json::Error> tracker_read_tracked(const json::Value& v) {
  static constexpr std::array<std::string_view, 16> kKeys{
      "kind",   "role",   "id",     "title",        "initiator",   "participants", "deadline", "status",
      "created", "folder", "document", "source", "last_checked", "last_update", "returned", "seen"};
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "struct Tracked"));
  Tracked t;
  const auto given = TRY(json::read_record(
      v, kKeys, "struct Tracked", [&](std::size_t i, const json::Value& x) -> std::expected<void, json::Error> {
        switch (i) {
          case 0: t.kind = TRY(tracker_read_word(x, {"Shared", "Email"})) == 0 ? Kind::Shared : Kind::Email; return {};
          case 1:
            t.role = TRY(tracker_read_word(x, {"Initiator", "Participant"})) == 0 ? Role::Initiator : Role::Participant;
            return {};
          case 2: return json::read_text(x, t.id);
          case 3: return json::read_text(x, t.title);
          case 4: t.initiator = TRY(review::person_from_json(x)); return {};
          case 5: t.participants = TRY(tracker_read_persons(x)); return {};
          case 6: return util::read_optional_text(x, t.deadline);
          case 7: t.status = TRY(tracker_read_word(x, {"Active", "Ended"})) == 0 ? Status::Active : Status::Ended; return {};
          case 8: return json::read_text(x, t.created);
          case 9: return tracker_read_path(x, t.folder);
          case 10: return tracker_read_path(x, t.document);
          case 11: return tracker_read_path(x, t.source);
          case 12: return util::read_optional_text(x, t.last_checked);
          case 13: return util::read_optional_text(x, t.last_update);
          case 14: {
            if (x.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(x, "a sequence"));
            std::vector<Returned> list;
            for (const auto& item : x.items) list.push_back(TRY(tracker_read_returned(item)));
            t.returned = std::move(list);
            return {};
          }
          default: t.seen = TRY(tracker_read_seen(x)); return {};
        }
      }));
  for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 8u})
    if (!given[i]) return std::unexpected(json::missing_field(v, kKeys[i]));
  return t;
}

std::string tracker_stamp_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm));
}

}  // namespace

Tracked Tracked::from_meta(const review::ReviewMeta& meta, Role role) {
  Tracked t;
  t.kind = meta.kind;
  t.role = role;
  t.id = meta.id;
  t.title = meta.title;
  t.initiator = meta.initiator;
  t.participants = meta.participants;
  t.deadline = meta.deadline;
  t.created = meta.created;
  t.folder = meta.folder;
  return t;
}

std::expected<std::string, std::string> tracker_to_json(const Tracker& tracker) {
  auto list = json::Value::array();
  for (const auto& t : tracker.reviews) {
    auto v = json::Value::object();
    v.add("kind", json::Value::of_string(std::string(review::kind_text(t.kind))));
    v.add("role", json::Value::of_string(t.role == Role::Initiator ? "Initiator" : "Participant"));
    v.add("id", json::Value::of_string(t.id));
    v.add("title", json::Value::of_string(t.title));
    v.add("initiator", review::person_to_json(t.initiator));
    auto persons = json::Value::array();
    for (const auto& p : t.participants) persons.items.push_back(review::person_to_json(p));
    v.add("participants", std::move(persons));
    v.add("deadline", util::optional_text(t.deadline));
    v.add("status", json::Value::of_string(t.status == Status::Active ? "Active" : "Ended"));
    v.add("created", json::Value::of_string(t.created));
    v.add("folder", TRY(tracker_path_or_null(t.folder)));
    v.add("document", TRY(tracker_path_or_null(t.document)));
    v.add("source", TRY(tracker_path_or_null(t.source)));
    v.add("last_checked", util::optional_text(t.last_checked));
    v.add("last_update", util::optional_text(t.last_update));
    auto returned = json::Value::array();
    for (const auto& r : t.returned) {
      auto o = json::Value::object();
      o.add("person", review::person_to_json(r.person));
      o.add("comments", json::Value::of_u64(r.comments));
      o.add("merged", json::Value::of_string(r.merged));
      returned.items.push_back(std::move(o));
    }
    v.add("returned", std::move(returned));
    auto seen = json::Value::object();
    for (const auto& [key, digest] : t.seen) seen.add(key, json::Value::of_string(digest));
    v.add("seen", std::move(seen));
    list.items.push_back(std::move(v));
  }
  auto top = json::Value::object();
  top.add("reviews", std::move(list));
  return json::write_pretty(top);
}

std::expected<Tracker, json::Error> tracker_from_json(std::string_view text) {
  static constexpr std::array<std::string_view, 1> kKeys{"reviews"};
  const auto value = TRY(json::parse(text));
  if (value.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(value, "struct Tracker"));
  Tracker tracker;
  TRY(json::read_record(value, kKeys, "struct Tracker", [&](std::size_t, const json::Value& v) -> std::expected<void, json::Error> {
    if (v.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
    for (const auto& item : v.items) tracker.reviews.push_back(TRY(tracker_read_tracked(item)));
    return {};
  }));
  return tracker;
}

Loaded Tracker::load(const std::filesystem::path& folder) {
  const auto path = folder / "reviews.json";
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return {};
  auto bytes = review::read_regular_file(path, kTrackerLimit);
  if (bytes) {
    auto tracker = tracker_from_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (tracker) return Loaded{std::move(*tracker), std::nullopt};
  }
  // Set aside what does not load, so the next save does not drop every tracked review.
  auto aside = folder / ("reviews.json.invalid-" + tracker_stamp_now());
  std::filesystem::rename(path, aside, ec);
  if (ec) return {};
  return Loaded{Tracker{}, std::move(aside)};
}

std::expected<void, IoError> Tracker::save(const std::filesystem::path& folder) const {
  const auto text = tracker_to_json(*this);
  if (!text) return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument), text.error()});
  return util::write_atomic(folder / "reviews.json",
                            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

Tracked& Tracker::upsert(Tracked record) {
  Tracked* stored = get_mut(record.id);
  if (!stored) {
    reviews.push_back(std::move(record));
    return reviews.back();
  }
  stored->title = std::move(record.title);
  stored->participants = std::move(record.participants);
  stored->deadline = std::move(record.deadline);
  stored->status = record.status;
  if (record.folder) stored->folder = std::move(record.folder);
  if (record.document) stored->document = std::move(record.document);
  if (record.source) stored->source = std::move(record.source);
  return *stored;
}

Tracked* Tracker::get_mut(std::string_view id) {
  for (auto& t : reviews)
    if (t.id == id) return &t;
  return nullptr;
}

void Tracker::remove(std::string_view id) {
  std::erase_if(reviews, [&](const Tracked& t) { return t.id == id; });
}

}  // namespace quorsel_share::tracker
