// Workbook exports judged by their peers: openpyxl reads the cells, their types, bold fonts and
// merged ranges; LibreOffice opens each workbook and prints it to CSV and PDF (one call per
// format over all the files, with a private profile).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document/trees.h"
#include "export/export.h"
#include "export/xlsx/xlsx.h"
#include "layout/page_fixture.h"
#include "pdf_fixture.h"
#include "zipw/zip_read.h"

namespace {

namespace qe = quorsel_export;
namespace lay = quorsel_export::layout;
namespace xpx = quorsel_core::testing;
namespace xfs = std::filesystem;
namespace xobj = quorsel_core::obj;
using layout_testing::OnePage;

xobj::Object xp_font(const char* base) {
  return xobj::Object(xobj::Dict::typed("Font")
                          .with("Subtype", xobj::Object::name("Type1"))
                          .with("BaseFont", xobj::Object::name(base))
                          .with("Encoding", xobj::Object::name("WinAnsiEncoding")));
}

// A statement: a bold heading, a ruled table whose title row spans its three columns, a bold
// header row and amounts in several notations; then a page of two text columns.
std::vector<std::uint8_t> xp_statement(const xfs::path& folder) {
  OnePage one;
  one.fonts = {{"F1", xp_font("Helvetica")}, {"F2", xp_font("Helvetica-Bold")}};
  one.content =
      "BT /F2 18 Tf 72 720 Td (Statement of Accounts) Tj ET "
      "0.5 w 72 680 m 432 680 l S 72 660 m 432 660 l S 72 640 m 432 640 l S 72 620 m 432 620 l S "
      "72 600 m 432 600 l S 72 580 m 432 580 l S "
      "72 580 m 72 680 l S 192 580 m 192 660 l S 312 580 m 312 660 l S 432 580 m 432 680 l S "
      "BT /F1 11 Tf 78 666 Td (Quarter ending March) Tj ET "
      "BT /F2 11 Tf 78 646 Td (Item) Tj 120 0 Td (Amount) Tj 120 0 Td (Share) Tj ET "
      "BT /F1 11 Tf 78 626 Td (Rent) Tj 120 0 Td (1,234.50) Tj 120 0 Td (12%) Tj ET "
      "BT /F1 11 Tf 78 606 Td (Refund) Tj 120 0 Td (\\(250.00\\)) Tj 120 0 Td (-5%) Tj ET "
      "BT /F1 11 Tf 78 586 Td (Fees) Tj 120 0 Td ($-5) Tj 120 0 Td (.5) Tj ET";
  OnePage two;
  two.fonts = {{"F1", xp_font("Helvetica")}};
  two.content =
      "BT /F1 11 Tf 72 700 Td (Account) Tj 228 0 Td (Balance) Tj ET "
      "BT /F1 11 Tf 72 680 Td (Savings) Tj 228 0 Td (3,000) Tj ET";
  std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
  const OnePage* pages[] = {&one, &two};
  for (int i = 0; i < 2; ++i) {
    const xfs::path part = folder / ("statement" + std::to_string(i) + ".pdf");
    const auto bytes = pages[i]->bytes();
    xpx::write_text(part, std::string(bytes.begin(), bytes.end()));
    args.push_back(part.string());
  }
  const xfs::path merged = folder / "statement.pdf";
  args.insert(args.end(), {"--", merged.string()});
  if (xpx::run_program(args) != 0) return {};
  return xpx::read_file(merged);
}

constexpr const char* kXpIntro = "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf";
constexpr const char* kXpGnuplot = "/usr/share/doc/gnuplot/gnuplot.pdf";

std::vector<std::uint8_t> xp_export(const std::vector<std::uint8_t>& pdf, bool single,
                                    std::vector<std::size_t> pages = {}) {
  auto doc = xpx::open_document(pdf);
  if (!doc) return {};
  qe::ExportOptions o;
  o.single_sheet = single;
  o.pages = std::move(pages);
  auto r = qe::export_document(*doc, qe::Format::Xlsx, o);
  if (!r || r->outputs.size() != 1) return {};
  return std::move(r->outputs[0].bytes);
}

void xp_write(const xfs::path& path, const std::vector<std::uint8_t>& bytes) {
  xpx::write_text(path, std::string(bytes.begin(), bytes.end()));
}

// openpyxl's view: "S name" per sheet, then "C ref type value bold" per filled cell ("n" for a
// number, "s" for text) and "M range" per merged range.
std::string xp_openpyxl(const xfs::path& file) {
  static const char* script = R"py(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print("S " + ws.title)
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            kind = "n" if isinstance(c.value, (int, float)) else "s"
            print("C %s %s %s %d" % (c.coordinate, kind, repr(c.value) if kind == "n" else c.value, 1 if c.font.b else 0))
    for m in ws.merged_cells.ranges:
        print("M " + str(m))
)py";
  return xpx::program_output({"/usr/bin/python3", "-c", script, file.string()}).value_or("");
}

bool xp_has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool xp_convert(const xfs::path& folder, const std::vector<xfs::path>& files, const std::string& to) {
  std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + (folder / "profile").string(),
                                   "--headless", "--norestore", "--convert-to", to, "--outdir",
                                   (folder / to).string()};
  for (const auto& f : files) argv.push_back(f.string());
  return xpx::run_program(argv) == 0;
}

xfs::path xp_out(const xfs::path& file, const std::string& to) {
  return file.parent_path() / to / (file.stem().string() + "." + to);
}

class XlsxPeers : public ::testing::Test {
 protected:
  struct Shared {
    std::unique_ptr<xpx::TempFile> scratch;
    xfs::path statement, single, clashes, empty, limited, intro, gnuplot;
    bool converted = false;
  };
  static inline Shared* shared = nullptr;

  static void SetUpTestSuite() {
    shared = new Shared;
    for (const char* tool : {"soffice", "qpdf", "pdftotext", "pdfinfo"})
      if (!xpx::have_program(tool)) return;
    if (xpx::run_program({"/usr/bin/python3", "-c", "import openpyxl"}) != 0) return;
    shared->scratch = std::make_unique<xpx::TempFile>("x");
    const xfs::path dir = shared->scratch->folder();
    const auto pdf = xp_statement(dir);
    if (pdf.empty()) return;
    shared->statement = dir / "statement.xlsx";
    shared->single = dir / "single.xlsx";
    xp_write(shared->statement, xp_export(pdf, false));
    xp_write(shared->single, xp_export(pdf, true));
    // 150 pages of one 28-character label: every name needs a counter, many of three digits.
    lay::PageLayout blank;
    blank.width = 612;
    blank.height = 792;
    const std::vector<lay::PageLayout> many(150, blank);
    const std::vector<std::string> labels(150, std::string(24, 'L'));
    auto clashes = qe::xlsx::write(many, labels, false, "Clashes");
    auto empty = qe::xlsx::write({}, {}, false, "Empty");
    // Two pages of three text rows each on one sheet with room for five rows.
    lay::PageLayout text = blank;
    text.fonts = {lay::FontStyle{.family = "Helvetica"}};
    for (int i = 0; i < 3; ++i) {
      lay::Paragraph p;
      lay::Line l;
      l.spans.push_back(lay::Span{.text = "row" + std::to_string(i), .font = 0, .size = 11, .bbox = {}, .rgb = {}});
      l.bbox = {72, 100.0 + 20 * i, 120, 111.0 + 20 * i};
      l.baseline = 110.0 + 20 * i;
      p.lines.push_back(std::move(l));
      text.blocks.emplace_back(std::move(p));
    }
    auto limited = qe::xlsx::write(std::vector<lay::PageLayout>{text, text}, {}, true, "Limited", 5);
    if (!clashes || !empty || !limited) return;
    shared->clashes = dir / "clashes.xlsx";
    shared->empty = dir / "empty.xlsx";
    shared->limited = dir / "limited.xlsx";
    xp_write(shared->clashes, *clashes);
    xp_write(shared->empty, *empty);
    xp_write(shared->limited, *limited);
    std::vector<xfs::path> files = {shared->statement, shared->single, shared->clashes, shared->empty,
                                    shared->limited};
    // Manual pages: R-intro's first chapter, and gnuplot's page 135 with its ruled table.
    if (xfs::exists(kXpIntro)) {
      shared->intro = dir / "intro.xlsx";
      xp_write(shared->intro, xp_export(xpx::read_file(kXpIntro), false, {7, 8, 9}));
      files.push_back(shared->intro);
    }
    if (xfs::exists(kXpGnuplot)) {
      shared->gnuplot = dir / "gnuplot.xlsx";
      xp_write(shared->gnuplot, xp_export(xpx::read_file(kXpGnuplot), false, {134}));
      files.push_back(shared->gnuplot);
    }
    shared->converted = xp_convert(dir, files, "csv") && xp_convert(dir, files, "pdf");
  }

  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    if (!shared->scratch) GTEST_SKIP() << "LibreOffice, python3-openpyxl or qpdf is not installed";
    ASSERT_TRUE(xfs::exists(shared->statement)) << "the statement could not be built";
    ASSERT_TRUE(shared->converted) << "LibreOffice failed";
  }
};

// unzip -t passes and xmllint accepts every XML part.
void xp_package_ok(const xfs::path& file, const xfs::path& scratch) {
  const auto bytes = xpx::read_file(file);
  EXPECT_TRUE(zip_testing::unzip_test(bytes)) << file;
  const auto entries = zip_testing::libzip_read(bytes);
  ASSERT_TRUE(entries.has_value()) << file;
  const xfs::path part = scratch / "part.xml";
  for (const auto& e : *entries) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    xp_write(part, e.data);
    EXPECT_EQ(xpx::run_program({"xmllint", "--noout", part.string()}), 0) << file << " " << e.name;
  }
}

TEST_F(XlsxPeers, StatementKeepsNumbersBoldAndMerges) {
  xp_package_ok(shared->statement, shared->scratch->folder());
  const std::string view = xp_openpyxl(shared->statement);
  for (const char* line : {"S Page 1", "S Page 2", "C A1 s Statement of Accounts 1", "C A2 s Quarter ending March 0",
                           "C A3 s Item 1", "C B3 s Amount 1", "C C3 s Share 1", "C B4 n 1234.5 0", "C C4 n 0.12 0",
                           "C B5 n -250 0", "C C5 n -0.05 0", "C B6 n -5 0", "C C6 n 0.5 0", "M A2:C2",
                           "C A1 s Account 0", "C B1 s Balance 0", "C B2 n 3000 0"}) {
    EXPECT_TRUE(xp_has_line(view, line)) << line << "\n" << view;
  }
  // LibreOffice's CSV (the first sheet) holds each table row's cells in order.
  const std::string csv = xpx::program_output({"cat", xp_out(shared->statement, "csv").string()}).value_or("");
  for (const char* row : {"Item,Amount,Share", "Rent,1234.5,0.12", "Refund,-250,-0.05", "Fees,-5,0.5"}) {
    EXPECT_NE(csv.find(row), std::string::npos) << row << "\n" << csv;
  }
  const std::string text =
      xpx::program_output({"pdftotext", "-layout", xp_out(shared->statement, "pdf").string(), "-"}).value_or("");
  EXPECT_NE(text.find("Statement of Accounts"), std::string::npos) << text;
  EXPECT_NE(text.find("Savings"), std::string::npos) << text;
}

TEST_F(XlsxPeers, SingleSheetHoldsBothPages) {
  const std::string view = xp_openpyxl(shared->single);
  EXPECT_TRUE(xp_has_line(view, "S Sheet1")) << view;
  EXPECT_EQ(view.find("S Page"), std::string::npos) << view;
  // The statement ends at row 7 (its table's empty row); the second page starts at row 9.
  for (const char* line : {"C B4 n 1234.5 0", "M A2:C2", "C A9 s Account 0", "C B10 n 3000 0"})
    EXPECT_TRUE(xp_has_line(view, line)) << line << "\n" << view;
}

// Excel refuses names over 31 characters; LibreOffice opens the workbook of 150 clashes.
TEST_F(XlsxPeers, ClashingNamesStayShortAndOpen) {
  const std::string view = xp_openpyxl(shared->clashes);
  std::size_t sheets = 0;
  for (std::size_t at = view.find("S "); at != std::string::npos; at = view.find("\nS ", at + 1)) {
    const std::size_t from = view[at] == '\n' ? at + 3 : at + 2;
    const std::string name = view.substr(from, view.find('\n', from) - from);
    EXPECT_LE(name.size(), 31u) << name;
    ++sheets;
  }
  EXPECT_EQ(sheets, 150u);
  EXPECT_TRUE(xp_has_line(view, "S Page " + std::string(22, 'L') + " 150")) << view;
  EXPECT_TRUE(xp_has_line(view, "S Page " + std::string(23, 'L') + " 99")) << view;
  EXPECT_TRUE(xfs::exists(xp_out(shared->clashes, "pdf")));
}

// A workbook without worksheets is damaged to Excel: no pages still give "Sheet1".
TEST_F(XlsxPeers, NoPagesOpen) {
  EXPECT_TRUE(xp_has_line(xp_openpyxl(shared->empty), "S Sheet1"));
  EXPECT_TRUE(xfs::exists(xp_out(shared->empty, "pdf")));
  EXPECT_TRUE(xfs::exists(xp_out(shared->empty, "csv")));
}

// Past the row limit a single sheet continues on "Sheet1 2", which the readers see whole.
TEST_F(XlsxPeers, RowLimitContinuesOnASecondSheet) {
  const std::string view = xp_openpyxl(shared->limited);
  for (const char* line : {"S Sheet1", "C A1 s row0 0", "C A3 s row2 0", "S Sheet1 2", "C A1 s row0 0"})
    EXPECT_TRUE(xp_has_line(view, line)) << line << "\n" << view;
  EXPECT_EQ(view.find("C A5 "), std::string::npos) << view;
  EXPECT_EQ(xpx::run_program({"sh", "-c", "pdftotext '" + xp_out(shared->limited, "pdf").string() +
                                              "' - | grep -c row2 | grep -qx 2"}),
            0);
}

// The manuals' pages open in both readers with their words; sheets are named by the labels.
TEST_F(XlsxPeers, ManualPagesOpen) {
  struct Case {
    xfs::path file;
    const char* pdf;
    std::size_t first, sheets;
    const char* word;
  };
  const Case cases[] = {{shared->intro, kXpIntro, 8, 3, "Introduction"}, {shared->gnuplot, kXpGnuplot, 135, 1, "1024"}};
  for (const auto& c : cases) {
    if (c.file.empty()) continue;
    xp_package_ok(c.file, shared->scratch->folder());
    const std::string view = xp_openpyxl(c.file);
    std::size_t sheets = 0;
    for (std::size_t at = view.find("S Page "); at != std::string::npos; at = view.find("\nS Page ", at + 1)) ++sheets;
    EXPECT_EQ(sheets, c.sheets) << c.file;
    // The first sheet is named by the first exported page's label.
    auto doc = xpx::open_document(xpx::read_file(c.pdf));
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(xp_has_line(view, "S Page " + quorsel_core::document::page_label(*doc, c.first - 1))) << view;
    EXPECT_NE(view.find(c.word), std::string::npos) << c.file;
    const std::string text = xpx::program_output({"pdftotext", xp_out(c.file, "pdf").string(), "-"}).value_or("");
    EXPECT_NE(text.find(c.word), std::string::npos) << c.file;
  }
}

}  // namespace
