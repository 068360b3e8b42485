#include "ocr_pages.h"

#include <cmath>
#include <filesystem>
#include <regex>

namespace quorsel_ocr::testing {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

Object picture_stream() {
  const std::string text = "0.8 0.2 0.2 rg 100 100 200 150 re f BT /F1 24 Tf 120 300 Td (Scan) Tj ET";
  return Object(obj::Stream{Dict(), obj::Bytes(text.begin(), text.end())});
}

Dict font_resources() { return Dict().with("Font", Object(Dict().with("F1", Object(ObjRef{9, 0})))); }

}  // namespace

qt::PdfFixture scanned_pages() {
  qt::PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  obj::Array kids;
  for (std::uint32_t i = 0; i < kScannedPages; ++i) kids.emplace_back(ObjRef{3 + i, 0});
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids", Object(std::move(kids)))
                      .with("Count", static_cast<std::int64_t>(kScannedPages))
                      .with("MediaBox", Object::rect({0, 0, 612, 792}))
                      .with("Resources", Object(font_resources()))));
  f.set(3, Object(Dict::typed("Page")
                      .with("Parent", Object(ObjRef{2, 0}))
                      .with("MediaBox", Object::rect({0, 0, 612, 792}))
                      .with("Resources", Object(ObjRef{kSharedResources, 0}))
                      .with("Contents", Object(ObjRef{11, 0}))));
  f.set(4, Object(Dict::typed("Page")
                      .with("Parent", Object(ObjRef{2, 0}))
                      .with("MediaBox", Object::rect({0, 0, 612, 792}))
                      .with("Rotate", 90)
                      .with("Resources", Object(ObjRef{kSharedResources, 0}))
                      .with("Contents", Object(obj::Array{Object(ObjRef{12, 0}), Object(ObjRef{13, 0})}))));
  f.set(5, Object(Dict::typed("Page")
                      .with("Parent", Object(ObjRef{2, 0}))
                      .with("MediaBox", Object::rect({0, 0, 500, 400}))
                      .with("Rotate", 270)
                      .with("Resources", Object(font_resources()))
                      .with("Contents", Object(ObjRef{kContentsArray, 0}))));
  f.set(6, Object(Dict::typed("Page")
                      .with("Parent", Object(ObjRef{2, 0}))
                      .with("MediaBox", Object::rect({0, 0, 600, 800}))
                      .with("CropBox", Object::rect({50, 60, 550, 700}))
                      .with("Resources", Object(font_resources()))));
  f.set(7, Object(Dict::typed("Page").with("Parent", Object(ObjRef{2, 0})).with("Contents", Object(ObjRef{16, 0}))));
  f.set(8, Object(Dict::typed("Page").with("Parent", Object(ObjRef{2, 0})).with("Contents", Object(ObjRef{17, 0}))));
  f.set(9, Object(Dict::typed("Font")
                      .with("Subtype", Object::name("Type1"))
                      .with("BaseFont", Object::name("Helvetica"))
                      .with("Encoding", Object::name("WinAnsiEncoding"))));
  f.set(kSharedResources, Object(font_resources()));
  f.set(11, picture_stream());
  const std::string half_a = "0 0 1 rg 300 400 50 50 re f";
  f.set(12, Object(obj::Stream{Dict(), obj::Bytes(half_a.begin(), half_a.end())}));
  f.set(13, picture_stream());
  f.set(kContentsArray, Object(obj::Array{Object(ObjRef{15, 0})}));
  f.set(15, picture_stream());
  f.set(16, picture_stream());
  f.set(17, picture_stream());
  return f;
}

std::vector<PageCase> scanned_words() {
  return {
      {"unrotated", {{"Invoice", 72, 172, 100, 12}, {"caf\xC3\xA9", 200, 260.5, 100, 12}, {"Total", 72, 130, 400.25, 20}}},
      {"rotated 90", {{"Sideways", 50, 150, 80, 10}, {"text", 400, 450, 500, 16}}},
      {"rotated 270", {{"Turned", 30, 130, 60, 14}, {"back", 200, 260, 450, 9}}},
      {"crop box offset", {{"Cropped", 10, 90, 30, 11}, {"corner", 400, 480, 620, 12}}},
      {"inherited resources", {{"Inherited", 100, 220, 700, 18}}},
      {"no layer", {}},
  };
}

obj::Rect visible_box(const quorsel_core::document::Document& doc, std::size_t page) {
  const auto* info = doc.page(page);
  obj::Rect c = info->crop_box;
  c.x0 = std::max(c.x0, info->media_box.x0);
  c.y0 = std::max(c.y0, info->media_box.y0);
  c.x1 = std::min(c.x1, info->media_box.x1);
  c.y1 = std::min(c.y1, info->media_box.y1);
  return c;
}

namespace {

Vec2 to_user(const quorsel_core::document::Document& doc, std::size_t page, double dx, double dy) {
  const obj::Rect c = visible_box(doc, page);
  switch (doc.page(page)->rotation) {
    case 90: return {c.x0 + dy, c.y0 + dx};
    case 180: return {c.x1 - dx, c.y0 + dy};
    case 270: return {c.x1 - dy, c.y1 - dx};
    default: return {c.x0 + dx, c.y1 - dy};
  }
}

}  // namespace

PageWord page_word(const quorsel_core::document::Document& doc, std::size_t page, const Placed& p,
                   std::optional<float> confidence, std::uint32_t line) {
  const Vec2 start = to_user(doc, page, p.x0, p.baseline);
  const Vec2 end = to_user(doc, page, p.x1, p.baseline);
  const Vec2 top = to_user(doc, page, p.x0, p.baseline - p.height);
  PageWord w;
  w.text = p.text;
  w.confidence = confidence;
  w.origin = start;
  w.run = {end.x - start.x, end.y - start.y};
  w.rise = {top.x - start.x, top.y - start.y};
  w.line = line;
  return w;
}

std::optional<std::vector<BoxedWord>> pdftotext_words(const std::vector<std::uint8_t>& pdf, std::size_t page) {
  qt::TempFile file;
  file.write(pdf);
  const std::string n = std::to_string(page + 1);
  const auto out = qt::program_output({"pdftotext", "-q", "-cropbox", "-bbox", "-f", n, "-l", n, file.path().string(), "-"});
  if (!out) return std::nullopt;
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<BoxedWord> words;
  for (auto it = std::sregex_iterator(out->begin(), out->end(), word); it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[5];
    // pdftotext writes the text as HTML.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"},
                                   {"&quot;", "\""}, {"&apos;", "'"}}) {
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    words.push_back({text, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return words;
}

std::optional<std::vector<qt::Pnm>> mutool_pages(const std::vector<std::uint8_t>& pdf, int dpi) {
  qt::TempFile file;
  file.write(pdf);
  const std::string pattern = (file.folder() / "page%d.pnm").string();
  if (qt::run_program({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-c", "rgb", "-o", pattern,
                       file.path().string()}) != 0)
    return std::nullopt;
  std::vector<qt::Pnm> pages;
  for (int i = 1;; ++i) {
    const auto path = file.folder() / ("page" + std::to_string(i) + ".pnm");
    if (!std::filesystem::exists(path)) break;
    auto image = qt::read_pnm(qt::read_file(path));
    if (!image) return std::nullopt;
    pages.push_back(std::move(*image));
  }
  return pages;
}

}  // namespace quorsel_ocr::testing
