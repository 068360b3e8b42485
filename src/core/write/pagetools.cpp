#include "core/write/pagetools.h"

#include <cstddef>
#include <vector>

#include "core/syntax/utf8.h"

namespace quorsel_core::pagetools {

namespace {

constexpr std::size_t kMaxStemChars = 120;

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_reserved(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

// The Unicode White_Space property.
}  // namespace

std::string safe_file_stem(std::string_view text) {
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    chars.push_back(is_control(c) || is_reserved(c) ? U'_' : c);
  }
  // White space before dots, and only once each: ". notes" keeps its space.
  std::size_t begin = 0, end = chars.size();
  while (begin < end && utf8::is_white_space(chars[begin])) ++begin;
  while (end > begin && utf8::is_white_space(chars[end - 1])) --end;
  while (begin < end && chars[begin] == U'.') ++begin;
  while (end > begin && chars[end - 1] == U'.') --end;
  if (end - begin > kMaxStemChars) end = begin + kMaxStemChars;
  if (begin == end) return "Untitled";
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) utf8::append(out, chars[i]);
  return out;
}

}  // namespace quorsel_core::pagetools
