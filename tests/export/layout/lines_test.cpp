// Building lines from placed characters, the body size, gaps and the reading-order cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "export/layout/analyze.h"

namespace {

namespace layout = quorsel_export::layout;
using layout::Line;
using layout::PlacedChar;

// A character of `size` at (x, y) running at `degrees` (y down, so 90 runs downward), 0.5 em
// wide, with the collector's box reaching 0.22 em below and 0.78 em above the baseline.
PlacedChar glyph(char32_t ch, double x, double y, double size = 10, double degrees = 0) {
  static std::uint64_t seq = 0;
  PlacedChar c;
  c.ch = ch;
  c.size = size;
  const double r = degrees * std::numbers::pi / 180;
  c.dir = {std::cos(r), std::sin(r)};
  c.origin = {x, y};
  const double w = 0.5 * size;
  const layout::Point n{c.dir.y, -c.dir.x};  // towards the top of the glyph
  const layout::Point pts[4] = {{x - n.x * 0.22 * size, y - n.y * 0.22 * size},
                                {x + c.dir.x * w - n.x * 0.22 * size, y + c.dir.y * w - n.y * 0.22 * size},
                                {x + n.x * 0.78 * size, y + n.y * 0.78 * size},
                                {x + c.dir.x * w + n.x * 0.78 * size, y + c.dir.y * w + n.y * 0.78 * size}};
  c.bbox = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) c.bbox = layout::unite(c.bbox, {p.x, p.y, p.x, p.y});
  c.seq = ++seq;
  return c;
}

// A word of characters 5 points apart (10-point glyphs 0.5 em wide touch each other).
void word(std::vector<PlacedChar>& out, std::u32string_view text, double x, double y, double size = 10) {
  for (char32_t ch : text) {
    out.push_back(glyph(ch, x, y, size));
    x += 0.5 * size;
  }
}

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back(l.text());
  return out;
}

struct GapCase {
  const char* name;
  double gap;  // between the end of "ab" and the start of "cd"
  std::vector<std::string> lines;
};

class LayoutSegmentsGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(LayoutSegmentsGap, WordGapsGiveSpacesAndWideGapsSplitLines) {
  std::vector<PlacedChar> chars;
  word(chars, U"ab", 100, 200);
  word(chars, U"cd", 110 + GetParam().gap, 200);
  EXPECT_EQ(texts(layout::segments(chars)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutSegmentsGap,
                         ::testing::Values(GapCase{"touching", 0, {"abcd"}},
                                           GapCase{"belowTheSpaceThreshold", 1.4, {"abcd"}},
                                           GapCase{"aboveTheSpaceThreshold", 1.6, {"ab cd"}},
                                           GapCase{"tenPoints", 10, {"ab cd"}},
                                           GapCase{"atTheSplit", 22, {"ab cd"}},
                                           GapCase{"twentyFivePoints", 25, {"ab", "cd"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The word gap is the font's own: the wider of the two neighbours' shares of their size.
struct FontGapCase {
  const char* name;
  double left, right;  // the word gap shares of "ab" and of "cd"
  double gap;
  std::vector<std::string> lines;
};

class LayoutSegmentsFontGap : public ::testing::TestWithParam<FontGapCase> {};

TEST_P(LayoutSegmentsFontGap, FollowsTheFontsShare) {
  const FontGapCase& c = GetParam();
  std::vector<PlacedChar> chars;
  word(chars, U"ab", 100, 200);
  word(chars, U"cd", 110 + c.gap, 200);
  for (std::size_t i = 0; i < chars.size(); ++i) chars[i].word_gap = i < 2 ? c.left : c.right;
  EXPECT_EQ(texts(layout::segments(chars)), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutSegmentsFontGap,
                         ::testing::Values(FontGapCase{"wideSpaceJoins", 0.18, 0.18, 1.7, {"abcd"}},
                                           FontGapCase{"wideSpaceBreaksAboveIt", 0.18, 0.18, 1.9, {"ab cd"}},
                                           FontGapCase{"widerNeighbourWinsLeft", 0.18, 0.12, 1.7, {"abcd"}},
                                           FontGapCase{"widerNeighbourWinsRight", 0.12, 0.18, 1.7, {"abcd"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Words 15 points apart, within the line gap, with a column rule between them.
TEST(LayoutSegments, AVerticalRuleBetweenWordsSplitsTheLine) {
  std::vector<PlacedChar> chars;
  word(chars, U"4096", 100, 200);
  word(chars, U"polar", 135, 200);
  const struct {
    const char* name;
    std::vector<layout::Rule> rules;
    std::vector<std::string> lines;
  } cases[] = {
      {"none", {}, {"4096 polar"}},
      {"between", {{127, 190, 210, false}}, {"4096", "polar"}},
      {"tooShort", {{127, 199, 210, false}}, {"4096 polar"}},
      {"outsideTheGap", {{90, 190, 210, false}}, {"4096 polar"}},
      {"horizontal", {{200, 90, 300, true}}, {"4096 polar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(layout::segments(chars, c.rules)), c.lines);
  }
}

// Five rows of two columns: "left" ends at 120 and "right" starts `gutter` points later, 12
// points between baselines; `crossing` rows (by index) run one word across the gutter instead,
// `left_only` rows have nothing right of it.
std::vector<PlacedChar> close_columns(double gutter, std::vector<int> crossing, int rows = 5,
                                      std::vector<int> left_only = {}) {
  std::vector<PlacedChar> chars;
  for (int i = 0; i < rows; ++i) {
    const double y = 200 + 12.0 * i;
    if (std::find(crossing.begin(), crossing.end(), i) != crossing.end()) {
      word(chars, U"acrossthegutterfromlefttoright", 70, y);
      continue;
    }
    word(chars, U"leftcolumn", 70, y);
    if (std::find(left_only.begin(), left_only.end(), i) == left_only.end()) word(chars, U"right", 120 + gutter, y);
  }
  return chars;
}

// A gap too narrow to split a line on its own parts two columns when the lines around leave
// it blank too; a wide word space inside text, or one on a line of its own, does not.
TEST(LayoutSegments, AGutterSharedByTheLinesAroundSplitsThem) {
  const std::vector<std::string> split = {"leftcolumn", "right", "leftcolumn", "right", "leftcolumn",
                                          "right",      "leftcolumn", "right", "leftcolumn", "right"};
  const struct {
    const char* name;
    double gutter;
    std::vector<int> crossing;
    int rows;
    std::vector<std::string> lines;
    std::vector<int> left_only;
  } cases[] = {
      {"gutterOfAnEm", 10, {}, 5, split, {}},
      {"justAboveTheGutterWidth", 8.5, {}, 5, split, {}},
      {"underTheGutterWidth", 7.5, {}, 5, std::vector<std::string>(5, "leftcolumn right"), {}},
      {"aloneOnThePage", 10, {}, 1, {"leftcolumn right"}, {}},
      {"twoRowsOnly", 10, {}, 2, std::vector<std::string>(2, "leftcolumn right"), {}},
      // An index page: the right column has one entry among four lines; the line's own text
      // either side counts.
      {"oneOtherRowRight", 10, {}, 4, {"leftcolumn", "right", "leftcolumn", "leftcolumn", "leftcolumn", "right"}, {1, 2}},
      {"textAcrossAboveAndBelow",
       10,
       {0, 2, 4},
       5,
       {"acrossthegutterfromlefttoright", "leftcolumn right", "acrossthegutterfromlefttoright", "leftcolumn right",
        "acrossthegutterfromlefttoright"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(layout::segments(close_columns(c.gutter, c.crossing, c.rows, c.left_only))), c.lines);
  }
}

TEST(LayoutSegments, BaselinesGroupWithinFourTenthsOfTheSizeAndSortTopDown) {
  std::vector<PlacedChar> chars;
  word(chars, U"low", 100, 300);
  word(chars, U"top", 100, 100);
  word(chars, U"ab", 100, 200);
  word(chars, U"cd", 110, 203.9);  // within 4 points of the group's first baseline
  word(chars, U"ef", 100, 212);
  const auto lines = layout::segments(chars);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"top", "abcd", "ef", "low"}));
  EXPECT_EQ(lines[1].baseline, 200);
}

// A footnote mark set smaller and raised right after its word stays in the word's line, as
// does an index lowered after its letter; small text elsewhere keeps a line of its own.
TEST(LayoutSegments, SuperscriptsAndSubscriptsStayWithTheirWord) {
  struct Case {
    const char* what;
    double dx, dy, size;  // of the mark from the end of "Unicode" (x 135, baseline 700)
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"footnote mark", 0, -3.96, 7, {"Unicode2 is"}},
      {"subscript", 0.2, 2.9, 7, {"Unicode2 is"}},
      {"raised a whole line", 0, -9, 7, {"2", "Unicode is"}},
      {"as large as the word", 0, -4.5, 10, {"2", "Unicode is"}},
      {"far along the line", 8, -3.96, 7, {"2", "Unicode is"}},
  };
  for (const Case& c : cases) {
    std::vector<PlacedChar> chars;
    word(chars, U"Unicode", 100, 700);
    chars.push_back(glyph('2', 135 + c.dx, 700 + c.dy, c.size));
    word(chars, U"is", 141 + c.dx + 0.5 * c.size, 700);
    EXPECT_EQ(texts(layout::segments(chars)), c.lines) << c.what;
  }
}

// A mark of several characters follows its word whole; a footnote's own number, raised at the
// start of the line below, stays with that line.
TEST(LayoutSegments, AMarkJoinsOnlyTheWordItSitsBeside) {
  struct Case {
    const char* what;
    std::u32string mark;
    double x, y;  // of the mark's first character
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"two digits", U"18", 135, 696.04, {"Unicode18 is"}},
      {"three digits", U"123", 135, 696.04, {"Unicode123 is"}},
      {"footnote number below", U"3", 95, 709, {"Unicode is", "3 If"}},
      {"two-digit footnote number below", U"18", 95, 709, {"Unicode is", "18 If"}},
  };
  for (const Case& c : cases) {
    std::vector<PlacedChar> chars;
    word(chars, U"Unicode", 100, 700);
    double x = c.x;
    for (char32_t ch : c.mark) {
      chars.push_back(glyph(ch, x, c.y, 7));
      x += 3.5;
    }
    if (c.x > 100) {
      word(chars, U"is", x + 3, 700);
    } else {
      word(chars, U"is", 140, 700);
      word(chars, U"If", x + 4, 712, 9);
    }
    EXPECT_EQ(texts(layout::segments(chars)), c.lines) << c.what;
  }
}

TEST(LayoutSegments, EqualPositionsAlongTheBaselineFollowDrawingOrder) {
  std::vector<PlacedChar> chars{glyph('b', 100, 200), glyph('a', 95, 200.5)};
  chars.push_back(glyph('c', 100, 199.5));  // drawn after b at b's place, on a lower offset
  // Baseline order puts c first (smaller offset), the writing order puts b (smaller seq) first.
  EXPECT_EQ(texts(layout::segments(chars)), (std::vector<std::string>{"abc"}));
}

// A circled number drawn as a circle glyph and a small digit over it, the digit's pen a little
// left of the circle's (LaTeX's circled line markers).
TEST(LayoutSegments, ASmallCharacterSetIntoAnEarlierLargerOneReadsAfterIt) {
  struct Case {
    const char* what;
    bool circle_first;      // drawing order
    double digit_x, digit_size;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"digit drawn into the circle", true, 60, 5, "y1"},
      {"digit drawn before the circle", false, 60, 5, "1y"},
      {"same size, overlapping (a kern)", true, 58, 10, "1y"},
      {"small, touching but not inside", true, 58.5, 5, "1y"},
  };
  for (const Case& c : cases) {
    std::vector<PlacedChar> chars;
    if (c.circle_first) chars.push_back(glyph('y', 61, 200));
    chars.push_back(glyph('1', c.digit_x, 200.5, c.digit_size));
    if (!c.circle_first) chars.push_back(glyph('y', 61, 200));
    EXPECT_EQ(texts(layout::segments(chars)), (std::vector<std::string>{c.text})) << c.what;
  }
}

struct OverprintCase {
  const char* name;
  std::vector<std::pair<char32_t, double>> chars;  // character and x, one baseline
  std::string text;
};

class LayoutSegmentsOverprint : public ::testing::TestWithParam<OverprintCase> {};

TEST_P(LayoutSegmentsOverprint, CopiesAtOnePlaceCountOnce) {
  std::vector<PlacedChar> chars;
  for (const auto& [ch, x] : GetParam().chars) chars.push_back(glyph(ch, x, 200));
  const auto lines = layout::segments(chars);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutSegmentsOverprint,
    ::testing::Values(OverprintCase{"twice", {{'a', 100}, {'a', 100}}, "a"},
                      OverprintCase{"thrice", {{'a', 100}, {'a', 100.3}, {'a', 100.45}}, "a"},
                      // Each copy is compared with the one that stayed, not with its neighbour.
                      OverprintCase{"chainedCopiesStay", {{'a', 100}, {'a', 100.3}, {'a', 100.6}}, "aa"},
                      OverprintCase{"halfASizeApart", {{'a', 100}, {'a', 100.5}}, "aa"},
                      OverprintCase{"differentCharacters", {{'a', 100}, {'b', 100}}, "ab"},
                      OverprintCase{"separatedByAnother", {{'a', 100}, {'b', 100.1}, {'a', 100.2}}, "aba"}),
    [](const auto& info) { return std::string(info.param.name); });

// Characters in drawing order, each 0.5 em wide as the collector makes a mark without an advance
// of its own; the line reads in logical order.
struct ReadingCase {
  const char* name;
  struct Drawn {
    char32_t ch;
    double x;
    std::uint8_t part = 0;  // index among its glyph's characters
  };
  std::vector<Drawn> drawn;
  std::string line;
};

class LayoutSegmentsReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(LayoutSegmentsReading, LinesReadInLogicalOrder) {
  std::vector<PlacedChar> chars;
  for (const auto& d : GetParam().drawn) {
    chars.push_back(glyph(d.ch, d.x, 200));
    chars.back().part = d.part;
  }
  EXPECT_EQ(texts(layout::segments(chars)), (std::vector<std::string>{GetParam().line}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutSegmentsReading,
    ::testing::Values(
        // Drawn left to right as shown, as LibreOffice and XeTeX draw it.
        ReadingCase{"arabicWord", {{U'م', 100}, {U'ا', 105}, {U'ل', 110}, {U'س', 115}}, "سلام"},
        ReadingCase{"arabicWords", {{U'ص', 100}, {U'ن', 105}, {U'ا', 120}, {U'ذ', 125}, {U'ه', 130}}, "هذا نص"},
        // Written the other way, right to left along the page: read the same.
        ReadingCase{"drawnRightToLeft", {{U'س', 115}, {U'ل', 110}, {U'ا', 105}, {U'م', 100}}, "سلام"},
        ReadingCase{"digitsInHebrew",
                    {{U'2', 100}, {U'0', 105}, {U'2', 110}, {U'4', 115}, {U'ת', 130}, {U'נ', 135}, {U'ש', 140}},
                    "שנת 2024"},
        ReadingCase{"latinInArabic",
                    {{U'ا', 100}, {U'ن', 105}, {U'ه', 110}, {U'a', 125}, {U'b', 130}, {U'c', 135},
                     {U'ب', 150}, {U'ت', 155}, {U'ك', 160}},
                    "كتب abc هنا"},
        ReadingCase{"hebrewInLatin",
                    {{U'T', 100}, {U'h', 105}, {U'e', 110}, {U'ם', 125}, {U'ו', 130}, {U'ל', 135}, {U'ש', 140},
                     {U'i', 155}, {U's', 160}},
                    "The שלום is"},
        // A lam-alef ligature: one glyph whose text is two characters, set along its advance.
        // XeTeX's word space drawn just before the next word's first glyph, which starts a little
        // before the space does.
        ReadingCase{"spaceDrawnBeforeAnOverlappingGlyph",
                    {{U'د', 100}, {U'ج', 105}, {U' ', 110.8}, {U'ب', 110.3}, {U'ا', 115.3}},
                    "اب جد"},
        ReadingCase{"ligatureKeepsItsTextOrder", {{U'م', 100}, {U'ل', 105}, {U'ا', 107.5, 1}, {U'س', 110}}, "سلام"},
        // A shadda drawn just before the letter it sits on, over that letter's right half.
        ReadingCase{"markDrawnBeforeItsBase", {{U'\u0651', 102}, {U'ب', 100}, {U'ر', 105}}, "رب\u0651"},
        ReadingCase{"markDrawnAfterItsBase", {{U'ر', 105}, {U'ب', 100}, {U'\u0651', 101}}, "رب\u0651"},
        // A vowel sign and a nasal mark on one consonant, the second set a little left of the
        // first; a word gap after the consonant that the vowel sign's own box would hide.
        ReadingCase{"marksFollowTheirConsonant", {{U'म', 100}, {U'\u0947', 105}, {U'\u0902', 103}}, "म\u0947\u0902"},
        ReadingCase{"markDoesNotHideAWordGap", {{U'म', 100}, {U'\u0947', 105}, {U'स', 109}}, "म\u0947 स"},
        // Marks alone, two of them one glyph's text: both are kept, in the glyph's order.
        ReadingCase{"marksWithoutABase", {{U'\u05B8', 100}, {U'\u05BC', 102.5, 1}}, "\u05B8\u05BC"},
        ReadingCase{"latinAccentDoesNotHideAWordGap", {{U'e', 100}, {U'\u0301', 105}, {U't', 109}}, "e\u0301 t"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutSegments, DirectionsFiveDegreesApartNeverShareALine) {
  const std::vector<PlacedChar> chars{glyph('a', 100, 200, 10, 2.49), glyph('b', 100, 200, 10, 2.5),
                                      glyph('c', 100, 200, 10, -2.5), glyph('d', 105, 195.47, 10, 0)};
  const auto lines = layout::segments(chars);
  // Buckets -1, 0 and 1, in that order; d (0 degrees) joins a (2.49) on a's baseline offset.
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"c", "ad", "b"}));
}

TEST(LayoutSegments, BlankLinesAreLeftOut) {
  std::vector<PlacedChar> chars;
  word(chars, U"   ", 100, 100);
  word(chars, U"\t\t", 100, 200);
  word(chars, U"\u00A0", 100, 300);
  word(chars, U"x", 100, 400);
  EXPECT_EQ(texts(layout::segments(chars)), (std::vector<std::string>{"x"}));
}

TEST(LayoutSegments, SpansSplitAtStyleColourAndSize) {
  std::vector<PlacedChar> chars;
  word(chars, U"ab", 100, 200);
  word(chars, U"cd", 112, 200);  // after a space
  chars[2].font = chars[3].font = 1;
  word(chars, U"e", 122, 200, 10.2);  // rounds to 10: same span as far as size goes
  chars[4].font = 1;
  word(chars, U"f", 127, 200);
  chars[5].font = 1;
  chars[5].rgb = {255, 0, 0};
  word(chars, U"g", 132, 200, 11);
  chars[6].font = 1;
  chars[6].rgb = {255, 0, 0};
  const auto lines = layout::segments(chars);
  ASSERT_EQ(lines.size(), 1u);
  const auto& spans = lines[0].spans;
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0].text, "ab");
  EXPECT_EQ(spans[1].text, " cde") << "the space at the style change opens the new span";
  EXPECT_EQ(spans[1].font, 1u);
  EXPECT_EQ(spans[1].size, 10);
  EXPECT_EQ(spans[2].text, "f");
  EXPECT_EQ(spans[2].rgb, (layout::Rgb{255, 0, 0}));
  EXPECT_EQ(spans[3].text, "g");
  EXPECT_EQ(spans[3].size, 11);
  EXPECT_NEAR(spans[1].bbox.x0, 112, 1e-9);
  EXPECT_NEAR(spans[1].bbox.x1, 127.1, 1e-9);  // e is 0.5 em of 10.2 wide
  EXPECT_EQ(lines[0].bbox.x0, spans[0].bbox.x0);
  EXPECT_EQ(lines[0].bbox.x1, spans[3].bbox.x1);
}

TEST(LayoutSegments, SizesRoundToHalfPoints) {
  const struct {
    double size, span;
  } cases[] = {{10.24, 10}, {10.25, 10.5}, {10.74, 10.5}, {10.75, 11}, {9.9, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto lines = layout::segments(std::vector<PlacedChar>{glyph('a', 100, 200, c.size)});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].spans[0].size, c.span);
  }
}

TEST(LayoutSegments, TextRunningDownwardFormsOneLineAlongItsDirection) {
  std::vector<PlacedChar> chars;
  // Drawn bottom first: the line reads downward, top first.
  for (int i = 0; i < 3; ++i) chars.push_back(glyph(U"xyz"[2 - i], 200, 120 - 5.0 * i, 10, 90));
  const auto lines = layout::segments(chars);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"xyz"}));
}

TEST(LayoutMedian, IsTheUpperMiddleValue) {
  EXPECT_EQ(layout::median({}), 10);
  EXPECT_EQ(layout::median({12, 9, 12}), 12);
  EXPECT_EQ(layout::median({12, 9}), 12);
  EXPECT_EQ(layout::median({3, 1, 2, 7}), 3);
  EXPECT_EQ(layout::median({5}), 5);
}

TEST(LayoutMedian, CountsOneValuePerSpanWhateverItsLength) {
  std::vector<PlacedChar> chars;
  word(chars, U"twenty characters ab", 100, 200, 9);
  word(chars, U"x", 100, 300, 12);
  word(chars, U"y", 100, 400, 12);
  std::vector<double> sizes;
  for (const auto& l : layout::segments(chars))
    for (const auto& s : l.spans) sizes.push_back(s.size);
  EXPECT_EQ(sizes.size(), 3u);
  EXPECT_EQ(layout::median(sizes), 12);
}

struct BestGapCase {
  const char* name;
  std::vector<std::pair<double, double>> extents;
  std::optional<std::pair<double, double>> gap;  // size, position
};

class LayoutBestGap : public ::testing::TestWithParam<BestGapCase> {};

TEST_P(LayoutBestGap, FindsTheWidestGapFirstOnTies) {
  const auto got = layout::best_gap(GetParam().extents);
  ASSERT_EQ(got.has_value(), GetParam().gap.has_value());
  if (got) {
    EXPECT_EQ(got->size, GetParam().gap->first);
    EXPECT_EQ(got->pos, GetParam().gap->second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutBestGap,
    ::testing::Values(BestGapCase{"none", {}, std::nullopt},
                      BestGapCase{"one", {{0, 10}}, std::nullopt},
                      BestGapCase{"overlapping", {{0, 10}, {5, 20}, {20, 30}}, std::nullopt},
                      BestGapCase{"unsorted", {{50, 60}, {0, 10}}, std::make_pair(40.0, 30.0)},
                      BestGapCase{"coveredByALongOne", {{0, 100}, {10, 20}, {30, 40}, {110, 120}},
                                  std::make_pair(10.0, 105.0)},
                      BestGapCase{"firstOnTies", {{0, 10}, {20, 30}, {40, 50}}, std::make_pair(10.0, 15.0)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the X-Y cut -------------------------------------------------------------------------------

layout::Item line_item(const std::string& text, double x0, double y0, double x1, double y1) {
  Line l;
  l.spans.push_back(layout::Span{text, 0, 10, {x0, y0, x1, y1}, {0, 0, 0}});
  l.bbox = {x0, y0, x1, y1};
  return l;
}

std::vector<std::string> group_texts(const std::vector<std::vector<layout::Item>>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    std::string s;
    for (const auto& it : g) {
      if (!s.empty()) s += ' ';
      if (const auto* l = std::get_if<Line>(&it)) s += l->text();
      else if (std::holds_alternative<layout::Table>(it)) s += "[table]";
      else s += "[image]";
    }
    out.push_back(s);
  }
  return out;
}

// Two columns 200 points wide with a 20-point gutter; lines 12 points apart (a 2-point gap,
// below the 8 points of a row cut at body size 10).
std::vector<layout::Item> two_columns(int left_lines, int right_lines) {
  std::vector<layout::Item> items;
  for (int i = 0; i < std::max(left_lines, right_lines); ++i) {
    const double y = 100 + 12.0 * i;
    if (i < left_lines) items.push_back(line_item("L" + std::to_string(i), 50, y, 250, y + 10));
    if (i < right_lines) items.push_back(line_item("R" + std::to_string(i), 270, y, 470, y + 10));
  }
  return items;
}

TEST(LayoutXyCut, ColumnsWithThreeLinesEachAreReadColumnByColumn) {
  EXPECT_EQ(group_texts(layout::xy_cut(two_columns(3, 3), 10)),
            (std::vector<std::string>{"L0 L1 L2", "R0 R1 R2"}));
}

// The 20-point gutter is under 0.8 of a 26-point body.
TEST(LayoutXyCut, AGutterBelowTheThresholdIsNoColumn) {
  EXPECT_EQ(group_texts(layout::xy_cut(two_columns(3, 3), 26)),
            (std::vector<std::string>{"L0 R0 L1 R1 L2 R2"}));
}

// Left: one line, then one 40 points lower; right: three lines close together. The column
// cut has too few lines on the left, so the 16-point row gap above the lower left line is
// cut first.
TEST(LayoutXyCut, FewLinesOnOneSideCutByRowsFirst) {
  auto items = two_columns(1, 3);
  items.push_back(line_item("L1", 50, 150, 250, 160));
  EXPECT_EQ(group_texts(layout::xy_cut(std::move(items), 10)),
            (std::vector<std::string>{"L0", "R0 R1 R2", "L1"}));
}

TEST(LayoutXyCut, WithoutARowGapTheColumnCutIsMadeAfterAll) {
  EXPECT_EQ(group_texts(layout::xy_cut(two_columns(2, 3), 10)),
            (std::vector<std::string>{"L0 L1", "R0 R1 R2"}));
}

// Cells of a table without rules, 100 points wide with 20-point gutters from x 50, 10 points
// high; `rows` rows 30 points apart from y 100 (a 20-point gap, above the half body size that
// parts a row). Column c is shifted down by shift[c]; a cell named in `second` gets a second
// line 12 points below its first.
std::vector<layout::Item> table_cells(int columns, int rows, std::vector<double> shift,
                                      std::vector<std::string> second = {}) {
  std::vector<layout::Item> items;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string name = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
      const double x = 50 + 120.0 * c, y = 100 + 30.0 * r + shift.at(static_cast<std::size_t>(c));
      for (int k = 0; k < 2; ++k) {
        if (k == 1 && std::find(second.begin(), second.end(), name) == second.end()) break;
        auto item = line_item(k ? name + "b" : name, x, y + 12 * k, x + 100, y + 12 * k + 10);
        std::get<Line>(item).baseline = y + 12 * k + 8;
        items.push_back(std::move(item));
      }
    }
  }
  return items;
}

// A table without rules is read row by row when its cells start on shared baselines, each
// row's cells left to right; columns whose rows do not line up are read one after the other.
TEST(LayoutXyCut, ATableWithoutRulesIsReadRowByRow) {
  const struct {
    const char* name;
    std::vector<layout::Item> items;
    std::vector<std::string> groups;
  } cases[] = {
      {"threeByThree", table_cells(3, 3, {0, 0, 0}), {"A0", "B0", "C0", "A1", "B1", "C1", "A2", "B2", "C2"}},
      {"aCellOfTwoLines",
       table_cells(3, 3, {0, 0, 0}, {"C1"}),
       {"A0", "B0", "C0", "A1", "B1", "C1 C1b", "A2", "B2", "C2"}},
      {"baselinesWithinAFifthOfTheBody", table_cells(2, 3, {0, 1.5}), {"A0", "B0", "A1", "B1", "A2", "B2"}},
      {"rowsOffsetByHalfARow", table_cells(2, 3, {0, 15}), {"A0", "A1", "A2", "B0", "B1", "B2"}},
      {"rowsOffsetByAFifth", table_cells(2, 3, {0, 6}), {"A0", "A1", "A2", "B0", "B1", "B2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_texts(layout::xy_cut(c.items, 10)), c.groups);
  }
}

// Tables and images take part like lines but do not count towards a column's three lines.
TEST(LayoutXyCut, TablesAndImagesAreCutLikeLines) {
  auto items = two_columns(3, 2);
  layout::Table table;
  table.bbox = {270, 124, 470, 134};
  items.push_back(table);
  EXPECT_EQ(group_texts(layout::xy_cut(items, 10)), (std::vector<std::string>{"L0 L1 L2", "R0 R1 [table]"})) <<
      "without a row gap the column cut is made after all";
  items.push_back(line_item("R2", 270, 136, 470, 146));
  layout::ImageBlock image;
  image.bbox = {50, 300, 470, 400};
  items.push_back(image);
  EXPECT_EQ(group_texts(layout::xy_cut(std::move(items), 10)),
            (std::vector<std::string>{"L0 L1 L2", "R0 R1 [table] R2", "[image]"}));
}

TEST(LayoutXyCut, SmallListsAndEmptyListsAreNotCut) {
  EXPECT_TRUE(layout::xy_cut({}, 10).empty());
  std::vector<layout::Item> one;
  one.push_back(line_item("a", 0, 0, 10, 10));
  EXPECT_EQ(group_texts(layout::xy_cut(std::move(one), 10)), (std::vector<std::string>{"a"}));
}

// A staircase of lines gives a row cut at every level; past depth 40 the rest stays one group.
TEST(LayoutXyCut, DeepCutsStopAtTheDepthLimit) {
  std::vector<layout::Item> items;
  for (int i = 0; i < 50; ++i) items.push_back(line_item(std::to_string(i), 0, 20.0 * i, 10, 20.0 * i + 10));
  const auto groups = layout::xy_cut(std::move(items), 10);
  ASSERT_EQ(groups.size(), 42u);  // 41 cuts (depths 0 to 40) leave 41 single lines and the rest
  EXPECT_EQ(groups.back().size(), 9u);
  EXPECT_EQ(group_texts(groups)[0], "0");
}

}  // namespace
