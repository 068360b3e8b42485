#include "platform/gui/access_text.h"

#include <vector>

namespace tirven::platform::gui::access {

namespace {

// One character from `pos` on: its code point (0 for an invalid byte) and its length.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  char32_t c = 0;
  if (b < 0x80) return {b, 1};
  if ((b & 0xE0) == 0xC0) len = 2, c = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) len = 3, c = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) len = 4, c = b & 0x07;
  else return {0, 1};
  if (pos + len > s.size()) return {0, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto n = static_cast<unsigned char>(s[pos + i]);
    if ((n & 0xC0) != 0x80) return {0, 1};
    c = (c << 6) | (n & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are invalid bytes.
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 1};
  return {c, len};
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const auto [c, len] = decode(s, pos);
    out.push_back(c);
    pos += len;
  }
  return out;
}

bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 || c == 0x2028 ||
         c == 0x2029 || c == 0x3000;
}

// Whether a unit starts at character i (i > 0).
bool starts_at(const std::vector<char32_t>& t, std::size_t i, Unit unit) {
  switch (unit) {
    case Unit::Char: return true;
    case Unit::Word: return !is_space(t[i]) && is_space(t[i - 1]);
    case Unit::Line: return t[i - 1] == '\n';
    case Unit::Paragraph: return t[i] != '\n' && i >= 2 && t[i - 1] == '\n' && t[i - 2] == '\n';
    case Unit::Sentence: {
      if (is_space(t[i]) || !is_space(t[i - 1])) return false;
      std::size_t k = i - 1;
      while (k > 0 && is_space(t[k])) --k;
      return t[k] == '.' || t[k] == '!' || t[k] == '?' || t[k] == 0x3002;
    }
  }
  return false;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) pos += decode(text, pos).second;
  return n;
}

std::size_t byte_at(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < chars && pos < text.size(); ++n) pos += decode(text, pos).second;
  return pos;
}

std::string_view char_range(std::string_view text, long start, long end) {
  const std::size_t from = byte_at(text, start < 0 ? 0 : static_cast<std::size_t>(start));
  const std::size_t to = end < 0 ? text.size() : byte_at(text, static_cast<std::size_t>(end));
  return to <= from ? std::string_view() : text.substr(from, to - from);
}

char32_t char_at(std::string_view text, long offset) {
  if (offset < 0) return 0;
  const std::size_t pos = byte_at(text, static_cast<std::size_t>(offset));
  return pos < text.size() ? decode(text, pos).first : 0;
}

std::pair<std::size_t, std::size_t> unit_at(std::string_view text, long offset, Unit unit) {
  const std::vector<char32_t> t = code_points(text);
  const std::size_t n = t.size();
  if (n == 0) return {0, 0};
  std::size_t at = offset < 0 ? 0 : static_cast<std::size_t>(offset);
  if (at >= n) at = n - 1;
  std::size_t first = at;
  while (first > 0 && !starts_at(t, first, unit)) --first;
  std::size_t last = at + 1;
  while (last < n && !starts_at(t, last, unit)) ++last;
  return {first, last};
}

}  // namespace tirven::platform::gui::access
