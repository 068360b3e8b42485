// The Unicode regular-expression layer: byte offsets, Unicode classes and case folding,
// empty matches, named groups, the limits and the compiled-size bound.

#include "core/text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using quorsel_core::regex::Options;
using quorsel_core::regex::Regex;
using quorsel_core::regex::Span;
using quorsel_core::regex::Stop;

std::vector<Span> spans(std::string_view expr, std::string_view text, Options o = {}) {
  auto re = Regex::compile(expr, o);
  EXPECT_TRUE(re.has_value()) << expr;
  if (!re) return {};
  auto scan = re->find_all(text);
  EXPECT_TRUE(scan.complete()) << expr;
  std::vector<Span> out;
  for (const auto& m : scan.matches) out.push_back(m.whole);
  return out;
}

struct OffsetCase {
  const char* name;
  std::string_view expr;
  std::string_view text;
  std::vector<Span> want;
};

class RegexOffsets : public testing::TestWithParam<OffsetCase> {};

TEST_P(RegexOffsets, ByteOffsetsOfSuccessiveMatches) {
  const auto& c = GetParam();
  EXPECT_EQ(spans(c.expr, c.text), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegexOffsets,
    testing::Values(
        // "αβγ δ" : each Greek letter is two bytes.
        OffsetCase{"greek_words", R"(\w+)", "αβγ δε", {{0, 6}, {7, 11}}},
        // CJK ideographs are three bytes and letters to \w.
        OffsetCase{"cjk", "東京", "大阪と東京と東京", {{9, 15}, {18, 24}}},
        // An emoji (four bytes) is no word character: \b falls on both sides of "ok".
        OffsetCase{"emoji_boundary", R"(\bok\b)", "😀ok😀okay", {{4, 6}}},
        // Arabic-Indic digits are decimal digits to \d.
        OffsetCase{"arabic_indic_digits", R"(\d+)", "رقم ١٢٣ و 45", {{7, 13}, {17, 19}}},
        // Non-breaking and ideographic spaces are white space.
        OffsetCase{"unicode_space", R"(\s)", "a\u00a0b\u3000c", {{1, 3}, {4, 7}}},
        // Empty matches: one at each character boundary, a multi-byte character skipped whole.
        OffsetCase{"empty_matches", "x*", "aé", {{0, 0}, {1, 1}, {3, 3}}},
        // A non-empty match, then the empty match where it ended.
        OffsetCase{"empty_after_match", "a*", "aab", {{0, 2}, {2, 2}, {3, 3}}},
        // Leftmost-first alternation, not longest.
        OffsetCase{"leftmost_first", "ab|abc", "abc", {{0, 2}}},
        // Pages whose only characters beyond ASCII are punctuation and symbols: \b, \d and \W
        // treat those as they treat ASCII punctuation.
        OffsetCase{"quotes_and_dashes", R"(\b\d{3}\b)", "“123” • 456—789", {{3, 6}, {14, 17}, {20, 23}}},
        OffsetCase{"symbol_not_word", R"(\W)", "a©b", {{1, 3}}},
        // One letter, digit or space beyond ASCII anywhere on the page, and the Unicode classes
        // hold for the whole page: the superscript two is a word character ...
        OffsetCase{"superscript_word", R"(\b\w+\b)", "“x²” and y", {{3, 6}, {10, 13}, {14, 15}}},
        // ... a no-break space is white space and an Arabic-Indic digit a digit, far from the
        // quotes ...
        OffsetCase{"nbsp_beside_symbols", R"(\d\s\d)", "“1\u00a02” 3 4", {{3, 7}, {11, 14}}},
        OffsetCase{"arabic_digit_beside_symbols", R"(\b\d\b)", "© x٣y ٣ 5", {{8, 10}, {11, 12}}},
        // ... and a POSIX class means its Unicode set: the curly quotes are punctuation.
        OffsetCase{"posix_punct", "[[:punct:]]", "“a”", {{0, 3}, {4, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Regex, CaseFoldingIsUnicode) {
  // Σ, σ and ς are one letter to a case-insensitive match.
  EXPECT_EQ(spans("(?i)σ", "ΣσςS"), (std::vector<Span>{{0, 2}, {2, 4}, {4, 6}}));
  EXPECT_EQ(spans("σ", "ΣσςS", Options{.case_insensitive = true}),
            (std::vector<Span>{{0, 2}, {2, 4}, {4, 6}}));
  EXPECT_EQ(spans("σ", "ΣσςS"), (std::vector<Span>{{2, 4}}));
  // "(?i:" opens a case-insensitive group only.
  EXPECT_EQ(spans("(?i:a)B", "AB Ab ab aB"), (std::vector<Span>{{0, 2}, {9, 11}}));
}

TEST(Regex, NamedGroupAndGroupsThatTookNoPart) {
  auto re = Regex::compile(R"(Dr\.? (?P<m>\p{Lu}\w+)|(x))");
  ASSERT_TRUE(re.has_value());
  auto m = re->group_number("m");
  ASSERT_EQ(m, 1u);
  EXPECT_FALSE(re->group_number("n").has_value());
  EXPECT_EQ(re->group_count(), 2u);
  auto found = re->find("see Dr. Émile");
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->whole, (Span{4, 14}));
  EXPECT_EQ((*found)->groups[0], (Span{8, 14}));
  EXPECT_FALSE((*found)->groups[1].has_value());
}

TEST(Regex, CatastrophicBacktrackingIsReportedNotReadAsNoMatch) {
  auto re = Regex::compile("(a+)+$");
  ASSERT_TRUE(re.has_value());
  const std::string text = std::string(30, 'a') + "b";
  auto scan = re->find_all(text);
  EXPECT_EQ(scan.stop, Stop::Limit);
  EXPECT_FALSE(scan.complete());
  auto one = re->find(text);
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error(), Stop::Limit);
  // The same expression over text it can finish stays complete.
  auto fine = re->find_all("aaa");
  EXPECT_TRUE(fine.complete());
  ASSERT_EQ(fine.matches.size(), 1u);
}

TEST(Regex, DeepRepetitionGetsALargerStackThenStopsAtItsBound) {
  auto re = Regex::compile("(a|b)*c");
  ASSERT_TRUE(re.has_value());
  // Five thousand iterations outgrow the default 32 KiB JIT stack but not the larger one.
  const std::string fits = std::string(5000, 'a') + "c";
  auto scan = re->find_all(fits);
  EXPECT_TRUE(scan.complete());
  ASSERT_EQ(scan.matches.size(), 1u);
  EXPECT_EQ(scan.matches[0].whole, (Span{0, fits.size()}));
  // Two million do not fit at all: reported, never read as no match.
  const std::string deep = std::string(2'000'000, 'a') + "c";
  EXPECT_EQ(re->find_all(deep).stop, Stop::Limit);
}

TEST(Regex, InvalidUtf8TextIsReported) {
  auto re = Regex::compile("a");
  ASSERT_TRUE(re.has_value());
  auto scan = re->find_all(std::string_view("a\xff" "a", 3));
  EXPECT_EQ(scan.stop, Stop::BadText);
}

TEST(Regex, CompileErrorsAndSizeBound) {
  auto bad = Regex::compile("(");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("missing closing parenthesis"), std::string::npos)
      << bad.error().message;
  EXPECT_FALSE(Regex::compile("a{2,1}").has_value());
  // The bound is measured on the compiled program: 44 KB of it is refused under a 1 KB bound
  // and kept under 1 MiB.
  const std::string big = "(?:[a-zA-Z0-9]{1000}){1000}";
  auto refused = Regex::compile(big, Options{.max_compiled_bytes = 1024});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "the expression is too large");
  auto kept = Regex::compile(big, Options{.max_compiled_bytes = 1024 * 1024});
  ASSERT_TRUE(kept.has_value());
  EXPECT_GT(kept->compiled_size(), 1024u);
  // Past what the engine can hold at all it says so itself.
  auto huge = Regex::compile("(?:(?:abcdefghij|ABCDEFGHIJ){100}){100}");
  ASSERT_FALSE(huge.has_value());
  EXPECT_NE(huge.error().message.find("too large"), std::string::npos) << huge.error().message;
  auto small = Regex::compile("[a-z]{3}", Options{.max_compiled_bytes = 1024 * 1024});
  ASSERT_TRUE(small.has_value());
  EXPECT_LE(small->compiled_size(), 1024u * 1024u);
}

TEST(Regex, OneCompiledExpressionServesManyThreads) {
  auto re = Regex::compile(R"(\b\d{3}-\d{4}\b)");
  ASSERT_TRUE(re.has_value());
  std::string text;
  for (int i = 0; i < 200; ++i) text += "call 555-" + std::to_string(1000 + i) + " now ";
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] { counts[t] = re->find_all(text).matches.size(); });
  for (auto& th : threads) th.join();
  for (auto n : counts) EXPECT_EQ(n, 200u);
}

}  // namespace
