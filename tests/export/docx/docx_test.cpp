#include "export/docx/docx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "zipw/zip_read.h"

namespace {

namespace lay = quorsel_export::layout;
namespace dx = quorsel_export::docx;

lay::Span dx_span(std::string text, double size = 11, std::size_t font = 0, lay::Rgb rgb = {0, 0, 0}) {
  return lay::Span{.text = std::move(text), .font = font, .size = size, .bbox = {72, 100, 300, 112}, .rgb = rgb};
}

lay::Paragraph dx_para(std::vector<lay::Span> spans) {
  lay::Paragraph p;
  lay::Line line;
  line.spans = std::move(spans);
  line.bbox = {72, 100, 300, 112};
  p.lines.push_back(std::move(line));
  p.bbox = {72, 100, 300, 112};
  return p;
}

lay::PageLayout dx_page(double w = 612, double h = 792) {
  lay::PageLayout page;
  page.width = w;
  page.height = h;
  page.fonts = {lay::FontStyle{.family = "Times New Roman", .serif = true}};
  return page;
}

std::string dx_part(const std::vector<lay::PageLayout>& pages, const std::string& name, const std::string& title = "T") {
  auto bytes = dx::write(pages, title);
  if (!bytes) return {};
  return zip_testing::zip_entry(*bytes, name).value_or("<missing " + name + ">");
}

// The w:body of word/document.xml.
std::string dx_body(const std::vector<lay::PageLayout>& pages) {
  const std::string doc = dx_part(pages, "word/document.xml");
  const auto from = doc.find("<w:body>");
  const auto to = doc.find("</w:body>");
  if (from == std::string::npos || to == std::string::npos) return {};
  return doc.substr(from + 8, to - from - 8);
}

const std::string kDxSection612 =
    "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1080\" w:right=\"1080\" w:bottom=\"1080\" "
    "w:left=\"1080\" w:header=\"360\" w:footer=\"360\" w:gutter=\"0\"/></w:sectPr>";

TEST(DocxWriter, EmptyDocumentIsAValidPackage) {
  auto bytes = dx::write({}, "T");
  ASSERT_TRUE(bytes.has_value());
  const auto entries = zip_testing::libzip_read(*bytes);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                             "docProps/app.xml", "word/document.xml", "word/styles.xml",
                                             "word/_rels/document.xml.rels"}));
  for (const auto& e : *entries) {
    const std::string text(e.data.begin(), e.data.end());
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<")) << e.name;
    EXPECT_EQ(text.find('\n', 57), std::string::npos) << e.name;
  }
  EXPECT_EQ(dx_body({}), "<w:sectPr>" + kDxSection612);
  const std::string styles = dx_part({}, "word/styles.xml");
  EXPECT_NE(styles.find("<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/>"
                        "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"),
            std::string::npos);
  std::vector<std::string> heading_sizes;
  for (std::size_t at = styles.find("<w:b/><w:sz w:val=\""); at != std::string::npos;
       at = styles.find("<w:b/><w:sz w:val=\"", at + 1)) {
    heading_sizes.push_back(styles.substr(at + 19, styles.find('"', at + 19) - at - 19));
  }
  EXPECT_EQ(heading_sizes, (std::vector<std::string>{"42", "34", "29", "24", "22", "22"}));
  EXPECT_NE(styles.find("<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
                        "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/>"
                        "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"1\"/>"
                        "</w:pPr>"),
            std::string::npos);
  EXPECT_TRUE(zip_testing::unzip_test(*bytes));
}

TEST(DocxWriter, PageBreaksAndSections) {
  const std::vector<lay::PageLayout> pages = {dx_page(), dx_page(612.5, 791.5), dx_page(792, 612)};
  const std::string body = dx_body(pages);
  const std::string page_break = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  const std::string section_break =
      "<w:p><w:pPr><w:sectPr><w:type w:val=\"nextPage\"/><w:pgSz w:w=\"12250\" w:h=\"15830\"/>";
  const std::string last = "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>";
  const auto a = body.find(page_break);
  const auto b = body.find(section_break);
  const auto c = body.find(last);
  ASSERT_NE(a, std::string::npos) << body;
  ASSERT_NE(b, std::string::npos) << body;
  ASSERT_NE(c, std::string::npos) << body;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(quorsel_core::testing::count(body, "<w:br w:type=\"page\"/>"), 1u);
  EXPECT_EQ(quorsel_core::testing::count(body, "<w:sectPr>"), 2u);
  EXPECT_TRUE(body.ends_with("</w:sectPr>"));
}

TEST(DocxWriter, RunProperties) {
  const std::vector<lay::FontStyle> fonts = {
      lay::FontStyle{.family = "Body"}, lay::FontStyle{.family = "A<&B", .bold = true, .italic = true},
      lay::FontStyle{.family = "Body", .bold = true}};
  const dx::RunContext ctx{fonts, "Body"};
  struct Case {
    lay::Span run;
    std::string xml;
  };
  const std::string t = "<w:t xml:space=\"preserve\">";
  const std::vector<Case> cases = {
      {dx_span("x", 0.5), "<w:r><w:rPr><w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/></w:rPr>" + t + "x</w:t></w:r>"},
      {dx_span("x", 10.5), "<w:r><w:rPr><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr>" + t + "x</w:t></w:r>"},
      {dx_span("x", 10.25), "<w:r><w:rPr><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr>" + t + "x</w:t></w:r>"},
      {dx_span("a<b", 12, 1, {255, 0, 10}),
       "<w:r><w:rPr><w:rFonts w:ascii=\"A&lt;&amp;B\" w:hAnsi=\"A&lt;&amp;B\" w:eastAsia=\"A&lt;&amp;B\" "
       "w:cs=\"A&lt;&amp;B\"/><w:b/><w:i/><w:color w:val=\"FF000A\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>"
       "</w:rPr>" +
           t + "a&lt;b</w:t></w:r>"},
      {dx_span("bold", 11, 2), "<w:r><w:rPr><w:b/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr>" + t + "bold</w:t></w:r>"},
      // An index outside the fonts suppresses font, bold and italic, not the colour.
      {dx_span("y", 11, 7, {0, 0, 1}),
       "<w:r><w:rPr><w:color w:val=\"000001\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr>" + t + "y</w:t></w:r>"},
      {dx_span("", 11), ""},
      // Right-to-left text: its bold and italic are the complex-script ones too.
      {dx_span("שלום", 11, 1),
       "<w:r><w:rPr><w:rFonts w:ascii=\"A&lt;&amp;B\" w:hAnsi=\"A&lt;&amp;B\" w:eastAsia=\"A&lt;&amp;B\" "
       "w:cs=\"A&lt;&amp;B\"/><w:b/><w:bCs/><w:i/><w:iCs/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:rtl/>"
       "</w:rPr>" +
           t + "שלום</w:t></w:r>"},
      {dx_span("abc שלום", 11), "<w:r><w:rPr><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:rtl/></w:rPr>" + t + "abc שלום</w:t></w:r>"},
  };
  for (const auto& c : cases) {
    std::string out;
    dx::run_xml(out, c.run, ctx);
    EXPECT_EQ(out, c.xml) << c.run.text;
  }
  std::string only_marker;
  dx::run_xml(only_marker, dx_span("  \xe2\x80\xa2 "), ctx, "\xe2\x80\xa2");
  EXPECT_EQ(only_marker, "");
}

TEST(DocxWriter, MarkerStripping) {
  struct Case {
    std::string text, marker, out;
  };
  const std::vector<Case> cases = {
      {"  1.  First", "1.", "First"}, {"1.First", "1.", "First"}, {"\t1.", "1.", ""},
      {"  a) x", "1.", "a) x"},       {"(iv) v", "(iv)", "v"},     {"", "1.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dx::strip_marker(c.text, c.marker), c.out) << c.text;
}

TEST(DocxWriter, ParagraphProperties) {
  const std::vector<lay::FontStyle> fonts = {lay::FontStyle{.family = "Body"}};
  const dx::RunContext ctx{fonts, "Body"};
  const std::string r11 = "<w:r><w:rPr><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">";
  struct Case {
    std::string name;
    lay::Paragraph p;
    std::string extra, xml;
  };
  auto listed = dx_para({dx_span("  1.  First")});
  listed.marker = "1.";
  auto bare_list = dx_para({});
  bare_list.marker = "\xe2\x80\xa2";
  auto heading = dx_para({dx_span("Title")});
  heading.heading = 2;
  heading.align = lay::Align::Center;
  auto indented = dx_para({dx_span("In")});
  indented.indent = 18.03;
  auto small = dx_para({dx_span("S")});
  small.indent = 2;
  small.align = lay::Align::Justify;
  auto hanging = dx_para({dx_span("H")});
  hanging.indent = -12;
  hanging.align = lay::Align::Right;
  const std::vector<Case> cases = {
      {"list", listed, "",
       "<w:p><w:pPr><w:ind w:left=\"360\" w:hanging=\"360\"/></w:pPr>" + r11 + "1.</w:t></w:r><w:r><w:tab/></w:r>" +
           r11 + "First</w:t></w:r></w:p>"},
      {"list without runs", bare_list, "", "<w:p><w:pPr><w:ind w:left=\"360\" w:hanging=\"360\"/></w:pPr></w:p>"},
      {"heading", heading, "",
       "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/><w:jc w:val=\"center\"/></w:pPr>" + r11 + "Title</w:t></w:r></w:p>"},
      {"indent", indented, "<X/>", "<w:p><w:pPr><w:ind w:firstLine=\"361\"/><X/></w:pPr>" + r11 + "In</w:t></w:r></w:p>"},
      {"small indent", small, "", "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>" + r11 + "S</w:t></w:r></w:p>"},
      {"hanging", hanging, "", "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>" + r11 + "H</w:t></w:r></w:p>"},
  };
  for (const auto& c : cases) {
    std::string out;
    dx::paragraph_xml(out, c.p, ctx, c.extra);
    EXPECT_EQ(out, c.xml) << c.name;
  }
}

lay::ImageBlock dx_image(lay::Box box, bool jpeg, std::uint8_t fill) {
  lay::ImageBlock im;
  im.bbox = box;
  im.jpeg = jpeg;
  im.width = 20;
  im.height = 10;
  im.data.assign(100, fill);
  return im;
}

TEST(DocxWriter, ImagesAreInlineAndScaledToTheMargins) {
  auto page = dx_page();
  page.blocks.emplace_back(dx_image({6, 10, 606, 310}, true, 1));   // 600 x 300, centred
  page.blocks.emplace_back(dx_image({186, 10, 306, 70}, false, 2));  // centre 60 left of the middle
  page.blocks.emplace_back(dx_image({184, 10, 304, 70}, false, 3));  // 62 left
  const std::vector<lay::PageLayout> pages = {page};
  const std::string body = dx_body(pages);
  EXPECT_NE(body.find("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing><wp:inline distT=\"0\" "
                      "distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"6400800\" cy=\"3200400\"/>"
                      "<wp:docPr id=\"1\" name=\"Picture 1\"/>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<a:ext cx=\"6400800\" cy=\"3200400\"/>"), std::string::npos);
  EXPECT_NE(body.find("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing><wp:inline distT=\"0\" "
                      "distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"1524000\" cy=\"762000\"/>"
                      "<wp:docPr id=\"2\""),
            std::string::npos);
  EXPECT_NE(body.find("<w:p><w:pPr></w:pPr><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" "
                      "distR=\"0\"><wp:extent cx=\"1524000\" cy=\"762000\"/><wp:docPr id=\"3\""),
            std::string::npos);
  EXPECT_NE(body.find("<a:blip r:embed=\"rIdImg3\"/>"), std::string::npos);
  auto bytes = dx::write(pages, "T");
  ASSERT_TRUE(bytes.has_value());
  const auto entries = zip_testing::libzip_read(*bytes);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 10u);
  const std::vector<std::string> media = {"word/media/image1.jpeg", "word/media/image2.png", "word/media/image3.png"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*entries)[7 + i].name, media[i]);
    EXPECT_EQ((*entries)[7 + i].method, 0);
    EXPECT_EQ((*entries)[7 + i].data, std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(i + 1)));
  }
  const std::string rels = dx_part(pages, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("<Relationship Id=\"rIdStyles\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                      "Target=\"styles.xml\"/><Relationship Id=\"rIdImg1\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                      "Target=\"media/image1.jpeg\"/>"),
            std::string::npos);
  EXPECT_EQ(quorsel_core::testing::count(rels, "<Relationship "), 4u);
}

lay::Cell dx_cell(std::string text, std::uint32_t rows = 1, std::uint32_t cols = 1, bool covered = false) {
  lay::Cell c;
  if (!text.empty()) c.paragraphs.push_back(dx_para({dx_span(std::move(text))}));
  c.row_span = rows;
  c.col_span = cols;
  c.covered = covered;
  return c;
}

std::string dx_table_body(const lay::Table& t) {
  auto page = dx_page();
  page.fonts = {lay::FontStyle{.family = "Body"}};
  page.blocks.emplace_back(t);
  return dx_body({page});
}

TEST(DocxWriter, TablesWithMergedCells) {
  // 2 x 2: the top-left cell covers both rows.
  lay::Table t;
  t.col_edges = {100, 150, 250};
  t.row_edges = {100, 120, 150.5};
  t.cells = {dx_cell("A", 2), dx_cell("B"), dx_cell("", 1, 1, true), dx_cell("D")};
  const std::string body = dx_table_body(t);
  EXPECT_NE(body.find("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
                      "<w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"1000\"/>"
                      "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:trPr><w:trHeight w:val=\"400\"/></w:trPr>"
                      "<w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/><w:vMerge w:val=\"restart\"/></w:tcPr>"
                      "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr><w:r>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<w:tr><w:trPr><w:trHeight w:val=\"610\"/></w:trPr><w:tc><w:tcPr><w:tcW w:w=\"1000\" "
                      "w:type=\"dxa\"/><w:vMerge w:val=\"continue\"/></w:tcPr><w:p/></w:tc><w:tc>"),
            std::string::npos)
      << body;
  EXPECT_EQ(quorsel_core::testing::count(body, "<w:tc>"), 4u);
  EXPECT_NE(body.find("</w:tbl><w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr></w:p>"),
            std::string::npos);
}

// A span past the grid is clipped like the width: Word rejects a w:gridSpan beyond it.
TEST(DocxWriter, OverlongSpanIsClippedToTheGrid) {
  lay::Table t;
  t.col_edges = {0, 10, 20, 30, 40};
  t.row_edges = {0, 10, 20};
  t.cells = {dx_cell("a"), dx_cell("b"), dx_cell("wide", 2, 3), dx_cell("", 1, 1, true),
             dx_cell("c"), dx_cell("d"), dx_cell("", 1, 1, true), dx_cell("", 1, 1, true)};
  const std::string body = dx_table_body(t);
  EXPECT_NE(body.find("<w:tc><w:tcPr><w:tcW w:w=\"400\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/>"
                      "<w:vMerge w:val=\"restart\"/></w:tcPr>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<w:tc><w:tcPr><w:tcW w:w=\"400\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/>"
                      "<w:vMerge w:val=\"continue\"/></w:tcPr><w:p/></w:tc></w:tr>"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("w:gridSpan w:val=\"3\""), std::string::npos);
  EXPECT_EQ(quorsel_core::testing::count(body, "<w:tc>"), 6u);
}

TEST(DocxWriter, DocumentTextIsEscaped) {
  auto page = dx_page();
  page.fonts = {lay::FontStyle{.family = "F&\"x"}, lay::FontStyle{.family = "G<"}};
  page.blocks.emplace_back(dx_para({dx_span("1 < 2 & 3", 11, 0), dx_span(">", 11, 1)}));
  const std::vector<lay::PageLayout> pages = {page};
  const std::string core = dx_part(pages, "docProps/core.xml", "R&D <draft>");
  EXPECT_NE(core.find("<dc:title>R&amp;D &lt;draft&gt;</dc:title>"), std::string::npos) << core;
  const std::string doc = dx_part(pages, "word/document.xml");
  EXPECT_NE(doc.find("1 &lt; 2 &amp; 3"), std::string::npos);
  EXPECT_NE(doc.find("w:ascii=\"G&lt;\""), std::string::npos);
  EXPECT_EQ(doc.find("w:ascii=\"F&amp;"), std::string::npos);  // the body family
  EXPECT_NE(dx_part(pages, "word/styles.xml").find("w:ascii=\"F&amp;&quot;x\""), std::string::npos);
  // Every part is well-formed XML.
  auto bytes = dx::write(pages, "R&D <draft>");
  ASSERT_TRUE(bytes.has_value());
  const auto entries = zip_testing::libzip_read(*bytes);
  ASSERT_TRUE(entries.has_value());
  if (!quorsel_core::testing::have_program("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  quorsel_core::testing::TempFile file("part.xml");
  for (const auto& e : *entries) {
    file.write(e.data);
    EXPECT_EQ(quorsel_core::testing::run_program({"xmllint", "--noout", file.path().string()}), 0) << e.name;
  }
}

TEST(DocxWriter, ShortGridWritesNoRows) {
  lay::Table t;
  t.col_edges = {0, 10, 20};
  t.row_edges = {0, 10, 20};
  t.cells = {dx_cell("only")};
  const std::string body = dx_table_body(t);
  EXPECT_NE(body.find("</w:tblGrid></w:tbl>"), std::string::npos) << body;
  EXPECT_EQ(body.find("only"), std::string::npos);
}

}  // namespace
