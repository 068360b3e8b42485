#pragma once
// Small text helpers shared by the listing readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_scan::text {

std::string_view trim(std::string_view s);
// Lines ended by a line feed, a carriage return before it dropped; a last line without one kept.
std::vector<std::string_view> lines(std::string_view s);
std::vector<std::string_view> words(std::string_view s);
std::string lower(std::string_view s);
// An unsigned decimal number: an optional leading "+", then digits only, at most `max`.
std::optional<std::uint64_t> unsigned_number(std::string_view s, std::uint64_t max);
// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s);
// Every "/" removed from both ends.
std::string strip_slashes(std::string_view s);

}  // namespace quorsel_scan::text
