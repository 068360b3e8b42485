#include "core/text/winansi.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>

namespace {

namespace winansi = quorsel_core::winansi;

struct Pair {
  char32_t unicode;
  std::uint8_t code;
};

// The characters that make WinAnsi worth using over Latin-1, and a few of Latin-1 itself.
constexpr Pair kPairs[] = {
    {U'A', 0x41}, {U'(', 0x28},      {U'\n', 0x0A},     {U'\x7F', 0x7F}, {U'€', 0x80}, {U'‚', 0x82},
    {U'ƒ', 0x83}, {U'„', 0x84},      {U'…', 0x85},      {U'†', 0x86},    {U'‡', 0x87}, {U'ˆ', 0x88},
    {U'‰', 0x89}, {U'Š', 0x8A},      {U'‹', 0x8B},      {U'Œ', 0x8C},    {U'Ž', 0x8E}, {U'‘', 0x91},
    {U'’', 0x92}, {U'“', 0x93},      {U'”', 0x94},      {U'•', 0x95},    {U'–', 0x96}, {U'—', 0x97},
    {U'˜', 0x98}, {U'™', 0x99},      {U'š', 0x9A},      {U'›', 0x9B},    {U'œ', 0x9C}, {U'ž', 0x9E},
    {U'Ÿ', 0x9F}, {U'\u00A0', 0xA0}, {U'\u00AD', 0xAD}, {U'é', 0xE9},    {U'ÿ', 0xFF},
};

TEST(WinAnsi, NamedCharactersEncodeAndDecode) {
  for (const auto& p : kPairs) {
    EXPECT_EQ(winansi::encode(p.unicode), std::optional<std::uint8_t>(p.code))
        << std::hex << +p.unicode;
    EXPECT_EQ(winansi::decode(p.code), std::optional<char32_t>(p.unicode)) << std::hex << +p.code;
  }
}

TEST(WinAnsi, CharactersOutsideTheEncodingHaveNoCode) {
  const char32_t absent[] = {0x80,  0x81,   0x8D,  0x95,   0x99,    0x9F,
                             0x100, 0x2212, 0x3A9, 0xFFFD, 0x1F600, 0x110000};
  for (char32_t c : absent) EXPECT_EQ(winansi::encode(c), std::nullopt) << std::hex << +c;
  for (std::uint8_t code : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    EXPECT_EQ(winansi::decode(code), std::nullopt) << +code;
}

// The code-to-character mapping of WinAnsiEncoding equals Windows code page 1252, which the
// C library converts on its own: every one of the 256 codes must agree with it, and every
// assigned code must come back through encode.
TEST(WinAnsi, AgreesWithTheLibraryCodePage1252ForEveryCode) {
  iconv_t cd = iconv_open("UTF-32LE", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP1252";
  for (int code = 0; code < 256; ++code) {
    char in = static_cast<char>(code);
    unsigned char out[4] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool converted =
        iconv(cd, &inp, &in_left, &outp, &out_left) != static_cast<std::size_t>(-1);
    const auto mine = winansi::decode(static_cast<std::uint8_t>(code));
    if (!converted) {
      EXPECT_EQ(mine, std::nullopt) << code;
      continue;
    }
    const char32_t expected = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
    EXPECT_EQ(mine, std::optional<char32_t>(expected)) << code;
    EXPECT_EQ(winansi::encode(expected), std::optional<std::uint8_t>(code)) << code;
  }
  iconv_close(cd);
}

}  // namespace
