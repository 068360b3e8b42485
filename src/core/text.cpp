#include "core/text.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/utf8.h"

namespace quorsel_core::text {
namespace {

constexpr char32_t kFoldFirst = 0x00C0;
constexpr char32_t kFoldLast = 0x017E;

// Base letters for U+00C0..U+017E; 0 where the character is not folded.
constexpr std::array<char, kFoldLast - kFoldFirst + 1> make_fold_table() {
  std::array<char, kFoldLast - kFoldFirst + 1> t{};
  const auto range = [&t](char32_t from, char32_t to, char base) {
    for (char32_t c = from; c <= to; ++c) t[c - kFoldFirst] = base;
  };
  const auto one = [&t](char32_t c, char base) { t[c - kFoldFirst] = base; };
  range(0x00C0, 0x00C5, 'A'), one(0x0104, 'A');
  range(0x00E0, 0x00E5, 'a'), one(0x0105, 'a');
  one(0x00C7, 'C'), one(0x0106, 'C'), one(0x010C, 'C');
  one(0x00E7, 'c'), one(0x0107, 'c'), one(0x010D, 'c');
  one(0x010E, 'D');
  one(0x010F, 'd');
  range(0x00C8, 0x00CB, 'E'), one(0x0118, 'E'), one(0x011A, 'E');
  range(0x00E8, 0x00EB, 'e'), one(0x0119, 'e'), one(0x011B, 'e');
  range(0x00CC, 0x00CF, 'I');
  range(0x00EC, 0x00EF, 'i');
  one(0x0141, 'L');
  one(0x0142, 'l');
  one(0x00D1, 'N'), one(0x0143, 'N'), one(0x0147, 'N');
  one(0x00F1, 'n'), one(0x0144, 'n'), one(0x0148, 'n');
  range(0x00D2, 0x00D6, 'O'), one(0x00D8, 'O'), one(0x0150, 'O');
  range(0x00F2, 0x00F6, 'o'), one(0x00F8, 'o'), one(0x0151, 'o');
  one(0x0158, 'R');
  one(0x0159, 'r');
  one(0x015A, 'S'), one(0x0160, 'S');
  one(0x015B, 's'), one(0x0161, 's');
  one(0x0164, 'T');
  one(0x0165, 't');
  range(0x00D9, 0x00DC, 'U'), one(0x016E, 'U'), one(0x0170, 'U');
  range(0x00F9, 0x00FC, 'u'), one(0x016F, 'u'), one(0x0171, 'u');
  one(0x00DD, 'Y');
  one(0x00FD, 'y'), one(0x00FF, 'y');
  one(0x0179, 'Z'), one(0x017B, 'Z'), one(0x017D, 'Z');
  one(0x017A, 'z'), one(0x017C, 'z'), one(0x017E, 'z');
  return t;
}
constexpr auto kFold = make_fold_table();

bool needs_normalizing(char32_t c) noexcept {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Appends the NFKC form of one character; the character itself if utf8proc refuses it.
void append_nfkc(std::string& out, std::string_view utf8_char) {
  constexpr auto kOptions =
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE);
  // The longest compatibility decomposition (U+FDFA) has 18 code points.
  std::array<utf8proc_int32_t, 32> small{};
  std::vector<utf8proc_int32_t> large;
  utf8proc_int32_t* buf = small.data();
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8_char.data());
  const auto size = static_cast<utf8proc_ssize_t>(utf8_char.size());
  utf8proc_ssize_t n = utf8proc_decompose(bytes, size, buf, small.size(), kOptions);
  if (n > static_cast<utf8proc_ssize_t>(small.size())) {
    large.resize(static_cast<std::size_t>(n));
    buf = large.data();
    n = utf8proc_decompose(bytes, size, buf, n, kOptions);
  }
  if (n >= 0) n = utf8proc_normalize_utf32(buf, n, kOptions);
  if (n < 0) {
    out.append(utf8_char);
    return;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) utf8::append(out, static_cast<char32_t>(buf[i]));
}

// Lead bytes of the UTF-8 forms of the ranges above: E2 (U+2xxx), EF (U+Fxxx), F0 (U+2Fxxx).
inline bool may_start_range(unsigned char b) noexcept { return b == 0xE2 || b == 0xEF || b == 0xF0; }

}  // namespace

char32_t fold_diacritic(char32_t c) noexcept {
  if (c < kFoldFirst || c > kFoldLast) return c;
  const char base = kFold[c - kFoldFirst];
  return base ? static_cast<char32_t>(base) : c;
}

std::string normalize_text(std::string_view text) {
  std::size_t first = text.size();
  for (std::size_t pos = 0; pos < text.size();) {
    if (!may_start_range(static_cast<unsigned char>(text[pos]))) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (needs_normalizing(utf8::next(text, pos))) {
      first = start;
      break;
    }
  }
  if (first == text.size()) return std::string(text);

  std::string out(text.substr(0, first));
  out.reserve(text.size() + 8);
  for (std::size_t pos = first; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(text, pos);
    const std::string_view raw = text.substr(start, pos - start);
    if (needs_normalizing(c)) {
      append_nfkc(out, raw);
    } else {
      out.append(raw);
    }
  }
  return out;
}

}  // namespace quorsel_core::text
