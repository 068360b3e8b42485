#pragma once
// Character-level helpers of the page-text layer, shared by text extraction, search in page
// text and the measuring of standard-font text. Pure functions, safe on any thread.

#include <string>
#include <string_view>

namespace quorsel_core::text {

// The base letter of an accented Latin letter of Latin-1 and Latin Extended-A (Å → A,
// ł → l, ÿ → y); every other character, ß and Æ included, is returned unchanged.
char32_t fold_diacritic(char32_t c) noexcept;

// The text with each character of the compatibility blocks (CJK radicals and Kangxi
// radicals U+2E80–U+2FDF, CJK compatibility ideographs U+F900–U+FAFF and
// U+2F800–U+2FA1F, presentation forms U+FB00–U+FDFF and U+FE70–U+FEFF) replaced by its
// NFKC form taken alone; all other bytes are copied as they are, invalid UTF-8 included.
// Text without such characters costs one scan and a plain copy.
std::string normalize_text(std::string_view text);

}  // namespace quorsel_core::text
