// Paragraphs from lines: grouping, alignment, indent, list markers, headings and the texts
// writers read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/layout/paragraphs.h"

namespace {

namespace layout = quorsel_export::layout;
using layout::Line;
using layout::Paragraph;
using layout::Span;

const std::vector<layout::FontStyle> kFonts{{"Arial", false, false, false, false},
                                            {"Arial", true, false, false, false}};
constexpr std::size_t kRegular = 0, kBold = 1;

// A one-span line whose box is `size` high from `top`, from x0 to x1.
Line line(const std::string& text, double top, double size = 10, std::size_t font = kRegular, double x0 = 50,
          double x1 = 550, layout::Rgb rgb = {0, 0, 0}) {
  Line l;
  l.bbox = {x0, top, x1, top + size};
  l.spans.push_back(Span{text, font, size, l.bbox, rgb});
  l.baseline = top + 0.78 * size;
  return l;
}

const layout::Box kRegion{50, 0, 550, 800};

std::vector<std::string> paragraph_texts(const std::vector<Paragraph>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.text());
  return out;
}

struct GroupCase {
  const char* name;
  std::vector<Line> lines;
  std::vector<std::string> paragraphs;
};

class LayoutParagraphGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(LayoutParagraphGroups, LinesJoinOrOpenParagraphs) {
  EXPECT_EQ(paragraph_texts(layout::paragraphs(GetParam().lines, kRegion, kFonts, 10)), GetParam().paragraphs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutParagraphGroups,
    ::testing::Values(
        GroupCase{"fourPointsApartJoin", {line("a", 100), line("b", 114)}, {"a b"}},
        GroupCase{"eightPointsApartSplit", {line("a", 100), line("b", 118)}, {"a", "b"}},
        GroupCase{"sortedTopDownFirst", {line("b", 114), line("a", 100)}, {"a b"}},
        GroupCase{"boldThenRegularTwoPointsLower", {line("a", 100, 10, kBold), line("b", 112)}, {"a", "b"}},
        GroupCase{"boldThenRegularHalfAPointLower", {line("a", 100, 10, kBold), line("b", 110.5)}, {"a b"}},
        GroupCase{"sizeChangeOverFifteenPercent", {line("a", 100), line("b", 111, 11.6)}, {"a", "b"}},
        GroupCase{"sizeChangeWithinFifteenPercent", {line("a", 100), line("b", 111, 11.4)}, {"a b"}},
        GroupCase{"overlapMoreThanHalfASize", {line("a", 100, 10, kRegular, 50, 100), line("b", 104, 10, kRegular, 300, 400)},
                  {"a", "b"}},
        GroupCase{"markerOpens", {line("intro", 100), line("1. first", 112), line("2. second", 124)},
                  {"intro", "1. first", "2. second"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MarkerCase {
  const char* text;
  std::optional<std::string> marker;
};

class LayoutListMarker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(LayoutListMarker, RecognisesBulletsAndNumberTokens) {
  EXPECT_EQ(layout::list_marker(GetParam().text), GetParam().marker) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutListMarker,
    ::testing::Values(MarkerCase{"\u2022 item", "\u2022"}, MarkerCase{"  - item", "-"}, MarkerCase{"* x", "*"},
                      MarkerCase{"\u2013\titem", "\u2013"}, MarkerCase{"1. First", "1."},
                      MarkerCase{"1.\tFirst", "1."}, MarkerCase{"12) twelve", "12)"}, MarkerCase{"b) bee", "b)"},
                      MarkerCase{"iv. four", "iv."}, MarkerCase{"XII) twelve", "XII)"}, MarkerCase{"(3) three", "(3)"},
                      MarkerCase{"(a) item", "(a)"}, MarkerCase{"1.) odd", "1.)"},
                      MarkerCase{"1.5 litres", std::nullopt}, MarkerCase{"\u2022item", std::nullopt},
                      MarkerCase{"Mr. Smith", std::nullopt}, MarkerCase{"1.", std::nullopt},
                      MarkerCase{"1.   ", std::nullopt}, MarkerCase{"123456. long", std::nullopt},
                      MarkerCase{"). x", std::nullopt}, MarkerCase{"12 x", std::nullopt},
                      MarkerCase{"ab. x", std::nullopt}, MarkerCase{"", std::nullopt},
                      MarkerCase{"   ", std::nullopt}));

TEST(LayoutStyleBold, CountsCharactersNotSpans) {
  const std::vector<Span> mostly_bold{{"abc", kBold, 10, {}, {}}, {"de", kRegular, 10, {}, {}}};
  const std::vector<Span> half{{"ab", kBold, 10, {}, {}}, {"cd", kRegular, 10, {}, {}}};
  const std::vector<Span> unknown_style{{"abc", 7, 10, {}, {}}};
  const std::vector<Span> multibyte{{"\u00E9\u00E9", kBold, 10, {}, {}}, {"abc", kRegular, 10, {}, {}}};
  EXPECT_TRUE(layout::style_bold(mostly_bold, kFonts));
  EXPECT_FALSE(layout::style_bold(half, kFonts));
  EXPECT_FALSE(layout::style_bold(unknown_style, kFonts));
  EXPECT_FALSE(layout::style_bold(multibyte, kFonts)) << "two characters of five, not four bytes of seven";
  EXPECT_FALSE(layout::style_bold({}, kFonts));
}

struct HeadingCase {
  const char* name;
  std::vector<Line> lines;
  double body;
  std::optional<std::uint8_t> level;
};

class LayoutHeadingLevel : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(LayoutHeadingLevel, FollowsSizeBoldnessAndShape) {
  const auto p = layout::make_paragraph(GetParam().lines, kRegion, kFonts, GetParam().body);
  EXPECT_EQ(p.heading, GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutHeadingLevel,
    ::testing::Values(HeadingCase{"doubleSize", {line("Title", 100, 20)}, 10, 1},
                      HeadingCase{"atOnePointEight", {line("Title", 100, 18)}, 10, 1},
                      HeadingCase{"oneAndAHalf", {line("Title", 100, 15)}, 10, 2},
                      HeadingCase{"exactlyOnePointTwo", {line("Title", 100, 12)}, 10, 3},
                      HeadingCase{"bodySize", {line("Text", 100, 10)}, 10, std::nullopt},
                      HeadingCase{"boldAtBodySize", {line("Overview", 100, 10, kBold)}, 10, 4},
                      HeadingCase{"boldEndingInAColon", {line("Overview:", 100, 10, kBold)}, 10, std::nullopt},
                      HeadingCase{"boldEndingInAStop", {line("Overview. ", 100, 10, kBold)}, 10, std::nullopt},
                      HeadingCase{"boldTwoLines", {line("Over", 100, 10, kBold), line("view", 112, 10, kBold)}, 10,
                                  std::nullopt},
                      HeadingCase{"fourLines",
                                  {line("a", 100, 15), line("b", 116, 15), line("c", 132, 15), line("d", 148, 15)}, 10,
                                  std::nullopt},
                      HeadingCase{"threeLines", {line("a", 100, 15), line("b", 116, 15), line("c", 132, 15)}, 10, 2},
                      HeadingCase{"twoHundredCharacters", {line(std::string(200, 'x'), 100, 15)}, 10, std::nullopt},
                      HeadingCase{"under200Characters", {line(std::string(199, 'x'), 100, 15)}, 10, 2},
                      HeadingCase{"whiteText", {line("Title", 100, 15, kRegular, 50, 550, {255, 255, 255})}, 10,
                                  std::nullopt},
                      HeadingCase{"paleButNotQuite", {line("Title", 100, 15, kRegular, 50, 550, {200, 200, 200})}, 10,
                                  2},
                      HeadingCase{"listItem", {line("1. Title", 100, 15)}, 10, std::nullopt},
                      HeadingCase{"noBodySize", {line("Title", 100, 15)}, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct AlignCase {
  const char* name;
  std::vector<Line> lines;
  layout::Align align;
};

class LayoutAlign : public ::testing::TestWithParam<AlignCase> {};

TEST_P(LayoutAlign, ComesFromTheMargins) {
  // The region is 500 points wide, from 50 to 550.
  EXPECT_EQ(layout::make_paragraph(GetParam().lines, kRegion, kFonts, 10).align, GetParam().align);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutAlign,
    ::testing::Values(
        AlignCase{"centredTitle", {line("Title", 100, 10, kRegular, 230, 368)}, layout::Align::Center},
        AlignCase{"offCentre", {line("Title", 100, 10, kRegular, 230, 360)}, layout::Align::Left},
        AlignCase{"rightAligned", {line("Date", 100, 10, kRegular, 201, 550)}, layout::Align::Right},
        AlignCase{"touchingBothEdges", {line("Wide", 100, 10, kRegular, 50, 550)}, layout::Align::Left},
        AlignCase{"justifiedWithIndentAndShortLastLine",
                  {line("a", 100, 10, kRegular, 70, 549), line("b", 112, 10, kRegular, 50, 550),
                   line("c", 124, 10, kRegular, 50, 300)},
                  layout::Align::Justify},
        AlignCase{"raggedRight",
                  {line("a", 100, 10, kRegular, 50, 500), line("b", 112, 10, kRegular, 50, 550)},
                  layout::Align::Left},
        // Right-to-left lines start at the right edge, indented from it, and end short at the left.
        AlignCase{"rightToLeftJustifiedWithIndentAndShortLastLine",
                  {line("هذا", 100, 10, kRegular, 51, 530), line("نص", 112, 10, kRegular, 50, 550),
                   line("عربي", 124, 10, kRegular, 300, 550)},
                  layout::Align::Justify},
        AlignCase{"rightToLeftRaggedLeft",
                  {line("هذا", 100, 10, kRegular, 100, 550), line("نص", 112, 10, kRegular, 50, 550)},
                  layout::Align::Right},
        // Set at the left, away from where its lines start: the page's left, whatever the direction.
        AlignCase{"rightToLeftLineAtTheLeft", {line("שלום", 100, 10, kRegular, 50, 420)}, layout::Align::Left},
        AlignCase{"rightToLeftRaggedRight",
                  {line("שלום", 100, 10, kRegular, 52, 520), line("עולם", 112, 10, kRegular, 50, 140)},
                  layout::Align::Left},
        AlignCase{"leftToRightLineAtTheRight", {line("Date", 100, 10, kRegular, 170, 550)}, layout::Align::Right},
        // A full line indented from its start stays at its start.
        AlignCase{"rightToLeftIndentedFullLine", {line("שלום", 100, 10, kRegular, 50, 520)}, layout::Align::Right},
        AlignCase{"indentedFullLine", {line("Wide", 100, 10, kRegular, 80, 550)}, layout::Align::Left}),
    [](const auto& info) { return std::string(info.param.name); });

// A paragraph reads in the direction of its first strong character; a right-to-left one is
// indented from the right.
TEST(LayoutParagraph, DirectionAndIndentFollowTheFirstStrongCharacter) {
  struct Case {
    const char* text;
    bool rtl;
  };
  for (const Case& c : {Case{"هذا نص عربي", true}, Case{"2024 שנה טובה", true}, Case{"The word שלום", false},
                        Case{"«مرحبا» world", true}, Case{"plain words", false}, Case{"1234", false}}) {
    const auto p = layout::make_paragraph({line(c.text, 100, 10, kRegular, 50, 530), line(c.text, 112)}, kRegion,
                                          kFonts, 10);
    EXPECT_EQ(p.rtl, c.rtl) << c.text;
    EXPECT_EQ(p.indent, c.rtl ? 20 : 0) << c.text;
  }
}

TEST(LayoutParagraph, IndentBoxAndMarker) {
  const auto p = layout::make_paragraph({line("(a) first", 100, 10, kRegular, 50, 550), line("second", 112, 10, kRegular, 70, 400)},
                                        kRegion, kFonts, 10);
  EXPECT_EQ(p.indent, -20);
  EXPECT_EQ(p.bbox, (layout::Box{50, 100, 550, 122}));
  EXPECT_EQ(p.marker, "(a)");
  EXPECT_EQ(layout::make_paragraph({line("one", 100)}, kRegion, kFonts, 10).indent, 0);
}

struct TextCase {
  const char* name;
  std::vector<std::string> lines;
  std::string text;
};

class LayoutParagraphText : public ::testing::TestWithParam<TextCase> {};

TEST_P(LayoutParagraphText, JoinsLinesAndHyphenatedWords) {
  std::vector<Line> lines;
  for (std::size_t i = 0; i < GetParam().lines.size(); ++i) lines.push_back(line(GetParam().lines[i], 100 + 12.0 * static_cast<double>(i)));
  Paragraph p;
  p.lines = lines;
  EXPECT_EQ(p.text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutParagraphText,
                         ::testing::Values(TextCase{"hyphenBeforeLowerCase", {"exam-", "ple text"}, "example text"},
                                           TextCase{"hyphenBeforeUpperCase", {"Anglo-", "Saxon"}, "Anglo- Saxon"},
                                           TextCase{"hyphenBeforeLowerNonAscii", {"cr\u00E8me-", "\u00E9t\u00E9"}, "cr\u00E8me\u00E9t\u00E9"},
                                           TextCase{"trimmedAndSpaced", {"  one  ", "\ttwo "}, "one two"},
                                           TextCase{"emptyLine", {"a", "  ", "b"}, "a  b"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutParagraph, RunsMergeStylesAcrossLinesAndRejoinHyphens) {
  Paragraph p;
  Line first = line(" Plain ", 100);
  first.spans.push_back(Span{"bold exam-", kBold, 10, {100, 100, 200, 110}, {}});
  p.lines.push_back(first);
  Line second = line("ple ", 112, 10, kBold);
  second.spans.push_back(Span{"tail ", kRegular, 10.2, {300, 112, 350, 122}, {}});
  p.lines.push_back(second);
  p.lines.push_back(line("   ", 124));  // contributes nothing, not even a space
  p.lines.push_back(line("end", 136, 10, kRegular, 50, 80, {255, 0, 0}));
  const auto runs = p.runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "Plain ");
  EXPECT_EQ(runs[1].text, "bold example ");
  EXPECT_EQ(runs[1].font, kBold);
  EXPECT_EQ(runs[1].bbox, (layout::Box{50, 100, 550, 122})) << "grown by the second line's span";
  EXPECT_EQ(runs[2].text, "tail");
  EXPECT_EQ(runs[3].text, " end");
  EXPECT_EQ(runs[3].rgb, (layout::Rgb{255, 0, 0}));
}

TEST(LayoutParagraph, CellTextIsOneParagraphALine) {
  layout::Cell cell;
  cell.paragraphs = layout::paragraphs({line("a", 100), line("b", 120), line("c", 132)}, kRegion, kFonts, 0);
  EXPECT_EQ(cell.text(), "a\nb c");
  for (const auto& p : cell.paragraphs) EXPECT_FALSE(p.heading);
  EXPECT_EQ(layout::Cell{}.text(), "");
}

TEST(LayoutParagraph, ReassignedHeadingsFollowTheGivenBodySize) {
  layout::PageLayout page;
  page.fonts = kFonts;
  page.blocks.push_back(layout::make_paragraph({line("Big", 100, 15)}, kRegion, kFonts, 10));
  page.blocks.push_back(layout::make_paragraph({line("Text", 130, 10)}, kRegion, kFonts, 10));
  layout::Table table;
  layout::Cell cell;
  cell.paragraphs.push_back(layout::make_paragraph({line("In cell", 100, 15)}, kRegion, kFonts, 10));
  table.cells.push_back(cell);
  page.blocks.push_back(table);
  ASSERT_EQ(std::get<Paragraph>(page.blocks[0]).heading, 2);

  layout::reassign_headings(page, 8);  // 15 / 8 and 10 / 8
  EXPECT_EQ(std::get<Paragraph>(page.blocks[0]).heading, 1);
  EXPECT_EQ(std::get<Paragraph>(page.blocks[1]).heading, 3);
  EXPECT_EQ(std::get<layout::Table>(page.blocks[2]).cells[0].paragraphs[0].heading, 2) << "cells keep theirs";
  layout::reassign_headings(page, 0);
  EXPECT_FALSE(std::get<Paragraph>(page.blocks[0]).heading);
  EXPECT_FALSE(std::get<Paragraph>(page.blocks[1]).heading);
}

}  // namespace
