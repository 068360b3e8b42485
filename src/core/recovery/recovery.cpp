#include "core/recovery/recovery.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::recovery {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPartialAgeSecs = 3600;
constexpr std::string_view kMarkerText =
    "This folder holds Tirven's recovery copies of documents with unsaved changes.\n";

IoError make_error(std::errc code, std::string text) {
  return IoError{std::make_error_code(code), std::move(text)};
}

std::string quoted(const fs::path& p) { return "\u201c" + p.string() + "\u201d"; }

IoError unavailable(std::errc code, std::string text) {
  return make_error(code, std::string(kUnavailable) + std::move(text));
}

std::uint64_t secs_or_zero(std::int64_t t) { return t < 0 ? 0 : static_cast<std::uint64_t>(t); }

// A checkpoint's copy before its record names it.
constexpr const char* kNextPdf = ".next.pdf";

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool id_chars(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), id_char); }

bool is_hex(std::string_view s, std::size_t n) {
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// lstat: the entry itself, never what a link points to.
std::optional<struct stat> entry_stat(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool is_regular_entry(const fs::path& p) {
  const auto st = entry_stat(p);
  return st && S_ISREG(st->st_mode);
}

std::expected<std::vector<std::uint8_t>, IoError> read_all(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::os(errno));
  std::vector<std::uint8_t> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(IoError::os(e));
    }
    if (n == 0) break;
    out.insert(out.end(), block, block + n);
  }
  ::close(fd);
  return out;
}

bool system_random(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string path_text(const fs::path& p) {
  const std::string& raw = p.native();
  // A JSON string holds only text; a name that is not UTF-8 is kept readable rather than
  // costing the document its copy (the source is shown, never opened from the record).
  return utf8::is_valid(raw) ? raw : utf8::decode_lossy(raw);
}

void set_mode(const fs::path& p, mode_t mode) { (void)::chmod(p.c_str(), mode); }

// Sets a moved file's time so that damaged/ keeps it for the full age from the move on.
void set_mtime(const fs::path& p, std::int64_t now) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(now);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  (void)::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The atomic writer's temporary files for our own files:
// "." + (ID.pdf | ID.json | marker) + "." + 12 hex digits + ".partial".
bool own_partial(std::string_view name) {
  constexpr std::string_view kSuffix = ".partial";
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return false;
  std::string_view inner = name.substr(1, name.size() - 1 - kSuffix.size());
  if (inner.size() < 13 || inner[inner.size() - 13] != '.' || !is_hex(inner.substr(inner.size() - 12), 12))
    return false;
  const std::string_view target = inner.substr(0, inner.size() - 13);
  if (target == kMarkerName) return true;
  for (std::string_view ext : {std::string_view(".pdf"), std::string_view(".json")})
    if (target.ends_with(ext) && valid_id(target.substr(0, target.size() - ext.size()))) return true;
  return false;
}

// A damaged copy's file name: id, "-" and a number when the id was taken, then .pdf or .json.
bool own_damaged(std::string_view name) {
  for (std::string_view ext : {std::string_view(".pdf"), std::string_view(".json")})
    if (name.ends_with(ext)) {
      const std::string_view stem = name.substr(0, name.size() - ext.size());
      return stem.size() <= 80 && id_chars(stem);
    }
  return false;
}

bool contains(std::span<const std::string> list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

std::optional<std::vector<std::string>> entry_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().native());
  }
  return names;
}

}  // namespace

std::int64_t system_clock_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(since).count();
}

bool valid_id(std::string_view id) noexcept { return id.size() <= 64 && id_chars(id); }

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string new_session_id() { return new_session_id(system_random); }

std::string new_session_id(const RandomFill& fill) {
  std::array<std::uint8_t, 12> bytes{};
  if (!fill || !fill(bytes)) return {};
  return hex(bytes);
}

std::string write_record(const Checkpoint& r) {
  auto optional_text = [](const std::optional<std::string>& s) {
    return s ? json::Value::of_string(*s) : json::Value::null();
  };
  json::Value v = json::Value::object();
  v.add("id", json::Value::of_string(r.id));
  v.add("source", optional_text(r.source));
  v.add("source_sha256", optional_text(r.source_sha256));
  v.add("name", json::Value::of_string(r.name));
  v.add("created", json::Value::of_u64(r.created));
  v.add("updated", json::Value::of_u64(r.updated));
  v.add("len", json::Value::of_u64(r.len));
  v.add("sha256", json::Value::of_string(r.sha256));
  v.add("revision", json::Value::of_u64(r.revision));
  return json::write_pretty(v);
}

std::expected<Checkpoint, std::string> read_record(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error().text());
  if (v->kind != json::Value::Kind::Object)
    return std::unexpected(json::wrong_type(*v, "a checkpoint record").text());
  static constexpr std::array<std::string_view, 9> kKeys = {"id",  "source", "source_sha256", "name",    "created",
                                                            "updated", "len", "sha256",        "revision"};
  Checkpoint r;
  auto optional_text = [](const json::Value& x, std::optional<std::string>& out) -> std::expected<void, json::Error> {
    if (x.is_null()) {
      out.reset();
      return {};
    }
    std::string s;
    if (auto t = json::read_text(x, s); !t) return std::unexpected(t.error());
    out = std::move(s);
    return {};
  };
  auto number = [](const json::Value& x, std::uint64_t& out) -> std::expected<void, json::Error> {
    auto n = json::to_unsigned(x, UINT64_MAX);
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  };
  auto given = json::read_record(
      *v, kKeys, "a checkpoint record", [&](std::size_t k, const json::Value& x) -> std::expected<void, json::Error> {
        switch (k) {
          case 0: return json::read_text(x, r.id);
          case 1: return optional_text(x, r.source);
          case 2: return optional_text(x, r.source_sha256);
          case 3: return json::read_text(x, r.name);
          case 4: return number(x, r.created);
          case 5: return number(x, r.updated);
          case 6: return number(x, r.len);
          case 7: return json::read_text(x, r.sha256);
          default: return number(x, r.revision);
        }
      });
  if (!given) return std::unexpected(given.error().text());
  for (std::size_t k = 0; k < kKeys.size(); ++k)
    if (!(*given)[k] && k != 1 && k != 2) return std::unexpected(json::missing_field(*v, kKeys[k]).text());
  return r;
}

std::vector<std::string> over_limits(std::span<const Checkpoint> newest_first, std::span<const std::string> keep,
                                     std::optional<std::uint64_t> now, const Limits& limits) {
  std::vector<std::string> out;
  std::uint64_t total = 0;
  for (std::size_t pos = 0; pos < newest_first.size(); ++pos) {
    const Checkpoint& c = newest_first[pos];
    if (contains(keep, c.id)) {
      total += c.len;
      continue;
    }
    const bool too_many = pos >= limits.max_count;
    const bool too_old = now && (*now > c.updated ? *now - c.updated : 0) > limits.max_age_secs;
    const bool too_big = total > limits.max_total_bytes || c.len > limits.max_total_bytes - total;
    if (too_many || too_old || too_big)
      out.push_back(c.id);
    else
      total += c.len;
  }
  return out;
}

std::expected<RecoveryStore, IoError> RecoveryStore::open(const fs::path& given, Clock clock, Limits limits) {
  if (!clock) clock = system_clock_secs;
  // "link/" would make lstat look through the link: the folder is named without the slash.
  std::string name = given.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const fs::path folder(name);
  bool created = false;
  auto st = entry_stat(folder);
  if (!st) {
    const int e = errno;
    if (e != ENOENT)
      return std::unexpected(unavailable(static_cast<std::errc>(e),
                                         "could not read " + quoted(folder) + ": " + std::generic_category().message(e)));
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (ec)
      return std::unexpected(unavailable(static_cast<std::errc>(ec.value()),
                                         "could not create " + quoted(folder.parent_path()) + ": " + ec.message()));
    if (::mkdir(folder.c_str(), 0700) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      const int m = errno;
      return std::unexpected(unavailable(static_cast<std::errc>(m),
                                         "could not create " + quoted(folder) + ": " + std::generic_category().message(m)));
    }
    st = entry_stat(folder);
    if (!st) {
      const int m = errno;
      return std::unexpected(unavailable(static_cast<std::errc>(m),
                                         "could not read " + quoted(folder) + ": " + std::generic_category().message(m)));
    }
  }
  if (S_ISLNK(st->st_mode))
    return std::unexpected(unavailable(std::errc::too_many_symbolic_link_levels,
                                       quoted(folder) + " is a symbolic link, not a recovery folder"));
  if (!S_ISDIR(st->st_mode))
    return std::unexpected(unavailable(std::errc::not_a_directory, quoted(folder) + " is not a folder"));
  if (st->st_uid != ::geteuid())
    return std::unexpected(unavailable(std::errc::permission_denied, quoted(folder) + " belongs to another user"));

  const fs::path marker = folder / kMarkerName;
  bool marked = false;
  if (!created) {
    if (auto m = entry_stat(marker)) {
      if (!S_ISREG(m->st_mode))
        return std::unexpected(unavailable(std::errc::directory_not_empty,
                                           quoted(folder) + " holds other files and is not a recovery folder"));
      marked = true;
    } else {
      auto names = entry_names(folder);
      if (!names)
        return std::unexpected(unavailable(std::errc::permission_denied, "could not read " + quoted(folder)));
      if (!names->empty())
        return std::unexpected(unavailable(std::errc::directory_not_empty,
                                           quoted(folder) + " holds other files and is not a recovery folder"));
    }
  }
  if (::chmod(folder.c_str(), 0700) != 0) {
    const int e = errno;
    return std::unexpected(unavailable(static_cast<std::errc>(e), "could not make " + quoted(folder) +
                                                                      " private: " + std::generic_category().message(e)));
  }
  if (!marked) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(kMarkerText.data());
    if (auto saved = persist::save(marker, std::span(p, kMarkerText.size())); !saved)
      return std::unexpected(unavailable(std::errc::io_error, "could not mark " + quoted(folder) + " as the recovery folder: " +
                                                                  saved.error().to_io_error().message()));
    set_mode(marker, 0600);
  }
  return RecoveryStore(folder, std::move(clock), limits);
}

std::optional<Checkpoint> RecoveryStore::read_meta(std::string_view id) const {
  if (!valid_id(id)) return std::nullopt;
  auto bytes = read_all(folder_ / (std::string(id) + ".json"));
  if (!bytes) return std::nullopt;
  auto record = read_record(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!record || record->id != id) return std::nullopt;
  return std::move(*record);
}

std::expected<Checkpoint, IoError> RecoveryStore::checkpoint(std::string_view id, const RecordData& data,
                                                             std::span<const std::uint8_t> bytes) const {
  if (!valid_id(id)) return std::unexpected(make_error(std::errc::invalid_argument, "invalid checkpoint id"));
  const std::string sid(id);
  const auto previous = read_meta(id);
  const std::uint64_t created = previous ? previous->created : secs_or_zero(now());

  // The copy is written beside the one it replaces and takes its place only once its record
  // is written: a stop between the steps leaves a pair that prune completes or keeps.
  const fs::path pdf = folder_ / (sid + ".pdf");
  const fs::path next = folder_ / (sid + kNextPdf);
  auto saved = persist::save(next, bytes);
  if (!saved) return std::unexpected(saved.error().to_io_error());
  set_mode(next, 0600);

  Checkpoint r;
  r.id = sid;
  if (data.source) r.source = path_text(*data.source);
  if (data.source_sha256) r.source_sha256 = hex(*data.source_sha256);
  r.name = data.name;
  r.created = created;
  r.updated = secs_or_zero(now());
  r.len = bytes.size();
  r.sha256 = hex(saved->fingerprint.sha256);
  r.revision = data.revision;

  const std::string text = write_record(r);
  const fs::path json_path = folder_ / (sid + ".json");
  auto written = persist::save(json_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) return std::unexpected(written.error().to_io_error());
  set_mode(json_path, 0600);
  if (::rename(next.c_str(), pdf.c_str()) != 0)
    return std::unexpected(make_error(std::errc(errno), "the checkpoint could not take its place"));
  return r;
}

std::vector<std::string> RecoveryStore::ids() const {
  std::vector<std::string> out;
  auto names = entry_names(folder_);
  if (!names) return out;
  for (const std::string& name : *names) {
    if (!utf8::is_valid(name) || name.size() < 5 || !name.ends_with(".json")) continue;
    std::string stem = name.substr(0, name.size() - 5);
    if (valid_id(stem)) out.push_back(std::move(stem));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Checkpoint> RecoveryStore::list() const {
  std::vector<Checkpoint> out;
  for (const std::string& id : ids()) {
    auto record = read_meta(id);
    if (!record) continue;
    auto fp = persist::Fingerprint::of_file(folder_ / (id + ".pdf"));
    if (!fp || fp->len != record->len || hex(fp->sha256) != record->sha256) continue;
    out.push_back(std::move(*record));
  }
  std::stable_sort(out.begin(), out.end(), [](const Checkpoint& a, const Checkpoint& b) { return a.updated > b.updated; });
  return out;
}

std::expected<std::vector<std::uint8_t>, IoError> RecoveryStore::load(std::string_view id) const {
  const auto record = read_meta(id);
  if (!record) return std::unexpected(make_error(std::errc::no_such_file_or_directory, "no such checkpoint"));
  auto bytes = read_all(folder_ / (std::string(id) + ".pdf"));
  if (!bytes) return std::unexpected(bytes.error());
  if (hex(persist::Fingerprint::of_bytes(*bytes).sha256) != record->sha256)
    return std::unexpected(make_error(std::errc::bad_message, "the checkpoint is damaged"));
  return std::move(*bytes);
}

void RecoveryStore::discard(std::string_view id) const {
  if (!valid_id(id)) return;
  std::error_code ec;
  fs::remove(folder_ / (std::string(id) + kNextPdf), ec);
  fs::remove(folder_ / (std::string(id) + ".pdf"), ec);
  fs::remove(folder_ / (std::string(id) + ".json"), ec);
}

bool RecoveryStore::move_to_damaged(std::string_view id, std::int64_t now) const {
  const std::string sid(id);
  const fs::path from_pdf = folder_ / (sid + ".pdf");
  const fs::path from_json = folder_ / (sid + ".json");
  const bool pdf = is_regular_entry(from_pdf);
  const bool rec = is_regular_entry(from_json);
  if (!pdf && !rec) return false;
  const fs::path dir = damaged_folder();
  if (auto st = entry_stat(dir)) {
    if (!S_ISDIR(st->st_mode)) return false;
  } else if (::mkdir(dir.c_str(), 0700) != 0) {
    return false;
  }
  set_mode(dir, 0700);
  // The same id damaged again keeps the earlier files: the new pair takes a numbered name.
  for (int n = 1; n <= 1000; ++n) {
    const std::string base = n == 1 ? sid : sid + "-" + std::to_string(n);
    const fs::path to_pdf = dir / (base + ".pdf");
    const fs::path to_json = dir / (base + ".json");
    if (entry_stat(to_pdf) || entry_stat(to_json)) continue;
    bool moved = false;
    if (pdf && ::renameat2(AT_FDCWD, from_pdf.c_str(), AT_FDCWD, to_pdf.c_str(), RENAME_NOREPLACE) == 0) {
      set_mtime(to_pdf, now);
      moved = true;
    }
    if (rec && ::renameat2(AT_FDCWD, from_json.c_str(), AT_FDCWD, to_json.c_str(), RENAME_NOREPLACE) == 0) {
      set_mtime(to_json, now);
      moved = true;
    }
    if (moved) {
      persist::sync_dir(dir);
      persist::sync_dir(folder_);
    }
    return moved;
  }
  return false;
}

void RecoveryStore::finish_cut_checkpoints(std::span<const std::string> keep) const {
  auto names = entry_names(folder_);
  if (!names) return;
  for (const std::string& raw : *names) {
    if (!raw.ends_with(kNextPdf)) continue;
    const std::string stem = raw.substr(0, raw.size() - std::string_view(kNextPdf).size());
    if (!valid_id(stem) || contains(keep, stem)) continue;
    const fs::path next = folder_ / raw;
    const fs::path pdf = folder_ / (stem + ".pdf");
    if (!is_regular_entry(next)) continue;
    const auto record = read_meta(stem);
    const auto fp = persist::Fingerprint::of_file(next);
    const bool recorded = record && fp && fp->len == record->len && hex(fp->sha256) == record->sha256;
    std::error_code ec;
    // Its record was written, or it is the only copy: it takes its place (one without a record
    // then goes to damaged/ as any copy without one). Otherwise the copy before it is whole.
    if (recorded || !entry_stat(pdf))
      fs::rename(next, pdf, ec);
    else
      fs::remove(next, ec);
  }
}

void RecoveryStore::prune_strays(std::span<const std::string> keep, std::int64_t now, Pruned& out) const {
  finish_cut_checkpoints(keep);
  auto names = entry_names(folder_);
  if (!names) return;
  std::sort(names->begin(), names->end());
  for (const std::string& raw : *names) {
    const fs::path p = folder_ / raw;
    const auto st = entry_stat(p);
    if (!st || !S_ISREG(st->st_mode)) continue;
    const std::size_t dot = raw.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string_view stem = std::string_view(raw).substr(0, dot);
    const std::string_view ext = std::string_view(raw).substr(dot + 1);
    std::error_code ec;
    if (ext == "partial") {
      if (!own_partial(raw)) continue;
      const std::int64_t modified = st->st_mtim.tv_sec;
      if (modified <= now && static_cast<std::uint64_t>(now - modified) > kPartialAgeSecs) fs::remove(p, ec);
    } else if (ext == "json") {
      if (!valid_id(stem) || contains(keep, stem)) continue;
      if (!entry_stat(folder_ / (std::string(stem) + ".pdf"))) fs::remove(p, ec);
    } else if (ext == "pdf") {
      if (!valid_id(stem) || contains(keep, stem)) continue;
      if (!entry_stat(folder_ / (std::string(stem) + ".json")) && move_to_damaged(stem, now))
        out.damaged.emplace_back(stem);
    }
  }
}

void RecoveryStore::prune_damaged(std::int64_t now) const {
  if (now < 0) return;
  const fs::path dir = damaged_folder();
  const auto st = entry_stat(dir);
  if (!st || !S_ISDIR(st->st_mode)) return;
  auto names = entry_names(dir);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!own_damaged(name)) continue;
    const fs::path p = dir / name;
    const auto f = entry_stat(p);
    if (!f || !S_ISREG(f->st_mode)) continue;
    const std::int64_t modified = f->st_mtim.tv_sec;
    if (modified <= now && static_cast<std::uint64_t>(now - modified) > limits_.max_age_secs) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  }
}

Pruned RecoveryStore::prune(std::span<const std::string> keep) const {
  Pruned out;
  const std::int64_t t = now();
  prune_strays(keep, t, out);

  const std::vector<Checkpoint> intact = list();
  for (const std::string& id : ids()) {
    if (contains(keep, id)) continue;
    if (std::any_of(intact.begin(), intact.end(), [&](const Checkpoint& c) { return c.id == id; })) continue;
    if (move_to_damaged(id, t)) out.damaged.push_back(id);
  }

  const std::optional<std::uint64_t> when = t < 0 ? std::nullopt : std::optional(static_cast<std::uint64_t>(t));
  for (std::string& id : over_limits(intact, keep, when, limits_)) {
    discard(id);
    out.deleted.push_back(std::move(id));
  }
  prune_damaged(t);
  return out;
}

}  // namespace quorsel_core::recovery
