#include "export/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/content/image_write.h"
#include "core/content/images.h"
#include "core/document/properties.h"
#include "layout/page_fixture.h"
#include "zipw/zip_read.h"

namespace {

namespace fs = std::filesystem;
namespace qe = quorsel_export;
namespace lay = quorsel_export::layout;
namespace efx = quorsel_core::testing;
using quorsel_core::document::Document;

Document doc_of(const std::vector<std::uint8_t>& bytes) {
  auto d = Document::from_bytes(bytes);
  EXPECT_TRUE(d.has_value());
  return std::move(*d);
}

std::string text_out(const qe::Exported& e) {
  EXPECT_EQ(e.outputs.size(), 1u);
  if (e.outputs.empty()) return {};
  return std::string(e.outputs[0].bytes.begin(), e.outputs[0].bytes.end());
}

TEST(ExportFormat, FromExtension) {
  struct Case {
    const char* ext;
    std::optional<qe::Format> format;
  };
  const std::vector<Case> cases = {
      {"docx", qe::Format::Docx}, {"DOC", qe::Format::Docx}, {"...PNG", qe::Format::Png}, {"htm", qe::Format::Html},
      {"Txt", qe::Format::Text},  {"tif", qe::Format::Tiff}, {"jpeg", qe::Format::Jpeg}, {"bmp", qe::Format::Bmp},
      {"", std::nullopt},         {".", std::nullopt},       {"pdf", std::nullopt},       {"jpe", std::nullopt},
      {"docx ", std::nullopt},    {"\xc3\x84rtf", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qe::format_from_extension(c.ext), c.format) << '"' << c.ext << '"';
  EXPECT_TRUE(qe::is_text_format(qe::Format::Xml));
  EXPECT_FALSE(qe::is_text_format(qe::Format::Png));
}

TEST(ExportEntry, PageListsForTextAndImages) {
  const Document doc = doc_of(efx::page_document(3).bytes());
  struct Case {
    std::vector<std::size_t> pages;
    std::string text;
    std::vector<std::string> suffixes;
  };
  const std::vector<Case> cases = {
      {{}, "Page 1\n\n\fPage 2\n\n\fPage 3\n\n", {"_Page_1", "_Page_2", "_Page_3"}},
      {{2, 0}, "Page 3\n\n\fPage 1\n\n", {"_Page_3", "_Page_1"}},
      {{0, 0}, "Page 1\n\n\fPage 1\n\n", {"_Page_1", "_Page_1"}},
      {{1}, "Page 2\n\n", {""}},
      {{7, 3}, "", {}},
  };
  for (const auto& c : cases) {
    qe::ExportOptions o;
    o.pages = c.pages;
    o.resolution = 18;
    const auto t = qe::export_document(doc, qe::Format::Text, o);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(text_out(*t), c.text);
    EXPECT_EQ(t->pages, c.suffixes.size());
    const auto img = qe::export_document(doc, qe::Format::Png, o);
    ASSERT_TRUE(img.has_value());
    std::vector<std::string> suffixes;
    for (const auto& out : img->outputs) {
      suffixes.push_back(out.suffix);
      ASSERT_GT(out.bytes.size(), 8u);
      EXPECT_EQ(out.bytes[1], 'P');
    }
    EXPECT_EQ(suffixes, c.suffixes);
  }
}

TEST(ExportEntry, CopyProtectionStopsTextFormatsOnly) {
  const auto plain = efx::page_document(1).bytes();
  const auto locked = efx::qpdf_transform(plain, {"--encrypt", "", "owner", "256", "--extract=n", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf is not installed";
  const Document doc = doc_of(locked);
  qe::ExportOptions o;
  o.resolution = 18;
  for (const auto f : {qe::Format::Docx, qe::Format::Xlsx, qe::Format::Pptx, qe::Format::Html, qe::Format::Rtf,
                       qe::Format::Text, qe::Format::Xml}) {
    const auto r = qe::export_document(doc, f, o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, qe::ExportError::Kind::CopyDenied);
    EXPECT_EQ(r.error().message(), "this document's security settings do not allow copying its content");
    const auto area = qe::export_area(doc, 0, {0, 0, 100, 100}, f, o);
    ASSERT_FALSE(area.has_value());
    EXPECT_EQ(area.error().kind, qe::ExportError::Kind::CopyDenied);
  }
  for (const auto f : {qe::Format::Png, qe::Format::Jpeg, qe::Format::Tiff, qe::Format::Bmp}) {
    const auto r = qe::export_document(doc, f, o);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_EQ(r->outputs.size(), 1u);
    EXPECT_FALSE(r->outputs[0].bytes.empty());
  }
}

TEST(ExportEntry, EveryTextFormatHasItsWriter) {
  const Document doc = doc_of(efx::page_document(1).bytes());
  // One file each, with the mark of its format; the packages name their main part.
  const std::vector<std::tuple<qe::Format, std::string, std::string>> written = {
      {qe::Format::Docx, "PK\x03\x04", "word/document.xml"},
      {qe::Format::Xlsx, "PK\x03\x04", "xl/workbook.xml"},
      {qe::Format::Pptx, "PK\x03\x04", "ppt/presentation.xml"},
      {qe::Format::Html, "<!DOCTYPE html>", ""},
      {qe::Format::Rtf, "{\\rtf1", ""}};
  for (const auto& [f, head, main] : written) {
    const auto r = qe::export_document(doc, f, {});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_EQ(r->outputs.size(), 1u);
    EXPECT_EQ(r->outputs[0].suffix, "");
    const std::string bytes(r->outputs[0].bytes.begin(), r->outputs[0].bytes.end());
    EXPECT_TRUE(bytes.starts_with(head)) << head;
    if (!main.empty()) {
      EXPECT_TRUE(zip_testing::zip_entry(r->outputs[0].bytes, main).has_value()) << main;
    }
  }
}

// The presentation has a slide per exported page with the page's text, in the page list's order.
TEST(ExportEntry, PresentationSlidesFollowThePageList) {
  const Document doc = doc_of(efx::text_pages({"One", "Two", "Three"}).bytes());
  qe::ExportOptions o;
  o.pages = {2, 0};
  const auto r = qe::export_document(doc, qe::Format::Pptx, o);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->outputs.size(), 1u);
  const auto& bytes = r->outputs[0].bytes;
  const auto first = zip_testing::zip_entry(bytes, "ppt/slides/slide1.xml");
  const auto second = zip_testing::zip_entry(bytes, "ppt/slides/slide2.xml");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->find("<a:t>Three</a:t>"), std::string::npos) << *first;
  EXPECT_NE(second->find("<a:t>One</a:t>"), std::string::npos) << *second;
  EXPECT_FALSE(zip_testing::zip_entry(bytes, "ppt/slides/slide3.xml").has_value());
  const auto core = zip_testing::zip_entry(bytes, "docProps/core.xml");
  ASSERT_TRUE(core.has_value());
  EXPECT_NE(core->find("<dc:title>"), std::string::npos);
}

// The workbook's sheets are named by the exported pages' labels, or one sheet holds them all.
TEST(ExportEntry, WorkbookSheetsTakeTheExportedPagesLabels) {
  auto f = efx::text_pages({"One", "Two", "Three"});
  efx::catalog_of(f).set("PageLabels",
                         quorsel_core::obj::Dict().with(
                             "Nums", quorsel_core::obj::Array{
                                         0, quorsel_core::obj::Dict().with("S", quorsel_core::obj::Object::name("r"))}));
  const Document doc = doc_of(f.bytes());
  qe::ExportOptions o;
  o.pages = {1, 2};
  auto r = qe::export_document(doc, qe::Format::Xlsx, o);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->outputs.size(), 1u);
  const auto wb = zip_testing::zip_entry(r->outputs[0].bytes, "xl/workbook.xml");
  ASSERT_TRUE(wb.has_value());
  EXPECT_NE(wb->find("<sheets><sheet name=\"Page ii\" sheetId=\"1\" r:id=\"rIdSheet1\"/>"
                     "<sheet name=\"Page iii\" sheetId=\"2\" r:id=\"rIdSheet2\"/></sheets>"),
            std::string::npos)
      << *wb;
  EXPECT_NE(zip_testing::zip_entry(r->outputs[0].bytes, "xl/worksheets/sheet2.xml").value_or("").find(">Three</t>"),
            std::string::npos);
  o.single_sheet = true;
  auto one = qe::export_document(doc, qe::Format::Xlsx, o);
  ASSERT_TRUE(one.has_value());
  const std::string sheet = zip_testing::zip_entry(one->outputs[0].bytes, "xl/worksheets/sheet1.xml").value_or("");
  EXPECT_NE(zip_testing::zip_entry(one->outputs[0].bytes, "xl/workbook.xml").value_or("").find(
                "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rIdSheet1\"/></sheets>"),
            std::string::npos);
  // Page ii on row 1, an empty row, page iii on row 3.
  EXPECT_NE(sheet.find("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Two</t></is></c></row>"
                       "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Three</t>"),
            std::string::npos)
      << sheet;
}

std::optional<std::string> tool_says(const std::vector<std::string>& argv) {
  if (!efx::have_program(argv[0])) return std::nullopt;
  return efx::program_output(argv);
}

// A Letter page at 150 dpi is 1275 x 1650 in every format; the image tools read each as the
// colour type it should be.
TEST(ExportImages, LetterPageAt150DpiInEveryFormat) {
  const Document doc = doc_of(efx::page_document(1).bytes());
  efx::TempFile dir("page");
  struct Case {
    qe::Format format;
    const char* ext;
    std::vector<std::string> tool;
    std::vector<std::string> expect;
  };
  const std::vector<Case> cases = {
      {qe::Format::Png, "png", {"file", "-b"}, {"1275 x 1650", "8-bit/color RGBA"}},
      {qe::Format::Jpeg, "jpg", {"file", "-b"}, {"JFIF", "1275x1650", "components 3"}},
      {qe::Format::Tiff, "tif", {"tiffinfo"}, {"Image Width: 1275 Image Length: 1650", "Bits/Sample: 8",
                                               "Samples/Pixel: 3", "RGB color", "Deflate"}},
      {qe::Format::Bmp, "bmp", {"file", "-b"}, {"1275 x 1650 x 24"}},
  };
  for (const auto& c : cases) {
    const auto r = qe::export_document(doc, c.format, {});
    ASSERT_TRUE(r.has_value()) << c.ext << ": " << r.error().message();
    ASSERT_EQ(r->outputs.size(), 1u);
    EXPECT_EQ(r->outputs[0].suffix, "");
    EXPECT_TRUE(r->textless_pages.empty());
    const fs::path path = dir.folder() / (std::string("p.") + c.ext);
    efx::write_text(path, efx::text_of(r->outputs[0].bytes));
    auto argv = c.tool;
    argv.push_back(path.string());
    const auto said = tool_says(argv);
    if (!said) {
      ADD_FAILURE() << argv[0] << " could not read " << c.ext;
      continue;
    }
    for (const auto& e : c.expect) EXPECT_NE(said->find(e), std::string::npos) << c.ext << ": " << *said;
  }
}

TEST(ExportImages, JpegQualityIsClamped) {
  const Document doc = doc_of(efx::page_document(1).bytes());
  auto jpeg_at = [&](std::uint8_t q) {
    qe::ExportOptions o;
    o.resolution = 36;
    o.jpeg_quality = q;
    auto r = qe::export_document(doc, qe::Format::Jpeg, o);
    EXPECT_TRUE(r.has_value());
    return r ? r->outputs.at(0).bytes : std::vector<std::uint8_t>{};
  };
  EXPECT_EQ(jpeg_at(0), jpeg_at(1));
  EXPECT_EQ(jpeg_at(255), jpeg_at(100));
  EXPECT_NE(jpeg_at(1), jpeg_at(100));
}

TEST(ExportImages, EncodersRefuseShortPixelBuffers) {
  const std::vector<std::uint8_t> px(2 * 2 * 4 - 1, 255);
  EXPECT_FALSE(quorsel_core::images::encode_tiff(px, 2, 2));
  EXPECT_FALSE(quorsel_core::images::encode_bmp(px, 2, 2));
  EXPECT_FALSE(quorsel_core::images::encode_bmp(px, 0, 1));
  EXPECT_FALSE(quorsel_core::images::encode_page_png(px, 2, 2));
  EXPECT_FALSE(quorsel_core::images::encode_page_png(px, 0, 1));
}

// The page-image PNG decodes (libpng checks every CRC and the zlib stream) to the very pixels
// given, translucent ones and the Sub filter's wrap-around included, for odd sizes too.
TEST(ExportImages, PagePngRoundTrips) {
  struct Case {
    std::uint32_t width, height;
  } const cases[] = {{1, 1}, {7, 5}, {300, 3}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> px(std::size_t{c.width} * c.height * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 97 + i / 5) ^ (i >> 3));
    const auto png = quorsel_core::images::encode_page_png(px, c.width, c.height);
    ASSERT_TRUE(png) << c.width << "x" << c.height;
    const auto back = quorsel_core::images::decode_file(*png);
    ASSERT_TRUE(back) << c.width << "x" << c.height;
    EXPECT_EQ(back->width, c.width);
    EXPECT_EQ(back->height, c.height);
    EXPECT_EQ(back->pixels, px) << c.width << "x" << c.height;
  }
}

// Rows are stored bottom-up, BGR, padded to four bytes.
TEST(ExportImages, BmpPixelLayout) {
  const std::vector<std::uint8_t> px = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  const auto bmp = quorsel_core::images::encode_bmp(px, 1, 4);
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->size(), 54u + 4 * 4);
  EXPECT_EQ((std::vector<std::uint8_t>(bmp->begin() + 54, bmp->begin() + 58)), (std::vector<std::uint8_t>{12, 11, 10, 0}));
  EXPECT_EQ((std::vector<std::uint8_t>(bmp->end() - 4, bmp->end())), (std::vector<std::uint8_t>{3, 2, 1, 0}));
}

lay::PageLayout sized_page(std::vector<std::pair<double, std::string>> spans, std::string family = "Times") {
  lay::PageLayout p;
  p.fonts.push_back(lay::FontStyle{.family = family});
  lay::Paragraph para;
  for (auto& [size, text] : spans) {
    lay::Line l;
    l.spans.push_back(lay::Span{.text = text, .font = 0, .size = size, .bbox = {}, .rgb = {}});
    p.lines.push_back(l);
    para.lines.push_back(l);
  }
  if (!para.lines.empty()) p.blocks.emplace_back(para);
  return p;
}

TEST(ExportEntry, BodySizeAndFamily) {
  EXPECT_EQ(qe::body_size({}), 11);
  EXPECT_EQ(qe::body_family({}), "Calibri");
  const std::vector<lay::PageLayout> three = {sized_page({{12, "a"}, {9, "b"}}), sized_page({{12, "c"}})};
  EXPECT_EQ(qe::body_size(three), 12);
  const std::vector<lay::PageLayout> two = {sized_page({{9, "a"}, {12, "b"}})};
  EXPECT_EQ(qe::body_size(two), 12);
  const std::vector<lay::PageLayout> families = {sized_page({{10, "short"}}, "Arial"),
                                                 sized_page({{10, "much longer text"}}, "Times")};
  EXPECT_EQ(qe::body_family(families), "Times");
}

TEST(ExportEntry, TextlessPagesAndCounts) {
  layout_testing::OnePage table;
  table.content =
      "0.5 w 100 640 m 400 640 l S 100 620 m 400 620 l S 100 600 m 400 600 l S "
      "100 600 m 100 640 l S 200 600 m 200 640 l S 300 600 m 300 640 l S 400 600 m 400 640 l S "
      "BT /F1 10 Tf 110 626 Td (Name) Tj 100 0 Td (Size) Tj 100 0 Td (Kind) Tj "
      "-200 -20 Td (a.txt) Tj 100 0 Td (12) Tj 100 0 Td (text) Tj ET";
  layout_testing::OnePage empty;
  empty.content = "0 0 1 rg 100 100 200 200 re f";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> textless;
    std::size_t tables;
  };
  const std::vector<Case> cases = {
      {"one ruled table", table.bytes(), {}, 1},
      {"a filled square", empty.bytes(), {0}, 0},
  };
  for (const auto& c : cases) {
    const Document doc = doc_of(c.bytes);
    const auto r = qe::export_document(doc, qe::Format::Text, {});
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->textless_pages, c.textless) << c.what;
    EXPECT_EQ(r->tables, c.tables) << c.what;
  }
  const auto t = qe::export_document(doc_of(table.bytes()), qe::Format::Text, {});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(text_out(*t), "Name\tSize\tKind\na.txt\t12\ttext\n\n");
}

TEST(ExportArea, CropsToTheRectangleAndKeepsTheSourceTitle) {
  layout_testing::OnePage p;
  p.content = "BT /F1 12 Tf 72 700 Td (Inside words) Tj ET BT /F1 12 Tf 72 300 Td (Outside) Tj ET";
  efx::TempFile file("quarterly.pdf");
  file.write(p.bytes());
  auto opened = Document::open_with_password(file.path());
  ASSERT_TRUE(opened.has_value());
  const Document& doc = *opened;
  const std::string source_title = quorsel_core::document::display_title(doc);
  ASSERT_NE(source_title, quorsel_core::document::display_title(doc_of(p.bytes())));
  const auto r = qe::export_area(doc, 0, {50, 650, 400, 750}, qe::Format::Xml, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const std::string xml = text_out(*r);
  EXPECT_NE(xml.find("<document title=\"" + source_title + "\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("width=\"350.0\" height=\"100.0\""), std::string::npos) << xml;
  EXPECT_NE(xml.find(">Inside words</p>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Outside"), std::string::npos) << xml;
  const auto bad = qe::export_area(doc, 4, {0, 0, 10, 10}, qe::Format::Text, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, qe::ExportError::Kind::Core);
}

// The lossless formats hold the same pixels, and those match mutool's rendering of the page.
TEST(ExportImages, LosslessFormatsMatchMutoolDraw) {
  if (!efx::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  layout_testing::OnePage p;
  p.content = "1 0 0 rg 100 100 200 100 re f 0 0 1 RG 4 w 72 400 m 500 450 l S "
              "0 g BT /F1 24 Tf 72 700 Td (Hello page images) Tj ET";
  efx::TempFile file("page.pdf");
  file.write(p.bytes());
  const fs::path pnm = file.folder() / "mutool.pnm";
  ASSERT_EQ(efx::run_program({"mutool", "draw", "-q", "-r", "150", "-c", "rgb", "-o", pnm.string(), file.path().string(), "1"}), 0);
  const auto theirs = efx::read_pnm(efx::read_file(pnm));
  ASSERT_TRUE(theirs);
  ASSERT_EQ(theirs->channels, 3);
  const Document doc = doc_of(p.bytes());
  std::optional<quorsel_core::images::Rgba> png;
  for (const auto f : {qe::Format::Png, qe::Format::Tiff, qe::Format::Bmp}) {
    const auto r = qe::export_document(doc, f, {});
    ASSERT_TRUE(r.has_value());
    auto ours = quorsel_core::images::decode_file(r->outputs.at(0).bytes);
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->width, static_cast<std::uint32_t>(theirs->width));
    ASSERT_EQ(ours->height, static_cast<std::uint32_t>(theirs->height));
    if (!png) {
      png = std::move(ours);
      continue;
    }
    EXPECT_EQ(ours->pixels, png->pixels) << static_cast<int>(f);
  }
  std::uint64_t diff = 0;
  std::size_t off = 0;
  for (int y = 0; y < theirs->height; ++y) {
    for (int x = 0; x < theirs->width; ++x) {
      const std::uint8_t* t = theirs->at(x, y);
      const std::uint8_t* o = &png->pixels[(static_cast<std::size_t>(y) * png->width + static_cast<std::size_t>(x)) * 4];
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int{t[c]} - int{o[c]});
        diff += static_cast<std::uint64_t>(d);
        if (d > 64) ++off;
      }
    }
  }
  const double mean = static_cast<double>(diff) / (3.0 * theirs->width * theirs->height);
  EXPECT_LT(mean, 0.5);
  EXPECT_LT(off, 200u) << "channels far apart";
  // The red square is there, in the same place: a wrong scale or an upside-down page would miss it.
  const std::uint8_t* red = &png->pixels[(static_cast<std::size_t>((792 - 150) * 150 / 72) * png->width + 200 * 150 / 72) * 4];
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (const char c : text + " ") {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\f') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return out;
}

// An area's text holds exactly the words pdftotext finds in the same rectangle, in order.
TEST(ExportArea, TextMatchesPdftotextOfTheRectangle) {
  if (!efx::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  layout_testing::OnePage p;
  p.content =
      "BT /F1 12 Tf 72 760 Td (Above the area stays out) Tj ET "
      "BT /F1 12 Tf 72 700 Td (The first line of the paragraph) Tj 0 -14 Td (runs on to a second line) Tj "
      "0 -14 Td (and ends on the third.) Tj ET "
      "BT /F1 12 Tf 72 500 Td (Below as well) Tj ET";
  efx::TempFile file("area.pdf");
  file.write(p.bytes());
  const Document doc = doc_of(p.bytes());
  const quorsel_core::obj::Rect area{60, 650, 420, 730};
  const auto r = qe::export_area(doc, 0, area, qe::Format::Text, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // pdftotext's rectangle is in pixels of the top-left frame at 72 dpi.
  const auto peer = efx::program_output({"pdftotext", "-x", "60", "-y", std::to_string(792 - 730), "-W", "360", "-H", "80",
                                         file.path().string(), "-"});
  ASSERT_TRUE(peer);
  const auto expected = words_of(*peer);
  ASSERT_EQ(expected.size(), 17u) << *peer;
  EXPECT_EQ(words_of(text_out(*r)), expected);
}

}  // namespace
