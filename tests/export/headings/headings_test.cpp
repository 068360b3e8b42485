// Heading styles: paragraph styles, the style table with its suggestions, headings of chosen
// styles placed in user space, and a generated document with three heading styles.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/headings/headings.h"
#include "export/layout/paragraphs.h"
#include "layout/page_fixture.h"
#include "pdf_fixture.h"

namespace {

namespace headings = quorsel_export::headings;
namespace layout = quorsel_export::layout;
namespace obj = quorsel_core::obj;
using headings::StyleKey;

const std::vector<layout::FontStyle> kStyleFonts{{"Arial", false, false, false, false},
                                                 {"Arial", true, false, false, false},
                                                 {"Times New Roman", false, true, true, false}};

layout::Line styled_line(std::vector<layout::Span> spans, double top = 100) {
  layout::Line l;
  l.spans = std::move(spans);
  l.bbox = {50, top, 300, top + 12};
  for (auto& s : l.spans) s.bbox = l.bbox;
  return l;
}

layout::Paragraph paragraph_of(const std::string& text, double size, std::size_t font, bool heading, double top = 100) {
  layout::Paragraph p;
  p.lines.push_back(styled_line({layout::Span{text, font, size, {}, {}}}, top));
  p.bbox = p.lines[0].bbox;
  if (heading) p.heading = 1;
  return p;
}

TEST(HeadingStyles, AParagraphTakesTheStyleOfMostOfItsCharacters) {
  const auto style = headings::paragraph_style(
      std::vector<layout::Line>{styled_line({{"Title", 1, 18, {}, {}}, {" ab", 0, 12, {}, {}}})}, kStyleFonts);
  ASSERT_TRUE(style);
  EXPECT_EQ(*style, (StyleKey{"Arial", 36, true, false}));
  EXPECT_FALSE(headings::paragraph_style(std::vector<layout::Line>{styled_line({{"  \t ", 0, 12, {}, {}}})}, kStyleFonts));
  // Equal counts: the larger size wins.
  const auto tie = headings::paragraph_style(
      std::vector<layout::Line>{styled_line({{"ab", 0, 10, {}, {}}, {"cd", 0, 14, {}, {}}})}, kStyleFonts);
  EXPECT_EQ(tie->half_points, 28u);
  const auto unknown = headings::paragraph_style(std::vector<layout::Line>{styled_line({{"x", 9, 10, {}, {}}})}, kStyleFonts);
  EXPECT_EQ(*unknown, (StyleKey{"", 20, false, false}));
}

TEST(HeadingStyles, SizesRoundToHalfPointsOfAtLeastOne) {
  const struct {
    double size;
    std::uint32_t half_points;
  } cases[] = {{11.9, 24}, {12.1, 24}, {0.2, 1}, {10.25, 21}, {10.74, 21}};
  for (const auto& c : cases) {
    const auto style =
        headings::paragraph_style(std::vector<layout::Line>{styled_line({{"x", 0, c.size, {}, {}}})}, kStyleFonts);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->half_points, c.half_points) << c.size;
  }
}

TEST(HeadingStyles, LabelsNameFontSizeAndFace) {
  EXPECT_EQ((StyleKey{"Helvetica", 24, true, false}).label(), "Helvetica 12 pt bold");
  EXPECT_EQ((StyleKey{"", 21, false, true}).label(), "Unknown font 10.5 pt italic");
  EXPECT_EQ((StyleKey{"Arial", 21, true, true}).label(), "Arial 10.5 pt bold italic");
}

TEST(HeadingStyles, ShortenJoinsWhiteSpaceAndCutsLongTexts) {
  EXPECT_EQ(headings::shorten("  a\tb  c \n", 200), "a b c");
  const std::string long_title(250, 'x');
  EXPECT_EQ(headings::shorten(long_title, 200), std::string(200, 'x') + "\u2026");
  EXPECT_EQ(headings::shorten("\u00E9\u00E9\u00E9", 2), "\u00E9\u00E9\u2026") << "characters, not bytes";
  EXPECT_EQ(headings::shorten("abc", 3), "abc");
}

headings::AnalysedPage page_with(std::size_t index, std::vector<layout::Paragraph> paragraphs) {
  layout::PageLayout page;
  page.fonts = kStyleFonts;
  for (auto& p : paragraphs) {
    page.lines.insert(page.lines.end(), p.lines.begin(), p.lines.end());
    page.blocks.push_back(std::move(p));
  }
  return {index, std::move(page)};
}

TEST(HeadingStyles, SuggestionsNeedMostParagraphsClassedAsHeadings) {
  std::vector<headings::AnalysedPage> pages;
  pages.push_back(page_with(0, {paragraph_of("A", 20, 0, true), paragraph_of("B", 20, 0, true),
                                paragraph_of("C", 20, 0, false), paragraph_of("D", 16, 0, true),
                                paragraph_of("E", 16, 0, true), paragraph_of("F", 16, 0, false)}));
  pages.push_back(page_with(3, {paragraph_of("G", 16, 0, false), paragraph_of("Body text", 10, 0, false)}));
  const auto table = headings::styles(pages);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].key.half_points, 40u);
  EXPECT_TRUE(table[0].selected) << "2 of 3";
  EXPECT_EQ(table[0].level, 1);
  EXPECT_EQ(table[0].example, "A");
  EXPECT_EQ(table[0].pages, 1u);
  EXPECT_FALSE(table[1].selected) << "2 of 4";
  EXPECT_EQ(table[1].level, 0);
  EXPECT_EQ(table[1].paragraphs, 4u);
  EXPECT_EQ(table[1].pages, 2u);
  EXPECT_EQ(table[2].key.half_points, 20u);
}

TEST(HeadingStyles, SelectedStylesTakeLevelsOneToSixInOrder) {
  std::vector<layout::Paragraph> ps;
  // Eight sizes from 30 down; the one at 24 is not a heading and takes no level.
  for (double size : {30.0, 28.0, 26.0, 24.0, 22.0, 20.0, 18.0, 16.0}) ps.push_back(paragraph_of("H", size, 0, size != 24));
  // Equal sizes: bold first.
  ps.push_back(paragraph_of("R", 14, 0, true));
  ps.push_back(paragraph_of("B", 14, 1, true));
  std::vector<headings::AnalysedPage> pages;
  pages.push_back(page_with(0, std::move(ps)));
  const auto table = headings::styles(pages);
  ASSERT_EQ(table.size(), 10u);
  std::vector<int> levels;
  for (const auto& s : table) levels.push_back(s.level);
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 0, 4, 5, 6, 6, 6, 6}));
  EXPECT_TRUE(table[8].key.bold);
  EXPECT_FALSE(table[9].key.bold);
}

TEST(HeadingStyles, HeadingsOfMappedStyles) {
  layout_testing::OnePage one;  // 612 x 792, no rotation: display y = 792 - user y
  auto doc = quorsel_core::testing::open_document(one.bytes());
  ASSERT_TRUE(doc);
  std::vector<headings::AnalysedPage> pages;
  pages.push_back(page_with(0, {paragraph_of("Chapter\tOne", 20, 1, true, 100), paragraph_of("body", 10, 0, false, 130),
                                paragraph_of(std::string(250, 'y'), 20, 1, true, 160), paragraph_of("Sub", 14, 0, true, 200)}));
  EXPECT_TRUE(headings::headings(*doc, pages, {}).empty());
  const std::vector<std::pair<StyleKey, std::uint8_t>> mapping{{StyleKey{"Arial", 40, true, false}, 0},
                                                               {StyleKey{"Arial", 28, false, false}, 2}};
  const auto found = headings::headings(*doc, pages, mapping);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].title, "Chapter One");
  EXPECT_EQ(found[0].level, 1u) << "level 0 maps to 1";
  EXPECT_EQ(found[0].page, 0u);
  EXPECT_NEAR(found[0].left, 50, 1e-6);
  EXPECT_NEAR(found[0].top, 792 - 100, 1e-6);
  EXPECT_EQ(found[1].title, std::string(200, 'y') + "\u2026");
  EXPECT_EQ(found[2].title, "Sub");
  EXPECT_EQ(found[2].level, 2u);
}

// Three heading styles over body text, written here: the style table suggests them in size
// order and their paragraphs become headings at their places.
TEST(HeadingStyles, AGeneratedDocumentWithThreeHeadingStyles) {
  layout_testing::OnePage p;
  p.fonts["F2"] = obj::Object(obj::Dict::typed("Font")
                                  .with("Subtype", obj::Object::name("Type1"))
                                  .with("BaseFont", obj::Object::name("Helvetica-Bold"))
                                  .with("Encoding", obj::Object::name("WinAnsiEncoding")));
  std::string content = "BT /F2 22 Tf 72 740 Td (Main Title) Tj ET BT /F1 16 Tf 72 700 Td (First Section) Tj ET "
                        "BT /F2 13 Tf 72 670 Td (A Subsection) Tj ET BT /F1 10 Tf 72 650 Td 12 TL";
  for (int i = 0; i < 6; ++i) content += " (Body text of the page, line " + std::to_string(i) + ", plain and long enough.) '";
  content += " ET BT /F1 16 Tf 72 540 Td (Second Section) Tj ET BT /F1 10 Tf 72 510 Td 12 TL";
  for (int i = 0; i < 6; ++i) content += " (More body text, line " + std::to_string(i) + ", at the body size of the page.) '";
  content += " ET";
  p.content = content;
  auto doc = quorsel_core::testing::open_document(p.bytes());
  ASSERT_TRUE(doc);
  std::vector<std::size_t> seen;
  const std::vector<std::size_t> indices{0};
  const auto pages = headings::analyze(*doc, indices, [&](std::size_t i, std::size_t n) {
    seen.push_back(i * 10 + n);
    return true;
  });
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1}));
  const auto table = headings::styles(pages);
  std::vector<std::string> suggested;
  for (const auto& s : table)
    if (s.selected) suggested.push_back(s.key.label() + " " + std::to_string(s.level) + " " + s.example);
  EXPECT_EQ(suggested, (std::vector<std::string>{"Arial 22 pt bold 1 Main Title", "Arial 16 pt 2 First Section",
                                                 "Arial 13 pt bold 3 A Subsection"}));
  std::vector<std::pair<StyleKey, std::uint8_t>> mapping;
  for (const auto& s : table)
    if (s.selected) mapping.emplace_back(s.key, s.level);
  const auto found = headings::headings(*doc, pages, mapping);
  std::vector<std::string> titles;
  for (const auto& h : found) titles.push_back(std::to_string(h.level) + " " + h.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"1 Main Title", "2 First Section", "3 A Subsection", "2 Second Section"}));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_NEAR(found[0].left, 72, 0.5);
  EXPECT_NEAR(found[0].top, 740 + 0.78 * 22, 0.5) << "the top of the title's box, in user space";
}

TEST(HeadingStyles, ACancelledAnalysisKeepsThePagesDone) {
  auto doc = quorsel_core::testing::open_document(quorsel_core::testing::page_document(10));
  ASSERT_TRUE(doc);
  std::vector<std::size_t> indices(10);
  for (std::size_t i = 0; i < 10; ++i) indices[i] = i;
  const auto pages = headings::analyze(*doc, indices, [](std::size_t i, std::size_t) { return i < 3; });
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].first, 2u);
  // Each page's one line is at the body size of the three pages: no heading.
  for (const auto& [index, page] : pages)
    for (const auto& b : page.blocks) EXPECT_FALSE(std::get<layout::Paragraph>(b).heading);
}

struct OutlineEntry {
  std::size_t depth;  // 1 at the top
  std::string title;
  std::size_t page;  // 1-based
};

// `mutool show FILE outline`: a marker, one tab per level, the quoted title, "#page=N...".
std::vector<OutlineEntry> outline_of(const std::string& file) {
  std::vector<OutlineEntry> out;
  const auto text = quorsel_core::testing::program_output({"mutool", "show", file, "outline"});
  if (!text) return out;
  for (const std::string& line : quorsel_core::testing::lines_of(*text)) {
    std::size_t tabs = 1;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    const auto open = line.find('"'), close = line.rfind('"'), page = line.find("#page=");
    if (open == std::string::npos || close <= open || page == std::string::npos) continue;
    out.push_back(OutlineEntry{tabs - 1, line.substr(open + 1, close - open - 1), std::stoul(line.substr(page + 6))});
  }
  return out;
}

// R-intro's chapters and sections, found by their styles, agree with the manual's own outline.
TEST(HeadingStyles, AManualsStylesGiveItsOutline) {
  const std::string file = "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf";
  if (!std::filesystem::exists(file) || !quorsel_core::testing::have_program("mutool")) GTEST_SKIP() << "no R-intro or mutool";
  auto doc = quorsel_core::document::Document::open_with_password(file);
  ASSERT_TRUE(doc);
  std::vector<std::size_t> indices;
  for (std::size_t i = 7; i < 20; ++i) indices.push_back(i);  // pages 8 to 20
  const auto pages = headings::analyze(*doc, indices, nullptr);
  std::vector<std::pair<StyleKey, std::uint8_t>> mapping;
  for (const auto& s : headings::styles(pages))
    if (s.selected) mapping.emplace_back(s.key, s.level);
  const auto found = headings::headings(*doc, pages, mapping);
  std::size_t compared = 0;
  std::map<std::size_t, std::set<std::size_t>> levels_by_depth;
  for (const auto& entry : outline_of(file)) {
    if (entry.page < 8 || entry.page > 20 || entry.depth > 2) continue;
    SCOPED_TRACE(entry.title);
    const auto it = std::find_if(found.begin(), found.end(), [&](const auto& h) {
      return h.page + 1 == entry.page && h.title.size() >= entry.title.size() &&
             h.title.compare(h.title.size() - entry.title.size(), entry.title.size(), entry.title) == 0;
    });
    ASSERT_NE(it, found.end()) << "no heading on page " << entry.page;
    levels_by_depth[entry.depth].insert(it->level);
    ++compared;
  }
  EXPECT_GT(compared, 20u);
  ASSERT_EQ(levels_by_depth[1].size(), 1u) << "chapters share one level";
  ASSERT_EQ(levels_by_depth[2].size(), 1u) << "sections share one level";
  EXPECT_LT(*levels_by_depth[1].begin(), *levels_by_depth[2].begin());
}

}  // namespace
