// The language a document marks its text with, and the text's direction, as each writer that
// has a way to say them carries them: RTF's \lang words (by Windows language identifier),
// WordprocessingML's default run language, PresentationML's lang and rtl, and SpreadsheetML's right-to-left reading order (a cell there
// has no language).

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "ci_need.h"
#include "export/docx/docx.h"
#include "export/html/html.h"
#include "export/pptx/pptx.h"
#include "export/writers/languages.h"
#include "export/xlsx/xlsx.h"
#include "pdf_fixture.h"
#include "zipw/zip_read.h"

namespace {

namespace qe = quorsel_export;
namespace lay = quorsel_export::layout;
namespace rfx = quorsel_core::testing;

TEST(WindowsLanguage, TagsAsIdentifiers) {
  using S = qe::LanguageScript;
  const struct {
    const char* tag;
    std::optional<qe::WindowsLanguage> want;
  } cases[] = {
      {"he-IL", qe::WindowsLanguage{1037, S::Complex}},
      {"he", qe::WindowsLanguage{1037, S::Complex}},
      {"ar", qe::WindowsLanguage{1025, S::Complex}},
      {"ar-EG", qe::WindowsLanguage{3073, S::Complex}},
      {"AR_eg", qe::WindowsLanguage{3073, S::Complex}},
      {"fa-IR", qe::WindowsLanguage{1065, S::Complex}},
      {"hi", qe::WindowsLanguage{1081, S::Complex}},
      {"mr-IN", qe::WindowsLanguage{1102, S::Complex}},
      {"ja", qe::WindowsLanguage{1041, S::EastAsian}},
      {"zh-CN", qe::WindowsLanguage{2052, S::EastAsian}},
      {"zh-TW", qe::WindowsLanguage{1028, S::EastAsian}},
      {"zh-Hant-TW", qe::WindowsLanguage{1028, S::EastAsian}},
      {"ko-KR", qe::WindowsLanguage{1042, S::EastAsian}},
      {"ru", qe::WindowsLanguage{1049, S::Western}},
      {"el", qe::WindowsLanguage{1032, S::Western}},
      {"vi", qe::WindowsLanguage{1066, S::Western}},
      {"de-DE", qe::WindowsLanguage{1031, S::Western}},
      {"de-AT", qe::WindowsLanguage{3079, S::Western}},
      {"de-LU", qe::WindowsLanguage{1031, S::Western}},  // an unknown region reads as the language
      {"fr-CA", qe::WindowsLanguage{3084, S::Western}},
      {"en-US", qe::WindowsLanguage{1033, S::Western}},
      {"en-GB", qe::WindowsLanguage{2057, S::Western}},
      {"es", qe::WindowsLanguage{3082, S::Western}},
      {"it", qe::WindowsLanguage{1040, S::Western}},
      {"pt-BR", qe::WindowsLanguage{1046, S::Western}},
      {"pt-PT", qe::WindowsLanguage{2070, S::Western}},
      {"", std::nullopt},
      {"tlh", std::nullopt},
      {"english", std::nullopt},
      {"-US", std::nullopt},
      {"x-private", std::nullopt},
      {"e", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qe::windows_language(c.tag), c.want) << c.tag;
}

// Languages: 1 Hebrew, 2 Arabic (Egypt), 3 German, 4 Japanese, 5 Hindi, 6 a tag no table knows.
lay::PageLayout lx_page() {
  lay::PageLayout page;
  page.width = 612;
  page.height = 792;
  page.fonts = {lay::FontStyle{.family = "Body"}};
  page.languages = {"", "he-IL", "ar-EG", "de-DE", "ja-JP", "hi-IN", "tlh"};
  return page;
}

lay::Paragraph lx_paragraph(const std::string& text, std::uint16_t lang, bool rtl) {
  lay::Line line;
  line.spans.push_back(lay::Span{.text = text, .font = 0, .size = 11, .bbox = {72, 100, 300, 112}, .lang = lang});
  line.bbox = {72, 100, 300, 112};
  line.baseline = 110;
  lay::Paragraph p;
  p.lines.push_back(std::move(line));
  p.bbox = {72, 100, 300, 112};
  p.rtl = rtl;
  p.align = rtl ? lay::Align::Right : lay::Align::Left;
  p.lang = lang;
  return p;
}

// One paragraph per case, in each format: RTF sets the language of the run's own script class
// (\alang for complex scripts, within \rtlch where readers look for it, \langfe for East Asian
// ones) and marks right-to-left paragraphs and runs; PPTX gives the run its tag (the document's where the page marks none) and sets
// right-to-left paragraphs from the right; XLSX gives right-to-left cells their reading order.
TEST(LanguageExport, EachFormatCarriesTheMarkedLanguageAndDirection) {
  const struct {
    const char* text;
    std::uint16_t lang;
    bool rtl;
    const char* rtf;   // the paragraph's whole RTF
    const char* pptx;  // the run's lang
  } cases[] = {
      {"\u05E9\u05DC\u05D5\u05DD", 1, true,
       "\\pard\\rtlpar\\qr\\sa120 {\\f1\\fs22\\cf1\\rtlch\\af1\\afs22\\alang1037 \\u1513?\\u1500?\\u1493?\\u1501?}\\par\n",
       "he-IL"},
      {"\u0645\u0631\u062D\u0628\u0627", 2, true,
       "\\pard\\rtlpar\\qr\\sa120 {\\f1\\fs22\\cf1\\rtlch\\af1\\afs22\\alang3073 \\u1605?\\u1585?\\u1581?\\u1576?\\u1575?}"
       "\\par\n",
       "ar-EG"},
      {"und deutscher Satz", 3, false, "\\pard\\ql\\sa120 {\\f1\\fs22\\cf1\\lang1031 und deutscher Satz}\\par\n", "de-DE"},
      {"\u65E5\u672C", 4, false, "\\pard\\ql\\sa120 {\\f1\\fs22\\cf1\\langfe1041 \\u26085?\\u26412?}\\par\n", "ja-JP"},
      {"\u0928\u092E", 5, false,
       "\\pard\\ql\\sa120 {\\f1\\fs22\\cf1\\rtlch\\alang1081\\ltrch \\u2344?\\u2350?}\\par\n", "hi-IN"},
      // A Western language on right-to-left letters is set before the run turns right to left.
      {"\u05E9\u05DC", 3, true, "\\pard\\rtlpar\\qr\\sa120 {\\f1\\fs22\\cf1\\lang1031\\rtlch\\af1\\afs22 \\u1513?\\u1500?}\\par\n",
       "de-DE"},
      {"Qapla'", 6, false, "\\pard\\ql\\sa120 {\\f1\\fs22\\cf1 Qapla'}\\par\n", "tlh"},
      {"plain", 0, false, "\\pard\\ql\\sa120 {\\f1\\fs22\\cf1 plain}\\par\n", "fr-FR"},
      {"\u05E9\u05DC\u05D5\u05DD", 0, true,
       "\\pard\\rtlpar\\qr\\sa120 {\\f1\\fs22\\cf1\\rtlch\\af1\\afs22 \\u1513?\\u1500?\\u1493?\\u1501?}\\par\n", "fr-FR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    lay::PageLayout page = lx_page();
    page.blocks.emplace_back(lx_paragraph(c.text, c.lang, c.rtl));
    page.lines.push_back(std::get<lay::Paragraph>(page.blocks[0]).lines[0]);
    const std::vector<lay::PageLayout> pages{page};

    const std::string rtf = qe::html::write_rtf(pages);
    const std::size_t body = rtf.find("\\pard");
    ASSERT_NE(body, std::string::npos) << rtf;
    EXPECT_EQ(rtf.substr(body), std::string(c.rtf) + "}");

    const auto slides = qe::pptx::write(pages, "T", "fr-FR");
    ASSERT_TRUE(slides);
    const auto slide = zip_testing::zip_entry(*slides, "ppt/slides/slide1.xml");
    ASSERT_TRUE(slide);
    pugi::xml_document sx;
    ASSERT_TRUE(sx.load_string(slide->c_str()));
    EXPECT_STREQ(sx.select_node("//a:r/a:rPr").node().attribute("lang").value(), c.pptx);
    const pugi::xml_node ppr = sx.select_node("//a:p/a:pPr").node();
    EXPECT_STREQ(ppr.attribute("rtl").value(), c.rtl ? "1" : "");
    EXPECT_STREQ(ppr.attribute("algn").value(), c.rtl ? "r" : "l");

    const auto book = qe::xlsx::write(pages, std::vector<std::string>{"1"}, false, "T");
    ASSERT_TRUE(book);
    const auto sheet = zip_testing::zip_entry(*book, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(sheet);
    pugi::xml_document wx;
    ASSERT_TRUE(wx.load_string(sheet->c_str()));
    EXPECT_STREQ(wx.select_node("//c[is]").node().attribute("s").value(), c.rtl ? "2" : "");
  }
}

// The document's language is the default of its script class: RTF's \\deflang words (none for a
// language the table does not know) and Word's default run language (Latin text en-US unless
// the document's language is of that class).
TEST(LanguageExport, DocumentLanguageIsTheDefault) {
  const struct {
    const char* lang;
    const char* rtf_head;
    const char* docx;  // the default w:lang
  } cases[] = {{"de-DE", "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031\\uc1{", "<w:lang w:val=\"de-DE\"/>"},
               {"he", "{\\rtf1\\ansi\\ansicpg1252\\deff0\\adeflang1037\\uc1{", "<w:lang w:val=\"en-US\" w:bidi=\"he\"/>"},
               {"zh-TW", "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflangfe1028\\uc1{",
                "<w:lang w:val=\"en-US\" w:eastAsia=\"zh-TW\"/>"},
               {"tlh", "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{", "<w:lang w:val=\"tlh\"/>"},
               {"", "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{", "<w:lang w:val=\"en-US\"/>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_TRUE(qe::html::write_rtf({}, c.lang).starts_with(c.rtf_head));
    const auto package = qe::docx::write({}, "T", c.lang);
    ASSERT_TRUE(package);
    const auto styles = zip_testing::zip_entry(*package, "word/styles.xml");
    ASSERT_TRUE(styles);
    const std::size_t lang = styles->find("<w:lang ", styles->find("<w:rPrDefault>"));
    ASSERT_NE(lang, std::string::npos) << *styles;
    EXPECT_EQ(styles->substr(lang, std::string_view(c.docx).size()), c.docx);
  }
}

// A page holding one row: a Hebrew cell, then a Latin one, between the given column edges.
lay::PageLayout hebrew_latin_row(std::vector<double> col_edges) {
  lay::PageLayout page = lx_page();
  lay::Table t;
  t.col_edges = std::move(col_edges);
  t.row_edges = {200, 220};
  lay::Cell hebrew, latin;
  hebrew.paragraphs.push_back(lx_paragraph("\u05E9\u05DC\u05D5\u05DD", 1, true));
  latin.paragraphs.push_back(lx_paragraph("Latin", 0, false));
  t.cells = {hebrew, latin};
  page.blocks.emplace_back(t);
  return page;
}

TEST(LanguageExport, RtfRightToLeftCells) {
  // A cell whose text reads right to left is a right-to-left paragraph set from the side the page
  // shows it at; its neighbour is not, and the row keeps the page's column order.
  const lay::PageLayout page = hebrew_latin_row({72, 172, 272});
  const std::string rtf = qe::html::write_rtf(std::vector<lay::PageLayout>{page});
  EXPECT_NE(rtf.find("\\trowd\\ltrrow\\trgaph80"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\pard\\intbl\\rtlpar\\qr {\\f1\\fs22\\cf1\\rtlch\\af1\\afs22\\alang1037 \\u1513?"), std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\pard\\intbl {\\f1\\fs22\\cf1 Latin}\\cell"), std::string::npos) << rtf;
}

// LibreOffice lays the RTF table out as the page has it: the Hebrew cell stays in the first
// column, its word set from that cell's right edge, and the Latin cell stays second.
TEST(LanguageExport, OfficeKeepsRightToLeftCellsInTheirColumn) {
  TIRVEN_NEED(rfx::have_program("soffice"), "LibreOffice is not installed");
  TIRVEN_NEED(rfx::have_program("pdftotext"), "pdftotext is not installed");
  const lay::PageLayout page = hebrew_latin_row({72, 272, 472});
  rfx::TempFile dir("x");
  const std::filesystem::path rtf = dir.folder() / "cells.rtf";
  rfx::write_text(rtf, qe::html::write_rtf(std::vector<lay::PageLayout>{page}));
  ASSERT_EQ(rfx::run_program({"soffice", "-env:UserInstallation=file://" + (dir.folder() / "profile").string(),
                              "--headless", "--norestore", "--convert-to", "pdf", "--outdir", dir.folder().string(),
                              rtf.string()}),
            0);
  const std::string words =
      rfx::program_output({"pdftotext", "-bbox", (dir.folder() / "cells.pdf").string(), "-"}).value_or("");
  // Each word's left and right edge, by whether it is the Hebrew one.
  std::optional<std::pair<double, double>> heb, lat;
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
  for (std::sregex_iterator it(words.begin(), words.end(), word), end; it != end; ++it) {
    const std::pair<double, double> x{std::stod((*it)[1]), std::stod((*it)[2])};
    ((*it)[3].str().find("\u05E9") != std::string::npos ? heb : lat) = x;
  }
  ASSERT_TRUE(heb && lat) << words;
  // The page's left margin is 54 points and each column 200 wide.
  EXPECT_LT(heb->second, lat->first) << words;
  EXPECT_GT(heb->first, 54 + 100) << words;
  EXPECT_LT(lat->first, 254 + 20) << words;
}

}  // namespace
