#include "app/tools/plugins/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include "core/syntax/json.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/persist.h"

namespace tirven::plugins {

namespace fs = std::filesystem;
namespace json = quorsel_core::json;

namespace {

using JsonRead = std::expected<void, json::Error>;

constexpr std::array<std::string_view, 8> kManifestKeys{
    "manifest_version", "id", "name", "version", "author", "description", "permissions", "commands"};
constexpr std::array<std::string_view, 7> kCommandKeys{
    "id", "label", "exec", "args", "keywords", "needs_document", "timeout_seconds"};

std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool blank(std::string_view s) { return quorsel_core::utf8::trim_white_space(s).empty(); }

bool text_fits(std::string_view s, std::size_t max) { return !blank(s) && char_count(s) <= max; }

JsonRead read_command(const json::Value& v, CommandSpec& out) {
  CommandSpec c;
  auto given = TRY(json::read_record(v, kCommandKeys, "struct CommandSpec",
                                     [&](std::size_t k, const json::Value& f) -> JsonRead {
    switch (k) {
      case 0: return json::read_text(f, c.id);
      case 1: return json::read_text(f, c.label);
      case 2: return json::read_text(f, c.exec);
      case 3: return json::read_texts(f, c.args);
      case 4: return json::read_text(f, c.keywords);
      case 5:
        if (f.kind != json::Value::Kind::Bool) return std::unexpected(json::wrong_type(f, "a boolean"));
        c.needs_document = f.boolean;
        return {};
      default:
        if (f.is_null()) {
          c.timeout_seconds.reset();
          return {};
        }
        c.timeout_seconds = TRY(json::to_unsigned(f, UINT64_MAX));
        return {};
    }
  }));
  for (std::size_t k : {0u, 1u, 2u})
    if (!given[k]) return std::unexpected(json::missing_field(v, kCommandKeys[k]));
  out = std::move(c);
  return {};
}

JsonRead read_manifest_value(const json::Value& v, Manifest& out) {
  Manifest m;
  auto given = TRY(json::read_record(v, kManifestKeys, "struct Manifest",
                                     [&](std::size_t k, const json::Value& f) -> JsonRead {
    switch (k) {
      case 0:
        m.manifest_version = static_cast<std::uint32_t>(TRY(json::to_unsigned(f, UINT32_MAX)));
        return {};
      case 1: return json::read_text(f, m.id);
      case 2: return json::read_text(f, m.name);
      case 3: return json::read_text(f, m.version);
      case 4: return json::read_text(f, m.author);
      case 5: return json::read_text(f, m.description);
      case 6: return json::read_texts(f, m.permissions);
      default: {
        if (f.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(f, "a sequence"));
        std::vector<CommandSpec> list;
        for (const auto& item : f.items) {
          CommandSpec c;
          TRY(read_command(item, c));
          list.push_back(std::move(c));
        }
        m.commands = std::move(list);
        return {};
      }
    }
  }));
  for (std::size_t k : {0u, 1u, 2u, 3u, 7u})
    if (!given[k]) return std::unexpected(json::missing_field(v, kManifestKeys[k]));
  out = std::move(m);
  return {};
}

// Whether `inner` lies in `outer` (both canonical), compared component by component.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool program_present(const fs::path& folder, const std::string& exec) {
  std::error_code ec;
  const fs::path program = folder / exec;
  if (!fs::is_regular_file(program, ec)) return false;
  const auto canonical = fs::canonical(program, ec);
  if (ec) return false;
  const auto root = fs::canonical(folder, ec);
  if (ec) return false;
  return lies_within(canonical, root);
}

std::vector<std::string> check_rules(const Manifest& m, const fs::path& folder) {
  std::vector<std::string> problems;
  if (m.manifest_version != 1)
    problems.push_back("manifest_version " + std::to_string(m.manifest_version) +
                       " is not supported (expected 1)");
  if (!valid_id(m.id, true))
    problems.push_back("the id “" + m.id + "” must use lowercase letters, digits, “.”, “-” and “_”");
  if (!text_fits(m.name, 80)) problems.push_back("the name must have 1 to 80 characters");
  if (!text_fits(m.version, 40)) problems.push_back("the version must have 1 to 40 characters");
  for (const auto& p : m.permissions) {
    const bool known = std::any_of(PERMISSIONS.begin(), PERMISSIONS.end(),
                                   [&](const Permission& row) { return row.name == p; });
    if (!known) problems.push_back("unknown permission “" + p + "”");
  }
  if (m.commands.empty() || m.commands.size() > 50) problems.push_back("a plug-in needs 1 to 50 commands");
  for (std::size_t i = 0; i < m.commands.size(); ++i) {
    const CommandSpec& c = m.commands[i];
    if (!valid_id(c.id, false))
      problems.push_back("the command id “" + c.id + "” must use lowercase letters, digits, “-” and “_”");
    const bool repeated = std::any_of(m.commands.begin(), m.commands.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const CommandSpec& earlier) { return earlier.id == c.id; });
    if (repeated) problems.push_back("the command id “" + c.id + "” is used twice");
    if (!text_fits(c.label, 80))
      problems.push_back("the command “" + c.id + "” needs a label of 1 to 80 characters");
    if (!safe_relative(c.exec))
      problems.push_back("the program “" + c.exec + "” must be a path inside the plug-in folder");
    else if (!program_present(folder, c.exec))
      problems.push_back("the program “" + c.exec + "” is missing");
    if (c.timeout_seconds && (*c.timeout_seconds == 0 || *c.timeout_seconds > 3600))
      problems.push_back("the command “" + c.id + "” has a timeout outside 1–3600 seconds");
  }
  return problems;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

struct Walk {
  fs::path root;
  FileList files;
  std::uint64_t total = 0;
};

std::expected<void, std::string> walk_folder(Walk& w, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected("“" + path_text(folder) + "” could not be read: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::path path = it->path();
    const auto st = fs::symlink_status(path, ec);
    if (ec) return std::unexpected(ec.message());
    if (fs::is_symlink(st))
      return std::unexpected("“" + path_text(path) + "” is a symbolic link; plug-ins may not contain links");
    if (fs::is_directory(st)) {
      TRY(walk_folder(w, path));
    } else if (fs::is_regular_file(st)) {
      const auto size = fs::file_size(path, ec);
      if (ec) return std::unexpected(ec.message());
      w.total += size;
      std::string name = path_text(path.lexically_relative(w.root));
      std::replace(name.begin(), name.end(), '\\', '/');
      w.files.emplace_back(std::move(name), path);
      if (w.files.size() > kMaxFiles || w.total > kMaxTotalBytes)
        return std::unexpected(std::string("the plug-in has too many files or is too large"));
    }
    // Sockets, pipes and devices are no part of a plug-in.
  }
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

bool Manifest::has(std::string_view permission) const {
  return std::find(permissions.begin(), permissions.end(), permission) != permissions.end();
}

bool valid_id(std::string_view text, bool dots) {
  if (text.empty() || text.size() > 100) return false;
  auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!plain(text[0])) return false;
  for (char c : text)
    if (!plain(c) && c != '-' && c != '_' && !(dots && c == '.')) return false;
  return text.find("..") == std::string_view::npos;
}

bool safe_relative(std::string_view text) {
  if (text.empty() || text.front() == '/') return false;
  if (text.find('\\') != std::string_view::npos || text.find(':') != std::string_view::npos) return false;
  if (text.starts_with("./")) return false;
  for (const auto& part : fs::path(text)) {
    // Current-folder components after the first and the empty one of a trailing slash drop out.
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.has_root_path()) return false;
  }
  return true;
}

std::string path_text(const fs::path& path) { return quorsel_core::utf8::decode_lossy(path.native()); }

std::expected<Manifest, std::string> manifest_from_text(std::string_view text, const fs::path& folder) {
  Manifest m;
  auto value = json::parse(text);
  JsonRead read = value ? read_manifest_value(*value, m) : JsonRead(std::unexpected(value.error()));
  if (!read) return std::unexpected("plugin.json is not valid: " + read.error().text());
  const auto problems = check_rules(m, folder);
  if (!problems.empty()) return std::unexpected(join(problems));
  return m;
}

std::expected<Manifest, std::string> read_manifest(const fs::path& folder) {
  const fs::path file = folder / "plugin.json";
  std::error_code ec;
  const auto st = fs::symlink_status(file, ec);
  if (ec || !fs::exists(st)) return std::unexpected(std::string("there is no plugin.json"));
  if (!fs::is_regular_file(st) || fs::file_size(file, ec) > kManifestMaxBytes || ec)
    return std::unexpected(std::string("plugin.json is not a regular file under 1 MB"));
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof())
    return std::unexpected("plugin.json could not be read: " + std::generic_category().message(errno));
  if (text.size() > kManifestMaxBytes)  // grown since it was examined
    return std::unexpected(std::string("plugin.json is not a regular file under 1 MB"));
  if (!quorsel_core::utf8::is_valid(text))
    return std::unexpected(std::string("plugin.json could not be read: stream did not contain valid UTF-8"));
  return manifest_from_text(text, folder);
}

std::expected<FileList, std::string> files_of(const fs::path& folder) {
  Walk w{folder, {}, 0};
  TRY(walk_folder(w, folder));
  std::sort(w.files.begin(), w.files.end());
  return std::move(w.files);
}

std::expected<std::string, std::string> digest(const fs::path& folder) {
  const auto files = TRY(files_of(folder));
  std::vector<std::uint8_t> input;
  for (const auto& [name, path] : files) {
    auto print = quorsel_core::persist::Fingerprint::of_file(path);
    if (!print) return std::unexpected(print.error().message());
    input.insert(input.end(), name.begin(), name.end());
    input.push_back(0);
    input.insert(input.end(), print->sha256.begin(), print->sha256.end());
  }
  return hex(quorsel_core::persist::Fingerprint::of_bytes(input).sha256);
}

}  // namespace tirven::plugins
