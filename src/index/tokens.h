#pragma once
// The tokenizer shared by indexing, queries and the stop-word field, so that stored terms,
// stop words and query words are normalized the same way.

#include <string>
#include <string_view>
#include <vector>

namespace quorsel_index {

// Terms in text order: runs of letters and digits (with the marks on them), each folded by
// fold_term; Han, kana and Hangul characters are terms of their own.
std::vector<std::string> tokens(std::string_view text);
// A term as the index stores it: folded as every search folds text, case and marks ignored
// (core/text/fold.h), then put in NFC. Folding a folded term changes nothing.
std::string fold_term(std::string_view term);
// The text in NFC; invalid UTF-8 is replaced first.
std::string nfc(std::string_view text);

}  // namespace quorsel_index
