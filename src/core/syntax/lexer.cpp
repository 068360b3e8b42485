#include "core/syntax/lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/syntax/utf8.h"

namespace quorsel_core::lexer {
namespace {

using obj::Object;

constexpr std::uint8_t kWs = 1, kDelim = 2, kHex = 4;

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c : {0, 9, 10, 12, 13, 32}) t[c] = kWs;
  for (char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) t[static_cast<std::uint8_t>(c)] = kDelim;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kHex;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHex;
  return t;
}
constexpr auto kClass = make_classes();

inline std::uint8_t byte(char c) noexcept { return static_cast<std::uint8_t>(c); }
inline bool ws(char c) noexcept { return kClass[byte(c)] & kWs; }
inline bool hex(char c) noexcept { return kClass[byte(c)] & kHex; }
inline bool regular(char c) noexcept { return (kClass[byte(c)] & (kWs | kDelim)) == 0; }
inline int hex_value(char c) noexcept {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool digits_only(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Optional sign followed by decimal digits.
bool integer_shape(std::string_view t) noexcept {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  return digits_only(t);
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != b[i]) return false;
  }
  return true;
}

// Decimal floating-point shape: digits with an optional point and at least one digit on
// one side of it, then an optional exponent with digits.
bool real_shape(std::string_view t) noexcept {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    return digits_only(t.substr(i));
  }
  return i == t.size();
}

// A finite decimal that does not fit a double: infinity when its magnitude is large,
// zero when it is tiny.
double out_of_range(std::string_view t, bool negative) {
  long exp10 = 0;
  std::size_t i = 0;
  long int_digits = 0, leading_frac_zeros = 0;
  bool nonzero_int = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (t[i] != '0') nonzero_int = true;
    if (nonzero_int) ++int_digits;
    ++i;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (!nonzero_int && i < t.size() && t[i] == '0') ++leading_frac_zeros, ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    for (; i < t.size(); ++i) {
      if (exp10 < 100000000) exp10 = exp10 * 10 + (t[i] - '0');
    }
    if (neg) exp10 = -exp10;
  }
  const long magnitude = nonzero_int ? exp10 + int_digits : exp10 - leading_frac_zeros;
  const double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -v : v;
}

struct DepthGuard {
  std::size_t& depth;
  explicit DepthGuard(std::size_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

obj::ObjRef make_ref(std::int64_t num, std::int64_t gen) noexcept {
  if (num < 0) num = 0;
  if (gen < 0) gen = 0;
  if (gen > 65535) gen = 65535;
  return obj::ObjRef{static_cast<std::uint32_t>(static_cast<std::uint64_t>(num) & 0xFFFFFFFFu),
                     static_cast<std::uint16_t>(gen)};
}

}  // namespace

bool is_whitespace(std::uint8_t c) noexcept { return kClass[c] & kWs; }
bool is_delimiter(std::uint8_t c) noexcept { return kClass[c] & kDelim; }
bool is_regular(std::uint8_t c) noexcept { return (kClass[c] & (kWs | kDelim)) == 0; }

namespace {
constexpr std::array<double, 16> kPow10 = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
}  // namespace

std::optional<Object> plain_number(std::string_view t) noexcept {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (n == 0) return std::nullopt;
  const bool negative = t[0] == '-';
  if (t[0] == '+' || t[0] == '-') ++i;
  std::int64_t mantissa = 0;
  int digits = 0, frac = -1;
  for (; i < n; ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return std::nullopt;
      mantissa = mantissa * 10 + (c - '0');
      if (frac >= 0) ++frac;
    } else if (c == '.' && frac < 0) {
      frac = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  if (frac < 0) return Object(negative ? -mantissa : mantissa);
  // Mantissa and power of ten are exact doubles, so one division rounds correctly.
  const double v = static_cast<double>(mantissa) / kPow10[static_cast<std::size_t>(frac)];
  return Object(negative ? -v : v);
}

std::optional<Object> classify_token(std::string_view t) {
  if (t.empty()) return std::nullopt;
  if ((t[0] >= '0' && t[0] <= '9') || t[0] == '-' || t[0] == '+' || t[0] == '.') {
    if (auto o = plain_number(t)) return o;
  }
  switch (t[0]) {
    case 't':
      if (t == "true") return Object(true);
      break;
    case 'f':
      if (t == "false") return Object(false);
      break;
    case 'n':
      if (t == "null") return Object::null();
      break;
    case 'R':
      if (t.size() == 1) return Object::name(kRefMarker);
      break;
    default:
      break;
  }
  for (char c : t) {
    // Not valid UTF-8 or not ASCII: neither a keyword nor a number.
    if (byte(c) >= 0x80) return std::nullopt;
  }
  const bool negative = t[0] == '-';
  std::string_view body = t;
  if (t[0] == '+' || t[0] == '-') body.remove_prefix(1);
  if (digits_only(body)) {
    std::int64_t v = 0;
    std::string_view num = negative ? t : body;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v);
    if (r.ec == std::errc{} && r.ptr == num.data() + num.size()) return Object(v);
    // Beyond the signed 64-bit range: a real.
  }
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return Object(negative ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity());
  }
  if (iequals(body, "nan")) return Object(std::numeric_limits<double>::quiet_NaN());
  if (!real_shape(body)) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) return Object(out_of_range(body, negative));
  if (r.ec != std::errc{} || r.ptr != body.data() + body.size()) return std::nullopt;
  return Object(negative ? -v : v);
}

void Lexer::skip_ws() noexcept {
  const std::size_t n = in_.size();
  while (pos_ < n) {
    const char c = in_[pos_];
    if (ws(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < n && in_[pos_] != '\r' && in_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
}

std::optional<std::string_view> Lexer::token() noexcept {
  skip_ws();
  const std::size_t start = pos_;
  while (pos_ < in_.size() && regular(in_[pos_])) ++pos_;
  if (pos_ == start) return std::nullopt;
  return in_.substr(start, pos_ - start);
}

bool Lexer::expect_keyword(std::string_view keyword) noexcept {
  const std::size_t save = pos_;
  const auto t = token();
  if (t && *t == keyword) return true;
  pos_ = save;
  return false;
}

std::string Lexer::hex_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2 + 1);
  int high = -1;
  for (char c : text) {
    if (!hex(c)) continue;
    if (high < 0) {
      high = hex_value(c);
    } else {
      out.push_back(static_cast<char>((high << 4) | hex_value(c)));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<char>(high << 4));
  return out;
}

std::string Lexer::name_body() {
  const std::size_t n = in_.size();
  const std::size_t start = pos_;
  bool ascii = true;
  while (pos_ < n && regular(in_[pos_]) && in_[pos_] != '#') {
    ascii = ascii && byte(in_[pos_]) < 0x80;
    ++pos_;
  }
  // The common case: plain ASCII with no escape needs no decoding pass.
  if (ascii && (pos_ >= n || !regular(in_[pos_]))) return std::string(in_.substr(start, pos_ - start));
  std::string raw(in_.substr(start, pos_ - start));
  while (pos_ < n && regular(in_[pos_])) {
    const char c = in_[pos_];
    if (c == '#' && pos_ + 2 < n && hex(in_[pos_ + 1]) && hex(in_[pos_ + 2])) {
      raw.push_back(static_cast<char>((hex_value(in_[pos_ + 1]) << 4) | hex_value(in_[pos_ + 2])));
      pos_ += 3;
    } else {
      raw.push_back(c);
      ++pos_;
    }
  }
  return utf8::decode_lossy(raw);
}

std::string Lexer::literal_string() {
  const std::size_t n = in_.size();
  std::string out;
  int nesting = 1;
  while (pos_ < n) {
    // Copy the run of ordinary bytes in one go.
    std::size_t run = pos_;
    while (run < n && in_[run] != '(' && in_[run] != ')' && in_[run] != '\\') ++run;
    out.append(in_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= n) break;
    const char c = in_[pos_++];
    if (c == '(') {
      ++nesting;
      out.push_back(c);
    } else if (c == ')') {
      if (--nesting == 0) break;
      out.push_back(c);
    } else {  // backslash
      if (pos_ >= n) break;
      const char e = in_[pos_++];
      switch (e) {
        case '\r':
          if (pos_ < n && in_[pos_] == '\n') ++pos_;
          break;
        case '\n': break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 1; k < 3 && pos_ < n && in_[pos_] >= '0' && in_[pos_] <= '7'; ++k) {
              v = v * 8 + (in_[pos_++] - '0');
            }
            out.push_back(static_cast<char>(v & 0xFF));
          } else {
            out.push_back(e);
          }
      }
    }
  }
  return out;
}

std::optional<Object> Lexer::object() {
  skip_ws();
  const std::size_t n = in_.size();
  if (pos_ >= n) return std::nullopt;
  const char c = in_[pos_];
  switch (c) {
    case '(':
      ++pos_;
      return Object(obj::String{literal_string()});
    case '/':
      ++pos_;
      return Object(obj::Name{name_body()});
    case '<': {
      if (pos_ + 1 < n && in_[pos_ + 1] == '<') {
        if (depth_ >= kMaxDepth) return std::nullopt;
        pos_ += 2;
        DepthGuard guard(depth_);
        auto d = dict_or_stream();
        bare_r_ = false;  // an R inside the dictionary says nothing of this object
        return d;
      }
      ++pos_;
      const void* gt = std::memchr(in_.data() + pos_, '>', n - pos_);
      const std::size_t end = gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - in_.data()) : n;
      std::string bytes = hex_string(in_.substr(pos_, end - pos_));
      pos_ = gt ? end + 1 : n;
      return Object(obj::String{std::move(bytes)});
    }
    case '[': {
      if (depth_ >= kMaxDepth) return std::nullopt;
      ++pos_;
      DepthGuard guard(depth_);
      auto a = array();
      bare_r_ = false;
      return a;
    }
    default: {
      const auto t = token();
      if (!t) return std::nullopt;
      if (*t == "R") bare_r_ = true;
      return classify_token(*t);
    }
  }
}

std::optional<Object> Lexer::array() {
  obj::Array items;
  // Which elements were the bare keyword R: only those fold into references, so a name
  // spelled /#00R stays a name and cannot forge a reference.
  std::vector<bool> bare;
  const std::size_t n = in_.size();
  while (true) {
    skip_ws();
    if (pos_ >= n) break;
    if (in_[pos_] == ']') {
      ++pos_;
      break;
    }
    const std::size_t before = pos_;
    bare_r_ = false;
    if (auto o = object()) {
      items.push_back(std::move(*o));
      bare.push_back(bare_r_);
    } else if (pos_ == before) {
      ++pos_;
    }
  }
  if (std::find(bare.begin(), bare.end(), true) == bare.end()) return Object(std::move(items));
  // Fold "num gen R" into references.
  obj::Array out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    Object& item = items[i];
    if (bare[i] && out.size() >= 2) {
      const std::int64_t* num = out[out.size() - 2].as_int();
      const std::int64_t* gen = out[out.size() - 1].as_int();
      if (num && gen) {
        const obj::ObjRef ref = make_ref(*num, *gen);
        out.pop_back();
        out.back() = Object(ref);
        continue;
      }
    }
    out.push_back(std::move(item));
  }
  return Object(std::move(out));
}

std::optional<Object> Lexer::value_with_ref() {
  auto first = object();
  if (!first) return std::nullopt;
  const std::int64_t* num = first->as_int();
  if (!num) return first;
  const std::size_t save = pos_;
  // Only an integer can follow as the generation, so anything starting with a delimiter
  // is not read at all: this keeps nested dictionaries from being read twice per level.
  skip_ws();
  if (pos_ < in_.size() && regular(in_[pos_])) {
    const auto gen_token = token();
    if (gen_token && integer_shape(*gen_token)) {
      auto gen = classify_token(*gen_token);
      if (gen && gen->as_int()) {
        const auto r = token();
        if (r && *r == "R") return Object(make_ref(*num, *gen->as_int()));
      }
    }
  }
  pos_ = save;
  return first;
}

std::optional<std::size_t> Lexer::find_endstream(std::size_t from) {
  if (from >= endstream_miss_from_) return std::nullopt;
  if (endstream_hit_ != static_cast<std::size_t>(-1) && from >= endstream_hit_from_ &&
      from <= endstream_hit_) {
    return endstream_hit_;
  }
  const auto r = find(in_.substr(from), "endstream");
  if (!r) {
    endstream_miss_from_ = from;
    return std::nullopt;
  }
  endstream_hit_from_ = from;
  endstream_hit_ = from + *r;
  return endstream_hit_;
}

std::optional<Object> Lexer::dict_or_stream() {
  obj::Dict dict;
  const std::size_t n = in_.size();
  while (true) {
    skip_ws();
    if (pos_ >= n) break;
    const char c = in_[pos_];
    if (c == '/') {
      ++pos_;
      std::string key = name_body();
      auto value = value_with_ref();
      if (!value) return std::nullopt;
      dict.set(std::move(key), std::move(*value));
    } else if (c == '>') {
      ++pos_;
      if (pos_ < n && in_[pos_] == '>') ++pos_;
      break;
    } else {
      const std::size_t before = pos_;
      (void)object();
      if (pos_ == before) ++pos_;
    }
  }

  const std::size_t after_dict = pos_;
  skip_ws();
  if (!streams_ || n - pos_ < 6 || in_.compare(pos_, 6, "stream") != 0) {
    pos_ = after_dict;
    return Object(std::move(dict));
  }
  pos_ += 6;
  if (pos_ < n && in_[pos_] == '\r') ++pos_;
  if (pos_ < n && in_[pos_] == '\n') ++pos_;
  const std::size_t start = pos_;

  std::optional<std::int64_t> length;
  if (const Object* l = dict.get("Length")) {
    if (const auto* i = l->as_int()) {
      length = *i;
    } else if (const auto* r = l->as_real()) {
      if (std::isfinite(*r)) {
        const double t = std::trunc(*r);
        length = t >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                 : t <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                : static_cast<std::int64_t>(t);
      }
    }
  }

  std::size_t end;
  if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= n - start) {
    end = start + static_cast<std::size_t>(*length);
  } else {
    const auto found = find_endstream(start);
    if (!found) return std::nullopt;
    end = *found;
    if (!length || *length < 0) {
      while (end > start && (in_[end - 1] == '\r' || in_[end - 1] == '\n')) --end;
    }
  }
  obj::Stream stream{std::move(dict),
                     obj::Bytes(reinterpret_cast<const std::uint8_t*>(in_.data()) + start,
                                reinterpret_cast<const std::uint8_t*>(in_.data()) + end)};
  pos_ = end;
  skip_ws();
  (void)expect_keyword("endstream");
  return Object(std::move(stream));
}

std::optional<std::size_t> find(std::string_view bytes, std::string_view needle) noexcept {
  const std::size_t r = bytes.find(needle);
  if (r == std::string_view::npos) return std::nullopt;
  return r;
}

std::optional<std::size_t> rfind(std::string_view bytes, std::string_view needle) noexcept {
  const std::size_t r = bytes.rfind(needle);
  if (r == std::string_view::npos) return std::nullopt;
  return r;
}

std::optional<Object> raw_indirect(std::string_view bytes, obj::ObjRef ref) {
  const std::string header =
      std::to_string(ref.num) + " " + std::to_string(ref.generation) + " obj";
  std::size_t limit = std::string_view::npos;
  while (true) {
    const std::size_t at = bytes.rfind(header, limit);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == 0 || ws(bytes[at - 1])) {
      Lexer lx(bytes, at + header.size());
      return lx.object();
    }
    limit = at - 1;
  }
}

}  // namespace quorsel_core::lexer
