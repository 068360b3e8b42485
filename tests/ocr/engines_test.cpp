// Both real engines over an image-only PDF made from pages of known text, checked with the
// peers: the words read, where they land, the page unchanged to the eye, a sound file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/create/create.h"
#include "core/write/edit.h"
#include "ocr/neural.h"
#include "ocr/recognize.h"
#include "ocr/tesseract.h"
#include "ocr_pages.h"
#include "pdf_fixture.h"

namespace quorsel_ocr::engines_tests {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;

struct TextLine {
  const char* font;  // F1 Helvetica, F2 Times-Roman, F3 Courier
  int size;
  const char* text;
};

const std::vector<std::vector<TextLine>>& page_lines() {
  static const std::vector<std::vector<TextLine>> pages = {
      {{"F1", 14, "Recognition turns scanned pages into searchable text"},
       {"F2", 12, "The quick brown fox jumps over the lazy dog"},
       {"F3", 10, "Every worker renders one page at a time"},
       {"F1", 9, "Small print still counts when people search their files"},
       {"F2", 11, "Letters numbers and names should all come back"},
       {"F3", 12, "A careful reader checks each word twice"},
       {"F1", 11, "Invoices receipts and letters from the archive"},
       {"F2", 9, "Nothing on the page may move after recognition"}},
      {{"F2", 14, "Second page with another set of sentences"},
       {"F1", 10, "Morning light fell across the quiet harbour"},
       {"F3", 9, "Boxes keep their place on the printed sheet"},
       {"F1", 12, "Seven bridges cross the river near the market"},
       {"F2", 10, "Children played football behind the old school"},
       {"F3", 11, "The library opens early on every weekday"},
       {"F1", 13, "Gardens need water sunshine and patience"},
       {"F2", 12, "Travellers carried maps letters and bread"}},
  };
  return pages;
}

// Page 2 is stored turned: landscape user space with /Rotate 90, upright on screen. Without
// `rotate` it is the same page unturned (its text sideways), as a scanner would hand it over.
std::vector<std::uint8_t> text_document(bool rotate = true) {
  qt::PdfFixture f;
  const auto& pages = page_lines();
  const auto n = static_cast<std::uint32_t>(pages.size());
  obj::Array kids;
  obj::Dict fonts;
  const char* base[] = {"Helvetica", "Times-Roman", "Courier"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const obj::ObjRef ref{3 + 2 * n + i, 0};
    f.set(ref, obj::Object(obj::Dict::typed("Font")
                               .with("Subtype", obj::Object::name("Type1"))
                               .with("BaseFont", obj::Object::name(base[i]))
                               .with("Encoding", obj::Object::name("WinAnsiEncoding"))));
    fonts.set("F" + std::to_string(i + 1), obj::Object(ref));
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const obj::ObjRef page{3 + 2 * i, 0}, content{4 + 2 * i, 0};
    kids.push_back(obj::Object(page));
    const bool turned = i == 1;
    std::string text = turned ? "q 0 1 -1 0 792 0 cm\n" : "";
    double y = 720;
    for (const auto& line : pages[i]) {
      text += "BT /" + std::string(line.font) + " " + std::to_string(line.size) + " Tf 72 " + std::to_string(y) + " Td (" +
              line.text + ") Tj ET\n";
      y -= 2.2 * line.size + 10;
    }
    if (turned) text += "Q\n";
    auto dict = obj::Dict::typed("Page")
                    .with("Parent", obj::Object(obj::ObjRef{2, 0}))
                    .with("MediaBox", obj::Object::rect(turned ? obj::Rect{0, 0, 792, 612} : obj::Rect{0, 0, 612, 792}))
                    .with("Resources", obj::Object(obj::Dict().with("Font", obj::Object(fonts))))
                    .with("Contents", obj::Object(content));
    if (turned && rotate) dict.set("Rotate", obj::Object(std::int64_t{90}));
    f.set(page, obj::Object(std::move(dict)));
    f.set(content, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())}));
  }
  f.set(1, obj::Object(obj::Dict::typed("Catalog").with("Pages", obj::Object(obj::ObjRef{2, 0}))));
  f.set(2, obj::Object(obj::Dict::typed("Pages").with("Kids", obj::Object(std::move(kids))).with("Count", obj::Object(n))));
  return f.bytes();
}

// The scan's page 1 shows less than its paper: only its crop box, offset from the corner.
constexpr obj::Rect kScanCrop{30, 40, 600, 780};

// The text pages as a scan: pdftoppm at 300 dpi in grey of the unturned pages, one image per
// page; then page 2 turned back with /Rotate 90 and page 1 given an offset crop box.
std::optional<std::vector<std::uint8_t>> image_only(const std::vector<std::uint8_t>& source) {
  qt::TempFile file;
  file.write(source);
  const auto prefix = (file.folder() / "scan").string();
  if (qt::run_program({"pdftoppm", "-r", "300", "-gray", "-png", file.path().string(), prefix}) != 0) return std::nullopt;
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(file.folder()))
    if (e.path().extension() == ".png") names.push_back(e.path());
  std::sort(names.begin(), names.end());
  std::vector<std::vector<std::uint8_t>> images;
  for (const auto& p : names) images.push_back(qt::read_file(p));
  auto pdf = quorsel_core::create::from_images_at(images, 300);
  if (!pdf) return std::nullopt;
  const auto plain = qt::must_open(std::vector<std::uint8_t>(pdf->begin(), pdf->end()));
  auto bytes = quorsel_core::edit::apply(plain, [&](quorsel_core::edit::Edit& edit) -> std::expected<void, quorsel_core::Error> {
    for (std::size_t i = 0; i < 2; ++i) {
      auto page = edit.page_dict(i);
      if (!page) return std::unexpected(page.error());
      if (i == 0) page->second.set("CropBox", obj::Object::rect(kScanCrop));
      if (i == 1) page->second.set("Rotate", obj::Object(std::int64_t{90}));
      edit.update().set(page->first, obj::Object(std::move(page->second)));
    }
    return {};
  });
  if (!bytes) return std::nullopt;
  return *bytes;
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Words shared as a multiset, over the expected count.
double agreement(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  std::map<std::string, int> left;
  for (const auto& w : got) ++left[w];
  std::size_t shared = 0;
  for (const auto& w : expected)
    if (left[w]-- > 0) ++shared;
  return expected.empty() ? 0 : static_cast<double>(shared) / static_cast<double>(expected.size());
}

bool centre_inside(const testing::BoxedWord& a, const testing::BoxedWord& b) {
  const double cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
  return cx >= b.x0 && cx <= b.x1 && cy >= b.y0 && cy <= b.y1;
}

struct Scan {
  std::vector<std::uint8_t> source, scanned;
};
const Scan* scan() {
  static const auto made = []() -> std::optional<Scan> {
    Scan s;
    s.source = text_document();
    auto scanned = image_only(text_document(false));
    if (!scanned) return std::nullopt;
    s.scanned = std::move(*scanned);
    return s;
  }();
  return made ? &*made : nullptr;
}

void check_engine(const Engine& engine) {
  const Scan* s = scan();
  ASSERT_NE(s, nullptr) << "pdftoppm and the image PDF";
  const auto doc = qt::must_open(s->scanned);
  ASSERT_FALSE(page_has_text(doc, 0));
  Options options;
  options.languages = {"eng"};
  const auto result = recognize_document(doc, {}, engine, options, {}, 2);
  ASSERT_TRUE(result) << result.error().message();
  for (const auto& [page, outcome] : result->outcomes)
    EXPECT_TRUE(std::holds_alternative<Recognized>(outcome)) << page;

  std::vector<std::string> expected;
  for (const auto& page : page_lines())
    for (const auto& line : page)
      for (auto& w : words_of(line.text)) expected.push_back(std::move(w));
  qt::TempFile out;
  out.write(result->bytes);
  const auto text = qt::program_output({"pdftotext", "-q", out.path().string(), "-"});
  ASSERT_TRUE(text);
  EXPECT_GE(agreement(expected, words_of(*text)), 0.98) << *text;

  for (std::size_t page = 0; page < page_lines().size(); ++page) {
    auto want = testing::pdftotext_words(s->source, page);
    const auto got = testing::pdftotext_words(result->bytes, page);
    ASSERT_TRUE(want && got);
    // pdftotext counts from the crop box's top-left corner.
    if (page == 0)
      for (auto& w : *want) {
        w.x0 -= kScanCrop.x0, w.x1 -= kScanCrop.x0;
        w.y0 -= 792 - kScanCrop.y1, w.y1 -= 792 - kScanCrop.y1;
      }
    std::vector<bool> used(got->size());
    std::size_t matched = 0, placed = 0;
    for (const auto& w : *want) {
      for (std::size_t i = 0; i < got->size(); ++i) {
        if (used[i] || (*got)[i].text != w.text) continue;
        used[i] = true;
        ++matched;
        if (centre_inside(w, (*got)[i]) && centre_inside((*got)[i], w)) ++placed;
        break;
      }
    }
    ASSERT_GT(matched, want->size() * 9 / 10) << page;
    EXPECT_GE(static_cast<double>(placed), 0.95 * static_cast<double>(matched)) << page;
  }

  const auto before = testing::mutool_pages(s->scanned, 50);
  const auto after = testing::mutool_pages(result->bytes, 50);
  ASSERT_TRUE(before && after);
  ASSERT_EQ(before->size(), after->size());
  for (std::size_t i = 0; i < before->size(); ++i) EXPECT_EQ((*before)[i].samples, (*after)[i].samples) << i;
  EXPECT_EQ(qt::qpdf_check(result->bytes), 0);
}

TEST(RealEngines, TesseractProgram) {
  const auto engine = tesseract::Tesseract::find();
  ASSERT_TRUE(engine) << "tesseract is installed by scripts/setup";
  check_engine(*engine);
}

TEST(RealEngines, BuiltIn) {
  neural::set_check_program(TIRVEN_OCR_CHECK);
  const auto engine = neural::NeuralEngine::load(neural::package_models_dir());
  ASSERT_TRUE(engine) << engine.error().message();
  check_engine(**engine);
}

TEST(RealEngines, FourThreadsShareOneBuiltInEngine) {
  const Scan* s = scan();
  ASSERT_NE(s, nullptr);
  const auto engine = neural::NeuralEngine::load(neural::package_models_dir());
  ASSERT_TRUE(engine);
  // The top part of page 1 at 150 dpi: a few lines, read by four threads at once.
  const auto pages = testing::mutool_pages(s->source, 150);
  ASSERT_TRUE(pages && !pages->empty());
  const auto& p = pages->front();
  Image image;
  image.width = static_cast<std::uint32_t>(p.width);
  image.height = static_cast<std::uint32_t>(p.height / 3);
  for (int y = 0; y < static_cast<int>(image.height); ++y)
    for (int x = 0; x < p.width; ++x) image.pixels.insert(image.pixels.end(), {p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2], 255});
  const auto alone = (*engine)->recognize(image, {});
  ASSERT_TRUE(alone);
  ASSERT_GT(alone->size(), 10u);
  std::vector<std::optional<std::vector<Word>>> got(4);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
      threads.emplace_back([&, i] {
        const auto r = (*engine)->recognize(image, std::vector<std::string>{"eng"});
        if (r) got[i] = *r;
      });
  }
  for (const auto& r : got) {
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), alone->size());
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_EQ((*r)[i].text, (*alone)[i].text);
      EXPECT_EQ((*r)[i].bbox, (*alone)[i].bbox);
    }
  }
}

}  // namespace quorsel_ocr::engines_tests
