#include "export/writers/text_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/zipw/esc.h"

namespace {

namespace lay = quorsel_export::layout;

lay::Paragraph para_of(const std::string& text, lay::Box box = {10, 20, 110, 32}) {
  lay::Paragraph p;
  lay::Line line;
  line.spans.push_back(lay::Span{.text = text, .font = 0, .size = 12, .bbox = box, .rgb = {}});
  line.bbox = box;
  p.lines.push_back(line);
  p.bbox = box;
  return p;
}

lay::Cell cell_of(std::vector<std::string> paragraphs, std::uint32_t col_span = 1, bool covered = false) {
  lay::Cell c;
  for (const auto& t : paragraphs) c.paragraphs.push_back(para_of(t));
  c.col_span = col_span;
  c.covered = covered;
  return c;
}

// 2 x 2: the first cell spans both columns, the second row holds two paragraphs in its first cell.
lay::Table spanning_table() {
  lay::Table t;
  t.row_edges = {100, 120, 140};
  t.col_edges = {50, 150, 250};
  t.bbox = {50, 100, 250, 140};
  t.cells = {cell_of({"Head"}, 2), cell_of({}, 1, true), cell_of({"one", "two"}), cell_of({"x"})};
  return t;
}

lay::PageLayout page_of(std::vector<lay::Block> blocks) {
  lay::PageLayout p;
  p.width = 612;
  p.height = 792;
  p.blocks = std::move(blocks);
  return p;
}

TEST(TextExport, PagesParagraphsAndTables) {
  lay::Table no_rows;
  lay::Table no_columns;
  no_columns.row_edges = {0, 10, 20};
  struct Case {
    const char* what;
    std::vector<lay::PageLayout> pages;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no pages", {}, ""},
      {"two pages", {page_of({para_of("A")}), page_of({para_of("B")})}, "A\n\n\fB\n\n"},
      {"spanned cell and joined paragraphs", {page_of({spanning_table()})}, "Head\t\none two\tx\n\n"},
      {"table without rows", {page_of({no_rows})}, "\n"},
      {"rows without columns", {page_of({no_columns})}, "\n\n\n"},
      {"image writes nothing", {page_of({lay::ImageBlock{}, para_of("after")})}, "after\n\n"},
      {"control characters stay", {page_of({para_of("a\x01" "b&")})}, "a\x01" "b&\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(quorsel_export::text(c.pages), c.expected) << c.what;
}

TEST(XmlExport, EmptyDocumentIsHeadAndTail) {
  EXPECT_EQ(quorsel_export::xml({}, "T&C"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document title=\"T&amp;C\">\n</document>\n");
}

TEST(XmlExport, WholeDocument) {
  auto heading = para_of("Intro", {10, 10.04, 200.26, 30});
  heading.heading = 2;
  auto item = para_of("first", {10, 40, 100, 50});
  item.marker = "1.";
  auto heading_item = para_of("Listed", {0, 0, 10, 10});
  heading_item.heading = 1;
  heading_item.marker = "-";
  lay::ImageBlock image;
  image.bbox = {1, 2, 3, 4};
  image.width = 640;
  image.height = 480;
  const std::vector<lay::PageLayout> pages = {
      page_of({heading, item, heading_item}),
      page_of({spanning_table(), image, para_of("<a> & \"b\" 'c'\x02")}),
  };
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<document title=\"Report\">\n"
      " <page number=\"1\" width=\"612.0\" height=\"792.0\">\n"
      "  <h2 bbox=\"10.0 10.0 200.3 30.0\">Intro</h2>\n"
      "  <li bbox=\"10.0 40.0 100.0 50.0\">first</li>\n"
      "  <h1 bbox=\"0.0 0.0 10.0 10.0\">Listed</h1>\n"
      " </page>\n"
      " <page number=\"2\" width=\"612.0\" height=\"792.0\">\n"
      "  <table bbox=\"50.0 100.0 250.0 140.0\" rows=\"2\" cols=\"2\">\n"
      "   <tr><td rowspan=\"1\" colspan=\"2\">Head</td></tr>\n"
      "   <tr><td rowspan=\"1\" colspan=\"1\">one\ntwo</td><td rowspan=\"1\" colspan=\"1\">x</td></tr>\n"
      "  </table>\n"
      "  <figure bbox=\"1.0 2.0 3.0 4.0\" width=\"640\" height=\"480\"/>\n"
      "  <p bbox=\"10.0 20.0 110.0 32.0\">&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;</p>\n"
      " </page>\n"
      "</document>\n";
  EXPECT_EQ(quorsel_export::xml(pages, "Report"), expected);
}

TEST(XmlEscape, EntitiesAndControls) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {std::string("x\0y\x1f\x0c", 5), "xy"},
      {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"a<b & c", "a&lt;b &amp; c"},
      // U+FFFE and U+FFFF go; their neighbours U+FFFD and U+FFBF stay.
      {"x\xef\xbf\xbey\xef\xbf\xbfz", "xyz"},
      {"\xef\xbf\xbd\xef\xbe\xbf\xef\xbf\xbe", "\xef\xbf\xbd\xef\xbe\xbf"},
      {"\x01\xef\xbf", "\xef\xbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(quorsel_export::zipw::esc(c.in), c.out) << c.in;
}

}  // namespace
