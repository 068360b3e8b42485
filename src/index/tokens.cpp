#include "index/tokens.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

#include "core/syntax/utf8.h"
#include "core/text/fold.h"
#include "core/text/text.h"

namespace quorsel_index {

namespace {

bool is_cjk_single(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

}  // namespace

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

std::string fold_term(std::string_view term) {
  if (std::all_of(term.begin(), term.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(term);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::u32string folded;
  for (std::size_t pos = 0; pos < term.size();)
    quorsel_core::text::fold_char(quorsel_core::utf8::next(term, pos), false, true, folded);
  std::string utf;
  bool ascii = true;
  for (const char32_t c : folded) {
    quorsel_core::utf8::append(utf, c);
    ascii &= c < 0x80;
  }
  return ascii ? utf : nfc(utf);
}

std::vector<std::string> tokens(std::string_view text) {
  const std::string s = nfc(text);
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) {
      std::string term = fold_term(current);
      if (!term.empty()) out.push_back(std::move(term));
    }
    current.clear();
  };
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = quorsel_core::utf8::next(s, pos);
    if (is_cjk_single(c)) {
      flush();
      current.assign(s, at, pos - at);
      flush();
    } else if (quorsel_core::text::is_alphabetic(c) || quorsel_core::text::is_numeric(c) ||
               (!current.empty() && quorsel_core::text::is_combining_mark(c))) {
      current.append(s, at, pos - at);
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
