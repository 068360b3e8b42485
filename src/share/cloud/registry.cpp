#include "share/cloud/registry.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>

#include "core/syntax/json.h"
#include "core/syntax/try.h"
#include "core/write/pagetools.h"
#include "share/util/util.h"
#include "share/webdav/paths.h"

namespace quorsel_share::cloud {

namespace fs = std::filesystem;
namespace json = quorsel_core::json;

namespace {

std::optional<std::string> registry_read_whole(const fs::path& file) {
  // The stream throws when the read itself fails (a folder in the file's place).
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::span<const std::uint8_t> registry_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "20261228T173000Z": no colons, so the name is valid on every file system.
std::string registry_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm));
}

std::expected<RemoteRecord, json::Error> registry_record_from(const json::Value& value) {
  static constexpr std::array<std::string_view, 6> kKeys{"working", "account", "path", "etag", "uploaded", "sha256"};
  RemoteRecord r;
  std::string working;
  const auto given = TRY(json::read_record(value, kKeys, "struct RemoteRecord",
                                           [&](std::size_t i, const json::Value& v) -> std::expected<void, json::Error> {
    switch (i) {
      case 0: return json::read_text(v, working);
      case 1: return json::read_text(v, r.account);
      case 2: return json::read_text(v, r.path);
      case 3:
      case 5: {
        auto& slot = i == 3 ? r.etag : r.sha256;
        if (v.is_null()) return {};
        std::string t;
        TRY(json::read_text(v, t));
        slot = std::move(t);
        return {};
      }
      default:
        if (v.kind != json::Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
        r.uploaded = v.boolean;
        return {};
    }
  }));
  for (const std::size_t i : {0u, 1u, 2u, 4u})
    if (!given[i]) return std::unexpected(json::missing_field(value, kKeys[i]));
  r.working = fs::path(working);
  // A record naming another folder than its own, or a hostile id, is not ours to act on.
  if (!is_account_id(r.account) || !r.path.starts_with('/') || !webdav::is_safe_remote_path(r.path) ||
      !r.working.is_absolute())
    return std::unexpected(json::error_at(value, "not a working copy record"));
  if (r.sha256 && (r.sha256->size() != 64 || !std::ranges::all_of(*r.sha256, [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   })))
    return std::unexpected(json::error_at(value, "not a working copy record"));
  return r;
}

json::Value registry_record_to(const RemoteRecord& r) {
  auto o = json::Value::object();
  o.add("working", json::Value::of_string(r.working.string()));
  o.add("account", json::Value::of_string(r.account));
  o.add("path", json::Value::of_string(r.path));
  o.add("etag", r.etag ? json::Value::of_string(*r.etag) : json::Value::null());
  o.add("uploaded", json::Value::of_bool(r.uploaded));
  o.add("sha256", r.sha256 ? json::Value::of_string(*r.sha256) : json::Value::null());
  return o;
}

// Keeps a file that does not read under a name of its own before it is overwritten.
std::expected<void, std::string> registry_keep_aside(const fs::path& file) {
  const auto text = registry_read_whole(file);
  if (!text) return {};
  const fs::path aside = file.parent_path() / (file.filename().string() + ".invalid-" + registry_stamp());
  auto copied = util::write_atomic(aside, registry_bytes(*text));
  if (!copied)
    return std::unexpected("The unreadable settings file " + file.string() + " could not be kept aside: " +
                           copied.error().message());
  return {};
}

std::expected<void, std::string> registry_write(const fs::path& file, const json::Value& list, bool damaged) {
  if (damaged) TRY(registry_keep_aside(file));
  const std::string text = list.items.empty() ? std::string("[]") : json::write_pretty(list);
  auto written = util::write_atomic(file, registry_bytes(text));
  if (!written)
    return std::unexpected("The settings file " + file.string() + " could not be written: " +
                           written.error().message());
  return {};
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

bool is_account_id(std::string_view id) {
  return id.size() == 16 &&
         std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<fs::path> working_path(const fs::path& share_dir, std::string_view account_id,
                                     std::string_view remote_path) {
  if (share_dir.empty() || !is_account_id(account_id) || !remote_path.starts_with('/') ||
      !webdav::is_safe_remote_path(remote_path) || webdav::file_name(remote_path).empty())
    return std::nullopt;
  const std::string name = quorsel_core::pagetools::safe_file_stem(webdav::file_name(remote_path));
  return share_dir / "cloud" / std::string(account_id) / util::short_hash(remote_path, 12) / name;
}

fs::path accounts_file(const fs::path& share_dir) { return share_dir / "cloud-accounts.json"; }
fs::path registry_file(const fs::path& share_dir) { return share_dir / "cloud" / "remote.json"; }

std::string bytes_hash(std::span<const std::uint8_t> bytes) {
  return util::short_hash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 64);
}

std::optional<std::string> file_hash(const fs::path& file) {
  const auto text = registry_read_whole(file);
  if (!text) return std::nullopt;
  return util::short_hash(*text, 64);
}

Loaded<webdav::Account> load_accounts(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  const auto text = registry_read_whole(file);
  if (!text) return {{}, true};
  return parse_accounts(*text);
}

Loaded<RemoteRecord> load_registry(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  const auto text = registry_read_whole(file);
  if (!text) return {{}, true};
  return parse_registry(*text);
}

Loaded<webdav::Account> parse_accounts(std::string_view text) {
  Loaded<webdav::Account> out;
  const auto value = json::parse(text);
  if (!value || value->kind != json::Value::Kind::Array) {
    out.damaged = true;
    return out;
  }
  for (const auto& item : value->items) {
    auto account = webdav::account_from_json(item);
    // A second account of one id would share the first one's working copies: the first stays.
    if (!account || !is_account_id(account->id) ||
        std::ranges::any_of(out.items, [&](const webdav::Account& a) { return a.id == account->id; })) {
      out.damaged = true;
      continue;
    }
    out.items.push_back(std::move(*account));
  }
  return out;
}

Loaded<RemoteRecord> parse_registry(std::string_view text) {
  Loaded<RemoteRecord> out;
  const auto value = json::parse(text);
  if (!value || value->kind != json::Value::Kind::Array) {
    out.damaged = true;
    return out;
  }
  for (const auto& item : value->items) {
    auto record = registry_record_from(item);
    if (!record) {
      out.damaged = true;
      continue;
    }
    forget_record(out.items, record->working);
    out.items.push_back(std::move(*record));
  }
  return out;
}

std::string registry_text(std::span<const RemoteRecord> records) {
  auto list = json::Value::array();
  for (const auto& r : records) list.items.push_back(registry_record_to(r));
  return list.items.empty() ? std::string("[]") : json::write_pretty(list);
}

std::expected<void, std::string> save_accounts(const fs::path& file, std::span<const webdav::Account> accounts) {
  auto list = json::Value::array();
  for (const auto& a : accounts) list.items.push_back(webdav::account_to_json(a));
  return registry_write(file, list, load_accounts(file).damaged);
}

std::expected<void, std::string> save_registry(const fs::path& file, std::span<const RemoteRecord> records) {
  auto list = json::Value::array();
  for (const auto& r : records) list.items.push_back(registry_record_to(r));
  return registry_write(file, list, load_registry(file).damaged);
}

std::expected<void, std::string> save_record(const fs::path& file, const RemoteRecord& record) {
  auto loaded = load_registry(file);
  forget_record(loaded.items, record.working);
  loaded.items.push_back(record);
  auto list = json::Value::array();
  for (const auto& r : loaded.items) list.items.push_back(registry_record_to(r));
  return registry_write(file, list, loaded.damaged);
}

void forget_record(std::vector<RemoteRecord>& records, const fs::path& working) {
  std::erase_if(records, [&](const RemoteRecord& r) { return same_path(r.working, working); });
}

bool remove_working_copy(const fs::path& share_dir, const RemoteRecord& record) {
  const auto own = working_path(share_dir, record.account, record.path);
  if (!own || !same_path(*own, record.working) || !record.sha256) return false;
  std::error_code ec;
  // A link planted at the copy's place is not the copy.
  if (!fs::is_regular_file(fs::symlink_status(*own, ec))) return false;
  if (file_hash(*own) != record.sha256) return false;
  if (!fs::remove(*own, ec)) return false;
  if (fs::is_empty(own->parent_path(), ec)) fs::remove(own->parent_path(), ec);
  return true;
}

std::expected<std::size_t, std::string> clear_cache(const fs::path& share_dir, std::string_view account_id,
                                                    std::span<const fs::path> open_paths) {
  const fs::path file = registry_file(share_dir);
  auto loaded = load_registry(file);
  std::vector<RemoteRecord> kept;
  std::size_t count = 0;
  for (auto& r : loaded.items) {
    if (r.account != account_id) {
      kept.push_back(std::move(r));
      continue;
    }
    const bool open = std::ranges::any_of(open_paths, [&](const fs::path& p) { return same_path(p, r.working); });
    if (!r.uploaded || open || !remove_working_copy(share_dir, r)) {
      // Kept: its record stays so that the copy is still known after a restart.
      ++count;
      kept.push_back(std::move(r));
    }
  }
  TRY(registry_write(file, [&] {
        auto list = json::Value::array();
        for (const auto& r : kept) list.items.push_back(registry_record_to(r));
        return list;
      }(),
      loaded.damaged));
  return count;
}

}  // namespace quorsel_share::cloud
