#include "core/text/metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/syntax/utf8.h"
#include "pdf_fixture.h"

namespace {

namespace metrics = quorsel_core::metrics;
namespace utf8 = quorsel_core::utf8;
using metrics::StdFont;
using quorsel_core::testing::utf8_of;

struct FontNameCase {
  const char* name;
  StdFont::Value font;
};

void PrintTo(const FontNameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class MetricsFromName : public ::testing::TestWithParam<FontNameCase> {};

TEST_P(MetricsFromName, PicksTheMetricSet) {
  const StdFont got = StdFont::from_name(GetParam().name);
  EXPECT_EQ(metrics::name(got), metrics::name(GetParam().font));
}

INSTANTIATE_TEST_SUITE_P(
    Names, MetricsFromName,
    ::testing::Values(FontNameCase{"Helv", StdFont::Helvetica}, FontNameCase{"Helvetica", StdFont::Helvetica},
                      FontNameCase{"HeBo", StdFont::HelveticaBold},
                      FontNameCase{"Helvetica-Bold", StdFont::HelveticaBold},
                      FontNameCase{"Arial,BoldItalic", StdFont::HelveticaBold},
                      FontNameCase{"TiRo", StdFont::Times}, FontNameCase{"Times-Bold", StdFont::Times},
                      FontNameCase{"NotoSerif", StdFont::Times}, FontNameCase{"Cour", StdFont::Courier},
                      FontNameCase{"Courier-Bold", StdFont::Courier},
                      FontNameCase{"DejaVuSansMono", StdFont::Courier},
                      FontNameCase{"Sans-Serif", StdFont::Helvetica}, FontNameCase{"Symbol", StdFont::Helvetica},
                      FontNameCase{"ZapfDingbats", StdFont::Helvetica}, FontNameCase{"", StdFont::Helvetica},
                      FontNameCase{"HEBO", StdFont::HelveticaBold}, FontNameCase{"HeBo2", StdFont::Helvetica},
                      // Earlier rules win: mono before bold, serif before bold.
                      FontNameCase{"Mono-Bold-Serif", StdFont::Courier},
                      FontNameCase{"SerifBold", StdFont::Times},
                      // Bytes beyond ASCII are passed over, not lower-cased.
                      FontNameCase{"\xC3\x89TIMES", StdFont::Times}));

struct WidthCase {
  StdFont::Value font;
  char32_t c;
  double width;
};

void PrintTo(const WidthCase& c, std::ostream* os) {
  *os << metrics::name(c.font) << " U+" << std::hex << static_cast<std::uint32_t>(c.c);
}

class MetricsCharWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(MetricsCharWidth, MeasuresThePublishedAdvance) {
  EXPECT_EQ(StdFont(GetParam().font).char_width(GetParam().c), GetParam().width);
}

constexpr auto H = StdFont::Helvetica;
constexpr auto HB = StdFont::HelveticaBold;
constexpr auto T = StdFont::Times;
constexpr auto C = StdFont::Courier;

INSTANTIATE_TEST_SUITE_P(
    AsciiRows, MetricsCharWidth,
    ::testing::Values(
        WidthCase{H, U' ', 278}, WidthCase{HB, U' ', 278}, WidthCase{T, U' ', 250},
        WidthCase{H, U'A', 667}, WidthCase{HB, U'A', 722}, WidthCase{T, U'A', 722},
        WidthCase{H, U'a', 556}, WidthCase{HB, U'a', 556}, WidthCase{T, U'a', 444},
        WidthCase{H, U'@', 1015}, WidthCase{HB, U'@', 975}, WidthCase{T, U'@', 921},
        WidthCase{H, U'~', 584}, WidthCase{HB, U'~', 584}, WidthCase{T, U'~', 541},
        // WinAnsi glyphs quotesingle and grave, not StandardEncoding's quoteright/quoteleft.
        WidthCase{H, U'\'', 191}, WidthCase{HB, U'\'', 238}, WidthCase{T, U'\'', 180},
        WidthCase{H, U'`', 333}, WidthCase{HB, U'`', 333}, WidthCase{T, U'`', 333},
        WidthCase{H, U'i', 222}, WidthCase{HB, U'i', 278}, WidthCase{T, U'i', 278},
        WidthCase{H, U'm', 833}, WidthCase{HB, U'm', 889}, WidthCase{T, U'm', 778},
        WidthCase{H, U'W', 944}, WidthCase{HB, U'W', 944}, WidthCase{T, U'M', 889},
        WidthCase{H, U'"', 355}, WidthCase{HB, U'!', 333}, WidthCase{T, U'"', 408},
        WidthCase{H, U'|', 260}, WidthCase{HB, U'|', 280}, WidthCase{T, U'|', 200},
        WidthCase{H, U'{', 334}, WidthCase{T, U'{', 480}, WidthCase{T, U'0', 500}));

INSTANTIATE_TEST_SUITE_P(
    Beyond, MetricsCharWidth,
    ::testing::Values(
        // Accented letters measure as their base letter.
        WidthCase{T, U'\u00E9', 444}, WidthCase{H, U'\u00D8', 778}, WidthCase{HB, U'\u0141', 611},
        WidthCase{T, U'\u0142', 278},
        // The shared table, not the font's own metric.
        WidthCase{T, U'\u201C', 333}, WidthCase{T, U'\u2019', 222}, WidthCase{HB, U'\u2022', 350},
        WidthCase{T, U'\u00DF', 611}, WidthCase{T, U'\u00C6', 1000}, WidthCase{HB, U'\u00E6', 889},
        WidthCase{H, U'\u00A9', 737}, WidthCase{T, U'\u00AE', 737}, WidthCase{H, U'\u00B0', 400},
        WidthCase{T, U'\u2014', 1000}, WidthCase{H, U'\u2026', 1000}, WidthCase{H, U'\u201D', 333},
        WidthCase{H, U'\u2018', 222},
        // No-break space takes the font's space.
        WidthCase{T, U'\u00A0', 250}, WidthCase{H, U'\u00A0', 278}, WidthCase{HB, U'\u00A0', 278},
        // Everything else is 556.
        WidthCase{H, U'\u20AC', 556}, WidthCase{HB, U'\u20AC', 556}, WidthCase{T, U'\u20AC', 556},
        WidthCase{T, U'\t', 556}, WidthCase{T, U'\x7F', 556},
        WidthCase{H, U'\U0001F600', 556},
        // Courier is 600 for any character.
        WidthCase{C, U'i', 600}, WidthCase{C, U'W', 600}, WidthCase{C, U'\u20AC', 600},
        WidthCase{C, U'\u00A0', 600}, WidthCase{C, U'\t', 600}, WidthCase{C, U'\u2014', 600}));

TEST(MetricsTextWidth, SumsCharactersScaledBySize) {
  EXPECT_DOUBLE_EQ(StdFont(StdFont::Helvetica).text_width("Hello", 10), 22.78);
  EXPECT_EQ(StdFont(StdFont::Times).text_width("", 12), 0);
  // Accents fold: the same as the unaccented word.
  EXPECT_DOUBLE_EQ(StdFont(StdFont::Times).text_width(utf8_of(U"caf\u00E9"), 12),
                   StdFont(StdFont::Times).text_width("cafe", 12));
  EXPECT_DOUBLE_EQ(StdFont(StdFont::Courier).text_width(utf8_of(U"\u00E9\u20AC x"), 5), 12);
  // An invalid byte is one replacement character (556).
  EXPECT_DOUBLE_EQ(StdFont(StdFont::Helvetica).text_width("a\xff", 1000), 1112);
}

struct StdWrapCase {
  const char* name;
  StdFont::Value font;
  std::string text;
  double size;
  double max_width;
  std::vector<std::string> lines;
};

void PrintTo(const StdWrapCase& c, std::ostream* os) { *os << c.name; }

class MetricsWrap : public ::testing::TestWithParam<StdWrapCase> {};

TEST_P(MetricsWrap, BreaksIntoLines) {
  const auto& c = GetParam();
  EXPECT_EQ(metrics::wrap(c.font, c.text, c.size, c.max_width), c.lines);
}

using Lines = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Texts, MetricsWrap,
    ::testing::Values(
        StdWrapCase{"EmptyTextOneEmptyLine", C, "", 10, 30, Lines{""}},
        StdWrapCase{"TrailingLineFeedAddsEmptyLine", C, "a\n", 10, 30, Lines{"a", ""}},
        StdWrapCase{"CarriageReturnBeforeLineFeedDropped", C, "ab\r\ncd", 10, 30, Lines{"ab", "cd"}},
        StdWrapCase{"AllTrailingCarriageReturnsDropped", C, "ab\r\r", 10, 30, Lines{"ab"}},
        StdWrapCase{"InnerCarriageReturnKept", C, "a\rb", 10, 30, Lines{"a\rb"}},
        StdWrapCase{"BlankLinesKept", C, "a\n\nb", 10, 30, Lines{"a", "", "b"}},
        StdWrapCase{"LongWordBrokenExactFit", C, "abcdefgh", 10, 30, Lines{"abcde", "fgh"}},
        StdWrapCase{"LongWordBrokenTwice", C, "abcdefghijklm", 10, 30, Lines{"abcde", "fghij", "klm"}},
        StdWrapCase{"BrokenTailTakesNextWords", C, "abcdefg hi", 10, 30, Lines{"abcde", "fg hi"}},
        StdWrapCase{"LongWordAfterWordNotBroken", C, "ab abcdefgh", 10, 30, Lines{"ab", "abcdefgh"}},
        StdWrapCase{"NoCharBreakWhenSizeReachesMax", C, "abcdefgh", 10, 10, Lines{"abcdefgh"}},
        StdWrapCase{"NoCharBreakWhenSizeAboveMax", C, "abc", 10, 5, Lines{"abc"}},
        StdWrapCase{"TrailingSpaceThatFitsStays", C, "abcd  e", 10, 30, Lines{"abcd ", "e"}},
        StdWrapCase{"SpaceThatDoesNotFitEndsLine", C, "abcde ", 10, 30, Lines{"abcde", ""}},
        StdWrapCase{"OnlySpaces", C, "   ", 10, 30, Lines{""}},
        StdWrapCase{"LeadingSpaceDropped", C, " ab", 10, 30, Lines{"ab"}},
        StdWrapCase{"SpacesAtBreakDropped", C, "abcde   fg", 10, 30, Lines{"abcde", "fg"}},
        StdWrapCase{"InnerSpacesKept", C, "a  b", 10, 30, Lines{"a  b"}},
        StdWrapCase{"TabIsPartOfWord", C, "ab\tcd ef", 10, 30, Lines{"ab\tcd", "ef"}},
        StdWrapCase{"NoBreakSpaceIsPartOfWord", C, utf8_of(U"ab\u00A0cd ef"), 10, 30,
                    Lines{utf8_of(U"ab\u00A0cd"), "ef"}},
        StdWrapCase{"BreaksBetweenCharactersNotBytes", C, utf8_of(U"\u00E9\u00E9\u00E9"), 10, 12,
                    Lines{utf8_of(U"\u00E9\u00E9"), utf8_of(U"\u00E9")}},
        // Hello is 22.78 wide at 10 pt, " world" adds 26.67.
        StdWrapCase{"ProportionalBreak", H, "Hello world", 10, 40, Lines{"Hello", "world"}},
        StdWrapCase{"ProportionalFits", H, "Hello world", 10, 49.45, Lines{"Hello world"}},
        StdWrapCase{"ProportionalJustOver", H, "Hello world", 10, 49.44, Lines{"Hello", "world"}}),
    [](const ::testing::TestParamInfo<StdWrapCase>& info) { return std::string(info.param.name); });

}  // namespace
