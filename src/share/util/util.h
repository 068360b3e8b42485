#pragma once
// Small text and file helpers of the sharing library: identifiers, short hashes, hexadecimal
// and base64 text, URL path encoding and the atomic writer of the sharing files. Two callers
// that encode or hash the same input get the same text. No state; any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/write/persist.h"

namespace quorsel_share::util {

// Two lower-case hexadecimal digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);
std::string hex(std::string_view bytes);

// Standard base64 with "=" padding, no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);
std::string base64(std::string_view bytes);

// 2n lower-case hexadecimal digits of n bytes from the system random source; when that
// source fails, of a SHA-256 digest of the time and the process id. Never fails.
std::string random_hex(std::size_t n);

// The first min(n, 64) characters of the lower-case hexadecimal SHA-256 of the bytes.
std::string short_hash(std::string_view bytes, std::size_t n);

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (escapes in upper case); "/" too.
std::string encode_segment(std::string_view text);
// Each "/"-separated segment encoded, empty segments kept.
std::string encode_path(std::string_view text);
// Each "%" with two hexadecimal digits becomes that byte; other "%" stay; the result's
// invalid UTF-8 becomes U+FFFD. "+" stays "+".
std::string percent_decode(std::string_view text);

// A lower-case ASCII file-name slug of at most 40 characters: letters and digits kept, every
// run of other characters one "-", none at the end; "user" when nothing is left.
std::string slug(std::string_view text);

// The current UTC time as YYYY-MM-DDTHH:MM:SSZ.
std::string now_rfc3339();

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// An RFC 3339 date and time with "Z" or a numeric offset (fractions accepted), as UTC; years
// 1678 to 2261 only (the range of the nanosecond count).
std::optional<Instant> parse_rfc3339(std::string_view text);

// An RFC 2822 date and time as UTC ("Thu, 07 Mar 2024 14:05:00 GMT"): the day name optional and,
// when given, the date's; seconds optional; the zone "+hhmm", "-hhmm", "UT", "GMT" or one of
// the US zones (EST, EDT, CST, CDT, MST, MDT, PST, PDT); surrounding white space ignored. Any
// other text, or one with something left over, gives none: nothing is read into it.
std::optional<Instant> parse_rfc2822(std::string_view text);

// An RFC 3339 time (surrounding white space ignored) shown in the local zone as
// "%Y-%m-%d %H:%M"; any other text is returned unchanged.
std::string local_time(std::string_view text);

// A typed deadline: RFC 3339, or local "YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD"
// (23:59). A local time that occurs twice gives the earlier instant, one that is skipped none.
std::optional<Instant> parse_deadline(std::string_view text);

// Overwrites the text's bytes with zeros (not optimised away), then empties it: for
// passwords and the values derived from them.
void cleanse(std::string& text);

// Creates missing parent folders, then replaces the file whole through the atomic writer.
// Every caller writes into shared or cloud folders, so a link at the path is replaced, never
// followed. With `mode`, the file has those bits from its first byte on.
std::expected<void, quorsel_core::persist::IoError> write_atomic(const std::filesystem::path& path,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 std::optional<unsigned> mode = std::nullopt);

}  // namespace quorsel_share::util
