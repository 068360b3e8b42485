#include "share/review/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "core/syntax/try.h"
#include "share/util/json_text.h"
#include "share/util/util.h"

namespace quorsel_share::review {

namespace json = quorsel_core::json;
using quorsel_core::persist::IoError;

namespace {

constexpr std::size_t kInfoLimit = 1u << 20;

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
