#include "export/xlsx/xlsx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "zipw/zip_read.h"

namespace {

namespace lay = quorsel_export::layout;
namespace xl = quorsel_export::xlsx;

// One line at x0 on the baseline, its span in font `font` of `size`.
lay::Line xl_line(std::string text, double x0, double baseline, double size = 12, std::size_t font = 0) {
  lay::Line line;
  line.spans.push_back(lay::Span{.text = std::move(text), .font = font, .size = size,
                                 .bbox = {x0, baseline - size, x0 + 50, baseline}, .rgb = {}});
  line.bbox = {x0, baseline - size, x0 + 50, baseline};
  line.baseline = baseline;
  return line;
}

lay::PageLayout xl_page(std::vector<lay::Line> lines) {
  lay::PageLayout page;
  page.width = 612;
  page.height = 792;
  page.fonts = {lay::FontStyle{.family = "Helvetica"}, lay::FontStyle{.family = "Helvetica-Bold", .bold = true}};
  for (auto& l : lines) {
    lay::Paragraph p;
    p.bbox = l.bbox;
    p.lines.push_back(std::move(l));
    page.blocks.emplace_back(std::move(p));
  }
  return page;
}

lay::Cell xl_cell(std::string text, std::size_t font = 0, std::uint32_t rows = 1, std::uint32_t cols = 1) {
  lay::Cell c;
  c.row_span = rows;
  c.col_span = cols;
  if (!text.empty()) {
    lay::Paragraph p;
    p.lines.push_back(xl_line(std::move(text), 0, 0, 11, font));
    c.paragraphs.push_back(std::move(p));
  }
  return c;
}

lay::Cell xl_covered() {
  lay::Cell c;
  c.covered = true;
  return c;
}

// A table of rows x cols cells (row-major) whose top edge is y0.
lay::Table xl_table(std::size_t rows, std::size_t cols, std::vector<lay::Cell> cells, double y0 = 300) {
  lay::Table t;
  for (std::size_t i = 0; i <= rows; ++i) t.row_edges.push_back(y0 + 20.0 * static_cast<double>(i));
  for (std::size_t j = 0; j <= cols; ++j) t.col_edges.push_back(72 + 100.0 * static_cast<double>(j));
  t.cells = std::move(cells);
  t.bbox = {72, y0, 72 + 100.0 * static_cast<double>(cols), y0 + 20.0 * static_cast<double>(rows)};
  return t;
}

xl::Value text(std::string s) { return xl::Value{std::move(s)}; }

std::optional<xl::Value> at(const xl::Sheet& s, std::uint32_t r, std::uint32_t c) {
  auto it = s.cells.find({r, c});
  if (it == s.cells.end()) return std::nullopt;
  return it->second.value;
}

std::string xl_part(const std::vector<std::uint8_t>& book, const std::string& name) {
  return zip_testing::zip_entry(book, name).value_or("<missing " + name + ">");
}

TEST(XlsxNumbers, ParseNumberTable) {
  struct Case {
    const char* in;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"1,234.50", 1234.5},  {"(1,234)", -1234}, {"$-5", -5},      {"-$5", -5},       {"12%", 0.12},
      {"-5%", -0.05},        {".5", 0.5},        {"5.", 5},        {" 42 ", 42},      {"\u00A0(12)\u3000", -12},
      {"\u20AC1,000", 1000}, {"\u22127", -7},    {"(-3)", -3},     {"1,234,567", 1234567},
      {"( 5 )", -5},         {"1.2,3", 1.23},     {"3,5", {}},      {"12,34", {}},     {"1.2.3", {}},
      {"1e5", {}},           {"+5", {}},         {"5$", {}},       {"", {}},          {"   ", {}},
      {".", {}},             {"()", {}},         {"$", {}},        {"%", {}},         {"-", {}},
      {"1 000", {}},         {"1234,567", {}},   {",123", {}},     {"12 34", {}},     {"abc", {}},
  };
  for (const auto& c : cases) {
    const auto got = xl::parse_number(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.in;
    }
  }
  EXPECT_FALSE(xl::parse_number(std::string(41, '1')).has_value());
  ASSERT_TRUE(xl::parse_number(std::string(40, '1')).has_value());
}

TEST(XlsxNumbers, ShortestFormsAndColumnLetters) {
  const std::pair<double, const char*> numbers[] = {
      {1234.5, "1234.5"}, {0.07, "0.07"}, {-12, "-12"}, {3, "3"}, {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"}};
  for (const auto& [v, want] : numbers) EXPECT_EQ(xl::number_text(v), want) << want;
  const std::pair<std::uint32_t, const char*> columns[] = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [c, want] : columns) EXPECT_EQ(xl::column_letters(c), want) << c;
}

TEST(XlsxSheetNames, ClashesCutsAndFallbacks) {
  std::vector<std::string> used;
  EXPECT_EQ(xl::sheet_name("Page 1", used), "Page 1");
  EXPECT_EQ(xl::sheet_name("Page 1", used), "Page 1 2");
  EXPECT_EQ(xl::sheet_name("page 1", used), "page 1 3");
  EXPECT_EQ(xl::sheet_name("?", used), "Sheet");
  EXPECT_EQ(xl::sheet_name("[/]", used), "Sheet 2");
  EXPECT_EQ(xl::sheet_name("a:b*c", used), "abc");
  EXPECT_EQ(xl::sheet_name(std::string(40, 'x'), used), std::string(28, 'x'));
  // Leading and trailing spaces stay; non-ASCII characters count as one.
  EXPECT_EQ(xl::sheet_name(" Ü ", used), " Ü ");
  EXPECT_EQ(xl::sheet_name("\u00E9" + std::string(30, 'y'), used), "\u00E9" + std::string(27, 'y'));
  EXPECT_EQ(used.size(), 9u);
}

// Excel refuses names over 31 characters: the base gives way to the counter.
TEST(XlsxSheetNames, HundredsOfClashesStayWithin31Characters) {
  std::vector<std::string> used;
  const std::string base(28, 'n');
  std::string last;
  for (int i = 0; i < 150; ++i) {
    last = xl::sheet_name(base, used);
    std::size_t chars = 0;
    for (const char c : last) chars += (static_cast<unsigned char>(c) >> 6) != 2;
    ASSERT_LE(chars, 31u) << last;
  }
  EXPECT_EQ(used[98], std::string(28, 'n') + " 99");
  EXPECT_EQ(used[99], std::string(27, 'n') + " 100");
  EXPECT_EQ(last, std::string(27, 'n') + " 150");
  std::vector<std::string> lower;
  for (auto u : used) {
    for (char& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower.push_back(u);
  }
  std::sort(lower.begin(), lower.end());
  EXPECT_EQ(std::adjacent_find(lower.begin(), lower.end()), lower.end());
}

TEST(XlsxFill, RowsByBaselineAndColumnsByAnchor) {
  struct Case {
    const char* name;
    std::vector<lay::Line> lines;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, xl::Value>> want;
    std::size_t next;
  };
  const Case cases[] = {
      {"0.4 apart: one row", {xl_line("a", 72, 100), xl_line("b", 300, 100.4)}, {{0, 0, text("a")}, {0, 1, text("b")}}, 1},
      {"6.5 apart: two rows", {xl_line("a", 72, 100), xl_line("b", 72, 106.5)}, {{0, 0, text("a")}, {1, 0, text("b")}}, 2},
      {"anchors 72 and 90", {xl_line("x", 72, 100), xl_line("y", 80, 120), xl_line("z", 90, 140)},
       {{0, 0, text("x")}, {1, 0, text("y")}, {2, 1, text("z")}}, 3},
      // 85 starts an anchor (more than 12 past 72); 80 lies within 6 before it.
      {"anchors 72 and 85", {xl_line("x", 72, 100), xl_line("y", 80, 120), xl_line("w", 85, 140)},
       {{0, 0, text("x")}, {1, 1, text("y")}, {2, 1, text("w")}}, 3},
      {"one cell joins", {xl_line("12", 72, 100), xl_line("34", 74, 100)}, {{0, 0, text("12 34")}}, 1},
      {"numbers", {xl_line(" 1,234.50 ", 72, 100), xl_line("(7)", 300, 100)}, {{0, 0, 1234.5}, {0, 1, -7.0}}, 1},
      {"rows follow the baselines, not the blocks", {xl_line("low", 72, 500), xl_line("high", 72, 100)},
       {{0, 0, text("high")}, {1, 0, text("low")}}, 2},
  };
  for (const auto& c : cases) {
    xl::Sheet s;
    EXPECT_EQ(xl::fill(s, xl_page(c.lines), 0), c.next) << c.name;
    ASSERT_EQ(s.cells.size(), c.want.size()) << c.name;
    for (const auto& [r, col, v] : c.want) EXPECT_EQ(at(s, r, col), v) << c.name << " " << r << "," << col;
  }
}

TEST(XlsxFill, BoldAndWidths) {
  xl::Sheet s;
  auto page = xl_page({xl_line("Heading", 72, 100, 12, 1), xl_line("plain words", 300, 100, 12, 0),
                       xl_line("unknown font", 72, 130, 12, 9)});
  // A line of two spans is bold only when both are.
  auto mixed = xl_line("Bold", 72, 160, 12, 1);
  mixed.spans.push_back(lay::Span{.text = " thin", .font = 0, .size = 12, .bbox = {}, .rgb = {}});
  std::get<lay::Paragraph>(page.blocks[0]).lines.push_back(mixed);
  xl::fill(s, page, 0);
  EXPECT_TRUE(s.cells.at({0, 0}).bold);
  EXPECT_FALSE(s.cells.at({0, 1}).bold);
  EXPECT_FALSE(s.cells.at({1, 0}).bold);
  EXPECT_FALSE(s.cells.at({2, 0}).bold);
  EXPECT_EQ(at(s, 2, 0), text("Bold thin"));
  // "unknown font" is 12 characters + 2; "plain words" 11 + 2.
  EXPECT_EQ(s.widths, (std::vector<double>{14, 13}));
  xl::Sheet wide;
  xl::fill(wide, xl_page({xl_line(std::string(200, 'w'), 300, 100), xl_line("a", 72, 100)}), 0);
  EXPECT_EQ(wide.widths, (std::vector<double>{8, 80}));
}

TEST(XlsxFill, TablesKeepCellsMergesAndFollowTheirTopEdge) {
  std::vector<lay::Cell> cells = {xl_cell(std::string(30, 'h'), 1, 3, 2), xl_covered(), xl_cell("1,234.50"),
                                  xl_covered(), xl_covered(), xl_cell("(250)"),
                                  xl_covered(), xl_covered(), xl_cell("")};
  auto page = xl_page({xl_line("above", 72, 200), xl_line("below", 72, 400)});
  page.blocks.emplace_back(xl_table(3, 3, std::move(cells), 300));
  xl::Sheet s;
  EXPECT_EQ(xl::fill(s, page, 5), 5u + 1 + 4 + 1);
  EXPECT_EQ(at(s, 5, 0), text("above"));
  EXPECT_EQ(at(s, 6, 0), text(std::string(30, 'h')));
  EXPECT_TRUE(s.cells.at({6, 0}).bold);
  EXPECT_EQ(at(s, 6, 2), xl::Value{1234.5});
  EXPECT_FALSE(s.cells.at({6, 2}).bold);
  EXPECT_EQ(at(s, 7, 2), xl::Value{-250.0});
  EXPECT_EQ(at(s, 8, 2), text(""));
  EXPECT_FALSE(s.cells.at({8, 2}).bold);  // no paragraphs: not bold
  EXPECT_FALSE(at(s, 7, 0).has_value());  // covered
  EXPECT_EQ(at(s, 10, 0), text("below"));  // after the table's empty row
  EXPECT_EQ(s.merges, (std::vector<xl::Merge>{{6, 0, 8, 1}}));
  // 30 characters over two columns: 30 / 2 + 2.
  EXPECT_EQ(s.widths[0], 17);
  EXPECT_EQ(s.widths[1], 8);
  // A table of no rows still takes one row; a cell of two lines widens by its longer line.
  lay::PageLayout empty = xl_page({});
  empty.blocks.emplace_back(xl_table(0, 0, {}, 50));
  lay::Cell two = xl_cell("abc");
  two.paragraphs.push_back(two.paragraphs[0]);
  two.paragraphs[1].lines[0].spans[0].text = "abcdefghij";
  empty.blocks.emplace_back(xl_table(1, 1, {two}, 60));
  xl::Sheet t;
  EXPECT_EQ(xl::fill(t, empty, 0), 1u + 2u);
  EXPECT_EQ(at(t, 1, 0), text("abc\nabcdefghij"));
  EXPECT_EQ(t.widths, (std::vector<double>{12}));
}

TEST(XlsxWriter, WorkbookPartsAndSheetXml) {
  auto page = xl_page({xl_line("Name & <co>", 72, 100, 12, 1), xl_line("12%", 300, 100), xl_line("", 72, 130)});
  std::vector<lay::Cell> cells = {xl_cell("a", 0, 1, 2), xl_covered()};
  page.blocks.emplace_back(xl_table(1, 2, std::move(cells), 200));
  const std::vector<lay::PageLayout> pages = {page, xl_page({xl_line("second", 72, 100)})};
  const std::vector<std::string> labels = {"iv", "iv"};
  auto book = xl::write(pages, labels, false, "Q&A");
  ASSERT_TRUE(book.has_value());
  const auto entries = zip_testing::libzip_read(*book);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                             "[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                             "docProps/app.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                             "xl/styles.xml"}));
  for (const auto& e : *entries) {
    const std::string t(e.data.begin(), e.data.end());
    EXPECT_TRUE(t.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<")) << e.name;
    EXPECT_EQ(t.find('\n', 57), std::string::npos) << e.name;
  }
  EXPECT_TRUE(zip_testing::unzip_test(*book));
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  EXPECT_EQ(xl_part(*book, "xl/worksheets/sheet1.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + ns +
                "\" xmlns:r=\"" + rel +
                "\"><cols><col min=\"1\" max=\"1\" width=\"13.0\" customWidth=\"1\"/>"
                "<col min=\"2\" max=\"2\" width=\"8.0\" customWidth=\"1\"/></cols><sheetData>"
                "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Name &amp; "
                "&lt;co&gt;</t></is></c><c r=\"B1\"><v>0.12</v></c></row><row r=\"2\"></row>"
                "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a</t></is></c></row>"
                "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A3:B3\"/></mergeCells></worksheet>");
  EXPECT_EQ(xl_part(*book, "xl/workbook.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"" + ns +
                "\" xmlns:r=\"" + rel +
                "\"><sheets><sheet name=\"Page iv\" sheetId=\"1\" r:id=\"rIdSheet1\"/>"
                "<sheet name=\"Page iv 2\" sheetId=\"2\" r:id=\"rIdSheet2\"/></sheets></workbook>");
  const std::string wrels = xl_part(*book, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(wrels.find("<Relationship Id=\"rIdStyles\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>"
                       "<Relationship Id=\"rIdSheet1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                       "<Relationship Id=\"rIdSheet2\""),
            std::string::npos);
  EXPECT_NE(xl_part(*book, "_rels/.rels").find("officeDocument\" Target=\"xl/workbook.xml\"/>"), std::string::npos);
  EXPECT_NE(xl_part(*book, "docProps/core.xml").find("<dc:title>Q&amp;A</dc:title>"), std::string::npos);
  const std::string types = xl_part(*book, "[Content_Types].xml");
  EXPECT_NE(types.find("<Override PartName=\"/xl/worksheets/sheet2.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                       "</Types>"),
            std::string::npos);
  const std::string styles = xl_part(*book, "xl/styles.xml");
  EXPECT_NE(styles.find("<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"), std::string::npos);
  EXPECT_NE(styles.find("<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"),
            std::string::npos);
}

TEST(XlsxWriter, LabelsFallBackToPositionsAndNoPagesGiveOneEmptySheet) {
  const std::vector<lay::PageLayout> pages = {xl_page({}), xl_page({}), xl_page({})};
  const std::vector<std::string> labels = {"A-1"};
  auto book = xl::write(pages, labels, false, "t");
  ASSERT_TRUE(book.has_value());
  const std::string wb = xl_part(*book, "xl/workbook.xml");
  EXPECT_NE(wb.find("<sheet name=\"Page A-1\" sheetId=\"1\""), std::string::npos);
  EXPECT_NE(wb.find("<sheet name=\"Page 2\" sheetId=\"2\""), std::string::npos);
  EXPECT_NE(wb.find("<sheet name=\"Page 3\" sheetId=\"3\""), std::string::npos);
  for (const bool single : {false, true}) {
    auto none = xl::write({}, {}, single, "t");
    ASSERT_TRUE(none.has_value());
    EXPECT_NE(xl_part(*none, "xl/workbook.xml").find("<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rIdSheet1\"/></sheets>"),
              std::string::npos);
    EXPECT_NE(xl_part(*none, "xl/worksheets/sheet1.xml").find("<sheetData></sheetData></worksheet>"), std::string::npos);
    EXPECT_TRUE(zip_testing::unzip_test(*none));
  }
}

TEST(XlsxWriter, SingleSheetLeavesARowBetweenPagesAndStartsAnotherPastTheLimit) {
  std::vector<lay::Cell> cells = {xl_cell("t1"), xl_cell("t2"), xl_cell("t3")};
  auto first = xl_page({});
  first.blocks.emplace_back(xl_table(3, 1, std::move(cells)));
  const std::vector<lay::PageLayout> pages = {first, xl_page({xl_line("next", 72, 100)}),
                                              xl_page({xl_line("third", 72, 100), xl_line("more", 72, 200)})};
  auto book = xl::write(pages, {}, true, "t");
  ASSERT_TRUE(book.has_value());
  const std::string sheet = xl_part(*book, "xl/worksheets/sheet1.xml");
  // The table ends at row 4 (its empty row), the next page starts at row 5: A6.
  EXPECT_NE(sheet.find("<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t xml:space=\"preserve\">next"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"A8\" t=\"inlineStr\"><is><t xml:space=\"preserve\">third"), std::string::npos);
  // With 8 rows allowed, the third page (rows 7 and 8, 1-based 8 and 9) goes to "Sheet1 2" from row 0.
  auto limited = xl::write(pages, {}, true, "t", 8);
  ASSERT_TRUE(limited.has_value());
  EXPECT_NE(xl_part(*limited, "xl/workbook.xml")
                .find("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rIdSheet1\"/>"
                      "<sheet name=\"Sheet1 2\" sheetId=\"2\" r:id=\"rIdSheet2\"/></sheets>"),
            std::string::npos);
  const std::string second = xl_part(*limited, "xl/worksheets/sheet2.xml");
  EXPECT_NE(second.find("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">third"),
            std::string::npos);
  EXPECT_NE(second.find("<c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">more"), std::string::npos);
  EXPECT_EQ(xl_part(*limited, "xl/worksheets/sheet1.xml").find("third"), std::string::npos);
  // A page that fits exactly stays: 7 rows allowed for the first two pages' 6 rows.
  auto exact = xl::write(std::span(pages).first(2), {}, true, "t", 6);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(xl_part(*exact, "xl/workbook.xml").find("Sheet1 2"), std::string::npos);
}

TEST(XlsxFill, NonFinitePositionsDoNotStopTheExport) {
  const double nan = std::nan("");
  auto page = xl_page({xl_line("a", nan, 100), xl_line("b", 72, nan), xl_line("c", 90, 100),
                       xl_line("d", INFINITY, -INFINITY)});
  xl::Sheet s;
  const std::size_t next = xl::fill(s, page, 0);
  EXPECT_GE(next, 1u);
  std::size_t filled = 0;
  for (const auto& [key, cell] : s.cells) filled += !std::get<std::string>(cell.value).empty();
  EXPECT_EQ(filled, 4u);
}

}  // namespace
