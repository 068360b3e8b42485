#include "app/untrusted/policy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include "core/syntax/utf8.h"

namespace tirven::policy {

namespace fs = std::filesystem;

namespace {

// A strict JSON reader for the policy file: one object, no duplicate keys, exact types.
// Written here rather than taken from a general library because a key given twice must make
// the file unreadable, and errors must say where they are.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<Policy, std::string> policy() {
    Policy p;
    space();
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() != '{') {
      auto kind = skip_value(0);
      if (!kind) return std::unexpected(kind.error());
      return fail("invalid type: " + *kind + ", expected a policy object");
    }
    ++pos_;
    std::set<std::string> seen;
    space();
    if (consume('}')) return finish(std::move(p));
    for (;;) {
      space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      auto key = string();
      if (!key) return std::unexpected(key.error());
      if (!seen.insert(*key).second) return fail("duplicate field `" + *key + "`");
      space();
      if (!consume(':')) return fail(at_end() ? "EOF while parsing an object" : "expected `:`");
      space();
      std::optional<std::string> problem;
      if (*key == "name") problem = text(p.name);
      else if (*key == "version") problem = text(p.version);
      else if (*key == "effective") problem = optional_text(p.effective);
      else if (*key == "disable") problem = text_list(p.disable);
      else if (*key == "trusted_locations") problem = text_list(p.trusted_locations);
      else {
        auto skipped = skip_value(0);
        if (!skipped) problem = skipped.error();
      }
      if (problem) return std::unexpected(*problem);
      space();
      if (consume(',')) continue;
      if (consume('}')) return finish(std::move(p));
      return fail(at_end() ? "EOF while parsing an object" : "expected `,` or `}`");
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  bool consume(char c) {
    if (!at_end() && peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  std::string where() const {
    std::size_t line = 1, column = 0;
    const std::size_t end = std::min(pos_, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
  }
  std::unexpected<std::string> fail(const std::string& what) const { return std::unexpected(what + where()); }

  std::expected<Policy, std::string> finish(Policy p) {
    space();
    if (!at_end()) {
      ++pos_;
      return fail("trailing characters");
    }
    return p;
  }

  std::expected<std::string, std::string> string() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = text_[pos_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20)
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return fail("EOF while parsing a string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto first = hex4();
          if (!first) return std::unexpected(first.error());
          char32_t cp = *first;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!(consume('\\') && consume('u'))) return fail("unexpected end of hex escape");
            auto second = hex4();
            if (!second) return std::unexpected(second.error());
            if (*second < 0xDC00 || *second > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone leading surrogate in hex escape");
          }
          quorsel_core::utf8::append(out, cp);
          break;
        }
        default: return fail("invalid escape");
      }
    }
    if (!quorsel_core::utf8::is_valid(out)) return fail("invalid unicode code point");
    return out;
  }

  std::expected<char32_t, std::string> hex4() {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
      else return fail("invalid escape");
    }
    return v;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Reads any value; gives a description of it for type errors ("integer `2`", "a boolean" ...).
  std::expected<std::string, std::string> skip_value(int depth) {
    if (depth > 128) return fail("recursion limit exceeded");
    if (at_end()) return fail("EOF while parsing a value");
    const char c = peek();
    if (c == '"') {
      auto s = string();
      if (!s) return std::unexpected(s.error());
      return "string \"" + *s + "\"";
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      space();
      if (consume(close)) return std::string(c == '{' ? "map" : "sequence");
      for (;;) {
        space();
        if (c == '{') {
          if (at_end()) return fail("EOF while parsing an object");
          if (peek() != '"') return fail("key must be a string");
          auto k = string();
          if (!k) return std::unexpected(k.error());
          space();
          if (!consume(':')) return fail("expected `:`");
          space();
        }
        auto inner = skip_value(depth + 1);
        if (!inner) return inner;
        space();
        if (consume(',')) continue;
        if (consume(close)) return std::string(c == '{' ? "map" : "sequence");
        if (at_end()) return fail(c == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
        return fail(c == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
    if (literal("true")) return std::string("boolean `true`");
    if (literal("false")) return std::string("boolean `false`");
    if (literal("null")) return std::string("null");
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return fail("expected value");
  }

  std::expected<std::string, std::string> number() {
    const std::size_t start = pos_;
    consume('-');
    if (consume('0')) {
    } else if (!at_end() && peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail("invalid number");
    }
    bool fraction = false;
    if (consume('.')) {
      fraction = true;
      if (at_end() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      fraction = true;
      ++pos_;
      if (!consume('+')) consume('-');
      if (at_end() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    const std::string digits(text_.substr(start, pos_ - start));
    return (fraction ? "floating point `" : "integer `") + digits + "`";
  }

  // A value that must be a string; the problem as the reader's message otherwise.
  std::optional<std::string> text(std::string& into) {
    if (!at_end() && peek() == '"') {
      auto s = string();
      if (!s) return s.error();
      into = std::move(*s);
      return std::nullopt;
    }
    auto kind = skip_value(0);
    if (!kind) return kind.error();
    return "invalid type: " + *kind + ", expected a string" + where();
  }

  std::optional<std::string> optional_text(std::optional<std::string>& into) {
    if (literal("null")) {
      into.reset();
      return std::nullopt;
    }
    std::string value;
    if (auto problem = text(value)) return problem;
    into = std::move(value);
    return std::nullopt;
  }

  std::optional<std::string> text_list(std::vector<std::string>& into) {
    if (at_end() || peek() != '[') {
      auto kind = skip_value(0);
      if (!kind) return kind.error();
      return "invalid type: " + *kind + ", expected a sequence" + where();
    }
    ++pos_;
    into.clear();
    space();
    if (consume(']')) return std::nullopt;
    for (;;) {
      space();
      std::string item;
      if (auto problem = text(item)) return problem;
      into.push_back(std::move(item));
      space();
      if (consume(',')) continue;
      if (consume(']')) return std::nullopt;
      return (at_end() ? std::string("EOF while parsing a list") : std::string("expected `,` or `]`")) + where();
    }
  }
};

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

std::expected<Policy, std::string> Policy::parse(std::string_view text) { return Reader(text).policy(); }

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
