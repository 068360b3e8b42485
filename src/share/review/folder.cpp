#include "share/review/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/limits.h"
#include "share/util/json_text.h"
#include "share/util/util.h"

namespace quorsel_share::review {

namespace json = quorsel_core::json;
using quorsel_core::persist::IoError;

namespace {

constexpr std::size_t kInfoLimit = 1u << 20;

bool folder_nocase_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Addresses when both have one, else both names non-empty and equal, ignoring ASCII case.
bool folder_matches(const Person& p, const Person& r) {
  if (!p.email.empty() && !r.email.empty()) return folder_nocase_equal(p.email, r.email);
  return !p.name.empty() && !r.name.empty() && folder_nocase_equal(p.name, r.name);
}

IoError folder_invalid(std::string text) { return IoError{std::make_error_code(std::errc::invalid_argument), std::move(text)}; }

}  // namespace

FolderInfo FolderInfo::from_meta(const ReviewMeta& meta) {
  FolderInfo f;
  f.id = meta.id;
  f.title = meta.title;
  f.document = meta.document;
  f.initiator = meta.initiator;
  f.participants = meta.participants;
  f.deadline = meta.deadline;
  f.created = meta.created;
  f.updated = util::now_rfc3339();
  return f;
}

std::string info_to_json(const FolderInfo& info) {
  auto v = json::Value::object();
  v.add("format", json::Value::of_u64(info.format));
  v.add("id", json::Value::of_string(info.id));
  v.add("title", json::Value::of_string(info.title));
  v.add("document", json::Value::of_string(info.document));
  v.add("initiator", person_to_json(info.initiator));
  auto participants = json::Value::array();
  for (const auto& p : info.participants) participants.items.push_back(person_to_json(p));
  v.add("participants", std::move(participants));
  v.add("deadline", util::optional_text(info.deadline));
  v.add("status", json::Value::of_string(info.status == Status::Active ? "Active" : "Ended"));
  v.add("ended", util::optional_text(info.ended));
  v.add("created", json::Value::of_string(info.created));
  v.add("updated", json::Value::of_string(info.updated));
  v.add("revision", util::optional_text(info.revision));
  return json::write_pretty(v);
}

std::expected<FolderInfo, json::Error> info_from_json(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kKeys{"format",   "id",     "title", "document",
                                                          "initiator", "participants", "deadline", "status",
                                                          "ended",    "created", "updated", "revision"};
  const auto value = TRY(json::parse(text));
  if (value.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(value, "struct FolderInfo"));
  FolderInfo f;
  const auto given = TRY(json::read_record(
      value, kKeys, "struct FolderInfo", [&](std::size_t i, const json::Value& v) -> std::expected<void, json::Error> {
        switch (i) {
          case 0: f.format = static_cast<std::uint32_t>(TRY(json::to_unsigned(v, 0xFFFFFFFFu))); return {};
          case 1: return json::read_text(v, f.id);
          case 2: return json::read_text(v, f.title);
          case 3: return json::read_text(v, f.document);
          case 4: f.initiator = TRY(person_from_json(v)); return {};
          case 5: {
            if (v.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
            std::vector<Person> list;
            for (const auto& item : v.items) list.push_back(TRY(person_from_json(item)));
            f.participants = std::move(list);
            return {};
          }
          case 6: return util::read_optional_text(v, f.deadline);
          case 7: {
            std::string s;
            TRY(json::read_text(v, s));
            if (s == "Active") {
              f.status = Status::Active;
            } else if (s == "Ended") {
              f.status = Status::Ended;
            } else {
              return std::unexpected(json::error_at(v, "unknown variant `" + s + "`, expected `Active` or `Ended`"));
            }
            return {};
          }
          case 8: return util::read_optional_text(v, f.ended);
          case 9: return json::read_text(v, f.created);
          case 10: return json::read_text(v, f.updated);
          default: return util::read_optional_text(v, f.revision);
        }
      }));
  for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 9u, 10u})
    if (!given[i]) return std::unexpected(json::missing_field(value, kKeys[i]));
  if (!is_review_id(f.id)) return std::unexpected(json::error_at(value, "the review id is not 16 hexadecimal digits"));
  if (!is_plain_file_name(f.document))
    return std::unexpected(json::error_at(value, "the document is not a plain file name"));
  return f;
}

bool SharedFolder::exists() const {
  struct stat st{};
  return ::stat(info_path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<SharedFolder> SharedFolder::beside(const std::filesystem::path& document, std::string_view id) {
  if (!document.has_parent_path()) return std::nullopt;
  SharedFolder f{document.parent_path(), std::string(id)};
  if (!f.exists()) return std::nullopt;
  return f;
}

std::optional<unsigned> SharedFolder::mode_for(bool folder) const {
  struct stat st{};
  if (::stat(root.c_str(), &st) != 0) return std::nullopt;
  const unsigned bits = st.st_mode & 07777;
  return folder ? bits : (bits & 0444) | 0200;
}

void SharedFolder::share_mode(const std::filesystem::path& path, bool folder) const {
  const auto mode = mode_for(folder);
  if (!mode) return;
  // O_NONBLOCK: a planted FIFO must not stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) (void)::fchmod(fd, *mode);
  ::close(fd);
}

std::expected<void, IoError> SharedFolder::write_info(const FolderInfo& info) const {
  const auto text = info_to_json(info);
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  TRY(util::write_atomic(info_path(), bytes, mode_for(false)));
  share_mode(info_path(), false);
  return {};
}

std::expected<FolderInfo, IoError> SharedFolder::read_info() const {
  const auto bytes = TRY(read_regular_file(info_path(), kInfoLimit));
  auto info = info_from_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!info) return std::unexpected(folder_invalid(info.error().text()));
  return std::move(*info);
}

std::expected<std::filesystem::path, IoError> SharedFolder::create(const FolderInfo& info,
                                                                   std::span<const std::uint8_t> copy) const {
  namespace persist = quorsel_core::persist;
  if (!is_review_id(id)) return std::unexpected(folder_invalid("the review id is not 16 hexadecimal digits"));
  if (!is_plain_file_name(info.document)) return std::unexpected(folder_invalid("the document is not a plain file name"));
  std::error_code ec;
  std::filesystem::create_directories(comments_dir(), ec);
  if (ec) return std::unexpected(IoError{ec, {}});
  share_mode(review_dir(), true);
  share_mode(comments_dir(), true);
  auto described = info;
  described.revision = util::short_hash(std::string_view(reinterpret_cast<const char*>(copy.data()), copy.size()), 64);
  TRY(write_info(described));
  const auto path = root / info.document;
  persist::SaveOptions options;
  options.validate = std::optional<std::string>{};
  options.create_new = true;
  options.no_follow = true;
  options.mode = mode_for(false);
  auto saved = persist::save(path, copy, options);
  if (!saved) return std::unexpected(saved.error().to_io_error());
  share_mode(path, false);
  return path;
}

std::expected<PublishedFiles, IoError> SharedFolder::read_published() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(comments_dir(), ec);
  if (ec) return std::unexpected(IoError{ec, {}});
  std::vector<std::filesystem::path> paths;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.compare(dot, std::string::npos, ".xfdf") != 0) continue;
    if (quorsel_core::utf8::decode_lossy(name).starts_with(".")) continue;
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });

  const auto limit = static_cast<std::size_t>(quorsel_core::limits::application_limits().max_stream_bytes);
  PublishedFiles out;
  for (const auto& path : paths) {
    const auto shown = quorsel_core::utf8::decode_lossy(path.native());
    const auto stem = quorsel_core::utf8::decode_lossy(path.stem().native());
    const auto bytes = read_regular_file(path, limit);
    if (!bytes) {
      out.problems.push_back(shown + ": " + bytes.error().message());
      continue;
    }
    auto record = Published::parse(*bytes, stem);
    if (!record) {
      const auto* text = record.error().text();
      out.problems.push_back(shown + ": " + (text ? *text : record.error().message()));
      continue;
    }
    if (record->key != stem) {
      out.problems.push_back(shown + ": the file names another participant (" + record->key + ")");
      continue;
    }
    out.records.push_back(std::move(*record));
  }
  return out;
}

std::vector<ParticipantStatus> SharedFolder::status(const FolderInfo& info) const {
  std::vector<Published> records;
  if (auto read = read_published()) records = std::move(read->records);

  std::vector<Person> persons{info.initiator};
  for (const auto& p : info.participants)
    if (std::none_of(persons.begin(), persons.end(), [&](const Person& q) { return q.same(p); })) persons.push_back(p);
  for (const auto& record : records) {
    const auto& r = record.participant;
    const auto found = std::find_if(persons.begin(), persons.end(),
                                    [&](const Person& p) { return folder_matches(p, r) || p.key() == record.key; });
    if (found == persons.end()) {
      persons.push_back(Person{r.name, r.email});
    } else if (found->name.empty()) {
      found->name = r.name;
    }
  }

  std::vector<ParticipantStatus> out;
  for (const auto& person : persons) {
    const auto key = person.key();
    auto record = std::find_if(records.begin(), records.end(), [&](const Published& r) { return r.key == key; });
    if (record == records.end())
      record = std::find_if(records.begin(), records.end(),
                            [&](const Published& r) { return folder_matches(person, r.participant); });
    ParticipantStatus s{person, key, std::nullopt, 0};
    if (record != records.end()) {
      s.key = record->key;
      s.published = record->published;
      s.comments = static_cast<std::size_t>(std::count_if(record->comments.begin(), record->comments.end(),
                                                          [](const auto& c) { return !c.dict.contains("StateModel"); }));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, IoError> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::os(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::os(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(folder_invalid("not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(folder_invalid("the file is too large"));
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::array<std::uint8_t, 65536> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(folder_invalid("the file is too large"));
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

}  // namespace quorsel_share::review
