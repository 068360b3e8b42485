// Content edits checked in written files by independent tools: mutool renders (pixels
// compared with the input or a reference page), pdftotext and pdffonts read the text, pdfimages
// lists images, and every output passes qpdf --check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content_page.h"
#include "render_check.h"
#include "core/contentedit/imageedit.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "core/contentedit/write.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace quorsel_core::contentedit {
namespace {

using obj::Dict;
using obj::Object;
using testing::Bytes;
using testing::have;
using testing::edited;
using testing::Image;
using testing::render;
using testing::pdftotext;
using testing::mutool_text;
using testing::expect_renders_like;
using testing::changed_outside;
using testing::ink;
using testing::squeeze;
using testing::Producer;
using testing::produce;
using testing::tool_text;
using testing::Step;
using testing::scanned_edit;


// ---- round trip on pages of other producers ----------------------------------------------------

class ProducerEdits : public ::testing::TestWithParam<Producer> {
 protected:
  std::optional<Bytes> input() {
    for (const char* tool : GetParam().tools)
      if (!testing::have_program(tool)) return std::nullopt;
    if (!have({"mutool", "pdftotext", "qpdf"})) return std::nullopt;
    return produce(GetParam(), tmp_);
  }
  testing::TempFile tmp_{"out.pdf"};
};

// Every stream rewritten (its first operation replaced by itself) and an empty addition on
// every page: nothing may change that a reader sees.
TEST_P(ProducerEdits, RewritingEveryStreamChangesNothing) {
  const auto in = input();
  if (!in) GTEST_SKIP() << "no input for " << GetParam().name;
  const Bytes out = edited(*in, [](edit::Edit& e) -> std::expected<void, Error> {
    for (std::size_t i = 0; i < e.document().page_count(); ++i) {
      auto c = scan(e.document(), i);
      if (!c) return std::unexpected(c.error());
      Changes ch;
      for (std::size_t s = 0; s < c->streams.size(); ++s)
        if (!c->streams[s].ops.empty()) ch.replace[Position{s, 0}] = {c->streams[s].ops[0]};
      ch.append = "";
      if (auto r = write(e, *c, std::move(ch)); !r) return r;
    }
    return {};
  });
  ASSERT_FALSE(out.empty());
  EXPECT_GT(out.size(), in->size());
  EXPECT_EQ(pdftotext(out), pdftotext(*in));
  const auto a = render(*in, 96), b = render(out, 96);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].rgb == b[i].rgb) << "page " << i + 1;
}

// A few blocks of the first page retyped with words the page does not hold.
TEST_P(ProducerEdits, ReplacedBlocksShowOnlyTheNewText) {
  const auto in = input();
  if (!in) GTEST_SKIP() << "no input for " << GetParam().name;
  auto doc = document::Document::from_bytes(*in);
  ASSERT_TRUE(doc);
  const auto before = render(*in, 72);
  ASSERT_FALSE(before.empty());
  const auto c = scan(*doc, 0);
  ASSERT_TRUE(c);
  const auto size = doc->page_size(0);
  ASSERT_TRUE(size);
  std::size_t tried = 0;
  for (std::size_t bi = 0; bi < c->blocks.size() && tried < 3; bi += std::max<std::size_t>(1, c->blocks.size() / 3)) {
    const TextBlock& block = c->blocks[bi];
    if (squeeze(block.text).size() < 12) continue;
    ++tried;
    const std::string fresh = "Zorblat quindex vexmorp";
    ParagraphStyle style;
    style.size = block.size;
    style.family = block.family;
    const Bytes out = scanned_edit(*in, 0, [&](edit::Edit& e, const PageContent& pc) {
      return replace_text(e, pc, bi, fresh, style);
    });
    ASSERT_FALSE(out.empty());
    EXPECT_NE(squeeze(pdftotext(out)).find(fresh), std::string::npos) << "block " << bi;
    EXPECT_NE(squeeze(mutool_text(out)).find(fresh), std::string::npos) << "block " << bi;
    EXPECT_EQ(squeeze(pdftotext(out)).find(squeeze(block.text)), std::string::npos) << "block " << bi;
    // Pixels change only inside the old block united with the new text, grown.
    auto again = document::Document::from_bytes(out);
    ASSERT_TRUE(again);
    const auto rescanned = scan(*again, 0);
    ASSERT_TRUE(rescanned);
    Box region = block.bbox;
    for (const TextRun& r : rescanned->runs)
      if (r.text.find("Zorblat") != std::string::npos || r.text.find("vexmorp") != std::string::npos ||
          r.text.find("quindex") != std::string::npos)
        region = region.united(r.bbox);
    region = region.grown(2 + block.size / 4);
    const auto after = render(out, 72);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(changed_outside(before[0], after[0], region, 0, 0, size->second), 0) << "block " << bi;
  }
  EXPECT_GT(tried, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Producers, ProducerEdits,
    ::testing::ValuesIn(testing::producers()),
    [](const auto& info) { return std::string(info.param.name); });

// ---- generated pages ----------------------------------------------------------------------------

testing::ContentPage text_page(std::vector<std::string> streams) {
  testing::ContentPage p;
  p.media = {0, 0, 300, 200};
  p.streams = std::move(streams);
  p.fonts["F1"] = testing::standard_font("Helvetica");
  return p;
}

Bytes bytes_of(const testing::ContentPage& p) { return p.fixture().bytes(); }

TEST(ContentEditRender, RewriteKeepsNumbersAndInlineImages) {
  if (!have({"mutool", "qpdf"})) GTEST_SKIP();
  // 1e-7 re-serialised is 0, which would make the square vanish; the image's six bytes hold
  // " EI ", where re-serialising would end it.
  using namespace std::string_literals;
  const std::string image = "BI /W 6 /H 1 /BPC 8 /CS /G ID \x00 EI \xff\nEI"s;
  const std::string content = "q 0.0000001 0 0 0.0000001 0 0 cm 10000000 0 0 10000000 0 0 cm 0 0 1 rg "
                              "20 20 60 60 re f Q q 120 0 0 30 100 100 cm " + image + " Q\n";
  const Bytes in = bytes_of(text_page({content}));
  const Bytes out = scanned_edit(in, 0, [](edit::Edit& e, const PageContent& c) {
    Changes ch;
    ch.replace[Position{0, 0}] = {c.streams[0].ops[0]};
    return write(e, c, std::move(ch));
  });
  const auto a = render(in, 96), b = render(out, 96);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GT(ink(a[0], Box{0, 0, 300, 200}, 200, true), 0);
  EXPECT_TRUE(a[0].rgb == b[0].rgb);
}

// Text added on top must not inherit what the page leaves on the graphics state stack.
TEST(ContentEditRender, AddedTextOnUnbalancedPagesMatchesABalancedCopy) {
  if (!have({"mutool", "qpdf"})) GTEST_SKIP();
  const std::string square = "0 0 1 rg 10 10 20 20 re f\n";
  struct Case {
    const char* name;
    std::vector<std::string> unbalanced;
    std::vector<std::string> balanced;
  };
  const std::vector<Case> cases = {
      {"a level left open", {"2 0 0 2 0 0 cm q " + square}, {"q 2 0 0 2 0 0 cm q " + square + "Q Q\n"}},
      {"a surplus Q first", {"Q 0.5 0 0 0.5 0 0 cm " + square}, {"q 0.5 0 0 0.5 0 0 cm " + square + "Q\n"}},
      {"across streams", {"q 3 0 0 3 0 0 cm\n", square}, {"q 3 0 0 3 0 0 cm\n", square + "Q\n"}},
  };
  ParagraphStyle style;
  style.size = 14;
  for (const Case& c : cases) {
    const auto add = [&](const std::vector<std::string>& streams) {
      return edited(bytes_of(text_page(streams)),
                    [&](edit::Edit& e) { return add_text(e, 0, "Added", style, 40, 150, 200); });
    };
    const auto a = render(add(c.unbalanced), 72), b = render(add(c.balanced), 72);
    ASSERT_EQ(a.size(), 1u) << c.name;
    ASSERT_EQ(b.size(), 1u) << c.name;
    EXPECT_TRUE(a[0].rgb == b[0].rgb) << c.name;
  }
}

TEST(ContentEditRender, ReplaceKeepsTheBlockNumberAndTheRest) {
  if (!have({"mutool", "qpdf", "pdftotext"})) GTEST_SKIP();
  const Bytes in = bytes_of(text_page({
      "BT /F1 12 Tf 20 160 Td (Keep this line) Tj ET\n"
      "/QuorselBlock <</B 7>> BDC BT /F1 12 Tf 20 100 Td (Old words) Tj ( here) Tj ET EMC\n"}));
  auto doc = document::Document::from_bytes(in);
  ASSERT_TRUE(doc);
  const auto c = scan(*doc, 0);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->blocks.size(), 2u);
  const std::size_t bi = c->blocks[0].mark ? 0 : 1;
  ASSERT_EQ(c->blocks[bi].mark, std::optional<std::int64_t>(7));
  ParagraphStyle style;
  style.size = 12;
  const Bytes out = scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& pc) {
    return replace_text(e, pc, bi, "Brand new", style);
  });
  const std::string text = squeeze(pdftotext(out));
  EXPECT_NE(text.find("Brand new"), std::string::npos) << text;
  EXPECT_NE(text.find("Keep this line"), std::string::npos) << text;
  EXPECT_EQ(text.find("Old"), std::string::npos) << text;
  auto again = document::Document::from_bytes(out);
  ASSERT_TRUE(again);
  const auto rescanned = scan(*again, 0);
  ASSERT_TRUE(rescanned);
  bool found = false;
  for (const TextBlock& b : rescanned->blocks)
    if (b.text == "Brand new") found = b.mark == std::optional<std::int64_t>(7);
  EXPECT_TRUE(found);
  const auto a = render(in, 72), b = render(out, 72);
  const Box region = c->blocks[bi].bbox.grown(2 + 12.0 / 4 + 60);  // the new text is about as wide
  EXPECT_EQ(changed_outside(a[0], b[0], Box{0, region.y0, 300, region.y1}, 0, 0, 200), 0);
}

// The Tm operands of the text the edit appended, line by line.
std::vector<std::pair<double, double>> appended_lines(const Bytes& out) {
  auto doc = document::Document::from_bytes(out);
  std::vector<std::pair<double, double>> at;
  if (!doc) return at;
  const auto c = scan(*doc, 0);
  if (!c || c->streams.empty()) return at;
  const auto& last = c->streams.back();
  if (!last.head.starts_with("% quorsel-edit")) return at;
  const auto n = [](const Object& o) { return o.as_int() ? static_cast<double>(*o.as_int()) : *o.as_real(); };
  for (const content::Op& op : last.ops)
    if (op.op == "Tm" && op.operands.size() == 6) at.emplace_back(n(op.operands[4]), n(op.operands[5]));
  return at;
}

TEST(ContentEditRender, ReplaceTypesetsInTheBlockFrame) {
  if (!have({"qpdf"})) GTEST_SKIP();
  struct Case {
    const char* name;
    const char* content;
    double size;
    Align align;
    std::vector<std::pair<double, double>> expected;
  };
  // Helvetica: "a" 5.56 at size 10, "ab" 11.12.
  const std::vector<Case> cases = {
      {"same size keeps the measured leading", "BT /F1 10 Tf 20 150 Td (aaaa) Tj 0 -13 Td (bbbb) Tj ET\n", 10, Align::Left,
       {{0, 0}, {0, -13}}},
      {"another size leads 1.2 x size", "BT /F1 10 Tf 20 150 Td (aaaa) Tj 0 -13 Td (bbbb) Tj ET\n", 10.5, Align::Left,
       {{0, 0}, {0, -12.6}}},
      // Width max(frame, 4 x 10) + 0.5 = 40.5: "ab" centred at (40.5 - 11.12) / 2.
      {"a narrow block is typeset 4 x size wide", "BT /F1 10 Tf 20 150 Td (a) Tj ET\n", 10, Align::Center,
       {{14.69, 0}, {14.69, -12}}},
  };
  for (const Case& c : cases) {
    const Bytes in = bytes_of(text_page({c.content}));
    ParagraphStyle style;
    style.size = c.size;
    style.align = c.align;
    const Bytes out = scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& pc) {
      return replace_text(e, pc, 0, "ab\nab", style);
    });
    const auto at = appended_lines(out);
    ASSERT_EQ(at.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < at.size(); ++i) {
      EXPECT_NEAR(at[i].first, c.expected[i].first, 1e-6) << c.name;
      EXPECT_NEAR(at[i].second, c.expected[i].second, 1e-6) << c.name;
    }
  }
}

TEST(ContentEditRender, RealRotateIsCutTowardZero) {
  testing::PdfFixture f = text_page({"0 0 m\n"}).fixture();
  // A real is cut toward zero (after clamping: converting a huge double is undefined).
  const std::vector<std::pair<double, double>> cases = {{90.7, 90}, {-90.7, 270}, {449.9, 89}};
  for (const auto& [rotate, degrees] : cases) {
    f.objects[obj::ObjRef{3, 0}].as_dict()->set("Rotate", Object(rotate));
    auto doc = document::Document::from_bytes(f.bytes());
    ASSERT_TRUE(doc);
    const Matrix m = upright_frame(*doc, 0, 0, 0);
    EXPECT_NEAR(m.a, std::cos(degrees * M_PI / 180), 1e-9) << rotate;
    EXPECT_NEAR(m.b, std::sin(degrees * M_PI / 180), 1e-9) << rotate;
  }
}

// Fixing a scan's text layer must not paint over the scan.
TEST(ContentEditRender, InvisibleBlocksStayInvisible) {
  if (!have({"mutool", "qpdf", "pdftotext"})) GTEST_SKIP();
  const Bytes in = bytes_of(text_page({"0.8 g 0 0 300 200 re f BT 3 Tr /F1 12 Tf 20 100 Td (Scanned txet) Tj ET\n"}));
  ParagraphStyle style;
  style.size = 12;
  const Bytes out = scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& pc) {
    return replace_text(e, pc, 0, "Scanned text", style);
  });
  EXPECT_NE(pdftotext(out).find("Scanned text"), std::string::npos);
  const auto a = render(in, 72), b = render(out, 72);
  EXPECT_TRUE(a[0].rgb == b[0].rgb);
}

TEST(ContentEditRender, MoveAndMoveBackRendersLikeTheInput) {
  if (!have({"mutool", "qpdf"})) GTEST_SKIP();
  // Under a cm scale of 2: the move is in page units.
  const Bytes in = bytes_of(text_page({"q 2 0 0 2 0 0 cm BT /F1 8 Tf 10 50 Td (Moving) Tj 0 -10 Td (along) Tj ET Q\n"}));
  const auto step = [](double dx) {
    return [dx](edit::Edit& e, const PageContent& pc) { return move_text(e, pc, 0, dx, 0); };
  };
  const Bytes moved = scanned_edit(in, 0, step(10));
  auto doc = document::Document::from_bytes(moved);
  ASSERT_TRUE(doc);
  const auto c0 = scan(*document::Document::from_bytes(in), 0);
  const auto c1 = scan(*doc, 0);
  ASSERT_TRUE(c0 && c1);
  ASSERT_FALSE(c1->blocks.empty());
  EXPECT_NEAR(c1->blocks[0].bbox.x0 - c0->blocks[0].bbox.x0, 10, 0.01);
  const Bytes back = scanned_edit(moved, 0, step(-10));
  expect_renders_like(render(in, 96).at(0), render(back, 96).at(0), "moved back");
}

TEST(ContentEditRender, DeleteKeepsTheTextAfterIt) {
  if (!have({"mutool", "qpdf", "pdftotext"})) GTEST_SKIP();
  const Bytes in = bytes_of(text_page({"BT /F1 12 Tf 20 150 Td (Delete me) Tj 0 -80 Td (Stay here) Tj ET\n"}));
  auto doc = document::Document::from_bytes(in);
  const auto c = scan(*doc, 0);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->blocks.size(), 2u);
  const std::size_t bi = c->blocks[0].text == "Delete me" ? 0 : 1;
  const Bytes out = scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& pc) { return delete_text(e, pc, bi); });
  const std::string text = squeeze(pdftotext(out));
  EXPECT_EQ(text, "Stay here");
  const auto a = render(in, 72), b = render(out, 72);
  EXPECT_EQ(changed_outside(a[0], b[0], c->blocks[bi].bbox.grown(2 + 3), 0, 0, 200), 0);
  EXPECT_NE(a[0].rgb, b[0].rgb);
}

TEST(ContentEditRender, RefusesMissingBlocksAndImages) {
  const Bytes in = bytes_of(text_page({"BT /F1 12 Tf 20 150 Td (One) Tj ET\n"}));
  auto doc = document::Document::from_bytes(in);
  ASSERT_TRUE(doc);
  auto e = edit::Edit::create(*doc);
  const auto c = scan(*doc, 0);
  ASSERT_TRUE(e && c);
  const Error text = Error::unsupported("no such text"), image = Error::unsupported("no such image");
  EXPECT_EQ(replace_text(*e, *c, 1, "x", ParagraphStyle{}).error(), text);
  EXPECT_EQ(delete_text(*e, *c, 5).error(), text);
  EXPECT_EQ(move_text(*e, *c, 1, 1, 1).error(), text);
  EXPECT_EQ(delete_image(*e, *c, 0).error(), image);
  EXPECT_EQ(crop_image(*e, *c, 0, Box{}).error(), image);
  EXPECT_EQ(place_image(*e, *c, 0, Box{}).error(), image);
  EXPECT_EQ(text.message(), "no such text");
}

TEST(ContentEditRender, GreekAndChineseEmbedAndWrap) {
  if (!have({"mutool", "qpdf", "pdftotext", "pdffonts"})) GTEST_SKIP();
  const Bytes in = bytes_of(text_page({"BT /F1 12 Tf 20 150 Td (Narrow) Tj ET\n"}));
  ParagraphStyle style;
  style.size = 12;
  const std::string chinese = "\u4E2D\u6587\u6587\u672C\u5728\u8FD9\u91CC\u6362\u884C\u663E\u793A\u5B8C\u6574";
  for (const std::string& text : {std::string("\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC"), chinese}) {
    const Bytes out = scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& pc) {
      return replace_text(e, pc, 0, text, style, 60.0);
    });
    if (out.empty()) continue;
    const std::string fonts = tool_text(out, {"pdffonts"});
    bool embedded = false;
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);)
      if (line.find("CID") != std::string::npos && line.find("yes yes yes") != std::string::npos) embedded = true;
    EXPECT_TRUE(embedded) << fonts;
    const std::string read = squeeze(pdftotext(out));
    std::string joined;
    for (char ch : read) if (ch != ' ') joined += ch;
    EXPECT_NE(joined.find(text), std::string::npos) << read;
    if (text == chinese) {
      // Every word box lies inside the frame: 20 .. 20 + 60 (pdftotext -bbox, y down).
      const std::string bbox = tool_text(out, {"pdftotext", "-q", "-bbox"}, true);
      int words = 0;
      for (std::size_t at = bbox.find("<word xMin=\""); at != std::string::npos; at = bbox.find("<word xMin=\"", at + 1)) {
        const double x0 = std::stod(bbox.substr(at + 12));
        const std::size_t xm = bbox.find("xMax=\"", at);
        const double x1 = std::stod(bbox.substr(xm + 6));
        EXPECT_GE(x0, 19.5);
        EXPECT_LE(x1, 80.5 + 0.5);
        ++words;
      }
      EXPECT_GT(words, 1);
    }
  }
}

TEST(ContentEditRender, AddedTextReadsUprightOnTurnedPages) {
  struct Case {
    int rotate;
    Matrix expected;
  };
  const std::vector<Case> cases = {
      {0, {1, 0, 0, 1, 50, 60}}, {90, {0, 1, -1, 0, 50, 60}}, {-90, {0, -1, 1, 0, 50, 60}}, {450, {0, 1, -1, 0, 50, 60}}};
  for (const Case& c : cases) {
    testing::ContentPage p = text_page({"0 0 m\n"});
    p.rotate = c.rotate;
    auto doc = document::Document::from_bytes(bytes_of(p));
    ASSERT_TRUE(doc);
    const Matrix m = upright_frame(*doc, 0, 50, 60);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.values()[i], c.expected.values()[i], 1e-9) << c.rotate;
  }
  EXPECT_EQ(upright_frame(*document::Document::from_bytes(bytes_of(text_page({}))), 3, 1, 2), (Matrix{1, 0, 0, 1, 1, 2}));
  if (!have({"qpdf"})) GTEST_SKIP();
  testing::ContentPage p = text_page({"0 0 m\n"});
  p.rotate = 90;
  ParagraphStyle style;
  style.size = 12;
  const Bytes out = edited(bytes_of(p), [&](edit::Edit& e) { return add_text(e, 0, "Upright", style, 150, 50, 100); });
  auto doc = document::Document::from_bytes(out);
  ASSERT_TRUE(doc);
  const auto page = text::extract(*doc, 0);
  ASSERT_TRUE(page);
  std::string seen;
  for (const auto& ch : page->chars) {
    utf8::append(seen, ch.ch);
    EXPECT_NEAR(ch.dx, 1, 1e-6);
    EXPECT_NEAR(ch.dy, 0, 1e-6);
  }
  EXPECT_EQ(seen, "Upright");
}

// ---- images -------------------------------------------------------------------------------------

// 2 × 2 RGBA: red, green, blue, black; alpha 255 unless given.
std::vector<std::uint8_t> picture(std::uint8_t alpha = 255) {
  return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, alpha};
}

testing::ContentPage image_page(const std::string& content) {
  testing::ContentPage p;
  p.media = {0, 0, 300, 200};
  p.streams = {content};
  p.extra[100] = testing::tiny_image();
  p.xobjects["Im1"] = Object(obj::ObjRef{100, 0});
  return p;
}

TEST(ImageEditRender, PlaceMatchesAReferencePage) {
  if (!have({"mutool", "qpdf"})) GTEST_SKIP();
  const Bytes in = bytes_of(image_page("q 2 0 0 1 0 0 cm q 50 0 0 40 20 30 cm /Im1 Do Q Q\n"));
  const Bytes placed = scanned_edit(in, 0, [](edit::Edit& e, const PageContent& c) {
    return place_image(e, c, 0, Box{150, 20, 250, 180});
  });
  const Bytes reference = bytes_of(image_page("q 100 0 0 160 150 20 cm /Im1 Do Q\n"));
  expect_renders_like(render(placed, 72).at(0), render(reference, 72).at(0), "placed");
  // Moving twice nests: both cm apply.
  const Bytes twice = scanned_edit(placed, 0, [](edit::Edit& e, const PageContent& c) {
    return transform_image(e, c, 0, Matrix::translate(-100, 0));
  });
  expect_renders_like(render(twice, 72).at(0), render(bytes_of(image_page("q 100 0 0 160 50 20 cm /Im1 Do Q\n")), 72).at(0),
                      "moved again");
}

TEST(ImageEditRender, TurnKeepsTheCentreAndFlipsCompose) {
  const Bytes in = bytes_of(image_page("q 100 0 0 50 20 30 cm /Im1 Do Q\n"));
  const auto box_after = [&](const Step& step) {
    const Bytes out = edited(in, step);
    auto doc = document::Document::from_bytes(out);
    return scan(*doc, 0)->images.at(0);
  };
  const auto turned = box_after([&](edit::Edit& e) { return turn_image(e, *scan(e.document(), 0), 0, 90, false, false); });
  EXPECT_NEAR((turned.bbox.x0 + turned.bbox.x1) / 2, 70, 1e-6);
  EXPECT_NEAR((turned.bbox.y0 + turned.bbox.y1) / 2, 55, 1e-6);
  EXPECT_NEAR(turned.bbox.width(), 50, 1e-6);
  EXPECT_NEAR(turned.bbox.height(), 100, 1e-6);
  const auto flipped = box_after([&](edit::Edit& e) { return turn_image(e, *scan(e.document(), 0), 0, 0, true, true); });
  const auto half = box_after([&](edit::Edit& e) { return turn_image(e, *scan(e.document(), 0), 0, 180, false, false); });
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(flipped.matrix.values()[i], half.matrix.values()[i], 1e-9);
}

TEST(ImageEditRender, CropLeavesNoInkOutside) {
  if (!have({"mutool", "qpdf"})) GTEST_SKIP();
  testing::ContentPage p = image_page("q 200 0 0 100 50 50 cm /Im1 Do Q\n");
  const Bytes in = bytes_of(p);
  const Box crop{50, 50, 150, 150};
  const Bytes out = scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& c) { return crop_image(e, c, 0, crop); });
  auto doc = document::Document::from_bytes(out);
  const auto c = scan(*doc, 0);
  ASSERT_TRUE(c);
  const auto& ops = c->streams.at(0).ops;
  // The clip corners in the image's own space.
  const auto m = std::find_if(ops.begin(), ops.end(), [](const content::Op& o) { return o.op == "m"; });
  ASSERT_NE(m, ops.end());
  const auto point = [](const content::Op& op) {
    const auto n = [](const Object& o) { return o.as_int() ? static_cast<double>(*o.as_int()) : *o.as_real(); };
    return Point{n(op.operands.at(0)), n(op.operands.at(1))};
  };
  EXPECT_EQ(point(*m), (Point{0, 0}));
  EXPECT_EQ(point(*(m + 1)), (Point{0.5, 0}));
  EXPECT_EQ(point(*(m + 2)), (Point{0.5, 1}));
  EXPECT_EQ(point(*(m + 3)), (Point{0, 1}));
  const auto img = render(out, 72).at(0);
  EXPECT_EQ(ink(img, crop.grown(1), 200, false), 0);
  EXPECT_GT(ink(img, crop, 200, true), 5000);
}

TEST(ImageEditRender, ReplaceDrawsTheNewPictureInTheOldBox) {
  if (!have({"mutool", "qpdf"})) GTEST_SKIP();
  const Bytes in = bytes_of(image_page("q 120 0 0 80 40 60 cm /Im1 Do Q\n"));
  const Bytes out = scanned_edit(in, 0, [](edit::Edit& e, const PageContent& c) {
    const auto px = picture();
    return replace_image(e, c, 0, px, 2, 2);
  });
  // The reference draws the same picture through add_image at that box.
  const Bytes blank = bytes_of(image_page("0 0 m\n"));
  const Bytes reference = edited(blank, [](edit::Edit& e) {
    const auto px = picture();
    return add_image(e, 0, Box{40, 60, 160, 140}, px, 2, 2);
  });
  expect_renders_like(render(out, 72).at(0), render(reference, 72).at(0), "replaced");
  // Deleting leaves the XObject in the resources and draws nothing.
  const Bytes gone = scanned_edit(in, 0, [](edit::Edit& e, const PageContent& c) { return delete_image(e, c, 0); });
  EXPECT_EQ(ink(render(gone, 72).at(0), Box{0, 0, 300, 200}, 200, true), 0);
  auto doc = document::Document::from_bytes(gone);
  EXPECT_EQ(scan(*doc, 0)->xobjects, std::vector<std::string>{"Im1"});
}

TEST(ImageEditRender, TransparentPixelGivesASoftMask) {
  if (!have({"pdfimages", "qpdf"})) GTEST_SKIP();
  for (const std::uint8_t alpha : {std::uint8_t{0}, std::uint8_t{255}}) {
    const Bytes out = edited(bytes_of(image_page("0 0 m\n")), [&](edit::Edit& e) {
      const auto px = picture(alpha);
      return add_image(e, 0, Box{10, 10, 110, 60}, px, 2, 2);
    });
    const std::string list = tool_text(out, {"pdfimages", "-list"});
    EXPECT_NE(list.find(" image "), std::string::npos) << list;
    EXPECT_EQ(list.find(" smask ") != std::string::npos, alpha == 0) << list;
  }
}

TEST(ImageEditRender, AddedPictureFillsTheRectOnATurnedPage) {
  testing::ContentPage p = image_page("0 0 m\n");
  p.rotate = 90;
  const Bytes out = edited(bytes_of(p), [](edit::Edit& e) {
    const auto px = picture();
    return add_image(e, 0, Box{50, 50, 250, 150}, px, 2, 2);
  });
  auto doc = document::Document::from_bytes(out);
  ASSERT_TRUE(doc);
  const auto c = scan(*doc, 0);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->images.size(), 1u);
  const Matrix m = c->images[0].matrix;
  const Matrix expected{0, 100, -200, 0, 250, 50};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.values()[i], expected.values()[i], 1e-6);
  EXPECT_NEAR(c->images[0].bbox.x0, 50, 1e-6);
  EXPECT_NEAR(c->images[0].bbox.y1, 150, 1e-6);
}

}  // namespace
}  // namespace quorsel_core::contentedit
