#pragma once
// The tokenizer shared by indexing, queries and the stop-word field, so that stored terms,
// stop words and query words are normalized the same way.

#include <string>
#include <string_view>
#include <vector>

namespace quorsel_index {

// Terms in text order. The text is put in NFC first, so decomposed accents fold like
// composed ones.
std::vector<std::string> tokens(std::string_view text);
// The accent folding applied after lower-casing.
char32_t fold(char32_t c);
// The full lower-case mapping of one character (U+0130 gives two).
std::u32string lower_full(char32_t c);
// The text in NFC; invalid UTF-8 is replaced first.
std::string nfc(std::string_view text);

}  // namespace quorsel_index
