// Queries over extracted page text: lines, words, paragraphs, areas, hit tests, highlight
// rectangles and search. Pages are built here from characters placed like real glyphs and laid
// out by the same layout as extraction, so separators are the inserted ones.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "pdf_fixture.h"

namespace {

namespace text = quorsel_core::text;
namespace utf8 = quorsel_core::utf8;
using quorsel_core::testing::u32;
using quorsel_core::testing::utf8_of;
using text::Box;
using text::Range;
using text::TextChar;
using text::TextPage;

// A line of glyphs, each half an em wide; a space in the text leaves a gap of half an em.
struct Row {
  std::string text;
  double x, y;  // baseline start in display space
  double size = 10;
};

TextPage page_of(const std::vector<Row>& rows) {
  std::vector<TextChar> drawn;
  std::int32_t glyph = 0;
  for (const Row& r : rows) {
    double x = r.x;
    for (char32_t c : u32(r.text)) {
      if (c != U' ') {
        TextChar t;
        t.box = Box{x, r.y - 0.78 * r.size, x + 0.5 * r.size, r.y + 0.22 * r.size};
        t.origin = {x, r.y};
        t.size = r.size;
        t.ch = c;
        t.glyph = ++glyph;
        drawn.push_back(t);
      }
      x += 0.5 * r.size;
    }
  }
  TextPage page;
  page.width = 612;
  page.height = 792;
  page.chars = text::layout(std::move(drawn));
  return page;
}

// A page whose characters are exactly these (none inserted), for the pure text queries.
TextPage raw_page(std::u32string_view chars) {
  TextPage page;
  double x = 0;
  for (char32_t c : chars) {
    TextChar t;
    t.box = Box{x, 0, x + 5, 10};
    t.origin = {x, 8};
    t.size = 10;
    t.ch = c;
    page.chars.push_back(t);
    x += 5;
  }
  return page;
}

// ---- text, lines ---------------------------------------------------------------------------------

struct QueryTextCase {
  std::u32string chars;
  std::string text;
};

class TextPageText : public ::testing::TestWithParam<QueryTextCase> {};

TEST_P(TextPageText, TrimsLineEndsAndTrailingEmptyLines) {
  EXPECT_EQ(raw_page(GetParam().chars).text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextPageText,
    ::testing::Values(QueryTextCase{U"ab \ncd  \n\n \n", "ab\ncd"},
                      QueryTextCase{U"\n\nab\n\ncd", "\n\nab\n\ncd"},
                      QueryTextCase{U"ab\r\ncd\r\n", "ab\ncd"},
                      QueryTextCase{U"a\u00A0\u3000\n\tb\t", "a\n\tb"},
                      QueryTextCase{U"", ""},
                      QueryTextCase{U"\n\n", ""}));

TEST(TextRange, TextInClampsAndKeepsSeparators) {
  const TextPage page = page_of({{"ab cd", 72, 100}, {"ef", 72, 112}});
  ASSERT_EQ(page.text_in(0, 100), "ab cd\nef");
  EXPECT_EQ(page.text_in(1, 4), "b c");
  EXPECT_EQ(page.text_in(4, 2), "");
  EXPECT_EQ(page.text_in(100, 200), "");
}

struct LinesCase {
  std::u32string chars;
  std::vector<text::Line> lines;
};

class TextLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLines, SplitAtEveryBreak) { EXPECT_EQ(raw_page(GetParam().chars).lines(), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TextLines,
    ::testing::Values(LinesCase{U"ab\ncd", {{0, 2, "ab"}, {3, 5, "cd"}}},
                      LinesCase{U"ab\n\ncd\n", {{0, 2, "ab"}, {3, 3, ""}, {4, 6, "cd"}}},
                      LinesCase{U"\n", {{0, 0, ""}}},
                      LinesCase{U"", {}}));

struct AtCase {
  std::u32string chars;
  std::size_t index;
  Range range;
};

class TextLineAt : public ::testing::TestWithParam<AtCase> {};

TEST_P(TextLineAt, GivesTheLineAround) {
  EXPECT_EQ(raw_page(GetParam().chars).line_at(GetParam().index), GetParam().range);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLineAt,
                         ::testing::Values(AtCase{U"ab\ncd", 0, {0, 2}}, AtCase{U"ab\ncd", 1, {0, 2}},
                                           AtCase{U"ab\ncd", 2, {0, 2}},  // the break ends its line
                                           AtCase{U"ab\ncd", 3, {3, 5}}, AtCase{U"ab\ncd", 5, {3, 5}},
                                           AtCase{U"ab\n", 3, {3, 3}}, AtCase{U"ab\ncd", 99, {3, 5}}));

class TextWordAt : public ::testing::TestWithParam<AtCase> {};

TEST_P(TextWordAt, GivesTheWordAround) {
  EXPECT_EQ(raw_page(GetParam().chars).word_at(GetParam().index), GetParam().range);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextWordAt,
                         ::testing::Values(AtCase{U"don't stop", 3, {0, 5}},     // on the apostrophe
                                           AtCase{U"don't stop", 5, {5, 6}},     // a space alone
                                           AtCase{U"don't stop", 10, {10, 10}},  // at the count
                                           AtCase{U"don't stop", 7, {6, 10}},
                                           AtCase{U"rock\u2019n roll", 0, {0, 6}},
                                           AtCase{U"snake_case, x", 4, {0, 10}},
                                           AtCase{U"snake_case, x", 10, {10, 11}},
                                           AtCase{U"x\u00B2 \u0915\u093F", 4, {3, 5}},  // mark inside a word
                                           AtCase{U"caf\u00E9 42", 3, {0, 4}},
                                           AtCase{U"a 42nd", 3, {2, 6}}));

// ---- geometry ----------------------------------------------------------------------------------

TEST(TextHitTest, NearestCharacterWithinReach) {
  const TextPage page = page_of({{"hello world", 72, 100}, {"next", 72, 112}});
  ASSERT_EQ(page.text(), "hello world\nnext");
  const std::size_t d = 10;  // the "d" of world
  const TextChar& last = page.chars[d];
  const double mid_y = (last.box.y0 + last.box.y1) / 2;
  // Exact hits inside boxes only.
  EXPECT_EQ(page.hit_test(true, page.chars[0].box.x0 + 1, mid_y), std::optional<std::size_t>(0));
  EXPECT_EQ(page.hit_test(true, last.box.x1 + 10, mid_y), std::nullopt);
  // 10 points right of the line's end: that character.
  EXPECT_EQ(page.hit_test(false, last.box.x1 + 10, mid_y), std::optional<std::size_t>(d));
  // 150 points below the last line: distance 600, nothing.
  const TextChar& t = page.chars.back();
  EXPECT_EQ(page.hit_test(false, t.box.x0, t.box.y1 + 150), std::nullopt);
  // 90 points below: distance 360, the first character of the nearest line.
  EXPECT_EQ(page.hit_test(false, page.chars[12].box.x0 + 1, t.box.y1 + 90), std::optional<std::size_t>(12));
  EXPECT_EQ(TextPage{}.hit_test(false, 0, 0), std::nullopt);
}

TEST(TextHitTest, NeverAnInsertedCharacter) {
  const TextPage page = page_of({{"ab cd", 72, 100}});
  ASSERT_TRUE(page.chars[2].inserted);
  const TextChar& space = page.chars[2];
  for (bool exact : {true, false}) {
    auto hit = page.hit_test(exact, space.box.x0, (space.box.y0 + space.box.y1) / 2);
    if (hit) {
      EXPECT_FALSE(page.chars[*hit].inserted);
    }
    EXPECT_EQ(hit.has_value(), !exact);
  }
  // Even right on the inserted break's place.
  const TextPage two = page_of({{"ab", 72, 100}, {"cd", 72, 112}});
  ASSERT_TRUE(two.chars[2].inserted);
  auto hit = two.hit_test(false, two.chars[2].box.x0 + 0.1, two.chars[2].box.y0 + 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, 1u);
}

TEST(TextRects, OnePerLineCoveringInsertedSpaces) {
  const TextPage page = page_of({{"ab cd", 72, 100}, {"ef gh", 72, 112}});
  ASSERT_EQ(page.text(), "ab cd\nef gh");
  const auto rects = page.rects(1, 9);  // "b cd\nef g"
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Box{page.chars[1].box.x0, page.chars[1].box.y0, page.chars[4].box.x1, page.chars[4].box.y1}));
  EXPECT_EQ(rects[1], (Box{page.chars[6].box.x0, page.chars[6].box.y0, page.chars[7].box.x1, page.chars[7].box.y1}));
  // A range that ends on an inserted space still widens over it.
  const auto partial = page.rects(0, 3);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].x1, page.chars[2].box.x1);
  EXPECT_TRUE(page.rects(5, 6).empty());  // only the inserted break
  EXPECT_EQ(page.rects(9, 100).size(), 1u);
}

TEST(TextAreas, SeparatorsFollowTheCharactersBetween) {
  // Two columns drawn one after the other.
  const TextPage page = page_of({{"one two", 72, 100}, {"three", 72, 112}, {"four", 300, 100}, {"five", 300, 112}});
  ASSERT_EQ(page.text(), "one two\nthree\nfour\nfive");
  EXPECT_EQ(page.text_in_area({0, 0, 200, 200}), "one two\nthree");
  EXPECT_EQ(page.text_in_area({0, 90, 612, 101}), "one two\nfour");
  EXPECT_EQ(page.text_in_area({300, 0, 612, 200}), "four\nfive");
  EXPECT_EQ(page.text_in_area({0, 0, 1, 1}), "");
  // Centres on the lower and left edges count, on the upper and right ones do not.
  const TextChar& o = page.chars[0];
  const double cx = (o.box.x0 + o.box.x1) / 2, cy = (o.box.y0 + o.box.y1) / 2;
  EXPECT_EQ(page.chars_in({cx, cy, cx + 0.01, cy + 0.01}), std::vector<std::size_t>{0});
  EXPECT_TRUE(page.chars_in({cx - 1, cy - 1, cx, cy}).empty());
  // Inserted characters are never selected.
  for (std::size_t i : page.chars_in({0, 0, 612, 792})) EXPECT_FALSE(page.chars[i].inserted);
}

// ---- paragraphs ----------------------------------------------------------------------------------

struct ParagraphCase {
  const char* name;
  std::vector<Row> rows;
  std::vector<std::string> paragraphs;
};

class TextParagraphs : public ::testing::TestWithParam<ParagraphCase> {};

TEST_P(TextParagraphs, GroupLinesByGapAndSize) {
  EXPECT_EQ(page_of(GetParam().rows).paragraphs(), GetParam().paragraphs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextParagraphs,
    ::testing::Values(
        ParagraphCase{"hyphenBeforeLowercaseJoins", {{"a con-", 72, 100}, {"tinued word", 72, 112}}, {"a continued word"}},
        ParagraphCase{"hyphenBeforeCapitalStays", {{"well-", 72, 100}, {"Known", 72, 112}}, {"well- Known"}},
        ParagraphCase{"sizeChangeSplits", {{"small", 72, 100, 10}, {"large", 72, 114, 12}}, {"small", "large"}},
        ParagraphCase{"largeGapSplits", {{"first", 72, 100}, {"second", 72, 122}}, {"first", "second"}},
        ParagraphCase{"normalLeadingJoins", {{"first", 72, 100}, {"second", 72, 112}}, {"first second"}},
        ParagraphCase{"emptyPage", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- search -----------------------------------------------------------------------------------

struct FindCase {
  const char* name;
  std::u32string chars;
  std::string query;
  text::FindOptions options;
  std::vector<Range> ranges;
};

class TextFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(TextFind, MatchesFoldedText) {
  const FindCase& c = GetParam();
  EXPECT_EQ(text::find_in_chars(std::span<const char32_t>(c.chars), c.query, c.options), c.ranges);
  // The same over page characters.
  const TextPage page = raw_page(c.chars);
  EXPECT_EQ(text::find_in_chars(std::span<const TextChar>(page.chars), c.query, c.options), c.ranges);
}

constexpr text::FindOptions kPlainFind{};
constexpr text::FindOptions kFold{false, false, true};
constexpr text::FindOptions kCase{true, false, false};
constexpr text::FindOptions kWords{false, true, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFind,
    ::testing::Values(
        FindCase{"foldFindsAccentedCapitals", U"CAF\u00C9 noir", "cafe", kFold, {{0, 4}}},
        FindCase{"noFoldKeepsAccents", U"CAF\u00C9 noir", "cafe", kPlainFind, {}},
        FindCase{"noFoldLowersAccentedCapital", U"CAF\u00C9 noir", "caf\u00E9", kPlainFind, {{0, 4}}},
        FindCase{"foldedQueryToo", U"cafe", "CAF\u00C9", kFold, {{0, 4}}},
        FindCase{"caseSensitive", U"Cafe CAFE cafe", "CAFE", kCase, {{5, 9}}},
        FindCase{"lowerCaseMappingFirstCharacter", U"\u0130stanbul", "istanbul", kPlainFind, {{0, 8}}},
        FindCase{"spacesMatchALineBreak", U"xa\nb", "a  b", kPlainFind, {{1, 4}}},
        FindCase{"runOfWhiteSpace", U"a \t\n b", "a b", kPlainFind, {{0, 6}}},
        FindCase{"queryIsTrimmed", U"the cat", "  cat ", kPlainFind, {{4, 7}}},
        FindCase{"wholeWordsSkipsInsideWords", U"concatenate cat", "cat", kWords, {{12, 15}}},
        FindCase{"partsOfWordsWithoutWholeWords", U"concatenate cat", "cat", kPlainFind, {{3, 6}, {12, 15}}},
        FindCase{"wholeWordsAtPunctuation", U"(cat), cat2", "cat", kWords, {{1, 4}}},
        FindCase{"nonOverlapping", U"aaaa", "aa", kPlainFind, {{0, 2}, {2, 4}}},
        FindCase{"emptyQuery", U"abc", "", kPlainFind, {}},
        FindCase{"blankQuery", U"a b", " \t ", kPlainFind, {}},
        FindCase{"emptyText", U"", "a", kPlainFind, {}},
        // One folding for query and text: full case folding, compatibility and canonical forms.
        FindCase{"greekFinalSigma", U"\u0395\u039D\u03A4\u039F\u039B\u0388\u03A3 \u03B5\u03BD\u03C4\u03BF\u03BB\u03AD\u03C2",
                 "\u03B5\u03BD\u03C4\u03BF\u03BB\u03AD\u03C2", kPlainFind, {{0, 7}, {8, 15}}},
        FindCase{"microSignIsMu", U"5 \u00B5m", "\u03BCm", kPlainFind, {{2, 4}}},
        FindCase{"canonicalEquivalents", U"\u03BA\u1F71\u03BB\u03BF\u03C2", "\u03BA\u03AC\u03BB\u03BF\u03C2", kPlainFind, {{0, 5}}},
        FindCase{"composedFindsDecomposed", U"cafe\u0301 noir", "caf\u00E9", kCase, {{0, 5}}},
        FindCase{"markNotLeftOut", U"cafe\u0301 cafe", "cafe", kPlainFind, {{6, 10}}},
        FindCase{"compatibilityLigature", U"\uFB01nd", "find", kPlainFind, {{0, 3}}},
        FindCase{"sharpSFoldsToSs", U"Stra\u00DFe", "STRASSE", kPlainFind, {{0, 6}}},
        FindCase{"partOfAFoldedCharacter", U"Stra\u00DFe", "stras", kPlainFind, {}},
        FindCase{"caseSensitiveKeepsCompatibility", U"\uFB01nd", "find", kCase, {}},
        // Ignoring marks: every script.
        FindCase{"vietnamese", U"ti\u1EBFng Vi\u1EC7t", "tieng viet", kFold, {{0, 10}}},
        FindCase{"arabicHarakat", U"\u0627\u0644\u0644\u0651\u064E\u0647", "\u0627\u0644\u0644\u0647", kFold, {{0, 6}}},
        FindCase{"polytonicGreek", U"\u1F00\u03C1\u03C7\u1FC7", "\u03B1\u03C1\u03C7\u03B7", kFold, {{0, 4}}},
        FindCase{"strokeLetters", U"\u0110\u00E0 N\u1EB5ng", "da nang", kFold, {{0, 7}}},
        FindCase{"wholeWordsWithMarks", U"nai\u0308ve naive naiver", "NAIVE", {false, true, true}, {{0, 6}, {7, 12}}},
        // A word broken at a line's end hyphen reads whole; inside a line the hyphen stays.
        FindCase{"lineHyphenJoins", U"\u043F\u0440\u043E-\n\u0433\u0440\u0430\u043C\u043C\u044B",
                 "\u043F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B", kPlainFind, {{0, 11}}},
        FindCase{"softHyphenWithSpaces", U"pro\u00AD \n gram", "program", kPlainFind, {{0, 11}}},
        FindCase{"lineHyphenKeptForHyphenQuery", U"well-\nknown", "well-known", kPlainFind, {{0, 11}}},
        FindCase{"hyphenInsideALine", U"pro-gram", "program", kPlainFind, {}},
        FindCase{"hyphenBeforeADigit", U"page-\n12", "page12", kPlainFind, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextSearch, HyphenatedWordHighlightsBothParts) {
  const TextPage page = page_of({{"a pro-", 72, 100}, {"gram here", 72, 112}});
  ASSERT_EQ(page.text(), "a pro-\ngram here");
  const auto ranges = text::find_in_chars(std::span<const TextChar>(page.chars), "program", {});
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(page.text_in(ranges[0].start, ranges[0].end), "pro-\ngram");
  // One rectangle on each line, each over exactly the glyphs of its part.
  const auto boxes = page.rects(ranges[0].start, ranges[0].end);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_DOUBLE_EQ(boxes[0].x0, 82);
  EXPECT_DOUBLE_EQ(boxes[0].x1, 102);
  EXPECT_DOUBLE_EQ(boxes[1].x0, 72);
  EXPECT_DOUBLE_EQ(boxes[1].x1, 92);
}

TEST(TextSearch, MatchAcrossAnInsertedBreakOnAPage) {
  const TextPage page = page_of({{"end of", 72, 100}, {"line here", 72, 112}});
  ASSERT_EQ(page.text(), "end of\nline here");
  const auto ranges = text::find_in_chars(std::span<const TextChar>(page.chars), "of line", {});
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(page.text_in(ranges[0].start, ranges[0].end), "of\nline");
}

// ---- character properties --------------------------------------------------------------------

TEST(TextCharProperties, AgreeWithUnicode) {
  struct Case {
    char32_t c;
    bool white, alpha, lower, numeric, word, rtl;
  };
  const Case cases[] = {
      {U' ', true, false, false, false, false, false},   {U'\u00A0', true, false, false, false, false, false},
      {U'\u2029', true, false, false, false, false, false}, {U'\u200B', false, false, false, false, false, false},
      {U'a', false, true, true, false, true, false},     {U'Z', false, true, false, false, true, false},
      {U'\u00AA', false, true, true, false, true, false}, {U'\u093F', false, true, false, false, true, false},
      {U'\u0301', false, false, false, false, false, false}, {U'\u2167', false, true, false, true, true, false},
      {U'\u00B2', false, false, false, true, true, false}, {U'7', false, false, false, true, true, false},
      {U'\'', false, false, false, false, true, false},   {U'_', false, false, false, false, true, false},
      {U'\u05D0', false, true, false, false, true, true}, {U'\u0661', false, false, false, true, true, true},
      {U'\uFB1D', false, true, false, false, true, true}, {U'-', false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8_of(std::u32string(1, c.c)));
    EXPECT_EQ(text::is_white_space(c.c), c.white);
    EXPECT_EQ(text::is_alphabetic(c.c), c.alpha);
    EXPECT_EQ(text::is_lowercase(c.c), c.lower);
    EXPECT_EQ(text::is_numeric(c.c), c.numeric);
    EXPECT_EQ(text::is_word_char(c.c), c.word);
    EXPECT_EQ(text::is_right_to_left(c.c), c.rtl);
  }
  // Combining marks: nonspacing, spacing (a Devanagari vowel sign) and enclosing; not the
  // modifier letters that look like accents.
  for (const char32_t c : {U'\u0301', U'\u0947', U'\u093F', U'\u20DD', U'\u064E'}) EXPECT_TRUE(text::is_combining_mark(c)) << static_cast<unsigned>(c);
  for (const char32_t c : {U'a', U'\u02C6', U'\u00B4', U'\u0915'}) EXPECT_FALSE(text::is_combining_mark(c)) << static_cast<unsigned>(c);
}

// ---- layout on its own ---------------------------------------------------------------------------

TEST(TextLayout, RestoresTheOrderOfALigaturesCharacters) {
  std::vector<TextChar> chars(4);
  const char32_t text[] = {U'x', U'i', U'f', U'y'};
  const std::int32_t glyph[] = {1, 2, 2, 3};
  const std::uint8_t index[] = {0, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    chars[i].ch = text[i];
    chars[i].glyph = glyph[i];
    chars[i].index_in_glyph = index[i];
  }
  text::restore_glyph_order(chars);
  std::u32string got;
  for (const auto& c : chars) got += c.ch;
  EXPECT_EQ(got, U"xfiy");
}

// Lines drawn left to right in display order; numbers inside right-to-left text read left to
// right, in every digit script, with the separators between their digits.
struct VisualCase {
  const char* name;
  std::string drawn, reads;
};

class TextLayoutNumbers : public ::testing::TestWithParam<VisualCase> {};

TEST_P(TextLayoutNumbers, ReadInLogicalOrder) {
  const TextPage page = page_of({{GetParam().drawn, 72, 700}});
  std::u32string got;
  for (const TextChar& c : page.chars) got += c.ch;
  EXPECT_EQ(utf8_of(got), GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextLayoutNumbers,
    ::testing::Values(
        VisualCase{"persianExtendedDigits", "تسا ۱۳۳ ددع", "عدد ۱۳۳ است"},
        VisualCase{"persianThousandsSeparator", "ناموت ۱۲٬۵۰۰ تمیق", "قیمت ۱۲٬۵۰۰ تومان"},
        VisualCase{"arabicIndicDecimal", "رانيد ١٢٣٫٤٥", "١٢٣٫٤٥ دينار"},
        VisualCase{"hebrewDecimalBeforeFullStop", ".3.14 אוה ריחמה", "המחיר הוא 3.14."},
        VisualCase{"persianDate", ".دوب ۱۴۰۲/۰۵/۱۲ لاس", "سال ۱۴۰۲/۰۵/۱۲ بود."},
        VisualCase{"allDigits", "۱۲۳۴", "۱۲۳۴"},
        VisualCase{"persianPhraseInLatinLine", "page تسا ۱۳۳ هخسن here", "page نسخه ۱۳۳ است here"},
        VisualCase{"latinWordInHebrewLine", "םולש PDF 1.7 הבוט", "טובה PDF 1.7 שלום"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
