#include "core/text/text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/utf8.h"
#include "pdf_fixture.h"

namespace {

namespace text = quorsel_core::text;
namespace utf8 = quorsel_core::utf8;
using quorsel_core::testing::utf8_of;

// The folding table as published: base letter and the characters that fold to it.
const std::vector<std::pair<char, std::u32string>> kFoldTable = {
    {'A', U"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u0104"},
    {'a', U"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u0105"},
    {'C', U"\u00C7\u0106\u010C"},
    {'c', U"\u00E7\u0107\u010D"},
    {'D', U"\u010E"},
    {'d', U"\u010F"},
    {'E', U"\u00C8\u00C9\u00CA\u00CB\u0118\u011A"},
    {'e', U"\u00E8\u00E9\u00EA\u00EB\u0119\u011B"},
    {'I', U"\u00CC\u00CD\u00CE\u00CF"},
    {'i', U"\u00EC\u00ED\u00EE\u00EF"},
    {'L', U"\u0141"},
    {'l', U"\u0142"},
    {'N', U"\u00D1\u0143\u0147"},
    {'n', U"\u00F1\u0144\u0148"},
    {'O', U"\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8\u0150"},
    {'o', U"\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8\u0151"},
    {'R', U"\u0158"},
    {'r', U"\u0159"},
    {'S', U"\u015A\u0160"},
    {'s', U"\u015B\u0161"},
    {'T', U"\u0164"},
    {'t', U"\u0165"},
    {'U', U"\u00D9\u00DA\u00DB\u00DC\u016E\u0170"},
    {'u', U"\u00F9\u00FA\u00FB\u00FC\u016F\u0171"},
    {'Y', U"\u00DD"},
    {'y', U"\u00FD\u00FF"},
    {'Z', U"\u0179\u017B\u017D"},
    {'z', U"\u017A\u017C\u017E"},
};

TEST(TextFold, MapsExactlyTheTableAndLeavesEveryOtherCharacter) {
  std::map<char32_t, char32_t> expected;
  for (const auto& [base, chars] : kFoldTable) {
    for (char32_t c : chars) expected[c] = static_cast<char32_t>(base);
  }
  ASSERT_EQ(expected.size(), 93u);  // the table lists 93 distinct characters
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto it = expected.find(c);
    const char32_t want = it == expected.end() ? c : it->second;
    ASSERT_EQ(text::fold_diacritic(c), want) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

struct FoldCase {
  char32_t in;
  char32_t out;
};

class TextFoldCases : public ::testing::TestWithParam<FoldCase> {};

TEST_P(TextFoldCases, FoldsToBaseLetterOrKeeps) {
  EXPECT_EQ(text::fold_diacritic(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, TextFoldCases,
    ::testing::Values(FoldCase{U'\u00DF', U'\u00DF'},   // ß is no accented letter
                      FoldCase{U'\u00C6', U'\u00C6'},   // Æ is a ligature
                      FoldCase{U'\u00C5', U'A'}, FoldCase{U'\u0142', U'l'},
                      FoldCase{U'\u00D8', U'O'}, FoldCase{U'\u00FF', U'y'},
                      FoldCase{U'\u00D7', U'\u00D7'},   // × between the letters
                      FoldCase{U'\u00F7', U'\u00F7'},   // ÷
                      FoldCase{U'\u0178', U'\u0178'},   // Ÿ is not listed
                      FoldCase{U'\u0100', U'\u0100'},   // Ā is not listed
                      FoldCase{U'\u017F', U'\u017F'},   // long s, just past the table
                      FoldCase{U'e', U'e'}, FoldCase{U'\u0301', U'\u0301'}));

struct NormalizeCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }

class TextNormalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(TextNormalize, ReplacesCompatibilityCharactersOnly) {
  EXPECT_EQ(text::normalize_text(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextNormalize,
    ::testing::Values(
        NormalizeCase{"FiLigature", utf8_of(U"\uFB01nd"), "find"},
        NormalizeCase{"PlainAscii", "plain ASCII text 123", "plain ASCII text 123"},
        NormalizeCase{"Empty", "", ""},
        NormalizeCase{"FfiLigatureMidWord", utf8_of(U"o\uFB03ce"), "office"},
        NormalizeCase{"KangxiRadical", utf8_of(U"\u2F00"), utf8_of(U"\u4E00")},
        NormalizeCase{"RadicalSupplement", utf8_of(U"\u2E9F"), utf8_of(U"\u6BCD")},
        NormalizeCase{"CompatibilityIdeograph", utf8_of(U"\uF900\uFA6D"), utf8_of(U"\u8C48\u8218")},
        NormalizeCase{"CompatibilityIdeographSupplement", utf8_of(U"\U0002F800"), utf8_of(U"\u4E3D")},
        NormalizeCase{"ArabicLigatureFormB", utf8_of(U"\uFEFB"), utf8_of(U"\u0644\u0627")},
        NormalizeCase{"ArabicFormBWithSpace", utf8_of(U"\uFE70"), utf8_of(U" \u064B")},
        // Composition exclusion: stays decomposed even under NFKC.
        NormalizeCase{"HebrewPresentationForm", utf8_of(U"\uFB1D"), utf8_of(U"\u05D9\u05B4")},
        NormalizeCase{"LongestDecomposition", utf8_of(U"\uFDFA"),
                      utf8_of(U"\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064A\u0647 "
                              U"\u0648\u0633\u0644\u0645")},
        // Characters outside the blocks keep their compatibility form.
        NormalizeCase{"CircledDigitStays", utf8_of(U"\uFB01\u2460"), utf8_of(U"fi\u2460")},
        NormalizeCase{"FullwidthStays", utf8_of(U"\uFF21\uFB02"), utf8_of(U"\uFF21fl")},
        NormalizeCase{"AccentsStay", utf8_of(U"e\u0301\u00E9\uFB01"), utf8_of(U"e\u0301\u00E9fi")},
        // Bytes that are no UTF-8 are copied, not replaced.
        NormalizeCase{"InvalidBytesKept", "\xff" + utf8_of(U"\uFB01") + "\xc3", "\xff" "fi\xc3"},
        NormalizeCase{"InvalidBytesAloneKept", "a\xe2\x28\xff", "a\xe2\x28\xff"},
        // Just outside the ranges.
        NormalizeCase{"RangeEdges", utf8_of(U"\u2E7F\u2FE0\uF8FF\uFE6F\uFF00"),
                      utf8_of(U"\u2E7F\u2FE0\uF8FF\uFE6F\uFF00")}),
    [](const ::testing::TestParamInfo<NormalizeCase>& info) { return std::string(info.param.name); });

}  // namespace
