// The comparison report, read back by other tools: qpdf --check and the page count, the
// summary's legend and names through pdftotext, each side's words where the display matrix
// puts them (pdftotext -bbox, rotated pages included), the tint of a highlight (mutool draw),
// the display matrices, and fonts shared by many pages copied once per source document.

#include "core/compare/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "contentedit/render_check.h"
#include "core/compare/comparedocs.h"
#include "pdf_fixture.h"

namespace compare_report_tests {
namespace {

namespace cd = quorsel_core::comparedocs;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

qt::PdfFixture content_fixture(const std::vector<std::string>& contents, int rotate = 0) {
  qt::PdfFixture f = qt::page_document(contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    f.set(static_cast<std::uint32_t>(4 + 2 * i),
          Object(obj::Stream{Dict(), obj::Bytes(contents[i].begin(), contents[i].end())}));
    if (rotate != 0) f.objects.at(qt::page_obj(i)).as_dict()->set("Rotate", Object(rotate));
  }
  return f;
}

std::string text_at(double x, double y, const std::string& t) {
  return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + t + ") Tj ET\n";
}

// Text turned a quarter counter-clockwise, so that a page turned clockwise shows it upright.
std::string turned_text_at(double x, double y, const std::string& t) {
  return "BT /F1 12 Tf 0 1 -1 0 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + t + ") Tj ET\n";
}

obj::Bytes report_of(const quorsel_core::document::Document& a, const quorsel_core::document::Document& b,
                     const cd::Comparison& c, std::string_view old_name = "old.pdf",
                     std::string_view new_name = "new.pdf") {
  auto r = cd::report(a, b, c, old_name, new_name);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().debug());
  return r ? *r : obj::Bytes{};
}

struct BoxWord {
  std::string text;
  double x0, y0, x1, y1;  // top-left space
};

std::vector<BoxWord> bbox_words(const obj::Bytes& pdf, int page) {
  const std::string p = std::to_string(page);
  const std::string html = qt::tool_text(pdf, {"pdftotext", "-q", "-bbox", "-f", p, "-l", p}, true);
  static const std::regex re(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<BoxWord> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(BoxWord{(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                          std::stod((*it)[4])});
  return out;
}

TEST(CompareReport, SummaryAndPagesReadBack) {
  if (!qt::have({"qpdf", "pdftotext"})) GTEST_SKIP() << "qpdf or pdftotext missing";
  const auto a = qt::open_or_throw(content_fixture({text_at(72, 700, "the cat sat")}));
  const auto b = qt::open_or_throw(
      content_fixture({text_at(72, 700, "the dog sat"), text_at(72, 700, "brand new page")}));
  cd::Options off_gfx;
  off_gfx.graphics = false;
  auto c = cd::compare(a, b, off_gfx, {});
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->pairs.size(), 2u);
  const auto pdf = report_of(a, b, *c, "my (old) \\ file.pdf", "new.pdf");
  EXPECT_EQ(qt::qpdf_check(pdf), 0);
  EXPECT_EQ(qt::tool_text(pdf, {"qpdf", "--show-npages"}), "3\n");
  const std::string summary = qt::tool_text(pdf, {"pdftotext", "-q", "-layout", "-f", "1", "-l", "1"}, true);
  for (const char* want : {"Comparison Report", "Old: my (old) \\ file.pdf (1 pages)", "New: new.pdf (2 pages)",
                           "Replaced text: 1", "Inserted text: 0", "Deleted text: 0", "Layout changed: 0",
                           "Graphics changed: 0", "Inserted page: 1", "Deleted page: 0"})
    EXPECT_NE(summary.find(want), std::string::npos) << want << "\n" << summary;
  EXPECT_EQ(summary.find("No differences were found."), std::string::npos);
  const std::string pair2 = qt::tool_text(pdf, {"pdftotext", "-q", "-f", "3", "-l", "3"}, true);
  EXPECT_NE(pair2.find("Old: (no page)"), std::string::npos);
  EXPECT_NE(pair2.find("New: page 2"), std::string::npos);
}

TEST(CompareReport, NoDifferences) {
  if (!qt::have({"pdftotext"})) GTEST_SKIP() << "pdftotext missing";
  const auto a = qt::open_or_throw(content_fixture({text_at(72, 700, "same")}));
  auto c = cd::compare(a, a, {}, {});
  ASSERT_TRUE(c.has_value());
  const auto pdf = report_of(a, a, *c);
  const std::string summary = qt::tool_text(pdf, {"pdftotext", "-q", "-f", "1", "-l", "1"}, true);
  EXPECT_NE(summary.find("No differences were found."), std::string::npos);
  EXPECT_NE(summary.find("Replaced text: 0"), std::string::npos);
}

TEST(CompareReport, DisplayMatrices) {
  struct Case {
    int rotate;
    std::array<double, 6> matrix;
    double w, h;
  };
  // Box [0 0 612 792].
  const std::vector<Case> cases = {
      {0, {1, 0, 0, 1, 0, 0}, 612, 792},
      {90, {0, -1, 1, 0, 0, 612}, 792, 612},
      {180, {-1, 0, 0, -1, 612, 792}, 612, 792},
      {270, {0, 1, -1, 0, 792, 0}, 792, 612},
  };
  for (const Case& c : cases) {
    const auto doc = qt::open_or_throw(content_fixture({text_at(72, 700, "x")}, c.rotate));
    quorsel_core::builder::PdfBuilder out;
    quorsel_core::organize::Copier copier(doc);
    auto p = cd::page_form(out, doc, copier, 0);
    ASSERT_TRUE(p.has_value()) << c.rotate;
    EXPECT_EQ(p->transform, c.matrix) << c.rotate;
    EXPECT_EQ(p->width, c.w) << c.rotate;
    EXPECT_EQ(p->height, c.h) << c.rotate;
  }
}

// Each side's words stand where the display matrix puts them, upright also for a turned page.
TEST(CompareReport, WordsInTheirColumns) {
  if (!qt::have({"pdftotext"})) GTEST_SKIP() << "pdftotext missing";
  for (int rotate : {0, 90}) {
    const auto draw = rotate == 0 ? text_at : turned_text_at;
    const auto a = qt::open_or_throw(content_fixture({draw(300, 200, "leftword")}, rotate));
    const auto b = qt::open_or_throw(content_fixture({draw(300, 200, "rightword")}, rotate));
    cd::Comparison c;
    c.pairs = {cd::PagePair{0, 0}};
    const auto pdf = report_of(a, b, c);
    const auto words = bbox_words(pdf, 2);
    // Both pages share the size: cw and mh from the upright size.
    const double cw = rotate == 0 ? 612 : 792, mh = rotate == 0 ? 792 : 612;
    const double page_h = mh + 112;
    int found = 0;
    for (const auto& w : words) {
      if (w.text != "leftword" && w.text != "rightword") continue;
      ++found;
      const double xi = w.text == "leftword" ? 36 : 36 + cw + 36;
      auto src = cd::page_words(w.text == "leftword" ? a : b, 0);
      ASSERT_TRUE(src.has_value());
      ASSERT_EQ(src->size(), 1u);
      const cd::Rect r = (*src)[0].rect;
      // Mapped through the display matrix into the column; then into pdftotext's top-left space.
      // (x, y) -> (y, 612 - x) for the turned page: its baseline runs left to right again.
      const double x0 = rotate == 0 ? xi + r.x0 : xi + r.y0;
      const double x1 = rotate == 0 ? xi + r.x1 : xi + r.y1;
      EXPECT_NEAR(w.x0, x0, 0.5) << w.text << " rotate " << rotate;
      EXPECT_NEAR(w.x1, x1, 0.5) << w.text << " rotate " << rotate;
      // The baseline: user y 200 (x 300 on the turned page) below the column's top, which
      // lies 76 points below the report page's top (36 of margin under 112 - 36 of captions).
      const double baseline = rotate == 0 ? 76 + (792 - 200) : 76 + 300;
      EXPECT_LT(w.y0, baseline) << w.text << " rotate " << rotate;
      EXPECT_NEAR(w.y1, baseline, 4) << w.text << " rotate " << rotate;
      // Upright: wider than high.
      EXPECT_GT(w.x1 - w.x0, w.y1 - w.y0) << w.text << " rotate " << rotate;
      EXPECT_GT(w.y0, 0);
      EXPECT_LT(w.y1, page_h);
    }
    EXPECT_EQ(found, 2) << rotate;
  }
}

TEST(CompareReport, HighlightTint) {
  if (!qt::have({"mutool"})) GTEST_SKIP() << "mutool missing";
  const auto a = qt::open_or_throw(content_fixture({text_at(72, 700, "old page")}));
  const auto b = qt::open_or_throw(content_fixture({text_at(72, 700, "old page"), ""}));
  auto c = cd::compare(a, b, {}, {});
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->pairs.size(), 2u);
  const auto pdf = report_of(a, b, *c);
  const auto images = qt::render(pdf, 72);
  ASSERT_EQ(images.size(), 3u);
  // Page 3: the new blank page in the right column under its Inserted page highlight.
  const qt::Image& img = images[2];
  const int x = static_cast<int>(36 + 612 + 36 + 306), y = static_cast<int>(112 - 36 + 396);
  const auto rgb = cd::kind_color(cd::MarkKind::InsertedPage);
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(img.at(x, y, ch), 255 * (0.75 + 0.25 * rgb[static_cast<std::size_t>(ch)]), 2.5) << ch;
  // The old column is empty: grey outline only, white inside.
  EXPECT_EQ(img.at(36 + 306, y, 0), 255);
}

// 50 pages sharing one font descriptor: the report carries it once per source document.
TEST(CompareReport, SharedFontsCopiedOncePerDocument) {
  auto fixture = [](const std::string& word) {
    std::vector<std::string> pages;
    for (int i = 0; i < 50; ++i) pages.push_back(text_at(72, 700, "page " + std::to_string(i) + " " + word));
    qt::PdfFixture f = content_fixture(pages);
    const ObjRef font{3 + 2 * 50, 0};
    const ObjRef program = f.add(Object(obj::Stream{Dict().with("Length1", Object(4)), obj::Bytes{1, 2, 3, 4}}));
    const ObjRef descriptor = f.add(Object(Dict::typed("FontDescriptor")
                                               .with("FontName", Object::name("Helvetica"))
                                               .with("FontFile2", Object(program))));
    f.objects.at(font).as_dict()->set("FontDescriptor", Object(descriptor));
    return qt::open_or_throw(f);
  };
  const auto a = fixture("old"), b = fixture("new");
  cd::Options off;
  off.graphics = false;
  auto c = cd::compare(a, b, off, {});
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->pairs.size(), 50u);
  const auto pdf = report_of(a, b, *c);
  const auto doc = qt::must_open(pdf);
  std::size_t descriptors = 0;
  for (std::uint32_t n = 1; n < doc.object_count(); ++n) {
    const auto d = doc.resolve_dict(ObjRef{n, 0});
    if (!d) continue;
    if (const Object* t = d->get("Type"); t && t->as_name() && *t->as_name() == "FontDescriptor") ++descriptors;
  }
  EXPECT_EQ(descriptors, 2u);
}

}  // namespace
}  // namespace compare_report_tests

namespace compare_report_tests {
namespace {

// Small pages still get columns of 200 x 200; a missing side keeps its place; the title names
// both versions.
TEST(CompareReport, LayoutOfSmallAndMissingPages) {
  qt::PdfFixture small = content_fixture({text_at(10, 50, "tiny")});
  small.objects.at(qt::page_obj(0)).as_dict()->set("MediaBox", Object::rect({0, 0, 100, 150}));
  const auto a = qt::open_or_throw(small);
  cd::Comparison c;
  c.pairs = {cd::PagePair{0, std::nullopt}};
  c.marks = {cd::Mark{cd::MarkKind::DeletedPage, 0, std::nullopt, {{0, 0, 100, 150}}, {}, {}, {}}};
  const auto pdf = report_of(a, a, c, "a (1).pdf", "b.pdf");
  const auto doc = qt::must_open(pdf);
  ASSERT_EQ(doc.page_count(), 2u);
  const auto size = doc.page_size(1);
  ASSERT_TRUE(size.has_value());
  EXPECT_FLOAT_EQ(size->first, 2 * 200 + 108);
  EXPECT_FLOAT_EQ(size->second, 200 + 112);
  const auto info = doc.parser_info();
  ASSERT_TRUE(info.has_value());
  const auto dict = doc.resolve_dict(*info);
  ASSERT_TRUE(dict.has_value());
  const Object* title = dict->get("Title");
  ASSERT_TRUE(title && title->as_string());
  EXPECT_EQ(*title->as_string(), "Comparison of a (1).pdf and b.pdf");
  if (qt::have({"pdftotext"})) {
    const std::string text = qt::tool_text(pdf, {"pdftotext", "-q", "-f", "2", "-l", "2"}, true);
    EXPECT_NE(text.find("Old: page 1"), std::string::npos) << text;
    EXPECT_NE(text.find("New: (no page)"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace compare_report_tests
