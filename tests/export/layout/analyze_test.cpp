// Whole-page analysis over small PDFs written here: page frame, rotation, reading order,
// OCR layers, tables and hostile geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "export/layout/analyze.h"
#include "page_fixture.h"
#include "peer_text.h"

namespace {

namespace layout = quorsel_export::layout;
namespace obj = quorsel_core::obj;
using layout_testing::OnePage;
using obj::Dict;
using obj::Object;

layout::PageLayout analysed(const OnePage& page, layout::AnalyzeOptions options = {}) {
  const auto view = page.view();
  EXPECT_TRUE(view);
  if (!view) return {};
  auto result = layout::analyze(*view, 0, options);
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : layout::PageLayout{};
}

std::vector<std::string> line_texts(const layout::PageLayout& page) {
  std::vector<std::string> out;
  for (const auto& l : page.lines) out.push_back(l.text());
  return out;
}

// One block a line: "p text", "table RxC", "image WxH".
std::vector<std::string> block_list(const layout::PageLayout& page) {
  std::vector<std::string> out;
  for (const auto& b : page.blocks) {
    if (const auto* p = std::get_if<layout::Paragraph>(&b)) out.push_back("p " + p->text());
    else if (const auto* t = std::get_if<layout::Table>(&b))
      out.push_back("table " + std::to_string(t->rows()) + "x" + std::to_string(t->columns()));
    else {
      const auto& im = std::get<layout::ImageBlock>(b);
      out.push_back("image " + std::to_string(im.width) + "x" + std::to_string(im.height));
    }
  }
  return out;
}

Object gray_image(std::uint32_t w, std::uint32_t h) {
  return Object(obj::Stream{Dict::typed("XObject")
                                .with("Subtype", Object::name("Image"))
                                .with("Width", Object(static_cast<std::int64_t>(w)))
                                .with("Height", Object(static_cast<std::int64_t>(h)))
                                .with("ColorSpace", Object::name("DeviceGray"))
                                .with("BitsPerComponent", Object(8)),
                            obj::Bytes(std::size_t{w} * h, 128)});
}

TEST(LayoutAnalyze, AnEmptyPageHasItsSizeAndNothingElse) {
  OnePage p;
  const auto page = analysed(p);
  EXPECT_EQ(page.width, 612);
  EXPECT_EQ(page.height, 792);
  EXPECT_TRUE(page.fonts.empty());
  EXPECT_TRUE(page.blocks.empty());
  EXPECT_TRUE(page.lines.empty());
  EXPECT_FALSE(page.scanned);
}

TEST(LayoutAnalyze, PagesPastTheEndAreNoSuchPage) {
  OnePage p;
  const auto view = p.view();
  ASSERT_TRUE(view);
  const auto r = layout::analyze(*view, 1, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), quorsel_core::Error::Kind::NoSuchPage);
}

struct FrameCase {
  const char* name;
  obj::Rect media;
  std::optional<obj::Rect> crop;
  int rotate;
  double width, height;
  double word_x, word_y;  // where the word's first character's box starts (x0) and its baseline
};

class LayoutAnalyzeFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(LayoutAnalyzeFrame, FollowsTheVisibleBoxAndRotation) {
  const auto& param = GetParam();
  OnePage p;
  p.media = param.media;
  p.crop = param.crop;
  p.rotate = param.rotate;
  p.content = "BT /F1 10 Tf 100 700 Td (Hello) Tj ET";
  const auto page = analysed(p);
  EXPECT_NEAR(page.width, param.width, 1e-4);
  EXPECT_NEAR(page.height, param.height, 1e-4);
  if (param.word_x < 0) {
    EXPECT_TRUE(page.lines.empty());
    return;
  }
  ASSERT_EQ(line_texts(page), (std::vector<std::string>{"Hello"}));
  EXPECT_NEAR(page.lines[0].bbox.x0, param.word_x, 1e-3);
  EXPECT_NEAR(page.lines[0].baseline, param.word_y, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutAnalyzeFrame,
    ::testing::Values(
        FrameCase{"plain", {0, 0, 612, 792}, std::nullopt, 0, 612, 792, 100, 92},
        FrameCase{"cropped", {0, 0, 612, 792}, obj::Rect{50, 60, 412, 750}, 0, 362, 690, 50, 50},
        // Displayed landscape, where the text runs down: turned back so that it reads across.
        FrameCase{"rotate90", {0, 0, 612, 792}, std::nullopt, 90, 612, 792, 100, 92},
        FrameCase{"rotate180", {0, 0, 612, 792}, std::nullopt, 180, 612, 792, 100, 92},
        FrameCase{"boxesApartIsA4", {0, 0, 612, 792}, obj::Rect{700, 800, 900, 1000}, 0, 595.2756, 841.8898, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Text drawn running down the page, as on a spine; with exactly half of it so, nothing turns.
TEST(LayoutAnalyze, MostlyDownwardTextTurnsThePage) {
  OnePage p;
  p.content = "BT /F1 10 Tf 0 -1 1 0 300 700 Tm (Downward text) Tj ET";
  const auto page = analysed(p);
  EXPECT_EQ(page.width, 792);
  EXPECT_EQ(page.height, 612);
  ASSERT_EQ(line_texts(page), (std::vector<std::string>{"Downward text"}));
  // (x, y) became (y, W - x): the run starts 92 points from the top, 300 from the left edge.
  EXPECT_NEAR(page.lines[0].bbox.x0, 92, 1e-3);
  EXPECT_NEAR(page.lines[0].baseline, 312, 1e-3);

  OnePage half;
  half.content = "BT /F1 10 Tf 0 -1 1 0 300 700 Tm (abcd) Tj 1 0 0 1 100 100 Tm (efgh) Tj ET";
  const auto kept = analysed(half);
  EXPECT_EQ(kept.width, 612);
  ASSERT_EQ(kept.lines.size(), 2u);
  EXPECT_EQ(kept.lines[1].text(), "efgh");
}

// A marked-content sequence's own /Lang (inline or named) marks the text inside it, nested
// sequences inherit it, and each paragraph takes the language all its text has.
TEST(LayoutAnalyze, MarkedContentLanguagesMarkTheirText) {
  OnePage p;
  p.content =
      "/P <</Lang (fr-FR)>> BDC BT /F1 10 Tf 100 700 Td (bonjour) Tj /Span <</MCID 3>> BDC ( tout) Tj EMC "
      "( le monde) Tj ET EMC "
      "BT /F1 10 Tf 100 600 Td (plain ) Tj ET /Span <</Lang (de-DE) /MCID 4>> BDC BT /F1 10 Tf 129 600 Td (Satz) Tj "
      "ET EMC BT /F1 10 Tf 150 600 Td ( ends) Tj ET";
  const layout::PageLayout page = analysed(p);
  std::vector<std::pair<std::string, std::string>> got;  // paragraph text, its language
  std::vector<std::pair<std::string, std::string>> spans;
  for (const auto& b : page.blocks)
    if (const auto* para = std::get_if<layout::Paragraph>(&b)) {
      ASSERT_LT(para->lang, page.languages.size());
      got.emplace_back(para->text(), page.languages[para->lang]);
      for (const auto& r : para->runs()) {
        ASSERT_LT(r.lang, page.languages.size());
        spans.emplace_back(r.text, page.languages[r.lang]);
      }
    }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"bonjour tout le monde", "fr-FR"},
                                                                     {"plain Satz ends", ""}}));
  EXPECT_NE(std::find(spans.begin(), spans.end(), std::pair<std::string, std::string>{"Satz", "de-DE"}), spans.end());
}

TEST(LayoutAnalyze, WordGapsAndOverprintedText) {
  OnePage p;
  p.content =
      "BT /F1 10 Tf 100 700 Td [(one) -1000 (two)] TJ ET "
      "BT /F1 10 Tf 100 600 Td (left) Tj 40 0 Td (right) Tj ET "
      "BT /F1 10 Tf 100 500 Td (twice) Tj ET BT /F1 10 Tf 100.2 500 Td (twice) Tj ET "
      "BT /F1 10 Tf 2 Tr 100 400 Td (outlined) Tj ET";
  EXPECT_EQ(line_texts(analysed(p)), (std::vector<std::string>{"one two", "left", "right", "twice", "outlined"}));
}

// Two columns of body text with a 20-point gutter read column by column.
TEST(LayoutAnalyze, TwoColumnsAreReadOneAfterTheOther) {
  OnePage p;
  std::string content = "BT /F1 10 Tf";
  for (int i = 0; i < 4; ++i) {
    const int y = 700 - 12 * i;
    content += " 1 0 0 1 72 " + std::to_string(y) + " Tm (left column line " + std::to_string(i) + " of text) Tj";
    content += " 1 0 0 1 300 " + std::to_string(y) + " Tm (right column line " + std::to_string(i) + ") Tj";
  }
  content += " ET";
  p.content = content;
  // "left column line N of text" is 26 characters, about 120 points: the gutter is over 20.
  const auto page = analysed(p);
  const auto texts = line_texts(page);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[0], "left column line 0 of text");
  EXPECT_EQ(texts[3], "left column line 3 of text");
  EXPECT_EQ(texts[4], "right column line 0");
  EXPECT_EQ(block_list(page),
            (std::vector<std::string>{"p left column line 0 of text left column line 1 of text left column line 2 of "
                                      "text left column line 3 of text",
                                      "p right column line 0 right column line 1 right column line 2 right column line 3"}));
}

TEST(LayoutAnalyze, AnOcrLayerOverAPageImageDropsTheImage) {
  for (const bool large : {true, false}) {
    SCOPED_TRACE(large);
    OnePage p;
    p.xobjects["Im1"] = gray_image(4, 4);
    p.content = std::string(large ? "q 612 0 0 792 0 0 cm /Im1 Do Q" : "q 100 0 0 100 50 50 cm /Im1 Do Q") +
                " BT /F1 12 Tf 3 Tr 72 700 Td (Scanned words) Tj ET";
    const auto page = analysed(p);
    EXPECT_EQ(page.scanned, large);
    EXPECT_EQ(line_texts(page), (std::vector<std::string>{"Scanned words"}));
    const std::vector<std::string> want =
        large ? std::vector<std::string>{"p Scanned words"} : std::vector<std::string>{"p Scanned words", "image 4x4"};
    EXPECT_EQ(block_list(page), want);
  }
}

TEST(LayoutAnalyze, WhatLiesOffThePageIsLeftOut) {
  OnePage p;
  p.xobjects["Im1"] = gray_image(2, 2);
  p.content =
      "q 50 0 0 50 612 100 cm /Im1 Do Q "   // against the right edge, outside
      "q 50 0 0 50 -25 300 cm /Im1 Do Q "   // half off the page: kept whole
      "BT /F1 10 Tf 700 700 Td (gone) Tj -650 0 Td (kept) Tj ET "
      "0.5 w 0 -5 m 100 -5 l S";
  const auto page = analysed(p);
  EXPECT_EQ(line_texts(page), (std::vector<std::string>{"kept"}));
  ASSERT_EQ(page.blocks.size(), 2u);
  const auto& im = std::get<layout::ImageBlock>(page.blocks[1]);
  EXPECT_NEAR(im.bbox.x0, -25, 1e-4);
}

// A pattern-filled word reaches the device only as a clip; it is still text.
TEST(LayoutAnalyze, PatternFilledTextIsInTheLines) {
  OnePage p;
  p.patterns["P1"] = p.add(Object(obj::Stream{Dict::typed("Pattern")
                                                   .with("PatternType", Object(1))
                                                   .with("PaintType", Object(1))
                                                   .with("TilingType", Object(1))
                                                   .with("BBox", Object::rect({0, 0, 4, 4}))
                                                   .with("XStep", Object(4))
                                                   .with("YStep", Object(4))
                                                   .with("Resources", Object(Dict())),
                                               obj::Bytes{'0', ' ', '0', ' ', '2', ' ', '2', ' ', 'r', 'e', ' ', 'f'}}));
  p.content = "BT /F1 20 Tf /Pattern cs /P1 scn 72 700 Td (Patterned) Tj ET";
  EXPECT_EQ(line_texts(analysed(p)), (std::vector<std::string>{"Patterned"}));
}

// An image through an overflowing transform has no finite box; the rest of the page stands.
TEST(LayoutAnalyze, OverflowingTransformsLeaveThePageAnalysable) {
  OnePage p;
  p.xobjects["Im1"] = gray_image(2, 2);
  p.content =
      "q 1e30 0 0 1e30 0 0 cm 1e30 0 0 1e30 0 0 cm /Im1 Do 0 0 1 1 re f Q "
      "q 1e30 0 0 1e30 0 0 cm 1e30 0 0 1e30 0 0 cm BT /F1 10 Tf (huge) Tj ET Q "
      "q 100 0 0 100 100 100 cm /Im1 Do Q BT /F1 10 Tf 72 700 Td (fine) Tj ET";
  const auto page = analysed(p);
  EXPECT_EQ(line_texts(page), (std::vector<std::string>{"fine"}));
  EXPECT_EQ(block_list(page), (std::vector<std::string>{"p fine", "image 2x2"}));
}

TEST(LayoutAnalyze, RuledTablesTakeTheirLinesIntoCells) {
  OnePage p;
  // A 2 x 3 grid from y 600 to 640 (PDF space), x 100 to 400, with thin fills and strokes.
  p.content =
      "0.5 w 100 640 m 400 640 l S 100 620 m 400 620 l S 100 599.5 300 1 re f "
      "100 600 m 100 640 l S 200 600 m 200 640 l S 300 600 m 300 640 l S 400 600 m 400 640 l S "
      "BT /F1 10 Tf 110 626 Td (Name) Tj 100 0 Td (Size) Tj 100 0 Td (Kind) Tj "
      "-200 -20 Td (a.txt) Tj 100 0 Td (12) Tj 100 0 Td (text) Tj ET "
      "BT /F1 10 Tf 100 500 Td (After the table) Tj ET";
  const auto page = analysed(p);
  EXPECT_EQ(line_texts(page), (std::vector<std::string>{"After the table"}));
  ASSERT_EQ(block_list(page), (std::vector<std::string>{"table 2x3", "p After the table"}));
  const auto& t = std::get<layout::Table>(page.blocks[0]);
  EXPECT_EQ(t.at(0, 0).text(), "Name");
  EXPECT_EQ(t.at(0, 2).text(), "Kind");
  EXPECT_EQ(t.at(1, 1).text(), "12");
  EXPECT_NEAR(t.row_edges.front(), 792 - 640, 1e-3);

  const auto plain = analysed(p, layout::AnalyzeOptions{true, false});
  EXPECT_EQ(line_texts(plain).size(), 7u) << "without table detection the cells' words stay lines";
}

// A 3 x 3 table drawn without rules, its rows 18 points apart and one cell of two lines 11
// apart, between two paragraphs: read row by row as pdftotext reads it, each cell a paragraph.
TEST(LayoutAnalyze, ATableWithoutRulesIsReadRowByRow) {
  OnePage p;
  p.content =
      "BT /F1 10 Tf 72 720 Td (Various examples follow here.) Tj ET "
      "BT /F1 10 Tf 1 0 0 1 72 690 Tm (Language) Tj 1 0 0 1 200 690 Tm (Territory) Tj "
      "1 0 0 1 330 690 Tm (Directory) Tj "
      "1 0 0 1 72 672 Tm (English) Tj 1 0 0 1 200 672 Tm (Kingdom) Tj 1 0 0 1 330 672 Tm (/usr/share/man/) Tj "
      "1 0 0 1 330 661 Tm (en_GB) Tj "
      "1 0 0 1 72 643 Tm (French) Tj 1 0 0 1 200 643 Tm (Canada) Tj 1 0 0 1 330 643 Tm (fr_CA) Tj ET "
      "BT /F1 10 Tf 72 610 Td (Text after the table.) Tj ET";
  const auto page = analysed(p);
  EXPECT_EQ(block_list(page), (std::vector<std::string>{"p Various examples follow here.", "p Language", "p Territory",
                                                        "p Directory", "p English", "p Kingdom",
                                                        "p /usr/share/man/ en_GB", "p French", "p Canada",
                                                        "p fr_CA", "p Text after the table."}));

  quorsel_core::testing::TempFile pdf("unruled.pdf");
  pdf.write(p.bytes());
  std::string ours;
  for (const auto& b : page.blocks) ours += std::get<layout::Paragraph>(b).text() + "\n";
  const std::string peer = quorsel_export::peer_text::pdftotext(pdf.path());
  ASSERT_NE(peer.find("fr_CA"), std::string::npos) << "pdftotext read the page";
  EXPECT_EQ(quorsel_export::peer_text::letter_share(peer, ours, pdf.folder()), 1.0) << peer;
}

}  // namespace
