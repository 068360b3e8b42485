// Presentation exports judged by their peers: unzip and xmllint read the package, LibreOffice
// Impress opens each presentation and prints it to PDF (one call over all the files, with a
// private profile), and pdftotext and mutool read where the words and pictures landed.

#include <gtest/gtest.h>

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "core/syntax/utf8.h"
#include "export/export.h"
#include "export/pptx/pptx.h"
#include "layout/page_fixture.h"
#include "pdf_fixture.h"
#include "peer_text.h"
#include "zipw/zip_read.h"

namespace {

namespace peer_text = quorsel_export::peer_text;

namespace qe = quorsel_export;
namespace lay = quorsel_export::layout;
namespace pkx = quorsel_core::testing;
namespace pfs = std::filesystem;
namespace pobj = quorsel_core::obj;
using layout_testing::OnePage;

constexpr const char* kPkIntro = "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf";
constexpr const char* kPkGnuplot = "/usr/share/doc/gnuplot/gnuplot.pdf";
constexpr const char* kPkData = "/usr/share/doc/r-doc-pdf/manual/R-data.pdf";

pobj::Object pk_font(const char* base) {
  return pobj::Object(pobj::Dict::typed("Font")
                          .with("Subtype", pobj::Object::name("Type1"))
                          .with("BaseFont", pobj::Object::name(base))
                          .with("Encoding", pobj::Object::name("WinAnsiEncoding")));
}

// A 40 x 20 RGB gradient.
pobj::Object pk_image() {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) px.insert(px.end(), {static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 12), 90});
  return pobj::Object(pobj::Stream{pobj::Dict::typed("XObject")
                                       .with("Subtype", pobj::Object::name("Image"))
                                       .with("Width", pobj::Object(40))
                                       .with("Height", pobj::Object(20))
                                       .with("ColorSpace", pobj::Object::name("DeviceRGB"))
                                       .with("BitsPerComponent", pobj::Object(8)),
                                   pobj::Bytes(px.begin(), px.end())});
}

// Merges the pages with qpdf into folder/name.
std::vector<std::uint8_t> pk_merge(const pfs::path& folder, const std::string& name, std::vector<const OnePage*> pages) {
  std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const pfs::path part = folder / (name + std::to_string(i) + ".pdf");
    const auto bytes = pages[i]->bytes();
    pkx::write_text(part, std::string(bytes.begin(), bytes.end()));
    args.push_back(part.string());
  }
  const pfs::path merged = folder / (name + ".pdf");
  args.insert(args.end(), {"--", merged.string()});
  if (pkx::run_program(args) != 0) return {};
  return pkx::read_file(merged);
}

// A statement: a bold heading, a paragraph, a ruled table of amounts in several notations and a
// closing note.
std::vector<std::uint8_t> pk_statement(const pfs::path& folder) {
  OnePage one;
  one.fonts = {{"F1", pk_font("Helvetica")}, {"F2", pk_font("Helvetica-Bold")}};
  one.content =
      "BT /F2 18 Tf 72 720 Td (Statement of Accounts) Tj ET "
      "BT /F1 11 Tf 72 696 Td (Figures for the first quarter, as booked by the office.) Tj ET "
      "0.5 w 72 680 m 432 680 l S 72 660 m 432 660 l S 72 640 m 432 640 l S 72 620 m 432 620 l S "
      "72 600 m 432 600 l S 72 580 m 432 580 l S "
      "72 580 m 72 680 l S 192 580 m 192 660 l S 312 580 m 312 660 l S 432 580 m 432 680 l S "
      "BT /F1 11 Tf 78 666 Td (Quarter ending March) Tj ET "
      "BT /F2 11 Tf 78 646 Td (Item) Tj 120 0 Td (Amount) Tj 120 0 Td (Share) Tj ET "
      "BT /F1 11 Tf 78 626 Td (Rent) Tj 120 0 Td (1,234.50) Tj 120 0 Td (12%) Tj ET "
      "BT /F1 11 Tf 78 606 Td (Refund) Tj 120 0 Td (\\(250.00\\)) Tj 120 0 Td (-5%) Tj ET "
      "BT /F1 11 Tf 78 586 Td (Fees) Tj 120 0 Td ($-5) Tj 120 0 Td (.5) Tj ET "
      "BT /F1 11 Tf 72 540 Td (Balances are carried to the next statement without rounding.) Tj ET";
  return pk_merge(folder, "statement", {&one});
}

// A Letter page of text, then a page twice its size with a picture, text and a ruled table.
std::vector<std::uint8_t> pk_sizes(const pfs::path& folder) {
  OnePage one;
  one.content =
      "BT /F1 14 Tf 72 700 Td (Opening words of the smaller page) Tj ET "
      "BT /F1 11 Tf 300 400 Td (Middle remark placed right of centre) Tj ET "
      "BT /F1 11 Tf 72 120 Td (Footing line near the bottom) Tj ET";
  OnePage two;
  two.media = {0, 0, 1224, 1584};
  two.xobjects["Im1"] = pk_image();
  two.content =
      "BT /F1 28 Tf 144 1400 Td (Doubled heading across the page) Tj ET "
      "q 400 0 0 200 144 1000 cm /Im1 Do Q "
      "BT /F1 22 Tf 144 900 Td (Caption under the gradient picture) Tj ET "
      "1 w 144 700 m 1044 700 l S 144 640 m 1044 640 l S 144 580 m 1044 580 l S "
      "144 580 m 144 700 l S 594 580 m 594 700 l S 1044 580 m 1044 700 l S "
      "BT /F1 22 Tf 160 660 Td (Northern) Tj 450 0 Td (Southern) Tj ET "
      "BT /F1 22 Tf 160 600 Td (Eastern) Tj 450 0 Td (Western) Tj ET";
  return pk_merge(folder, "sizes", {&one, &two});
}

std::vector<std::uint8_t> pk_export(const std::vector<std::uint8_t>& pdf, std::vector<std::size_t> pages = {}) {
  auto doc = pkx::open_document(pdf);
  if (!doc) return {};
  qe::ExportOptions o;
  o.pages = std::move(pages);
  auto r = qe::export_document(*doc, qe::Format::Pptx, o);
  if (!r || r->outputs.size() != 1) return {};
  return std::move(r->outputs[0].bytes);
}

void pk_write(const pfs::path& path, const std::vector<std::uint8_t>& bytes) {
  pkx::write_text(path, std::string(bytes.begin(), bytes.end()));
}

pfs::path pk_pdf_of(const pfs::path& file) { return file.parent_path() / "pdf" / (file.stem().string() + ".pdf"); }

struct PkWord {
  std::size_t page = 0;  // from 0
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // top-left origin
};

// pdftotext -bbox: every word with its page and box.
std::vector<PkWord> pk_words(const pfs::path& pdf) {
  std::vector<PkWord> out;
  const auto xml = pkx::program_output({"pdftotext", "-bbox", pdf.string(), "-"});
  if (!xml) return out;
  static const std::regex item(
      R"re(<page width|<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::size_t page = 0;
  bool started = false;
  for (auto it = std::sregex_iterator(xml->begin(), xml->end(), item); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].length() == 0) {
      page += started ? 1 : 0;
      started = true;
      continue;
    }
    out.push_back(PkWord{page, (*it)[5].str(), std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                         std::stod((*it)[4])});
  }
  return out;
}

// The image boxes `mutool trace` reports for one page (from 1), in user space.
std::vector<std::array<double, 4>> pk_image_boxes(const pfs::path& pdf, int page) {
  std::vector<std::array<double, 4>> out;
  const auto trace = pkx::program_output({"mutool", "trace", pdf.string(), std::to_string(page)});
  if (!trace) return out;
  static const std::regex image(
      R"re(<fill_image[^>]*transform="([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)")re");
  for (auto it = std::sregex_iterator(trace->begin(), trace->end(), image); it != std::sregex_iterator(); ++it) {
    double m[6];
    for (int i = 0; i < 6; ++i) m[i] = std::stod((*it)[i + 1]);
    // The unit square's corners under the matrix.
    const double xs[] = {m[4], m[4] + m[0], m[4] + m[2], m[4] + m[0] + m[2]};
    const double ys[] = {m[5], m[5] + m[1], m[5] + m[3], m[5] + m[1] + m[3]};
    out.push_back({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                   *std::max_element(ys, ys + 4)});
  }
  return out;
}

class PptxPeers : public ::testing::Test {
 protected:
  struct Shared {
    std::unique_ptr<pkx::TempFile> scratch;
    std::vector<std::uint8_t> statement_pdf, sizes_pdf;
    pfs::path statement, sizes, empty, intro, gnuplot, data;
    bool converted = false;
  };
  static inline Shared* shared = nullptr;

  static void SetUpTestSuite() {
    shared = new Shared;
    for (const char* tool : {"soffice", "qpdf", "pdftotext", "pdfinfo", "mutool", "unzip", "xmllint", "diff"})
      if (!pkx::have_program(tool)) return;
    shared->scratch = std::make_unique<pkx::TempFile>("x");
    const pfs::path dir = shared->scratch->folder();
    shared->statement_pdf = pk_statement(dir);
    shared->sizes_pdf = pk_sizes(dir);
    if (shared->statement_pdf.empty() || shared->sizes_pdf.empty()) return;
    shared->statement = dir / "statement.pptx";
    shared->sizes = dir / "sizes.pptx";
    shared->empty = dir / "empty.pptx";
    pk_write(shared->statement, pk_export(shared->statement_pdf));
    pk_write(shared->sizes, pk_export(shared->sizes_pdf));
    const auto empty = qe::pptx::write({}, "Empty");
    if (!empty) return;
    pk_write(shared->empty, *empty);
    std::vector<pfs::path> files = {shared->statement, shared->sizes, shared->empty};
    // R-intro's first chapter; gnuplot's pages 20 and 21, and 135 with its ruled table.
    if (pfs::exists(kPkIntro)) {
      shared->intro = dir / "intro.pptx";
      pk_write(shared->intro, pk_export(pkx::read_file(kPkIntro), {7, 8, 9}));
      files.push_back(shared->intro);
    }
    if (pfs::exists(kPkGnuplot)) {
      shared->gnuplot = dir / "gnuplot.pptx";
      pk_write(shared->gnuplot, pk_export(pkx::read_file(kPkGnuplot), {19, 20, 134}));
      files.push_back(shared->gnuplot);
    }
    // R-data's contents page and two index pages, whose lines end in dot leaders.
    if (pfs::exists(kPkData)) {
      shared->data = dir / "data.pptx";
      pk_write(shared->data, pk_export(pkx::read_file(kPkData), {2, 37, 39}));
      files.push_back(shared->data);
    }
    std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(),
                                     "--headless", "--norestore", "--convert-to", "pdf", "--outdir",
                                     (dir / "pdf").string()};
    for (const auto& f : files) argv.push_back(f.string());
    shared->converted = pkx::run_program(argv) == 0;
  }

  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    if (!shared->scratch) GTEST_SKIP() << "LibreOffice Impress, qpdf, poppler-utils or mupdf-tools is not installed";
    ASSERT_FALSE(shared->sizes_pdf.empty()) << "the fixtures could not be built";
    ASSERT_TRUE(shared->converted) << "LibreOffice failed";
  }
};

// unzip -t passes and xmllint accepts every XML part.
void pk_package_ok(const pfs::path& file, const pfs::path& scratch) {
  const auto bytes = pkx::read_file(file);
  ASSERT_FALSE(bytes.empty()) << file;
  EXPECT_TRUE(zip_testing::unzip_test(bytes)) << file;
  const auto entries = zip_testing::libzip_read(bytes);
  ASSERT_TRUE(entries.has_value()) << file;
  const pfs::path part = scratch / "part.xml";
  for (const auto& e : *entries) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    pk_write(part, e.data);
    EXPECT_EQ(pkx::run_program({"xmllint", "--noout", part.string()}), 0) << file << " " << e.name;
  }
}

// Each paragraph's first word lies within 6 points of its place on the source page scaled by
// the page's fit factor, on the slide LibreOffice printed.
// Returns the largest offset met.
double pk_words_in_place(const std::vector<std::uint8_t>& source_pdf, const pfs::path& source_file,
                         const pfs::path& printed, const std::vector<double>& factors, std::size_t paragraphs) {
  auto doc = pkx::open_document(source_pdf);
  EXPECT_TRUE(doc.has_value());
  if (!doc) return 1e9;
  const auto analysis = qe::analyze(*doc, {});
  EXPECT_TRUE(analysis.has_value());
  if (!analysis) return 1e9;
  double worst = 0;
  const auto src = pk_words(source_file);
  const auto out = pk_words(printed);
  std::size_t checked = 0;
  for (std::size_t page = 0; page < analysis->pages.size(); ++page) {
    const double k = factors.at(page);
    for (const auto& block : analysis->pages[page].blocks) {
      const auto* p = std::get_if<lay::Paragraph>(&block);
      if (!p) continue;
      const std::string text = p->text();
      const std::string first = text.substr(0, text.find(' '));
      // The source word at the paragraph's start, then the printed one nearest its scaled place.
      const PkWord* from = nullptr;
      for (const auto& w : src)
        if (w.page == page && w.text == first && std::abs(w.x0 - p->bbox.x0) < 3 && std::abs(w.y0 - p->bbox.y0) < 6)
          from = &w;
      EXPECT_NE(from, nullptr) << first << " on page " << page + 1;
      if (!from) continue;
      double best = 1e9;
      std::array<double, 2> off{};
      for (const auto& w : out) {
        if (w.page != page || w.text != first) continue;
        const double dx = w.x0 - k * from->x0, dy = w.y0 - k * from->y0;
        if (std::hypot(dx, dy) < best) {
          best = std::hypot(dx, dy);
          off = {dx, dy};
        }
      }
      worst = std::max({worst, std::abs(off[0]), std::abs(off[1])});
      EXPECT_LE(std::abs(off[0]), 6) << first << " on page " << page + 1 << " (best " << best << ")";
      EXPECT_LE(std::abs(off[1]), 6) << first << " on page " << page + 1 << " (best " << best << ")";
      ++checked;
    }
  }
  EXPECT_EQ(checked, paragraphs);
  return worst;
}

TEST_F(PptxPeers, StatementOpensWithItsWordsInPlace) {
  pk_package_ok(shared->statement, shared->scratch->folder());
  const pfs::path pdf = pk_pdf_of(shared->statement);
  EXPECT_EQ(peer_text::page_sizes(pdf), (std::vector<std::string>{"612x792"}));
  const pfs::path source = shared->scratch->folder() / "statement.pdf";
  const double share = peer_text::letter_share(peer_text::pdftotext(source), peer_text::pdftotext(pdf), shared->scratch->folder());
  RecordProperty("share", std::to_string(share));
  EXPECT_GE(share, 0.95);
  // The table's cells arrive as a table with their amounts as written.
  const std::string text = peer_text::pdftotext(pdf);
  for (const char* w : {"Statement of Accounts", "Quarter ending March", "1,234.50", "(250.00)", "$-5", "12%"})
    EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
  RecordProperty("worstOffset", std::to_string(pk_words_in_place(shared->statement_pdf, source, pdf, {1}, 3)));
}

// The slide takes the first page's size; the doubled page is halved with its text, its picture
// and its table, which stays inside the slide.
TEST_F(PptxPeers, DoubledPageIsHalvedOntoTheSlide) {
  pk_package_ok(shared->sizes, shared->scratch->folder());
  const pfs::path pdf = pk_pdf_of(shared->sizes);
  EXPECT_EQ(peer_text::page_sizes(pdf), (std::vector<std::string>{"612x792", "612x792"}));
  const pfs::path source = shared->scratch->folder() / "sizes.pdf";
  const double share = peer_text::letter_share(peer_text::pdftotext(source), peer_text::pdftotext(pdf), shared->scratch->folder());
  RecordProperty("share", std::to_string(share));
  EXPECT_GE(share, 0.95);
  RecordProperty("worstOffset", std::to_string(pk_words_in_place(shared->sizes_pdf, source, pdf, {1, 0.5}, 5)));

  const auto src_images = pk_image_boxes(source, 2);
  const auto out_images = pk_image_boxes(pdf, 2);
  ASSERT_EQ(src_images.size(), 1u);
  ASSERT_EQ(out_images.size(), 1u);
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(out_images[0][i], src_images[0][i] * 0.5, 2) << i;
    worst = std::max(worst, std::abs(out_images[0][i] - src_images[0][i] * 0.5));
  }
  RecordProperty("pictureOffset", std::to_string(worst));

  // The table's frame within p:sldSz, and its words printed inside the page.
  const auto bytes = pkx::read_file(shared->sizes);
  const auto slide = zip_testing::zip_entry(bytes, "ppt/slides/slide2.xml");
  ASSERT_TRUE(slide.has_value());
  static const std::regex frame(
      R"re(<p:graphicFrame>.*?<p:xfrm><a:off x="(\d+)" y="(\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*slide, m, frame)) << *slide;
  EXPECT_LE(std::stoll(m[1]) + std::stoll(m[3]), 7'772'400);
  EXPECT_LE(std::stoll(m[2]) + std::stoll(m[4]), 10'058'400);
  std::size_t cells = 0;
  for (const auto& w : pk_words(pdf)) {
    if (w.page != 1 || (w.text != "Northern" && w.text != "Southern" && w.text != "Eastern" && w.text != "Western"))
      continue;
    EXPECT_LE(w.x1, 612) << w.text;
    EXPECT_LE(w.y1, 792) << w.text;
    ++cells;
  }
  EXPECT_EQ(cells, 4u);
}

// A presentation without slides opens too.
TEST_F(PptxPeers, NoPagesOpen) {
  pk_package_ok(shared->empty, shared->scratch->folder());
  EXPECT_TRUE(pfs::exists(pk_pdf_of(shared->empty)));
}

// The manuals' pages: one slide each, at the first page's size, with their words in order.
TEST_F(PptxPeers, ManualPagesKeepTheirWords) {
  struct Case {
    pfs::path file;
    const char* pdf;
    std::vector<std::pair<int, int>> ranges;  // source pages, from 1
    const char* name;
  };
  const Case cases[] = {{shared->intro, kPkIntro, {{8, 10}}, "rIntroShare"},
                        {shared->gnuplot, kPkGnuplot, {{20, 21}, {135, 135}}, "gnuplotShare"}};
  std::size_t ran = 0;
  for (const auto& c : cases) {
    if (c.file.empty()) continue;
    ++ran;
    pk_package_ok(c.file, shared->scratch->folder());
    const pfs::path pdf = pk_pdf_of(c.file);
    std::string source;
    std::size_t pages = 0;
    for (const auto& [first, last] : c.ranges) {
      source += peer_text::pdftotext(c.pdf, first, last);
      pages += static_cast<std::size_t>(last - first + 1);
    }
    const auto sizes = peer_text::page_sizes(pdf);
    EXPECT_EQ(sizes.size(), pages) << c.file;
    for (const auto& s : sizes) EXPECT_EQ(s, sizes.front()) << c.file;
    const double share = peer_text::letter_share(source, peer_text::pdftotext(pdf), shared->scratch->folder());
    RecordProperty(c.name, std::to_string(share));
    EXPECT_GE(share, 0.95) << c.file;
  }
  if (ran == 0) GTEST_SKIP() << "r-doc-pdf and gnuplot-doc are not installed";
}

// Contents and index lines of dot leaders and page numbers, printed by Impress in its own faces,
// stay within their boxes and columns: each slide keeps its page's letters in order.
TEST_F(PptxPeers, LeaderLinesKeepTheirWordsOnTheSlide) {
  if (shared->data.empty()) GTEST_SKIP() << "r-doc-pdf is not installed";
  const pfs::path pdf = pk_pdf_of(shared->data);
  const struct {
    int page;  // in R-data, from 1
    double least;
  } pages[] = {{3, 0.9}, {38, 0.89}, {40, 0.9}};
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    const int slide = static_cast<int>(i) + 1;
    const double share = peer_text::letter_share(peer_text::pdftotext(kPkData, pages[i].page, pages[i].page),
                                                 peer_text::pdftotext(pdf, slide, slide), shared->scratch->folder());
    RecordProperty("page" + std::to_string(pages[i].page), std::to_string(share));
    EXPECT_GE(share, pages[i].least) << "page " << pages[i].page;
  }
}

}  // namespace
