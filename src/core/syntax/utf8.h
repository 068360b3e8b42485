#pragma once
// UTF-8 helpers shared by the lexer (names), the text-string codec and the parser bridge.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorsel_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool is_valid(std::string_view bytes) noexcept;

// Decodes bytes as UTF-8, replacing each maximal invalid subpart by U+FFFD (the
// Unicode "substitution of maximal subparts" practice). Valid input is copied unchanged.
std::string decode_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF become U+FFFD.
void append(std::string& out, char32_t cp);

// Reads one code point at `pos` of valid-or-not UTF-8 and advances `pos`; an invalid
// sequence yields U+FFFD and advances past its maximal subpart (at least one byte).
char32_t next(std::string_view bytes, std::size_t& pos) noexcept;

// Unicode's White_Space property.
bool is_white_space(char32_t c) noexcept;

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view s) noexcept;

}  // namespace quorsel_core::utf8
