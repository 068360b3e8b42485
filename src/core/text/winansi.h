#pragma once
// WinAnsiEncoding (ISO 32000-2, Annex D): the single-byte encoding that the standard fonts
// written by the system declare. Shared by every writer of text in those fonts, so that
// what is written and what is measured agree.

#include <cstdint>
#include <optional>

namespace quorsel_core::winansi {

// The code of a Unicode character: ASCII and U+00A0..U+00FF as themselves, the 27
// characters of codes 0x80..0x9F (€, dashes, curly quotes, bullet, ™, ...) at those codes.
// Nothing for every other character, including U+0080..U+009F, which WinAnsi does not hold.
std::optional<std::uint8_t> encode(char32_t c) noexcept;

// The Unicode character of a code; nothing for the five unassigned codes 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D.
std::optional<char32_t> decode(std::uint8_t code) noexcept;

}  // namespace quorsel_core::winansi
