#include "core/write/pagetools.h"

#include <utf8proc.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <unordered_set>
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

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();)
    utf8::append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(utf8::next(text, pos)))));
  return out;
}

bool on_disk(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status: a dangling link is an entry too.
  const auto status = std::filesystem::symlink_status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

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

std::vector<std::filesystem::path> unique_paths(const std::filesystem::path& folder,
                                                std::span<const std::string> names, std::string_view extension) {
  std::unordered_set<std::string> taken;
  std::vector<std::filesystem::path> out;
  out.reserve(names.size());
  const std::string ext(extension);
  for (const std::string& name : names) {
    const std::string stem = safe_file_stem(name);
    std::string candidate = stem + "." + ext;
    for (std::size_t n = 2; taken.contains(lower_case(candidate)) || on_disk(folder / candidate); ++n)
      candidate = stem + " (" + std::to_string(n) + ")." + ext;
    taken.insert(lower_case(candidate));
    out.push_back(folder / candidate);
  }
  return out;
}

}  // namespace quorsel_core::pagetools
