#include "index/tokens.h"

#include <utf8proc.h>

#include <cstdlib>

#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace quorsel_index {

namespace {

bool is_cjk_single(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

}  // namespace

char32_t fold(char32_t c) {
  if (c >= 0xE0 && c <= 0xE5) return U'a';
  if (c >= 0xE8 && c <= 0xEB) return U'e';
  if (c >= 0xEC && c <= 0xEF) return U'i';
  if (c >= 0xF2 && c <= 0xF6) return U'o';
  if (c >= 0xF9 && c <= 0xFC) return U'u';
  switch (c) {
    case 0x101: case 0x103: case 0x105: return U'a';
    case 0xE7: case 0x107: case 0x10D: return U'c';
    case 0x10F: return U'd';
    case 0x113: case 0x117: case 0x119: case 0x11B: return U'e';
    case 0x12B: case 0x12F: return U'i';
    case 0xF1: case 0x144: case 0x148: return U'n';
    case 0xF8: case 0x14D: case 0x151: return U'o';
    case 0x159: return U'r';
    case 0x15B: case 0x15F: case 0x161: return U's';
    case 0x163: case 0x165: return U't';
    case 0x16B: case 0x16F: case 0x171: return U'u';
    case 0xFD: case 0xFF: return U'y';
    case 0x17A: case 0x17C: case 0x17E: return U'z';
    default: return c;
  }
}

std::u32string lower_full(char32_t c) {
  // The only character whose full mapping differs from the simple one.
  if (c == 0x130) return U"i\u0307";
  return std::u32string(1, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
}

std::string nfc(std::string_view text) {
  const std::string valid =
      quorsel_core::utf8::is_valid(text) ? std::string(text) : quorsel_core::utf8::decode_lossy(text);
  utf8proc_uint8_t* out = nullptr;
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                              static_cast<utf8proc_ssize_t>(valid.size()), &out,
                              static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0 || !out) {
    std::free(out);
    return valid;
  }
  std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return result;
}

std::vector<std::string> tokens(std::string_view text) {
  const std::string s = nfc(text);
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) out.push_back(std::move(current));
    current.clear();
  };
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = quorsel_core::utf8::next(s, pos);
    if (is_cjk_single(c)) {
      flush();
      std::string one;
      quorsel_core::utf8::append(one, c);
      out.push_back(std::move(one));
    } else if (quorsel_core::text::is_alphabetic(c) || quorsel_core::text::is_numeric(c)) {
      for (const char32_t l : lower_full(c)) quorsel_core::utf8::append(current, fold(l));
    } else if (c == U'\'' || c == U'\u2019') {
      // Dropped without ending the term: "don't" gives "dont".
    } else {
      flush();
    }
  }
  flush();
  return out;
}

}  // namespace quorsel_index
