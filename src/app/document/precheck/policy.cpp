#include "app/document/precheck/policy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace tirven::policy {

namespace fs = std::filesystem;

namespace {

namespace json = quorsel_core::json;

// A value as a type error names it: its kind, and a scalar's value.
std::string described(const json::Value& v) {
  using K = json::Value::Kind;
  switch (v.kind) {
    case K::Null: return "null";
    case K::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    case K::Number:
      return (v.text.find_first_of(".eE") == std::string::npos ? "integer `" : "floating point `") + v.text + "`";
    case K::String: return "string \"" + v.text + "\"";
    case K::Array: return "sequence";
    case K::Object: return "map";
  }
  return "a value";
}

json::Error type_refused(const json::Value& v, std::string_view what) {
  return json::error_at(v, "invalid type: " + described(v) + ", expected " + std::string(what));
}

std::optional<json::Error> text_of(const json::Value& v, std::string& into) {
  if (v.kind != json::Value::Kind::String) return type_refused(v, "a string");
  into = v.text;
  return std::nullopt;
}

std::optional<json::Error> optional_text_of(const json::Value& v, std::optional<std::string>& into) {
  if (v.is_null()) {
    into.reset();
    return std::nullopt;
  }
  std::string value;
  if (auto problem = text_of(v, value)) return problem;
  into = std::move(value);
  return std::nullopt;
}

std::optional<json::Error> text_list_of(const json::Value& v, std::vector<std::string>& into) {
  if (v.kind != json::Value::Kind::Array) return type_refused(v, "a sequence");
  std::vector<std::string> list;
  for (const json::Value& item : v.items) {
    std::string text;
    if (auto problem = text_of(item, text)) return problem;
    list.push_back(std::move(text));
  }
  into = std::move(list);
  return std::nullopt;
}

// One object, no key given twice (the shared reader keeps repeats, so they can be refused),
// exact types; other keys are passed over.
std::expected<Policy, json::Error> policy_of(const json::Value& v) {
  if (v.kind != json::Value::Kind::Object) return std::unexpected(type_refused(v, "a policy object"));
  Policy p;
  std::set<std::string> seen;
  for (const json::Member& m : v.members) {
    if (!seen.insert(m.key).second) return std::unexpected(json::error_at(m.value, "duplicate field `" + m.key + "`"));
    std::optional<json::Error> problem;
    if (m.key == "name") problem = text_of(m.value, p.name);
    else if (m.key == "version") problem = text_of(m.value, p.version);
    else if (m.key == "effective") problem = optional_text_of(m.value, p.effective);
    else if (m.key == "disable") problem = text_list_of(m.value, p.disable);
    else if (m.key == "trusted_locations") problem = text_list_of(m.value, p.trusted_locations);
    if (problem) return std::unexpected(std::move(*problem));
  }
  return p;
}

// The file's bytes; ENOENT as its own answer so that "no file" can mean "no policy".
std::expected<std::string, std::error_code> read_all(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(std::error_code(e, std::generic_category()));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // A policy is a few lines; anything this large is not one.
    if (out.size() > (16u << 20)) {
      ::close(fd);
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<Policy, std::string> Policy::parse(std::string_view text) {
  auto read = json::parse(text);
  if (!read) return std::unexpected(read.error().text());
  auto p = policy_of(*read);
  if (!p) return std::unexpected(p.error().text());
  return std::move(*p);
}

Policy Policy::unreadable(const fs::path& path, std::string error) {
  Policy p;
  p.name = "Unreadable policy";
  for (const auto& f : FEATURES) p.disable.emplace_back(f.id);
  p.source = path;
  p.error = std::move(error);
  return p;
}

Policy Policy::read(const fs::path& path) {
  auto bytes = read_all(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return Policy{};
    return unreadable(path, bytes.error().message());
  }
  auto parsed = parse(*bytes);
  if (!parsed) return unreadable(path, parsed.error());
  parsed->source = path;
  return *parsed;
}

Policy Policy::load(const fs::path& system, const std::optional<fs::path>& user) {
  Policy base = read(system);
  if (!user) return base;
  Policy extra = read(*user);
  if (!extra.source) return base;   // a missing file adds nothing
  if (!base.source) return extra;   // no system policy: the user's own restrictions
  if (base.error) return base;      // already everything off
  if (extra.error) return extra;    // fail closed: everything off
  for (auto& id : extra.disable)
    if (!base.disables(id)) base.disable.push_back(std::move(id));
  return base;
}

Policy Policy::load() {
  std::optional<fs::path> user;
  if (const char* env = std::getenv("QUORSEL_POLICY")) user = fs::path(env);
  return load(SYSTEM_POLICY_PATH, user);
}

bool Policy::disables(std::string_view id) const {
  return std::find(disable.begin(), disable.end(), id) != disable.end();
}

std::optional<std::string> Policy::reason(std::string_view id) const {
  if (!disables(id)) return std::nullopt;
  if (error) return "Your organization's policy file could not be read, so this feature is turned off.";
  std::string text = "Turned off by your organization's policy";
  if (!name.empty()) text += " \u201c" + name + "\u201d";
  return text + ".";
}

std::optional<std::string> command_reason(const Policy& policy, std::string_view command_id) {
  static constexpr std::pair<const char*, const char*> kPrefixes[] = {
      {"cloud.", "cloud"}, {"ai.", "ai"}, {"actions.", "actions"}, {"convert.", "export"}};
  for (const auto& [prefix, feature] : kPrefixes)
    if (command_id.starts_with(prefix)) return policy.reason(feature);
  return std::nullopt;
}

Forced forced(const Policy& policy) {
  return Forced{policy.disables("javascript"), policy.disables("launch"), policy.disables("web-links")};
}

std::vector<WindowLine> window_lines(const Policy& policy) {
  using K = WindowLine::Kind;
  std::vector<WindowLine> lines;
  if (!policy.source) {
    lines.push_back({K::Text, "No organization policy applies to this installation."});
    return lines;
  }
  lines.push_back({K::Title, policy.name.empty() ? "Organization policy" : policy.name});
  lines.push_back({K::Text, "Version: " + (policy.version.empty() ? std::string("\u2014") : policy.version)});
  if (policy.effective) lines.push_back({K::Text, "In effect from: " + *policy.effective});
  lines.push_back({K::Text, "Source: " + quorsel_core::utf8::decode_lossy(policy.source->string())});
  if (policy.error)
    lines.push_back({K::Error, "The policy file could not be read (" + *policy.error + "); managed features are turned off."});
  lines.push_back({K::Separator, {}});
  for (const auto& f : FEATURES)
    lines.push_back({K::Text, std::string(policy.disables(f.id) ? "\u2715 Off \u2014" : "\u2713 Allowed \u2014") + " " + f.label});
  if (!policy.trusted_locations.empty()) {
    lines.push_back({K::Separator, {}});
    lines.push_back({K::Text, "Trusted locations:"});
    for (const auto& loc : policy.trusted_locations) lines.push_back({K::Text, "\u2022 " + loc});
  }
  return lines;
}

}  // namespace tirven::policy
