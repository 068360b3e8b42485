#include "core/text/winansi.h"

#include <array>

namespace quorsel_core::winansi {
namespace {

// Codes 0x80..0x9F; 0 marks the unassigned ones.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace

std::optional<std::uint8_t> encode(char32_t c) noexcept {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  if (c < 0x100) return std::nullopt;
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<char32_t> decode(std::uint8_t code) noexcept {
  if (code < 0x80 || code >= 0xA0) return char32_t{code};
  const char32_t c = kHigh[code - 0x80];
  if (c == 0) return std::nullopt;
  return c;
}

}  // namespace quorsel_core::winansi
