// Word, RTF and HTML exports judged by their peers: LibreOffice opens and prints them to PDF,
// python-docx reads the package structure, unzip, xmllint, tidy and unrtf read the files.
// Each suite converts all its files in one LibreOffice call with a private profile.

#include <gtest/gtest.h>

#include <utf8proc.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "core/syntax/utf8.h"
#include "export/docx/docx.h"
#include "export/export.h"
#include "layout/page_fixture.h"
#include "pdf_fixture.h"
#include "peer_text.h"
#include "zipw/zip_read.h"

namespace {

namespace peer_text = quorsel_export::peer_text;

namespace qe = quorsel_export;
namespace lay = quorsel_export::layout;
namespace ofx = quorsel_core::testing;
namespace ofs = std::filesystem;
namespace obj = quorsel_core::obj;
using layout_testing::OnePage;

constexpr const char* kRIntro = "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf";
constexpr const char* kGnuplot = "/usr/share/doc/gnuplot/gnuplot.pdf";

obj::Object office_font(const char* base) {
  return obj::Object(obj::Dict::typed("Font")
                         .with("Subtype", obj::Object::name("Type1"))
                         .with("BaseFont", obj::Object::name(base))
                         .with("Encoding", obj::Object::name("WinAnsiEncoding")));
}

obj::Dict office_image_dict(std::int64_t w, std::int64_t h, const char* space) {
  return obj::Dict::typed("XObject")
      .with("Subtype", obj::Object::name("Image"))
      .with("Width", obj::Object(w))
      .with("Height", obj::Object(h))
      .with("ColorSpace", obj::Object::name(space))
      .with("BitsPerComponent", obj::Object(8));
}

std::vector<std::uint8_t> office_pixels(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 3));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto* p = &px[static_cast<std::size_t>((y * w + x) * 3)];
      p[0] = static_cast<std::uint8_t>(x * 8);
      p[1] = static_cast<std::uint8_t>(y * 8);
      p[2] = 128;
    }
  }
  return px;
}

OnePage office_page() {
  OnePage p;
  p.fonts = {{"F1", office_font("Helvetica")},
             {"F2", office_font("Helvetica-Bold")},
             {"F3", office_font("Helvetica-Oblique")}};
  return p;
}

// Three pages: headings, styled runs, bullets and numbers; a ruled table whose header spans two
// columns and whose last column spans two rows, with a red word; a JPEG and a soft-masked
// image; then a landscape page.
std::vector<std::uint8_t> office_fixture(const ofs::path& folder) {
  OnePage one = office_page();
  one.content =
      "BT /F2 20 Tf 72 720 Td (Chapter One Overview) Tj ET "
      "BT /F1 11 Tf 72 690 Td (This opening paragraph explains the plan in plain words and) Tj "
      "0 -14 Td (continues on a second line with a ) Tj /F2 11 Tf (bold) Tj /F1 11 Tf ( word, an ) Tj "
      "/F3 11 Tf (italic) Tj /F1 11 Tf ( word and a ) Tj 0 0 1 rg (cobalt) Tj 0 g ( word.) Tj ET "
      "BT /F1 11 Tf 72 630 Td (\\225 First bullet point about apples) Tj 0 -16 Td "
      "(\\225 Second bullet point about pears) Tj ET "
      "BT /F1 11 Tf 72 580 Td (1. First numbered step to follow) Tj 0 -16 Td (2. Second numbered step to finish) Tj ET "
      "BT /F1 11 Tf 72 530 Td (A closing paragraph of the first page says farewell to the reader) Tj ET";

  OnePage two = office_page();
  const auto jpeg = quorsel_core::images::encode_jpeg(office_pixels(32, 16), 32, 16, 3, 90);
  if (!jpeg) return {};
  obj::Stream js{office_image_dict(32, 16, "DeviceRGB"), obj::Bytes(jpeg->begin(), jpeg->end())};
  js.dict.set("Filter", obj::Object::name("DCTDecode"));
  two.xobjects["Im1"] = obj::Object(std::move(js));
  obj::Bytes alpha(32 * 16, 255);
  for (std::size_t i = 0; i < 64; ++i) alpha[i] = 0;
  obj::Dict masked = office_image_dict(32, 16, "DeviceRGB");
  masked.set("SMask", two.add(obj::Object(obj::Stream{office_image_dict(32, 16, "DeviceGray"), alpha})));
  const auto px = office_pixels(32, 16);
  two.xobjects["Im2"] = obj::Object(obj::Stream{std::move(masked), obj::Bytes(px.begin(), px.end())});
  two.content =
      "BT /F2 16 Tf 72 720 Td (Section Two Tables) Tj ET "
      "BT /F1 11 Tf 72 690 Td (The table below merges cells across rows and columns) Tj ET "
      "0.5 w 72 660 m 522 660 l S 72 640 m 522 640 l S 72 620 m 372 620 l S 72 600 m 522 600 l S "
      "72 600 m 72 660 l S 222 600 m 222 640 l S 372 600 m 372 660 l S 522 600 m 522 660 l S "
      "BT /F1 11 Tf 80 646 Td (Merged header) Tj 300 0 Td (Third) Tj ET "
      "BT /F1 11 Tf 80 626 Td (alpha) Tj 150 0 Td (beta) Tj 150 0 Td (Tall cell) Tj ET "
      "BT /F1 11 Tf 80 606 Td (gamma) Tj 150 0 Td 1 0 0 rg (crimson) Tj 0 g ET "
      "q 160 0 0 80 72 400 cm /Im1 Do Q q 160 0 0 80 300 400 cm /Im2 Do Q "
      "BT /F1 11 Tf 72 360 Td (Pictures end the second page here) Tj ET";

  OnePage three = office_page();
  three.media = {0, 0, 792, 612};
  three.content =
      "BT /F1 11 Tf 72 540 Td (The landscape page carries its own closing words) Tj 0 -14 Td "
      "(and a second line of sideways text) Tj ET";

  std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
  const OnePage* pages[] = {&one, &two, &three};
  for (int i = 0; i < 3; ++i) {
    const ofs::path part = folder / ("part" + std::to_string(i) + ".pdf");
    const auto bytes = pages[i]->bytes();
    ofx::write_text(part, std::string(bytes.begin(), bytes.end()));
    args.push_back(part.string());
  }
  const ofs::path merged = folder / "fixture.pdf";
  args.insert(args.end(), {"--", merged.string()});
  if (ofx::run_program(args) != 0) return {};
  return ofx::read_file(merged);
}

bool office_tools(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (!ofx::have_program(n)) return false;
  }
  return true;
}

// One LibreOffice call over all the files, with a private profile; the PDFs land beside them.
bool office_convert(const ofs::path& folder, const std::vector<ofs::path>& files, const std::string& infilter = {}) {
  std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + (folder / "profile").string(),
                                   "--headless", "--norestore"};
  if (!infilter.empty()) argv.push_back("--infilter=" + infilter);
  argv.insert(argv.end(), {"--convert-to", "pdf", "--outdir", (folder / "pdf").string()});
  for (const auto& f : files) argv.push_back(f.string());
  return ofx::run_program(argv) == 0;
}

ofs::path office_pdf_of(const ofs::path& file) {
  return file.parent_path() / "pdf" / (file.stem().string() + ".pdf");
}

std::vector<std::uint8_t> office_export(const std::vector<std::uint8_t>& pdf, qe::Format f,
                                        std::vector<std::size_t> pages = {}) {
  auto doc = ofx::open_document(pdf);
  if (!doc) return {};
  qe::ExportOptions o;
  o.pages = std::move(pages);
  auto r = qe::export_document(*doc, f, o);
  if (!r || r->outputs.size() != 1) return {};
  return std::move(r->outputs[0].bytes);
}

void office_write(const ofs::path& path, const std::vector<std::uint8_t>& bytes) {
  ofx::write_text(path, std::string(bytes.begin(), bytes.end()));
}

// python-docx's view of a package: one line per paragraph "P style|text", per table
// "T columns rows", per merged pair "M r c r c", and "S count" for the inline shapes.
std::string python_docx(const ofs::path& file) {
  static const char* script = R"py(
import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    if p.text.strip():
        print("P " + p.style.name + "|" + p.text)
for t in d.tables:
    print("T %d %d" % (len(t.columns), len(t.rows)))
    seen = []
    for r in range(len(t.rows)):
        for c in range(len(t.columns)):
            tc = t.cell(r, c)._tc
            first = [s for s in seen if s[0] is tc]
            if first:
                print("M %d %d %d %d" % (first[0][1], first[0][2], r, c))
            else:
                seen.append((tc, r, c))
            print("C %d %d|%s" % (r, c, t.cell(r, c).text))
print("S %d" % len(d.inline_shapes))
)py";
  return ofx::program_output({"/usr/bin/python3", "-c", script, file.string()}).value_or("");
}

bool office_has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class OfficePeers : public ::testing::Test {
 protected:
  struct Shared {
    std::unique_ptr<ofx::TempFile> scratch;
    std::vector<std::uint8_t> fixture;
    ofs::path docx, rtf, intro, intro_rtf, gnuplot, overlong;
    bool converted = false;
  };
  static inline Shared* shared = nullptr;

  static void SetUpTestSuite() {
    shared = new Shared;
    if (!office_tools({"soffice", "qpdf", "pdftotext", "pdfinfo", "unzip", "xmllint", "diff", "unrtf", "mutool"}) ||
        !ofs::exists("/usr/bin/python3")) {
      return;
    }
    shared->scratch = std::make_unique<ofx::TempFile>("x");
    const ofs::path dir = shared->scratch->folder();
    shared->fixture = office_fixture(dir);
    if (shared->fixture.empty()) return;
    shared->docx = dir / "fixture.docx";
    shared->rtf = dir / "fixture.rtf";
    office_write(shared->docx, office_export(shared->fixture, qe::Format::Docx));
    office_write(shared->rtf, office_export(shared->fixture, qe::Format::Rtf));
    std::vector<ofs::path> files = {shared->docx, shared->rtf};
    if (ofs::exists(kRIntro)) {
      // The first chapter with its section titles (pages 8 to 10).
      shared->intro = dir / "intro.docx";
      shared->intro_rtf = dir / "intro-rtf.rtf";
      const auto manual = ofx::read_file(kRIntro);
      office_write(shared->intro, office_export(manual, qe::Format::Docx, {7, 8, 9}));
      office_write(shared->intro_rtf, office_export(manual, qe::Format::Rtf, {7, 8, 9}));
      files.push_back(shared->intro);
      files.push_back(shared->intro_rtf);
    }
    if (ofs::exists(kGnuplot)) {
      shared->gnuplot = dir / "gnuplot.docx";
      office_write(shared->gnuplot, office_export(ofx::read_file(kGnuplot), qe::Format::Docx, {19, 20}));
      files.push_back(shared->gnuplot);
    }
    // A cell spanning three columns from the third of four: clipped to the grid.
    lay::PageLayout page;
    page.width = 612;
    page.height = 792;
    page.fonts = {lay::FontStyle{.family = "Liberation Sans"}};
    lay::Table t;
    t.col_edges = {72, 172, 272, 372, 472};
    t.row_edges = {100, 130, 160};
    const auto cell = [](std::string text, std::uint32_t cols = 1, bool covered = false) {
      lay::Cell c;
      if (!text.empty()) {
        lay::Paragraph p;
        lay::Line l;
        l.spans.push_back(lay::Span{.text = std::move(text), .font = 0, .size = 11, .bbox = {}, .rgb = {}});
        p.lines.push_back(std::move(l));
        c.paragraphs.push_back(std::move(p));
      }
      c.col_span = cols;
      c.covered = covered;
      return c;
    };
    t.cells = {cell("north"), cell("east"), cell("overlong", 3), cell("", 1, true),
               cell("south"), cell("west"), cell("centre"), cell("rim")};
    page.blocks.emplace_back(std::move(t));
    const std::vector<lay::PageLayout> pages = {page};
    auto overlong = qe::docx::write(pages, "Overlong");
    if (!overlong) return;
    shared->overlong = dir / "overlong.docx";
    office_write(shared->overlong, *overlong);
    files.push_back(shared->overlong);
    shared->converted = office_convert(dir, files);
  }

  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    if (!shared->scratch) GTEST_SKIP() << "LibreOffice, python3-docx or a reading tool is not installed";
    ASSERT_FALSE(shared->fixture.empty()) << "the fixture could not be built";
    ASSERT_TRUE(shared->converted) << "LibreOffice failed";
  }
};

TEST_F(OfficePeers, GeneratedDocxOpensWithItsStructure) {
  const auto bytes = ofx::read_file(shared->docx);
  EXPECT_TRUE(zip_testing::unzip_test(bytes));
  const auto entries = zip_testing::libzip_read(bytes);
  ASSERT_TRUE(entries.has_value());
  const ofs::path part = shared->scratch->folder() / "part.xml";
  for (const auto& e : *entries) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    office_write(part, e.data);
    EXPECT_EQ(ofx::run_program({"xmllint", "--noout", part.string()}), 0) << e.name;
  }
  const std::string view = python_docx(shared->docx);
  ASSERT_FALSE(view.empty());
  EXPECT_TRUE(office_has_line(view, "P Heading 1|Chapter One Overview")) << view;
  EXPECT_TRUE(office_has_line(view, "P Heading 2|Section Two Tables")) << view;
  EXPECT_TRUE(office_has_line(view, "T 3 3")) << view;
  EXPECT_TRUE(office_has_line(view, "M 0 0 0 1")) << "header over two columns\n" << view;
  EXPECT_TRUE(office_has_line(view, "M 1 2 2 2")) << "last column over two rows\n" << view;
  EXPECT_TRUE(office_has_line(view, "C 2 1|crimson")) << view;
  EXPECT_TRUE(office_has_line(view, "S 2")) << view;
  EXPECT_NE(view.find("|\xe2\x80\xa2\tFirst bullet point about apples"), std::string::npos) << view;

  const ofs::path pdf = office_pdf_of(shared->docx);
  const std::string source = peer_text::pdftotext(shared->scratch->folder() / "fixture.pdf");
  const double share = peer_text::letter_share(source, peer_text::pdftotext(pdf), shared->scratch->folder());
  RecordProperty("share", std::to_string(share));
  EXPECT_GE(share, 0.97);
  EXPECT_EQ(peer_text::page_sizes(pdf), (std::vector<std::string>{"612x792", "612x792", "792x612"}));
}

// R-intro's chapter and section titles keep their heading styles; two of gnuplot's pages read in
// order too.
TEST_F(OfficePeers, ManualPagesKeepHeadingsAndWords) {
  if (shared->intro.empty()) GTEST_SKIP() << "r-doc-pdf is not installed";
  const std::string view = python_docx(shared->intro);
  std::size_t h2 = 0, h3 = 0;
  for (const auto& line : ofx::lines_of(view)) {
    if (line.starts_with("P Heading 2|")) ++h2;
    if (line.starts_with("P Heading 3|")) ++h3;
  }
  EXPECT_GE(h2, 1u) << view;
  EXPECT_GE(h3, 2u) << view;
  EXPECT_NE(view.find("P Heading 2|1 Introduction and preliminaries"), std::string::npos) << view;
  const double share = peer_text::letter_share(peer_text::pdftotext(kRIntro, 8, 10), peer_text::pdftotext(office_pdf_of(shared->intro)),
                                    shared->scratch->folder());
  RecordProperty("rIntroShare", std::to_string(share));
  EXPECT_GE(share, 0.97);
  for (const auto& size : peer_text::page_sizes(office_pdf_of(shared->intro))) EXPECT_EQ(size, "612x792");
  const double rtf = peer_text::letter_share(peer_text::pdftotext(kRIntro, 8, 10), peer_text::pdftotext(office_pdf_of(shared->intro_rtf)),
                                  shared->scratch->folder());
  RecordProperty("rIntroRtfShare", std::to_string(rtf));
  EXPECT_GE(rtf, 0.97);
  if (shared->gnuplot.empty()) return;
  const double g = peer_text::letter_share(peer_text::pdftotext(kGnuplot, 20, 21), peer_text::pdftotext(office_pdf_of(shared->gnuplot)),
                                shared->scratch->folder());
  RecordProperty("gnuplotShare", std::to_string(g));
  EXPECT_GE(g, 0.97);
}

TEST_F(OfficePeers, OverlongSpanKeepsFourGridColumns) {
  const std::string view = python_docx(shared->overlong);
  EXPECT_TRUE(office_has_line(view, "T 4 2")) << view;
  EXPECT_TRUE(office_has_line(view, "M 0 2 0 3")) << view;
  EXPECT_TRUE(office_has_line(view, "C 1 3|rim")) << view;
  const std::string text = peer_text::pdftotext(office_pdf_of(shared->overlong));
  for (const char* w : {"north", "east", "overlong", "south", "west", "centre", "rim"})
    EXPECT_NE(text.find(w), std::string::npos) << w << " in\n" << text;
}

// The red word of a table cell stays red: its colour joins the colour table.
TEST_F(OfficePeers, RtfReadsAndKeepsTableColours) {
  // unrtf writes the pictures it meets into the working folder.
  const auto plain = ofx::program_output(
      {"sh", "-c", "cd '" + shared->scratch->folder().string() + "' && unrtf --text '" + shared->rtf.string() + "'"});
  ASSERT_TRUE(plain.has_value());
  for (const char* w : {"Chapter One Overview", "crimson", "landscape page"})
    EXPECT_NE(plain->find(w), std::string::npos) << w;
  const ofs::path pdf = office_pdf_of(shared->rtf);
  const std::string source = peer_text::pdftotext(shared->scratch->folder() / "fixture.pdf");
  const double share = peer_text::letter_share(source, peer_text::pdftotext(pdf), shared->scratch->folder());
  RecordProperty("share", std::to_string(share));
  EXPECT_GE(share, 0.97);
  EXPECT_EQ(peer_text::page_sizes(pdf).back(), "792x612");

  const auto bbox = ofx::program_output({"pdftotext", "-bbox", pdf.string(), "-"});
  ASSERT_TRUE(bbox.has_value());
  const std::regex word(
      R"re(<page width="[0-9.]+" height="[0-9.]+">|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">crimson</word>)re");
  int page = 0;
  std::optional<std::array<double, 4>> box;
  for (auto it = std::sregex_iterator(bbox->begin(), bbox->end(), word); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].length() == 0) {
      ++page;
      continue;
    }
    box = std::array<double, 4>{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
    break;
  }
  ASSERT_TRUE(box.has_value()) << *bbox;
  const ofs::path ppm = shared->scratch->folder() / "page.ppm";
  ASSERT_EQ(ofx::run_program({"mutool", "draw", "-q", "-r", "72", "-o", ppm.string(), pdf.string(), std::to_string(page)}), 0);
  const auto image = ofx::read_pnm(ofx::read_file(ppm));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->channels, 3);
  // Inside the word's box, clear of the cell's borders.
  std::size_t red = 0, dark = 0;
  for (int y = static_cast<int>((*box)[1] + 1.5); y < (*box)[3] - 1.5 && y < image->height; ++y) {
    for (int x = static_cast<int>((*box)[0] + 1.5); x < (*box)[2] - 1.5 && x < image->width; ++x) {
      const auto* p = image->at(x, y);
      if (p[0] > 150 && p[1] < 90 && p[2] < 90) ++red;
      if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
    }
  }
  EXPECT_GT(red, 5u);
  EXPECT_LT(dark, red / 4) << red << " red pixels";
}

// HTML goes through Writer's HTML import (the Writer/Web one dropped a heading in a trial),
// which takes every file of its call: HTML has its own suite and call.
TEST(HtmlPeers, TidyImagesAndWords) {
  if (!office_tools({"soffice", "qpdf", "pdftotext", "tidy", "file", "diff"})) GTEST_SKIP() << "a peer is not installed";
  ofx::TempFile scratch("x");
  const auto fixture = office_fixture(scratch.folder());
  ASSERT_FALSE(fixture.empty());
  const ofs::path html = scratch.folder() / "fixture.html";
  const auto bytes = office_export(fixture, qe::Format::Html);
  ASSERT_FALSE(bytes.empty());
  office_write(html, bytes);
  // tidy exits with 2 on errors, 1 on warnings only.
  EXPECT_LT(ofx::run_program({"tidy", "-q", "-e", html.string()}), 2);
  const std::string text(bytes.begin(), bytes.end());
  static const std::regex data("src=\"data:image/(png|jpeg);base64,([A-Za-z0-9+/=]*)\"");
  std::size_t images = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), data); it != std::sregex_iterator(); ++it) {
    const ofs::path b64 = scratch.folder() / ("image" + std::to_string(images) + ".b64");
    const ofs::path raw = scratch.folder() / ("image" + std::to_string(images) + ".bin");
    ofx::write_text(b64, (*it)[2].str());
    ASSERT_EQ(ofx::run_program({"sh", "-c", "base64 -d '" + b64.string() + "' > '" + raw.string() + "'"}), 0);
    const auto kind = ofx::program_output({"file", "-b", raw.string()});
    ASSERT_TRUE(kind.has_value());
    EXPECT_TRUE(kind->starts_with((*it)[1] == "png" ? "PNG image data" : "JPEG image data")) << *kind;
    ++images;
  }
  EXPECT_EQ(images, 2u);
  std::vector<ofs::path> files = {html};
  const ofs::path intro = scratch.folder() / "intro.html";
  if (ofs::exists(kRIntro)) {
    office_write(intro, office_export(ofx::read_file(kRIntro), qe::Format::Html, {7, 8, 9}));
    files.push_back(intro);
  }
  ASSERT_TRUE(office_convert(scratch.folder(), files, "HTML (StarWriter)"));
  const double share = peer_text::letter_share(peer_text::pdftotext(scratch.folder() / "fixture.pdf"),
                                    peer_text::pdftotext(office_pdf_of(html)), scratch.folder());
  RecordProperty("share", std::to_string(share));
  EXPECT_GE(share, 0.97);
  if (!ofs::exists(kRIntro)) return;
  const double manual = peer_text::letter_share(peer_text::pdftotext(kRIntro, 8, 10), peer_text::pdftotext(office_pdf_of(intro)),
                                     scratch.folder());
  RecordProperty("rIntroShare", std::to_string(manual));
  EXPECT_GE(manual, 0.97);
}

}  // namespace
