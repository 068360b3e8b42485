#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/contentedit/imageedit.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "ocr/editable.h"
#include "ocr/layer.h"
#include "ocr/words.h"
#include "ocr_pages.h"
#include "pdf_fixture.h"

namespace quorsel_ocr {
namespace {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace ce = quorsel_core::contentedit;
using quorsel_core::edit::Edit;

Image rgba_of(const qt::Pnm& pnm) {
  Image image;
  image.width = static_cast<std::uint32_t>(pnm.width);
  image.height = static_cast<std::uint32_t>(pnm.height);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) {
      const std::uint8_t* p = pnm.at(x, y);
      image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], 255});
    }
  return image;
}

// A word's page form on an unrotated 792-unit-high page rendered at `scale`, as recognition
// maps it: the baseline 18 % of the box height above its bottom.
PageWord mapped(const Word& w, double scale) {
  const double h = w.bbox[3] - w.bbox[1];
  const double yb = w.bbox[3] - 0.18 * h;
  return PageWord{w.text, w.confidence, {w.bbox[0] / scale, 792 - yb / scale},
                  {(w.bbox[2] - w.bbox[0]) / scale, 0}, {0, h / scale}, w.line};
}

struct EditablePage {
  std::vector<std::uint8_t> source;
  std::vector<std::uint8_t> bytes;
  qt::Pnm render;
  std::vector<Word> words;
};

// Page 0 of the scanned fixture rebuilt as editable text from its own render at 72 dpi.
std::optional<EditablePage> editable_page() {
  const auto fixture = testing::scanned_pages();
  EditablePage out;
  out.source = fixture.bytes();
  const auto renders = testing::mutool_pages(out.source, 72);
  if (!renders || renders->empty()) return std::nullopt;
  out.render = (*renders)[0];
  Word scan{"Scan", 93.0f, {117, 470, 178, 497}, 0};
  Word quoted{"\xE2\x80\x9CQuoted\xE2\x80\x9D\xE2\x80\x94it\xE2\x80\x99s", 71.0f, {300, 600, 430, 618}, 1};
  out.words = {scan, quoted};
  auto bg = editable_background(rgba_of(out.render), out.words);
  if (!bg) return std::nullopt;
  const std::vector<PageWord> page_words{mapped(scan, 1), mapped(quoted, 1)};
  const auto doc = qt::open_or_throw(fixture);
  auto bytes = quorsel_core::edit::apply(
      doc, [&](Edit& e) { return testing::as_pdf_error(write_editable(e, 0, page_words, *bg, 1.0)); });
  if (!bytes) return std::nullopt;
  out.bytes = std::move(*bytes);
  return out;
}

bool have_peers() {
  return qt::have_program("pdftotext") && qt::have_program("mutool") && qt::have_program("pdffonts") &&
         qt::have_program("pdfimages");
}

TEST(EditablePeers, FontImageTextAndLook) {
  if (!have_peers()) GTEST_SKIP() << "poppler-utils or mupdf-tools missing";
  const auto page = editable_page();
  ASSERT_TRUE(page);
  EXPECT_EQ(qt::qpdf_check(page->bytes), 0);
  EXPECT_FALSE(qt::must_open(page->bytes).was_repaired());
  qt::TempFile file;
  file.write(page->bytes);

  const auto fonts = qt::program_output({"pdffonts", "-f", "1", "-l", "1", file.path().string()});
  ASSERT_TRUE(fonts);
  const auto font_lines = qt::lines_of(*fonts);
  ASSERT_EQ(font_lines.size(), 3u) << *fonts;
  EXPECT_EQ(font_lines[2].rfind("Helvetica ", 0), 0u) << font_lines[2];
  EXPECT_NE(font_lines[2].find(" Type 1 "), std::string::npos) << font_lines[2];
  EXPECT_NE(font_lines[2].find(" WinAnsi "), std::string::npos) << font_lines[2];
  EXPECT_NE(font_lines[2].find(" no  no  no "), std::string::npos) << font_lines[2];

  const auto images = qt::program_output({"pdfimages", "-list", "-f", "1", "-l", "1", file.path().string()});
  ASSERT_TRUE(images);
  const auto image_lines = qt::lines_of(*images);
  ASSERT_EQ(image_lines.size(), 3u) << *images;
  std::istringstream row(image_lines[2]);
  std::string pg, num, type, width, height, color, comp, bpc, enc;
  row >> pg >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
  EXPECT_EQ(type, "image");
  EXPECT_EQ(width, std::to_string(page->render.width));
  EXPECT_EQ(height, std::to_string(page->render.height));
  EXPECT_EQ(color, "rgb");
  EXPECT_EQ(comp, "3");
  EXPECT_EQ(bpc, "8");
  EXPECT_EQ(enc, "jpeg");

  const auto text = qt::program_output({"pdftotext", "-q", "-f", "1", "-l", "1", file.path().string(), "-"});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Scan"), std::string::npos) << *text;
  EXPECT_NE(text->find(page->words[1].text), std::string::npos) << *text;

  // Outside the word boxes grown by 3 pixels the page looks as it was rendered.
  const auto after = testing::mutool_pages(page->bytes, 72);
  ASSERT_TRUE(after && !after->empty());
  const qt::Pnm& now = (*after)[0];
  ASSERT_EQ(now.width, page->render.width);
  ASSERT_EQ(now.height, page->render.height);
  double total = 0;
  std::size_t count = 0;
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x) {
      bool near_word = false;
      for (const Word& w : page->words)
        near_word = near_word || (x >= w.bbox[0] - 3 && x <= w.bbox[2] + 3 && y >= w.bbox[1] - 3 && y <= w.bbox[3] + 3);
      if (near_word) continue;
      for (int k = 0; k < 3; ++k) total += std::abs(int{now.at(x, y)[k]} - int{page->render.at(x, y)[k]});
      count += 3;
    }
  ASSERT_GT(count, 0u);
  EXPECT_LE(total / static_cast<double>(count), 2.0);
  // The red rectangle is still there.
  EXPECT_GT(now.at(150, 792 - 175)[0], 150);
  EXPECT_LT(now.at(150, 792 - 175)[1], 100);
}

TEST(EditablePeers, ContentEditingSeesOneRunPerWord) {
  if (!qt::have_program("pdftotext") || !qt::have_program("mutool")) GTEST_SKIP() << "poppler-utils or mupdf-tools missing";
  const auto page = editable_page();
  ASSERT_TRUE(page);
  const auto doc = qt::must_open(page->bytes);
  const auto content = ce::scan(doc, 0);
  ASSERT_TRUE(content) << content.error().message();
  ASSERT_EQ(content->runs.size(), 2u);
  EXPECT_EQ(content->runs[0].text, "Scan");
  EXPECT_EQ(content->runs[1].text, page->words[1].text);
  for (const auto& run : content->runs) EXPECT_EQ(run.base_font, "Helvetica");
  std::optional<std::size_t> block;
  for (std::size_t i = 0; i < content->blocks.size(); ++i)
    if (content->blocks[i].text == "Scan") block = i;
  ASSERT_TRUE(block);
  auto bytes = quorsel_core::edit::apply(
      doc, [&](Edit& e) { return ce::replace_text(e, *content, *block, "Scanned", ce::ParagraphStyle{}); });
  ASSERT_TRUE(bytes) << bytes.error().message();
  const auto words = testing::pdftotext_words(*bytes, 0);
  ASSERT_TRUE(words);
  std::vector<std::string> texts;
  for (const auto& w : *words) texts.push_back(w.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Scanned"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Scan"), texts.end());
}

// One page showing a small picture over the whole page, as a scan does.
qt::PdfFixture picture_page() {
  qt::PdfFixture f;
  f.set(1, obj::Object(obj::Dict::typed("Catalog").with("Pages", obj::Object(obj::ObjRef{2, 0}))));
  f.set(2, obj::Object(obj::Dict::typed("Pages").with("Kids", obj::Object(obj::Array{obj::Object(obj::ObjRef{3, 0})})).with("Count", 1)));
  f.set(3, obj::Object(obj::Dict::typed("Page")
                           .with("Parent", obj::Object(obj::ObjRef{2, 0}))
                           .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                           .with("Resources", obj::Object(obj::Dict().with(
                                                  "XObject", obj::Object(obj::Dict().with("Im1", obj::Object(obj::ObjRef{5, 0}))))))
                           .with("Contents", obj::Object(obj::ObjRef{4, 0}))));
  const std::string content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  obj::Bytes pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i * 16), 200, 100});
  f.set(5, obj::Object(obj::Stream{obj::Dict::typed("XObject")
                                       .with("Subtype", obj::Object::name("Image"))
                                       .with("Width", 4)
                                       .with("Height", 4)
                                       .with("ColorSpace", obj::Object::name("DeviceRGB"))
                                       .with("BitsPerComponent", 8),
                                   pixels}));
  return f;
}

TEST(LayerPeers, ContentEditingLeavesTheLayerAlone) {
  if (!qt::have_program("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const auto doc = qt::open_or_throw(picture_page());
  const std::vector<PageWord> words{testing::page_word(doc, 0, {"Hidden", 100, 200, 300, 20}, 80.0f),
                                    testing::page_word(doc, 0, {"words", 250, 330, 300, 20}, 80.0f)};
  auto layered = quorsel_core::edit::apply(doc, [&](Edit& e) { return testing::as_pdf_error(write_layer(e, 0, words)); });
  ASSERT_TRUE(layered);
  const auto with_layer = qt::must_open(*layered);
  const auto content = ce::scan(with_layer, 0);
  ASSERT_TRUE(content) << content.error().message();
  // The layer is drawn by a form: no text to edit, one picture to move.
  EXPECT_TRUE(content->blocks.empty());
  EXPECT_TRUE(content->runs.empty());
  std::optional<std::size_t> picture;
  for (std::size_t i = 0; i < content->images.size(); ++i)
    if (content->images[i].name == "Im1") picture = i;
  ASSERT_TRUE(picture);
  auto moved = quorsel_core::edit::apply(with_layer, [&](Edit& e) {
    return ce::transform_image(e, *content, *picture, ce::Matrix::translate(10, 20));
  });
  ASSERT_TRUE(moved) << moved.error().message();
  const auto after = qt::must_open(*moved);
  const auto layer = ocr_layer(after, 0);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->words, words);
  const auto found = testing::pdftotext_words(*moved, 0);
  ASSERT_TRUE(found);
  std::vector<std::string> texts;
  for (const auto& w : *found) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Hidden", "words"}));
}

}  // namespace
}  // namespace quorsel_ocr
