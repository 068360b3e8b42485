// Text to outlines: runs become the paths of their glyphs, in their own state and place; runs
// that cannot be converted stay text with their message. Checked by rescans, pdftotext and
// renders, against ghostscript's own conversion on pages of other producers.

#include "core/textblocks/outlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "contentedit/content_page.h"
#include "contentedit/render_check.h"
#include "core/contentedit/scan.h"
#include "core/write/edit.h"

namespace quorsel_core::textblocks {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using testing::Bytes;

// A Type 3 font whose one glyph "a" is a filled square, read as "Q".
Dict type3_font(testing::ContentPage& p) {
  const std::string proc = "500 0 d0 0 0 500 500 re f";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /T-UCS def /CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar\n<61> <0051>\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  p.extra[101] = Object(obj::Stream{Dict(), obj::Bytes(proc.begin(), proc.end())});
  p.extra[102] = Object(obj::Stream{Dict(), obj::Bytes(cmap.begin(), cmap.end())});
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type3"))
      .with("FontBBox", Object::rect({0, 0, 500, 500}))
      .with("FontMatrix", Object(Array{Object(0.001), Object(0), Object(0), Object(0.001), Object(0), Object(0)}))
      .with("CharProcs", Object(Dict().with("a", Object(obj::ObjRef{101, 0}))))
      .with("Encoding", Object(Dict::typed("Encoding").with("Differences", Object(Array{Object(97), Object::name("a")}))))
      .with("FirstChar", Object(97))
      .with("LastChar", Object(97))
      .with("Widths", Object(Array{Object(500)}))
      .with("ToUnicode", Object(obj::ObjRef{102, 0}))
      .with("Resources", Object(Dict()));
}

Bytes page_of(std::vector<std::string> streams, bool with_type3 = false) {
  testing::ContentPage p;
  p.media = {0, 0, 300, 300};
  p.streams = std::move(streams);
  p.fonts["F1"] = testing::standard_font("Helvetica");
  if (with_type3) p.fonts["T3"] = type3_font(p);
  return p.fixture().bytes();
}

std::vector<std::size_t> every_block(const contentedit::PageContent& c) {
  std::vector<std::size_t> all(c.blocks.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

struct Converted {
  ShapesReport report;
  Bytes out;  // empty when nothing was written
};

Converted convert_all(const Bytes& in, std::size_t page = 0) {
  Converted c;
  auto doc = document::Document::from_bytes(in);
  EXPECT_TRUE(doc);
  const auto content = contentedit::scan(*doc, page);
  EXPECT_TRUE(content);
  const auto blocks = every_block(*content);
  auto e = edit::Edit::create(*doc);
  EXPECT_TRUE(e);
  auto r = to_shapes(*e, page, blocks);
  EXPECT_TRUE(r) << (r ? "" : r.error().debug());
  if (!r) return c;
  c.report = *r;
  if (e->update().pending_count() == 0) return c;
  c.out = std::move(e->update()).apply(*doc->data()).value();
  EXPECT_EQ(testing::qpdf_check(c.out), 0);
  return c;
}

// Ghostscript's own conversion of every glyph into paths.
Bytes gs_outlines(const Bytes& in) {
  testing::TempFile f("in.pdf");
  f.write(in);
  const auto out = f.folder() / "gs.pdf";
  if (testing::run_program({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dNoOutputFonts", "-o",
                            out.string(), f.path().string()}) != 0) {
    ADD_FAILURE() << "gs failed";
    return {};
  }
  return testing::read_file(out);
}

std::vector<std::string> painting_ops(const Bytes& out) {
  std::vector<std::string> ops;
  auto doc = document::Document::from_bytes(out);
  const auto c = contentedit::scan(*doc, 0);
  for (const auto& s : c->streams)
    for (const auto& op : s.ops)
      if (op.op == "f" || op.op == "S" || op.op == "B") ops.push_back(op.op);
  return ops;
}

TEST(TextToOutlines, EachModeConvertsOrStaysTextWithItsMessage) {
  if (!testing::have({"qpdf", "pdftotext", "mutool", "gs"})) GTEST_SKIP();
  // The render mode is graphics state: each line sets its own inside q … Q.
  const Bytes in = page_of({"BT /F1 20 Tf 20 250 Td (Filled) Tj ET\n"
                            "q BT /F1 20 Tf 20 200 Td 2 Tr (Both) Tj ET Q\n"
                            "q BT /F1 20 Tf 20 150 Td 5 Tr (Clipping) Tj ET Q\n"
                            "q BT /F1 20 Tf 20 100 Td 7 Tr (Hidden) Tj ET Q\n"
                            "BT /F1 20 Tf 20 50 Td (Mixed ) Tj /T3 20 Tf (a) Tj ET\n"},
                           true);
  const Converted c = convert_all(in);
  ASSERT_FALSE(c.out.empty());
  EXPECT_EQ(c.report.converted, 3u);  // Filled, Both, Mixed
  std::vector<std::string> skipped = c.report.skipped;
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"\u201cClipping\u201d clips other content.", "\u201cHidden\u201d is invisible text.",
                                               "\u201cQ\u201d uses a font whose outlines are not available."}));
  const std::string text = testing::squeeze(testing::pdftotext(c.out));
  EXPECT_EQ(text, "Clipping Hidden Q");
  // Mode 2 becomes one path painted with B; the others are filled.
  const auto ops = painting_ops(c.out);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "B"), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "f"), 2);
  // The page looks as ghostscript's outlines of it (its Type 3 glyph and its clip included).
  testing::expect_renders_like(testing::render(gs_outlines(in), 96).at(0), testing::render(c.out, 96).at(0), "outlines");
}

TEST(TextToOutlines, OnlyInvisibleTextWritesNothing) {
  const Bytes in = page_of({"BT /F1 20 Tf 20 250 Td 3 Tr (Scan layer) Tj ET\n"});
  const Converted c = convert_all(in);
  EXPECT_EQ(c.report.converted, 0u);
  EXPECT_EQ(c.report.skipped, std::vector<std::string>{"\u201cScan layer\u201d is invisible text."});
  EXPECT_TRUE(c.out.empty());
}

// A text object left open at the end of its stream: the outlines go to the end of the page,
// under the clip the text had and with its matrix.
TEST(TextToOutlines, OpenTextObjectsAreDrawnAtTheEndUnderTheirClip) {
  if (!testing::have({"qpdf", "pdftotext", "mutool", "gs"})) GTEST_SKIP();
  const Bytes in = page_of({"0 0 110 300 re W n q 1 0 0 1 10 20 cm BT /F1 30 Tf 50 200 Td (Clipped text) Tj", "ET Q\n"
                            "0.5 g 0 0 300 30 re f\n"});
  const Converted c = convert_all(in);
  ASSERT_FALSE(c.out.empty());
  EXPECT_EQ(c.report.converted, 1u);
  EXPECT_EQ(testing::squeeze(testing::pdftotext(c.out)), "");
  testing::expect_renders_like(testing::render(gs_outlines(in), 96).at(0), testing::render(c.out, 96).at(0),
                               "open text object");
  // Without the clip set again, the text's right part would show past x = 110.
  const auto img = testing::render(c.out, 72).at(0);
  EXPECT_EQ(testing::ink(img, geometry::Box{111, 0, 300, 300}.grown(-0.5), 300, true) -
                testing::ink(img, geometry::Box{111, 0, 300, 30}, 300, true),
            0);
}

// Pages of other producers with embedded fonts: all their text becomes paths and the page renders
// as ghostscript's conversion of the same page does.
class ProducerOutlines : public ::testing::TestWithParam<const char*> {};

TEST_P(ProducerOutlines, RendersLikeGhostscriptsOutlines) {
  if (!testing::have({"qpdf", "pdftotext", "mutool", "gs"})) GTEST_SKIP();
  testing::TempFile tmp("out.pdf");
  std::optional<Bytes> produced;
  for (const auto& p : testing::producers())
    if (std::string(p.name) == GetParam()) produced = testing::produce(p, tmp);
  if (!produced) GTEST_SKIP() << "no input for " << GetParam();
  // One page with plenty of text, on its own.
  const auto dir = tmp.folder();
  const std::string page = std::string(GetParam()) == "pdfTeX" ? "5" : "1";
  testing::TempFile whole("whole.pdf");
  whole.write(*produced);
  ASSERT_EQ(testing::run_program({"qpdf", whole.path().string(), "--pages", ".", page, "--", (dir / "one.pdf").string()}), 0);
  const Bytes in = testing::read_file(dir / "one.pdf");
  const Converted c = convert_all(in);
  ASSERT_FALSE(c.out.empty());
  EXPECT_GT(c.report.converted, 10u);
  EXPECT_TRUE(c.report.skipped.empty()) << c.report.skipped.front();
  EXPECT_EQ(testing::squeeze(testing::pdftotext(c.out)), "");
  EXPECT_NE(testing::squeeze(testing::pdftotext(in)), "");
  testing::expect_renders_like(testing::render(gs_outlines(in), 96).at(0), testing::render(c.out, 96).at(0), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerOutlines, ::testing::Values("pdfTeX", "cairo"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quorsel_core::textblocks
