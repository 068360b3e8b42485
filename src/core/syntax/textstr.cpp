#include "core/syntax/textstr.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "core/syntax/utf8.h"

namespace quorsel_core::textstr {
namespace {

constexpr char32_t kEsc = 0x1B;

// Characters of the PDFDocEncoding bytes 0x18-0x1F and 0x80-0xA0 (ISO 32000, Annex D);
// every other byte is its own code point, except 0x7F. 0x9F is undefined.
constexpr std::array<char32_t, 8> kLow = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                          0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> kHigh = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, utf8::kReplacement,
    0x20AC};

constexpr std::array<char32_t, 256> kToChar = [] {
  std::array<char32_t, 256> t{};
  for (std::size_t b = 0; b < t.size(); ++b) t[b] = static_cast<char32_t>(b);
  for (std::size_t i = 0; i < kLow.size(); ++i) t[0x18 + i] = kLow[i];
  for (std::size_t i = 0; i < kHigh.size(); ++i) t[0x80 + i] = kHigh[i];
  t[0x7F] = utf8::kReplacement;
  return t;
}();

// The characters outside the identity ranges that have a byte, sorted for binary search.
using Mapping = std::pair<char32_t, std::uint8_t>;
constexpr auto kFromChar = [] {
  std::array<Mapping, kLow.size() + kHigh.size() - 1> t{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kLow.size(); ++i) {
    t[n++] = {kLow[i], static_cast<std::uint8_t>(0x18 + i)};
  }
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] != utf8::kReplacement) t[n++] = {kHigh[i], static_cast<std::uint8_t>(0x80 + i)};
  }
  std::sort(t.begin(), t.end());
  return t;
}();

std::string decode_pdfdoc(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) utf8::append(out, kToChar[static_cast<unsigned char>(c)]);
  return out;
}

// `big_endian` also decides how an odd last byte pads: as the high byte (BE) or low byte (LE).
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  const auto unit_at = [&](std::size_t i) -> char32_t {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned char b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    return big_endian ? (char32_t{b0} << 8) | b1 : (char32_t{b1} << 8) | b0;
  };
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 2 < bytes.size()) {
      const char32_t lo = unit_at(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    // append() turns a still-unpaired surrogate into U+FFFD.
    utf8::append(out, u);
  }
  return out;
}

// ESC is a single byte in UTF-8 and never part of a longer sequence, so bytes suffice.
std::string remove_language_escapes(std::string text) {
  if (text.find(static_cast<char>(kEsc)) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  bool inside = false;
  for (const char c : text) {
    if (c == static_cast<char>(kEsc)) {
      inside = !inside;
    } else if (!inside) {
      out.push_back(c);
    }
  }
  return out;
}

enum class Field { kAbsent, kValue, kBad };

// A field only partly present counts as absent, as the date format allows truncation.
Field read_field(std::string_view s, std::size_t pos, std::size_t len, unsigned& value) noexcept {
  if (s.size() < pos + len) return Field::kAbsent;
  value = 0;
  for (const char c : s.substr(pos, len)) {
    if (c < '0' || c > '9') return Field::kBad;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return Field::kValue;
}

std::int32_t read_offset(std::string_view s) noexcept {
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return 0;
  std::array<int, 4> digits{};
  std::size_t n = 0;
  for (const char c : s.substr(1)) {
    if (c >= '0' && c <= '9') {
      digits[n++] = c - '0';
      if (n == digits.size()) break;
    }
  }
  if (n < 2) return 0;
  const int hours = digits[0] * 10 + digits[1];
  const int minutes = n == 4 ? digits[2] * 10 + digits[3] : 0;
  return (s[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
}

}  // namespace

std::optional<std::uint8_t> char_to_pdfdoc(char32_t c) noexcept {
  if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF)) {
    return static_cast<std::uint8_t>(c);
  }
  const auto it = std::lower_bound(kFromChar.begin(), kFromChar.end(), Mapping{c, 0});
  if (it != kFromChar.end() && it->first == c) return it->second;
  return std::nullopt;
}

std::string encode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  bool fits = true;
  while (fits && pos < utf8.size()) {
    const auto byte = char_to_pdfdoc(utf8::next(utf8, pos));
    if (byte) {
      out.push_back(static_cast<char>(*byte));
    } else {
      fits = false;
    }
  }
  if (fits) return out;

  out.assign("\xFE\xFF");
  out.reserve(2 + utf8.size() * 2);
  const auto put_unit = [&](char32_t u) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = utf8::next(utf8, pos);
    if (c >= 0x10000) {
      put_unit(0xD800 + ((c - 0x10000) >> 10));
      put_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put_unit(c);
    }
  }
  return out;
}

std::string decode(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    return remove_language_escapes(decode_utf16(bytes.substr(2), true));
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    return decode_utf16(bytes.substr(2), false);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8::decode_lossy(bytes.substr(3));
  return decode_pdfdoc(bytes);
}

std::optional<PdfDate> parse_date(std::string_view text) {
  std::string_view s = utf8::trim_white_space(text);
  if (s.starts_with("D:")) s.remove_prefix(2);

  struct Spec {
    std::size_t pos;
    unsigned fallback;
  };
  constexpr std::array<Spec, 6> kFields = {{{0, 0}, {4, 1}, {6, 1}, {8, 0}, {10, 0}, {12, 0}}};
  std::array<unsigned, 6> v{};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::size_t len = i == 0 ? 4 : 2;
    switch (read_field(s, kFields[i].pos, len, v[i])) {
      case Field::kBad:
        return std::nullopt;
      case Field::kAbsent:
        if (i == 0) return std::nullopt;
        v[i] = kFields[i].fallback;
        break;
      case Field::kValue:
        break;
    }
  }
  const unsigned month = std::max(v[1], 1u), day = std::max(v[2], 1u);
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(v[0])},
                                         std::chrono::month{month}, std::chrono::day{day}};
  if (!date.ok()) return std::nullopt;

  const std::int32_t offset = s.size() > 14 ? read_offset(s.substr(14)) : 0;
  if (offset > 86'399 || offset < -86'399) return std::nullopt;

  // A 4-digit year minus at most a day always fits sys_seconds, so no range failure arises.
  const auto local = std::chrono::sys_days{date} + std::chrono::hours{std::min(v[3], 23u)} +
                     std::chrono::minutes{std::min(v[4], 59u)} +
                     std::chrono::seconds{std::min(v[5], 59u)};
  return PdfDate{local - std::chrono::seconds{offset}, offset};
}

std::string now_pdf_date() {
  const std::time_t now = std::time(nullptr);
  // localtime_r need not pick up a changed TZ by itself (POSIX); tzset makes it current.
  tzset();
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) {
    // Without a local time there is no local offset either; UTC is the honest fallback.
    gmtime_r(&now, &tm);
    tm.tm_gmtoff = 0;
  }
  const long offset = tm.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                magnitude / 3600, magnitude % 3600 / 60);
  return buf;
}

std::string byte_size(std::uint64_t bytes, int mb_decimals) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  char text[64];
  if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.*f MB", std::clamp(mb_decimals, 0, 9), static_cast<double>(bytes) / 1048576.0);
  }
  return text;
}

}  // namespace quorsel_core::textstr
