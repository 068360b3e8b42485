#include "core/syntax/textstr.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <array>
#include <bitset>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/utf8.h"

namespace quorsel_core::textstr {
// Readable failure output for PdfDate (libstdc++ 12 has no chrono stream operators).
void PrintTo(const PdfDate& d, std::ostream* os) {
  const auto days = std::chrono::floor<std::chrono::days>(d.instant);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss hms{d.instant - days};
  *os << static_cast<int>(ymd.year()) << '-' << static_cast<unsigned>(ymd.month()) << '-'
      << static_cast<unsigned>(ymd.day()) << ' ' << hms.hours().count() << ':'
      << hms.minutes().count() << ':' << hms.seconds().count() << " UTC, offset "
      << d.offset_seconds;
}
}  // namespace quorsel_core::textstr

namespace {

namespace ts = quorsel_core::textstr;
namespace chrono = std::chrono;

// "FE FF 00 41" -> the four bytes.
std::string Hex(std::string_view hex) {
  std::string out;
  int nibbles = 0, value = 0;
  for (const char c : hex) {
    if (c == ' ') continue;
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = value = 0;
    }
  }
  return out;
}

// Code points -> UTF-8, so rows can name characters without relying on source encoding.
std::string Text(std::initializer_list<char32_t> cps) {
  std::string out;
  for (const char32_t c : cps) quorsel_core::utf8::append(out, c);
  return out;
}

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// --- char_to_pdfdoc -------------------------------------------------------------------

struct CharRow {
  std::string name;
  char32_t c;
  std::optional<std::uint8_t> byte;
};

class CharToPdfDocTest : public testing::TestWithParam<CharRow> {};

TEST_P(CharToPdfDocTest, MapsCharacter) {
  EXPECT_EQ(ts::char_to_pdfdoc(GetParam().c), GetParam().byte);
}

std::vector<CharRow> CharRows() {
  std::vector<CharRow> rows = {
      {"Nul", 0x00, std::nullopt},
      {"Backspace", 0x08, std::nullopt},
      {"Tab", 0x09, 0x09},
      {"LineFeed", 0x0A, 0x0A},
      {"VerticalTab", 0x0B, std::nullopt},
      {"CarriageReturn", 0x0D, 0x0D},
      {"Escape", 0x1B, std::nullopt},
      {"Unit1F", 0x1F, std::nullopt},
      {"Space", 0x20, 0x20},
      {"Tilde", 0x7E, 0x7E},
      {"Delete", 0x7F, std::nullopt},
      {"C1Start", 0x80, std::nullopt},
      {"C1End", 0x9F, std::nullopt},
      {"NoBreakSpace", 0xA0, std::nullopt},
      {"InvertedExclamation", 0xA1, 0xA1},
      {"SoftHyphen", 0xAD, 0xAD},
      {"Diaeresis", 0xA8, 0xA8},
      {"YDiaeresis", 0xFF, 0xFF},
      {"AMacron", 0x100, std::nullopt},
      {"Replacement", 0xFFFD, std::nullopt},
      {"Emoji", 0x1F600, std::nullopt},
      {"Han", 0x65E5, std::nullopt},
  };
  // Every character PDFDocEncoding places outside the identity ranges (ISO 32000 Annex D).
  const std::vector<CharRow> annex = {
      {"Breve", 0x02D8, 0x18},
      {"Caron", 0x02C7, 0x19},
      {"Circumflex", 0x02C6, 0x1A},
      {"DotAccent", 0x02D9, 0x1B},
      {"Hungarumlaut", 0x02DD, 0x1C},
      {"Ogonek", 0x02DB, 0x1D},
      {"Ring", 0x02DA, 0x1E},
      {"SmallTilde", 0x02DC, 0x1F},
      {"Bullet", 0x2022, 0x80},
      {"Dagger", 0x2020, 0x81},
      {"DoubleDagger", 0x2021, 0x82},
      {"Ellipsis", 0x2026, 0x83},
      {"EmDash", 0x2014, 0x84},
      {"EnDash", 0x2013, 0x85},
      {"Florin", 0x0192, 0x86},
      {"FractionSlash", 0x2044, 0x87},
      {"GuilSingleLeft", 0x2039, 0x88},
      {"GuilSingleRight", 0x203A, 0x89},
      {"Minus", 0x2212, 0x8A},
      {"PerMille", 0x2030, 0x8B},
      {"QuoteDblBase", 0x201E, 0x8C},
      {"QuoteDblLeft", 0x201C, 0x8D},
      {"QuoteDblRight", 0x201D, 0x8E},
      {"QuoteLeft", 0x2018, 0x8F},
      {"QuoteRight", 0x2019, 0x90},
      {"QuoteSingleBase", 0x201A, 0x91},
      {"TradeMark", 0x2122, 0x92},
      {"LigatureFi", 0xFB01, 0x93},
      {"LigatureFl", 0xFB02, 0x94},
      {"LSlashUpper", 0x0141, 0x95},
      {"OEUpper", 0x0152, 0x96},
      {"SCaronUpper", 0x0160, 0x97},
      {"YDiaeresisUpper", 0x0178, 0x98},
      {"ZCaronUpper", 0x017D, 0x99},
      {"DotlessI", 0x0131, 0x9A},
      {"LSlashLower", 0x0142, 0x9B},
      {"OELower", 0x0153, 0x9C},
      {"SCaronLower", 0x0161, 0x9D},
      {"ZCaronLower", 0x017E, 0x9E},
      {"Euro", 0x20AC, 0xA0},
  };
  rows.insert(rows.end(), annex.begin(), annex.end());
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, CharToPdfDocTest, testing::ValuesIn(CharRows()), RowName<CharRow>);

// The mapping must be one-to-one, the exact inverse of byte decoding, and leave unmapped
// precisely the control bytes other than tab/LF/CR, 0x7F and the undefined 0x9F.
TEST(CharToPdfDoc, IsExactInverseOfByteDecodingOverAllCodePoints) {
  std::bitset<256> seen;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto byte = ts::char_to_pdfdoc(c);
    if (!byte) continue;
    ASSERT_FALSE(seen[*byte]) << "byte " << int{*byte} << " mapped twice, again by U+" << std::hex
                              << std::uint32_t{c};
    seen[*byte] = true;
    EXPECT_EQ(ts::decode(std::string(1, static_cast<char>(*byte))), Text({c}))
        << "U+" << std::hex << std::uint32_t{c};
  }
  for (int b = 0; b < 256; ++b) {
    const bool unmapped =
        (b < 0x18 && b != 0x09 && b != 0x0A && b != 0x0D) || b == 0x7F || b == 0x9F;
    EXPECT_EQ(seen[b], !unmapped) << "byte " << b;
  }
}

TEST(DecodePdfDoc, BytesWithoutCharacterDecodeAsControlsOrReplacement) {
  for (int b = 0; b < 0x18; ++b) {
    EXPECT_EQ(ts::decode(std::string(1, static_cast<char>(b))), Text({char32_t(b)})) << b;
  }
  EXPECT_EQ(ts::decode(Hex("7F")), Text({0xFFFD}));
  EXPECT_EQ(ts::decode(Hex("9F")), Text({0xFFFD}));
}

// --- encode ---------------------------------------------------------------------------

struct EncodeRow {
  std::string name;
  std::string text;
  std::string bytes;
};

class EncodeTest : public testing::TestWithParam<EncodeRow> {};

TEST_P(EncodeTest, ProducesBytes) {
  EXPECT_EQ(ts::encode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeTest,
    testing::Values(
        EncodeRow{"Empty", "", ""}, EncodeRow{"Ascii", "abc", Hex("61 62 63")},
        EncodeRow{"EuroAlone", Text({0x20AC}), Hex("A0")},
        EncodeRow{"PdfDocSpecials", Text({0x2022, 0xFB01, 0x02D8, 0x017E}), Hex("80 93 18 9E")},
        EncodeRow{"SoftHyphenLatin1", Text({'G', 0xFC, 0xDF, 0xAD, 'e', 0xE9}),
                  Hex("47 FC DF AD 65 E9")},
        EncodeRow{"TabLineFeedReturn", "a\tb\nc\r", Hex("61 09 62 0A 63 0D")},
        EncodeRow{"Han", Text({0x65E5, 0x672C}), Hex("FE FF 65 E5 67 2C")},
        EncodeRow{"SupplementaryAsSurrogates", Text({0x1F600}), Hex("FE FF D8 3D DE 00")},
        EncodeRow{"HighestCodePoint", Text({0x10FFFF}), Hex("FE FF DB FF DF FF")},
        EncodeRow{"NoBreakSpace", Text({'a', 0xA0}), Hex("FE FF 00 61 00 A0")},
        EncodeRow{"ControlCharacter", Text({'a', 0x01}), Hex("FE FF 00 61 00 01")},
        EncodeRow{"EscapeWrittenPlain", Text({0x1B}), Hex("FE FF 00 1B")},
        EncodeRow{"Delete", Text({0x7F}), Hex("FE FF 00 7F")},
        // The PDFDocEncoding prefix already built must be discarded, not kept.
        EncodeRow{"LateUnmappableCharacter", Text({0x20AC, 'x', 0x65E5}),
                  Hex("FE FF 20 AC 00 78 65 E5")},
        EncodeRow{"InvalidUtf8AsReplacement", "a\xFF", Hex("FE FF 00 61 FF FD")}),
    RowName<EncodeRow>);

// --- decode ---------------------------------------------------------------------------

struct DecodeRow {
  std::string name;
  std::string bytes;
  std::string text;
};

class DecodeTest : public testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeTest, ProducesText) {
  EXPECT_EQ(ts::decode(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    testing::Values(
        DecodeRow{"Empty", "", ""}, DecodeRow{"SingleByteBreve", Hex("18"), Text({0x02D8})},
        DecodeRow{"SingleByteUndefined", Hex("9F"), Text({0xFFFD})},
        DecodeRow{"SingleByteFE", Hex("FE"), Text({0xFE})},
        DecodeRow{"PdfDocMixed", Hex("41 80 A0 AD 7F 93"),
                  Text({'A', 0x2022, 0x20AC, 0xAD, 0xFFFD, 0xFB01})},
        DecodeRow{"SoftHyphenLatin1", Hex("47 FC DF AD 65"), Text({'G', 0xFC, 0xDF, 0xAD, 'e'})},
        DecodeRow{"Utf16BE", Hex("FE FF 65 E5 67 2C"), Text({0x65E5, 0x672C})},
        DecodeRow{"Utf16BEBomOnly", Hex("FE FF"), ""},
        DecodeRow{"Utf16BESurrogatePair", Hex("FE FF D8 3D DE 00"), Text({0x1F600})},
        DecodeRow{"Utf16BEOddLength", Hex("FE FF 00"), Text({0x00})},
        DecodeRow{"Utf16BEOddLengthHighByte", Hex("FE FF 00 41 20"), Text({'A', 0x2000})},
        DecodeRow{"UnpairedHighSurrogate", Hex("FE FF D8 3D 00 41"), Text({0xFFFD, 'A'})},
        DecodeRow{"HighSurrogateAtEnd", Hex("FE FF 00 41 D8 3D"), Text({'A', 0xFFFD})},
        DecodeRow{"LoneLowSurrogate", Hex("FE FF DE 00 00 41"), Text({0xFFFD, 'A'})},
        DecodeRow{"ReversedSurrogates", Hex("FE FF DE 00 D8 3D"), Text({0xFFFD, 0xFFFD})},
        DecodeRow{"LanguageEscapeRemoved", Hex("FE FF 00 1B 00 65 00 6E 00 1B 00 48 00 69"), "Hi"},
        DecodeRow{"TwoLanguageEscapes",
                  Hex("FE FF 00 41 00 1B 00 65 00 6E 00 1B 00 42 00 1B 00 64 00 65 00 1B 00 43"),
                  "ABC"},
        DecodeRow{"UnpairedEscapeDropsRest", Hex("FE FF 00 48 00 1B 00 65 00 6E 00 69"), "H"},
        DecodeRow{"EscapeHidesNonAscii", Hex("FE FF 00 1B 65 E5 00 1B 67 2C"), Text({0x672C})},
        DecodeRow{"Utf16LE", Hex("FF FE 41 00"), "A"},
        DecodeRow{"Utf16LESurrogatePair", Hex("FF FE 3D D8 00 DE"), Text({0x1F600})},
        DecodeRow{"Utf16LEOddLength", Hex("FF FE 41 00 42"), "AB"},
        DecodeRow{"Utf16LEKeepsEscape", Hex("FF FE 1B 00 41 00 1B 00"), Text({0x1B, 'A', 0x1B})},
        DecodeRow{"Utf8Bom", Hex("EF BB BF 41"), "A"},
        DecodeRow{"Utf8BomOnly", Hex("EF BB BF"), ""},
        DecodeRow{"Utf8BomMultiByte", Hex("EF BB BF E6 97 A5"), Text({0x65E5})},
        DecodeRow{"Utf8BomInvalidReplaced", Hex("EF BB BF 41 FF E6 97 42"),
                  Text({'A', 0xFFFD, 0xFFFD, 'B'})},
        DecodeRow{"TruncatedUtf8BomIsPdfDoc", Hex("EF BB"), Text({0xEF, 0xBB})}),
    RowName<DecodeRow>);

// --- round trip -----------------------------------------------------------------------

struct RoundTripRow {
  std::string name;
  std::string text;
};

class RoundTripTest : public testing::TestWithParam<RoundTripRow> {};

TEST_P(RoundTripTest, DecodeOfEncodeGivesTextBack) {
  EXPECT_EQ(ts::decode(ts::encode(GetParam().text)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundTripTest,
    testing::Values(
        RoundTripRow{"Empty", ""}, RoundTripRow{"Ascii", "Annual report 2023 (draft)"},
        RoundTripRow{"Latin1", Text({'G', 0xFC, 0xDF, 'e', ' ', 0xC6, 0xF8, 0xE5, 0xBF})},
        RoundTripRow{"SoftHyphen", Text({'c', 'a', 'f', 0xE9, 0xAD, 'x'})},
        RoundTripRow{"Typography", Text({0x201C, 'q', 0x201D, ' ', 0x2013, ' ', 0x2026, 0x2122})},
        RoundTripRow{"Ligatures", Text({0xFB01, 'n', 'e', ' ', 0xFB02, 'y'})},
        RoundTripRow{"Euro", Text({0x20AC, '5'})},
        RoundTripRow{"Polish", Text({0x141, 0xF3, 'd', 0x17A})},
        RoundTripRow{"Greek", Text({0x3A9, 0x3BC, 0x3AD, 0x3B3, 0x3B1})},
        RoundTripRow{"Han", Text({0x65E5, 0x672C, 0x8A9E})},
        RoundTripRow{"Emoji", Text({'o', 'k', ' ', 0x1F600, 0x1F44D})},
        RoundTripRow{"LineBreaks", "one\ttwo\nthree\r\nfour"},
        RoundTripRow{"NoBreakSpace", Text({'1', 0xA0, 'k', 'g'})},
        RoundTripRow{"Controls", Text({'a', 0x01, 0x7F, 0x85, 0x9F})},
        RoundTripRow{"Replacement", Text({0xFFFD, 'x'})},
        RoundTripRow{"PdfDocAccentsWithHan", Text({0x02D8, 0x02DC, 0x65E5})},
        RoundTripRow{"PrivateUseAndMax", Text({0xE000, 0x10FFFF})}),
    RowName<RoundTripRow>);

// --- parse_date -----------------------------------------------------------------------

ts::PdfDate Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int32_t offset) {
  return {chrono::sys_days{chrono::year{y} / chrono::month{mo} / chrono::day{d}} +
              chrono::hours{h} + chrono::minutes{mi} + chrono::seconds{s},
          offset};
}

struct DateRow {
  std::string name;
  std::string text;
  std::optional<ts::PdfDate> date;
};

class ParseDateTest : public testing::TestWithParam<DateRow> {};

TEST_P(ParseDateTest, Parses) {
  EXPECT_EQ(ts::parse_date(GetParam().text), GetParam().date);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDateTest,
    testing::Values(
        DateRow{"YearOnly", "D:2023", Utc(2023, 1, 1, 0, 0, 0, 0)},
        DateRow{"YearMonth", "D:202301", Utc(2023, 1, 1, 0, 0, 0, 0)},
        DateRow{"IncompleteDayIgnored", "D:2023011", Utc(2023, 1, 1, 0, 0, 0, 0)},
        DateRow{"CoveredDayWithLetterFails", "D:2023011X", std::nullopt},
        DateRow{"ToHour", "D:2023011512", Utc(2023, 1, 15, 12, 0, 0, 0)},
        DateRow{"ToHourThenZ", "D:2023011512Z", Utc(2023, 1, 15, 12, 0, 0, 0)},
        DateRow{"Full", "D:20230115123456", Utc(2023, 1, 15, 12, 34, 56, 0)},
        DateRow{"NoPrefix", "20230115123000", Utc(2023, 1, 15, 12, 30, 0, 0)},
        DateRow{"SpacesTrimmed", "  D:20230115123000  ", Utc(2023, 1, 15, 12, 30, 0, 0)},
        DateRow{"UnicodeSpacesTrimmed",
                Text({0x3000, 0xA0, 0x2028}) + "D:2023011512" + Text({0x85, 0x202F, '\t'}),
                Utc(2023, 1, 15, 12, 0, 0, 0)},
        DateRow{"LowerCasePrefixFails", "d:20230115", std::nullopt},
        DateRow{"PositiveOffset", "D:20230115123000+05'30'", Utc(2023, 1, 15, 7, 0, 0, 19'800)},
        DateRow{"NegativeOffset", "D:20230115123000-08'00'", Utc(2023, 1, 15, 20, 30, 0, -28'800)},
        DateRow{"OffsetWithoutApostrophes", "D:20230115123000+0530",
                Utc(2023, 1, 15, 7, 0, 0, 19'800)},
        DateRow{"OffsetHoursOnly", "D:20230115123000+05", Utc(2023, 1, 15, 7, 30, 0, 18'000)},
        DateRow{"OffsetThreeDigitsHoursOnly", "D:20230115123000-053'",
                Utc(2023, 1, 15, 17, 30, 0, -18'000)},
        DateRow{"OffsetDigitsAcrossJunk", "D:20230115123000+0x1'3a0",
                Utc(2023, 1, 15, 11, 0, 0, 5'400)},
        DateRow{"OffsetTrailingTextIgnored", "D:20230115123000+05'30'99 tail",
                Utc(2023, 1, 15, 7, 0, 0, 19'800)},
        DateRow{"OffsetZ", "D:20230115123000Z", Utc(2023, 1, 15, 12, 30, 0, 0)},
        DateRow{"OffsetZWithDigits", "D:20230115123000Z05'00'", Utc(2023, 1, 15, 12, 30, 0, 0)},
        DateRow{"OffsetSingleDigit", "D:20230115123000+5", Utc(2023, 1, 15, 12, 30, 0, 0)},
        DateRow{"OffsetSignOnly", "D:20230115123000-", Utc(2023, 1, 15, 12, 30, 0, 0)},
        DateRow{"OffsetCrossesDayBack", "D:20230101003000+01'00'",
                Utc(2022, 12, 31, 23, 30, 0, 3'600)},
        DateRow{"OffsetLargestAllowed", "D:20230115123000+23'59'",
                Utc(2023, 1, 14, 12, 31, 0, 86'340)},
        DateRow{"OffsetMinutesAbove59Kept", "D:20230115123000+22'99'",
                Utc(2023, 1, 14, 12, 51, 0, 85'140)},
        DateRow{"OffsetMinutesPushBeyondDayFails", "D:20230115123000-23'99'", std::nullopt},
        DateRow{"Offset24HoursFails", "D:20230115123000+24'00'", std::nullopt},
        DateRow{"OffsetNegative24HoursFails", "D:20230115123000-24'00'", std::nullopt},
        DateRow{"OffsetDigitsRunTogetherFails", "D:20230115123000+5'30'", std::nullopt},
        DateRow{"HourClamped", "D:20230115250000", Utc(2023, 1, 15, 23, 0, 0, 0)},
        DateRow{"MinuteSecondClamped", "D:20230115126099", Utc(2023, 1, 15, 12, 59, 59, 0)},
        DateRow{"ZeroMonthAndDayAreOne", "D:20230000", Utc(2023, 1, 1, 0, 0, 0, 0)},
        DateRow{"ZeroMonth", "D:20230015", Utc(2023, 1, 15, 0, 0, 0, 0)},
        DateRow{"LeapDay", "D:20240229", Utc(2024, 2, 29, 0, 0, 0, 0)},
        DateRow{"LeapDay2000", "D:20000229", Utc(2000, 2, 29, 0, 0, 0, 0)},
        DateRow{"NoLeapDay", "D:20230229", std::nullopt},
        DateRow{"NoLeapDayCentury", "D:19000229", std::nullopt},
        DateRow{"Day31InThirtyDayMonth", "D:20230431", std::nullopt},
        DateRow{"Month13", "D:20231301", std::nullopt},
        DateRow{"NonDigitField", "D:2023-01-15", std::nullopt},
        DateRow{"NonDigitSecond", "D:202301151230X0", std::nullopt},
        DateRow{"NonAsciiDigits", Text({0xFF12, 0xFF10, 0xFF12, 0xFF13}), std::nullopt},
        DateRow{"YearTooShort", "D:202", std::nullopt}, DateRow{"PrefixOnly", "D:", std::nullopt},
        DateRow{"Empty", "", std::nullopt},
        DateRow{"WhiteSpaceOnly", Text({' ', 0x3000}), std::nullopt},
        DateRow{"SpaceInsidePrefix", "D: 2023", std::nullopt},
        DateRow{"LastRepresentableDay", "D:99991231235959-23'59'",
                Utc(10000, 1, 1, 23, 58, 59, -86'340)}),
    RowName<DateRow>);

// --- now_pdf_date ---------------------------------------------------------------------

const std::regex kPdfDateShape(R"(D:\d{14}[+-]\d{2}'\d{2}')");

// The text must parse back to the current instant with the offset the zone reports now.
void ExpectCurrentDate(const std::string& text, std::int32_t expected_offset) {
  EXPECT_TRUE(std::regex_match(text, kPdfDateShape)) << text;
  const auto parsed = ts::parse_date(text);
  ASSERT_TRUE(parsed.has_value()) << text;
  EXPECT_EQ(parsed->offset_seconds, expected_offset) << text;
  const auto now = chrono::floor<chrono::seconds>(chrono::system_clock::now());
  EXPECT_LE(parsed->instant, now) << text;
  EXPECT_GE(parsed->instant, now - chrono::seconds{2}) << text;
}

TEST(NowPdfDate, IsCurrentLocalTimeWithLocalOffset) {
  const std::string text = ts::now_pdf_date();
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ASSERT_NE(localtime_r(&t, &tm), nullptr);
  ExpectCurrentDate(text, static_cast<std::int32_t>(tm.tm_gmtoff));
}

struct ZoneRow {
  std::string name;
  std::string tz;  // POSIX TZ rule: the offset is hours *west* of UTC
  std::string suffix;
  std::int32_t offset;
};

class NowPdfDateZoneTest : public testing::TestWithParam<ZoneRow> {
 protected:
  void SetUp() override {
    if (const char* old = getenv("TZ")) saved_ = old;
    setenv("TZ", GetParam().tz.c_str(), 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_P(NowPdfDateZoneTest, FormatsZoneOffset) {
  const std::string text = ts::now_pdf_date();
  EXPECT_TRUE(text.ends_with(GetParam().suffix)) << text;
  ExpectCurrentDate(text, GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Table, NowPdfDateZoneTest,
                         testing::Values(ZoneRow{"Utc", "UTC0", "+00'00'", 0},
                                         ZoneRow{"TwoHoursWest", "<-02>2", "-02'00'", -7'200},
                                         ZoneRow{"HalfHourEast", "<+0530>-5:30", "+05'30'", 19'800},
                                         ZoneRow{"HalfHourWest", "<-0930>9:30", "-09'30'", -34'200},
                                         ZoneRow{"FourteenEast", "<+14>-14", "+14'00'", 50'400}),
                         RowName<ZoneRow>);

// The unit changes at 1024 and 1048576 bytes; only the MB form takes the caller's decimals.
TEST(ByteSize, FormatsEachUnitAtItsBoundaries) {
  struct Row {
    std::uint64_t bytes;
    int mb_decimals;
    const char* text;
  };
  const Row rows[] = {
      {0, 2, "0 bytes"},          {1023, 2, "1023 bytes"},  {1024, 2, "1.0 KB"},
      {1536, 0, "1.5 KB"},        {1048575, 2, "1024.0 KB"}, {1048576, 2, "1.00 MB"},
      {1048576, 1, "1.0 MB"},     {3670016, 2, "3.50 MB"},   {3670016, 0, "4 MB"},
  };
  for (const Row& r : rows) EXPECT_EQ(ts::byte_size(r.bytes, r.mb_decimals), r.text) << r.bytes;
}

}  // namespace
