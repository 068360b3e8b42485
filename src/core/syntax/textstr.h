#pragma once
// PDF text strings (PDFDocEncoding / UTF-16 byte forms <-> UTF-8 text) and PDF dates.
// All functions are pure except now_pdf_date, which reads the clock and the time zone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorsel_core::textstr {

struct PdfDate {
  std::chrono::sys_seconds instant;  // UTC: the local date-time minus offset_seconds
  std::int32_t offset_seconds = 0;   // local time minus UTC, within ±86,399

  friend bool operator==(const PdfDate&, const PdfDate&) = default;
};

// Bytes of a PDF text string for UTF-8 text: PDFDocEncoding when every character has a
// byte, otherwise FE FF + UTF-16BE (no language escapes). Invalid UTF-8 counts as U+FFFD.
std::string encode(std::string_view utf8);

// UTF-8 text of a PDF text string: FE FF (UTF-16BE, language escapes removed), FF FE
// (UTF-16LE), EF BB BF (UTF-8), else PDFDocEncoding. Never fails; bad parts become U+FFFD.
std::string decode(std::string_view bytes);

// The PDFDocEncoding byte of a character, or nothing when it has none.
std::optional<std::uint8_t> char_to_pdfdoc(char32_t c) noexcept;

// Parses a PDF date ("D:YYYYMMDDHHmmSS" + optional "+HH'mm'"; fields after the year
// optional, surrounding white space and the "D:" prefix optional). Nothing when the text
// is not a usable date.
std::optional<PdfDate> parse_date(std::string_view text);

// The current local time as "D:YYYYMMDDHHmmSS+HH'mm'" (sign "-" west of UTC).
std::string now_pdf_date();

// A size for people: "N bytes" below 1024 bytes, then KB with one decimal below 1048576
// bytes, else MB with `mb_decimals` decimals (1024-based units, rounded to nearest).
std::string byte_size(std::uint64_t bytes, int mb_decimals);

}  // namespace quorsel_core::textstr
