#include "core/syntax/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/syntax/utf8.h"

namespace quorsel_core::json {

std::string Error::text() const {
  if (!pos) return message;
  return message + " at line " + std::to_string(pos->line) + " column " + std::to_string(pos->column);
}

Value Value::of_bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

Value Value::of_string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

Value Value::of_u64(std::uint64_t n) {
  Value v;
  v.kind = Kind::Number;
  v.text = std::to_string(n);
  return v;
}

Value Value::of_float(float f) {
  Value v;
  v.kind = Kind::Number;
  v.text = format_float(f);
  return v;
}

Value Value::array() { return array(std::vector<Value>{}); }

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}

Value Value::object() {
  Value v;
  v.kind = Kind::Object;
  return v;
}

const Value* Value::find(std::string_view key) const {
  for (const auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

void Value::set(std::string_view key, Value value) {
  for (auto& m : members) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
  members.push_back(Member{std::string(key), std::move(value)});
}

void Value::add(std::string key, Value value) { members.push_back(Member{std::move(key), std::move(value)}); }

std::string format_float(float f) {
  if (std::isnan(f)) f = 0.0f;
  if (std::isinf(f)) f = std::copysign(std::numeric_limits<float>::max(), f);
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, f);
  std::string out = ec == std::errc{} ? std::string(buffer, end) : std::string("0");
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

std::string_view kind_name(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Number: return "a number";
    case Value::Kind::String: return "a string";
    case Value::Kind::Array: return "an array";
    case Value::Kind::Object: return "an object";
  }
  return "a value";
}

Error error_at(const Value& v, std::string message) { return Error{std::move(message), v.pos}; }

Error wrong_type(const Value& v, std::string_view what) {
  return error_at(v, "invalid type: " + std::string(kind_name(v.kind)) + ", expected " + std::string(what));
}

std::expected<void, Error> read_text(const Value& v, std::string& out) {
  if (v.kind != Value::Kind::String) return std::unexpected(wrong_type(v, "a string"));
  out = v.text;
  return {};
}

std::expected<void, Error> read_texts(const Value& v, std::vector<std::string>& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(wrong_type(v, "a sequence"));
  std::vector<std::string> list;
  for (const auto& item : v.items) {
    std::string text;
    if (auto r = read_text(item, text); !r) return r;
    list.push_back(std::move(text));
  }
  out = std::move(list);
  return {};
}

std::expected<std::uint64_t, Error> to_unsigned(const Value& v, std::uint64_t max) {
  if (v.kind != Value::Kind::Number) return std::unexpected(wrong_type(v, "an unsigned integer"));
  const std::string& t = v.text;
  if (t.find_first_of(".eE") != std::string::npos)
    return std::unexpected(error_at(v, "invalid type: floating point " + t + ", expected an unsigned integer"));
  if (!t.empty() && t.front() == '-')
    return std::unexpected(error_at(v, "invalid value: integer " + t + ", expected an unsigned integer"));
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc{} || end != t.data() + t.size() || n > max)
    return std::unexpected(error_at(v, "invalid value: integer " + t + ", expected at most " + std::to_string(max)));
  return n;
}

std::expected<float, Error> to_float(const Value& v) {
  if (v.kind != Value::Kind::Number) return std::unexpected(wrong_type(v, "a number"));
  double d = 0;
  const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  if (ec != std::errc{} || end != v.text.data() + v.text.size())
    return std::unexpected(error_at(v, "number out of range"));
  return static_cast<float>(d);
}

std::expected<std::vector<bool>, Error> read_record(
    const Value& v, std::span<const std::string_view> keys, std::string_view what,
    const std::function<std::expected<void, Error>(std::size_t, const Value&)>& read) {
  std::vector<bool> given(keys.size(), false);
  if (v.kind == Value::Kind::Array) {
    if (v.items.size() > keys.size())
      return std::unexpected(error_at(v, "invalid length " + std::to_string(v.items.size()) + ", expected " +
                                             std::string(what) + " with " + std::to_string(keys.size()) +
                                             " elements"));
    for (std::size_t k = 0; k < v.items.size(); ++k) {
      if (auto r = read(k, v.items[k]); !r) return std::unexpected(r.error());
      given[k] = true;
    }
    return given;
  }
  if (v.kind != Value::Kind::Object) return std::unexpected(wrong_type(v, what));
  for (const auto& m : v.members) {
    std::size_t k = 0;
    while (k < keys.size() && keys[k] != m.key) ++k;
    if (k == keys.size()) continue;
    if (given[k]) return std::unexpected(error_at(m.value, "duplicate field `" + m.key + "`"));
    if (auto r = read(k, m.value); !r) return std::unexpected(r.error());
    given[k] = true;
  }
  return given;
}

Error missing_field(const Value& record, std::string_view key) {
  return error_at(record, "missing field `" + std::string(key) + "`");
}

namespace {

class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth) : s_(text), max_depth_(max_depth) {}

  std::expected<Value, Error> document() {
    if (s_.starts_with("\xEF\xBB\xBF")) return std::unexpected(error("a byte order mark is not allowed"));
    skip_space();
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    auto v = value(0);
    if (!v) return v;
    skip_space();
    if (!at_end()) return std::unexpected(error("trailing characters"));
    return v;
  }

 private:
  std::string_view s_;
  std::size_t max_depth_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;

  bool at_end() const { return i_ >= s_.size(); }
  Pos pos() const { return Pos{line_, i_ - line_start_ + 1}; }
  Error error(std::string message) const { return Error{std::move(message), pos()}; }

  void skip_space() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  std::expected<Value, Error> value(std::size_t depth) {
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    Value v;
    v.pos = pos();
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      if (depth + 1 > max_depth_) return std::unexpected(error("recursion limit exceeded"));
      return c == '{' ? object(std::move(v), depth + 1) : array(std::move(v), depth + 1);
    }
    if (c == '"') {
      auto text = string();
      if (!text) return std::unexpected(text.error());
      v.kind = Value::Kind::String;
      v.text = std::move(*text);
      return v;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(std::move(v));
    for (const auto& [word, kind, b] : {std::tuple{std::string_view("true"), Value::Kind::Bool, true},
                                        std::tuple{std::string_view("false"), Value::Kind::Bool, false},
                                        std::tuple{std::string_view("null"), Value::Kind::Null, false}}) {
      if (s_.substr(i_).starts_with(word)) {
        i_ += word.size();
        v.kind = kind;
        v.boolean = b;
        return v;
      }
    }
    return std::unexpected(error("expected value"));
  }

  std::expected<Value, Error> array(Value v, std::size_t depth) {
    v.kind = Value::Kind::Array;
    ++i_;
    skip_space();
    if (!at_end() && s_[i_] == ']') {
      ++i_;
      return v;
    }
    for (;;) {
      skip_space();
      auto item = value(depth);
      if (!item) return item;
      v.items.push_back(std::move(*item));
      skip_space();
      if (at_end()) return std::unexpected(error("EOF while parsing a list"));
      if (s_[i_] == ',') {
        ++i_;
        skip_space();
        if (!at_end() && s_[i_] == ']') return std::unexpected(error("trailing comma"));
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return v;
      }
      return std::unexpected(error("expected `,` or `]`"));
    }
  }

  std::expected<Value, Error> object(Value v, std::size_t depth) {
    v.kind = Value::Kind::Object;
    ++i_;
    skip_space();
    if (!at_end() && s_[i_] == '}') {
      ++i_;
      return v;
    }
    for (;;) {
      skip_space();
      if (at_end()) return std::unexpected(error("EOF while parsing an object"));
      if (s_[i_] != '"') return std::unexpected(error("key must be a string"));
      auto key = string();
      if (!key) return std::unexpected(key.error());
      skip_space();
      if (at_end() || s_[i_] != ':') return std::unexpected(error("expected `:`"));
      ++i_;
      skip_space();
      auto item = value(depth);
      if (!item) return item;
      v.members.push_back(Member{std::move(*key), std::move(*item)});
      skip_space();
      if (at_end()) return std::unexpected(error("EOF while parsing an object"));
      if (s_[i_] == ',') {
        ++i_;
        skip_space();
        if (!at_end() && s_[i_] == '}') return std::unexpected(error("trailing comma"));
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return v;
      }
      return std::unexpected(error("expected `,` or `}`"));
    }
  }

  std::optional<unsigned> hex4() {
    if (s_.size() - i_ < 4) return std::nullopt;
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + static_cast<std::size_t>(k)];
      n <<= 4;
      if (c >= '0' && c <= '9') n |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') n |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') n |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    i_ += 4;
    return n;
  }

  // At the opening quote.
  std::expected<std::string, Error> string() {
    const Pos start = pos();
    ++i_;
    std::string out;
    std::size_t run = i_;  // start of the bytes copied unchanged
    auto flush = [&] {
      const std::string_view raw = s_.substr(run, i_ - run);
      if (!quorsel_core::utf8::is_valid(raw)) return false;
      out.append(raw);
      return true;
    };
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        if (!flush()) return std::unexpected(Error{"invalid unicode code point", start});
        ++i_;
        return out;
      }
      if (c < 0x20) return std::unexpected(error("control character while parsing a string"));
      if (c != '\\') {
        ++i_;
        continue;
      }
      if (!flush()) return std::unexpected(Error{"invalid unicode code point", start});
      ++i_;
      if (at_end()) break;
      const char e = s_[i_++];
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
          auto cp = hex4();
          if (!cp) return std::unexpected(error("invalid escape"));
          if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::unexpected(error("lone trailing surrogate in hex escape"));
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            if (!s_.substr(i_).starts_with("\\u")) return std::unexpected(error("lone leading surrogate in hex escape"));
            i_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
              return std::unexpected(error("lone leading surrogate in hex escape"));
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          quorsel_core::utf8::append(out, static_cast<char32_t>(*cp));
          break;
        }
        default: return std::unexpected(error("invalid escape"));
      }
      run = i_;
    }
    return std::unexpected(error("EOF while parsing a string"));
  }

  std::expected<Value, Error> number(Value v) {
    const std::size_t start = i_;
    auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    if (s_[i_] == '-') ++i_;
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
        return std::unexpected(error("invalid number"));
    } else if (!digits()) {
      return std::unexpected(error("invalid number"));
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return std::unexpected(error("invalid number"));
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return std::unexpected(error("invalid number"));
    }
    v.kind = Value::Kind::Number;
    v.text = std::string(s_.substr(start, i_ - start));
    return v;
  }
};


void write(std::string& out, const Value& v, bool pretty, std::size_t indent) {
  auto newline = [&](std::size_t level) {
    if (!pretty) return;
    out += '\n';
    out.append(level * 2, ' ');
  };
  switch (v.kind) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case Value::Kind::Number: out += v.text; return;
    case Value::Kind::String: write_string(out, v.text); return;
    case Value::Kind::Array:
      if (v.items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        newline(indent + 1);
        write(out, v.items[k], pretty, indent + 1);
      }
      newline(indent);
      out += ']';
      return;
    case Value::Kind::Object:
      if (v.members.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (std::size_t k = 0; k < v.members.size(); ++k) {
        if (k) out += ',';
        newline(indent + 1);
        write_string(out, v.members[k].key);
        out += pretty ? ": " : ":";
        write(out, v.members[k].value, pretty, indent + 1);
      }
      newline(indent);
      out += '}';
      return;
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  // Text that is not UTF-8 would make the file unreadable; its bad bytes become U+FFFD.
  const std::string valid = quorsel_core::utf8::is_valid(s) ? std::string(s) : quorsel_core::utf8::decode_lossy(s);
  out += '"';
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::expected<Value, Error> parse(std::string_view text, std::size_t max_depth) {
  return Parser(text, max_depth).document();
}

std::string write_pretty(const Value& v) {
  std::string out;
  write(out, v, true, 0);
  return out;
}

std::string write_compact(const Value& v) {
  std::string out;
  write(out, v, false, 0);
  return out;
}

}  // namespace quorsel_core::json
