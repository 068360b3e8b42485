#include "core/contentedit/interpret.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <limits>

#include "content_page.h"
#include "core/contentedit/scan.h"

namespace quorsel_core::contentedit {
namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::ContentPage;
using testing::standard_font;

PageContent scanned(const ContentPage& p) {
  auto doc = testing::open_document(p.fixture());
  if (!doc) return {};
  auto content = scan(*doc, 0);
  EXPECT_TRUE(content) << content.error().debug();
  return content ? std::move(*content) : PageContent{};
}

ContentPage helvetica_page(std::vector<std::string> streams) {
  ContentPage p;
  p.streams = std::move(streams);
  p.fonts["F1"] = standard_font("Helvetica");
  return p;
}

TEST(ContentInterpret, GlyphsGetOriginsAdvancesAndBoxesFromWidths) {
  // Helvetica: A 667, V 667, space 278.
  const auto c = scanned(helvetica_page({"BT /F1 10 Tf 2 Tc 100 700 Td (A V) Tj ET"}));
  ASSERT_EQ(c.runs.size(), 1u);
  const TextRun& r = c.runs[0];
  ASSERT_EQ(r.glyphs.size(), 3u);
  EXPECT_DOUBLE_EQ(r.glyphs[0].x, 100);
  EXPECT_DOUBLE_EQ(r.glyphs[0].y, 700);
  EXPECT_NEAR(r.glyphs[0].advance, 6.67 + 2, 1e-9);
  EXPECT_NEAR(r.glyphs[1].x, 108.67, 1e-9);
  EXPECT_EQ(r.glyphs[1].code, 32u);
  EXPECT_EQ(r.glyphs[2].offset, 2u);
  EXPECT_NEAR(r.bbox.x0, 100, 1e-9);
  EXPECT_NEAR(r.bbox.y0, 700 - 2.2, 1e-9);
  EXPECT_NEAR(r.bbox.y1, 708, 1e-9);
  EXPECT_NEAR(r.bbox.x1, 100 + 6.67 + 2 + 2.78 + 2 + 6.67, 1e-9);
  EXPECT_DOUBLE_EQ(r.size, 10);
  EXPECT_DOUBLE_EQ(r.angle, 0);
  EXPECT_NEAR(r.end_tm.e, 100 + 3 * 2 + 6.67 * 2 + 2.78, 1e-9);
  EXPECT_EQ(r.font, "F1");
  EXPECT_EQ(r.base_font, "Helvetica");
  EXPECT_EQ(r.items.size(), 1u);
}

// The glyph places written out plainly: the full matrix products for every glyph, as the
// interpreter must give them to the bit, whatever shortcut it takes. Helvetica widths of A, V
// and space; `rise` is the case's Ts.
void expect_plain_places(const TextRun& r, double rise) {
  const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  const double tfs = r.font_size, th = r.h_scale, tc = r.char_spacing, tw = r.word_spacing;
  const double below = rise - 0.22 * tfs, above = rise + 0.8 * tfs;
  Matrix tm = r.tm;
  std::optional<Box> box;
  std::size_t g = 0;
  for (const Object& item : r.items) {
    if (item.as_int() || item.as_real()) {
      const double n = item.as_int() ? static_cast<double>(*item.as_int()) : *item.as_real();
      tm = Matrix::translate(-n / 1000 * tfs * th, 0) * tm;
      continue;
    }
    for (const char ch : *item.as_string()) {
      const double width = ch == ' ' ? 278 : 667;
      const double w = width * 0.001 * tfs;
      const double adv = th * (w + tc + (ch == ' ' ? tw : 0));
      const Matrix trm = tm * r.ctm;
      const Point origin = trm.apply(Point{0, rise});
      const Box gb = trm.apply(Box{0, below, th * w, above});
      box = box ? box->united(gb) : gb;
      ASSERT_LT(g, r.glyphs.size());
      EXPECT_TRUE(same(r.glyphs[g].x, origin.x)) << "glyph " << g << ": " << r.glyphs[g].x << " against " << origin.x;
      EXPECT_TRUE(same(r.glyphs[g].y, origin.y)) << "glyph " << g << ": " << r.glyphs[g].y << " against " << origin.y;
      EXPECT_TRUE(same(r.glyphs[g].advance, adv)) << "glyph " << g;
      ++g;
      tm = Matrix::translate(adv, 0) * tm;
    }
  }
  EXPECT_EQ(g, r.glyphs.size());
  ASSERT_TRUE(box);
  for (const auto& [got, want] : {std::pair{r.bbox.x0, box->x0}, {r.bbox.y0, box->y0}, {r.bbox.x1, box->x1}, {r.bbox.y1, box->y1}})
    EXPECT_TRUE(same(got, want)) << "box " << got << " against " << want;
  for (const auto& [got, want] : {std::pair{r.end_tm.a, tm.a}, {r.end_tm.b, tm.b}, {r.end_tm.c, tm.c}, {r.end_tm.d, tm.d},
                                  {r.end_tm.e, tm.e}, {r.end_tm.f, tm.f}})
    EXPECT_TRUE(same(got, want)) << "end matrix " << got << " against " << want;
}

TEST(ContentInterpret, GlyphPlacesEqualTheFullMatrixProducts) {
  std::string huge, tiny;
  for (int i = 0; i < 35; ++i) huge += "1000000000 0 0 1000000000 0 0 cm ";
  for (int i = 0; i < 55; ++i) tiny += "0.000001 0 0 0.000001 0.5 0 cm ";
  const std::string big = "1" + std::string(200, '0'), endless = "1" + std::string(400, '0');
  struct Case {
    const char* name;
    std::string content;
    double rise;
  };
  const Case cases[] = {
      {"spacing, scaling, rise and kerning", "BT /F1 10 Tf 2 Tc 3 Tw 80 Tz 1.5 Ts 100.3 700.7 Td [(AV A) -250.5 (V  A)] TJ ET", 1.5},
      {"turned a quarter (zero entries)", "BT /F1 12 Tf 0 1 -1 0 300 400 Tm [(AVA) 30 ( V)] TJ ET", 0},
      {"negative zero entries", "-0.0 1 -1 -0.0 10 20 cm BT /F1 9 Tf -0.0 1 -1 -0.0 300 400 Tm (AV A) Tj 1 -0.0 -0.0 1 5 5 Tm (VA) Tj ET", 0},
      {"skewed text in a skewed page", "0.7 0.3 -0.2 1.1 15.5 -3.25 cm BT /F1 11 Tf 0.9 0.1 0.2 1.3 50 60 Tm [(AVAV) 120 ( A)] TJ ET", 0},
      {"mirrored", "BT /F1 10 Tf -1 0 0 -1 500 500 Tm -2 Ts (AV A) Tj ET", -2},
      {"overflowing page matrix", huge + "BT /F1 10 Tf 3 0 0 3 1 1 Tm (AV) Tj ET", 0},
      {"underflowing page matrix", tiny + "BT /F1 10 Tf 0.5 0 0 0.5 1 1 Tm (AV) Tj ET", 0},
      {"no horizontal scaling", "BT /F1 10 Tf 0 Tz 4 Tc 10 10 Td (AV A) Tj ET", 0},
      {"negative zero translation, no advance", "BT /F1 10 Tf 0 Tz -1 0 0 1 -0.0 -0.0 Tm (AV) Tj ET", 0},
      {"products past the largest double", big + " 0 0 1 0 0 cm BT /F1 10 Tf " + big + " 0 0 1 0 0 Tm (AV) Tj ET", 0},
      {"an infinite text matrix", "BT /F1 10 Tf " + endless + " 0 0 1 5 5 Tm (AV) Tj ET", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pc = scanned(helvetica_page({c.content}));
    ASSERT_FALSE(pc.runs.empty());
    for (const TextRun& r : pc.runs) expect_plain_places(r, c.rise);
  }
}

TEST(ContentInterpret, TextOperatorsAndMatrices) {
  struct Case {
    const char* name;
    const char* content;
    std::size_t runs;
    double x, y, size, h_scale;
  };
  const Case cases[] = {
      {"TJ of numbers only moves the text matrix", "BT /F1 10 Tf 100 700 Td [-1000] TJ (A) Tj ET", 1, 110, 700, 10, 1},
      {"cm products apply the later one first",
       "0.5 0 0 0.5 0 0 cm 2 0 0 2 100 100 cm BT /F1 10 Tf (A) Tj ET", 1, 50, 50, 10, 1},
      {"Tz 1 is a factor of 0.01", "BT /F1 10 Tf 1 Tz 0 0 Td (A) Tj ET", 1, 0, 0, 10, 0.01},
      {"quote steps down by the leading", "BT /F1 10 Tf 12 TL 100 700 Td (A) ' ET", 1, 100, 688, 10, 1},
      {"TD sets the leading", "BT /F1 10 Tf 100 700 Td 0 -20 TD (A) Tj T* (B) Tj ET", 2, 100, 680, 10, 1},
      {"Tm scales the size", "BT /F1 10 Tf 0 3 -3 0 300 400 Tm (A) Tj ET", 1, 300, 400, 30, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pc = scanned(helvetica_page({c.content}));
    ASSERT_EQ(pc.runs.size(), c.runs);
    const TextRun& r = pc.runs.front();
    EXPECT_NEAR(r.origin.x, c.x, 1e-9);
    EXPECT_NEAR(r.origin.y, c.y, 1e-9);
    EXPECT_NEAR(r.size, c.size, 1e-9);
    EXPECT_DOUBLE_EQ(r.h_scale, c.h_scale);
  }
  // The rotated run of the last case points up the page.
  EXPECT_NEAR(scanned(helvetica_page({cases[5].content})).runs[0].angle, std::numbers::pi / 2, 1e-12);
}

TEST(ContentInterpret, QuoteOperatorsRecordTheirImpliedOperations) {
  const auto c = scanned(helvetica_page({"BT /F1 10 Tf 12 TL 100 700 Td 3 1 (A) \" ET"}));
  ASSERT_EQ(c.runs.size(), 1u);
  const TextRun& r = c.runs[0];
  ASSERT_EQ(r.prefix.size(), 3u);
  EXPECT_EQ(r.prefix[0], content::Op("Tw", {Object(3.0)}));
  EXPECT_EQ(r.prefix[1], content::Op("Tc", {Object(1.0)}));
  EXPECT_EQ(r.prefix[2].op, "T*");
  EXPECT_DOUBLE_EQ(r.word_spacing, 3);
  EXPECT_DOUBLE_EQ(r.char_spacing, 1);
  EXPECT_DOUBLE_EQ(r.tm.f, 688);
  EXPECT_DOUBLE_EQ(r.tlm.f, 688);
}

TEST(ContentInterpret, SaveAndRestoreCoverTheTextStateButNotTheTextMatrix) {
  // Font, size and spacing set inside q … Q are gone after it; the text position is kept.
  const auto c = scanned(helvetica_page({"BT /F1 10 Tf 100 700 Td q /F1 20 Tf 5 Tc 3 Tw 50 Tz 2 Tr 4 Ts 30 TL "
                                         "(A) Tj Q (B) Tj ET"}));
  ASSERT_EQ(c.runs.size(), 2u);
  const TextRun& a = c.runs[0];
  const TextRun& b = c.runs[1];
  EXPECT_DOUBLE_EQ(a.font_size, 20);
  EXPECT_EQ(a.render_mode, 2);
  EXPECT_DOUBLE_EQ(b.font_size, 10);
  EXPECT_DOUBLE_EQ(b.char_spacing, 0);
  EXPECT_DOUBLE_EQ(b.word_spacing, 0);
  EXPECT_DOUBLE_EQ(b.h_scale, 1);
  EXPECT_EQ(b.render_mode, 0);
  EXPECT_DOUBLE_EQ(b.origin.y, 700);  // rise restored
  EXPECT_NEAR(b.origin.x, a.end_tm.e, 1e-9);
}

TEST(ContentInterpret, ColourFollowsTheSelectedSpace) {
  ContentPage p = helvetica_page({});
  p.colour_spaces["Spot"] = Object(obj::Array{Object::name("Separation"), Object::name("PANTONE"),
                                              Object::name("DeviceCMYK"), Object(Dict())});
  p.colour_spaces["Inks"] = Object(obj::Array{Object::name("DeviceN"), Object(obj::Array{Object::name("A"), Object::name("B")}),
                                              Object::name("DeviceCMYK"), Object(Dict())});
  p.colour_spaces["Pal"] = Object(obj::Array{Object::name("Indexed"), Object::name("DeviceRGB"), Object(1),
                                             Object::string("\xff\0\0\0\xff\0")});
  p.colour_spaces["L"] = Object(obj::Array{Object::name("Lab"), Object(Dict())});
  struct Case {
    const char* ops;
    Rgb want;
  };
  const Case cases[] = {
      {"0.5 g", {0.5, 0.5, 0.5}},
      {"1 0 0 rg", {1, 0, 0}},
      {"0 1 0 0 k", {1, 0, 1}},
      {"/DeviceRGB cs 0 0 1 sc", {0, 0, 1}},
      {"/DeviceCMYK cs 0 0 0 0.5 scn", {0.5, 0.5, 0.5}},
      {"/Spot cs 1 scn", {0, 0, 0}},  // a full spot tint is full ink, not white
      {"/Spot cs 0.25 scn", {0.75, 0.75, 0.75}},
      {"/Inks cs 0.2 0.6 scn", {0.4, 0.4, 0.4}},
      {"/Pal cs 1 sc", {0, 0, 0}},
      {"/L cs 50 20 20 sc", {0, 0, 0}},
      {"/Spot cs", {0, 0, 0}},
      {"/Spot cs 0.5 scn 1 0 0 rg", {1, 0, 0}},
      {"1 0 0 rg q 0 g Q", {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    p.streams = {std::string(c.ops) + " BT /F1 10 Tf (A) Tj ET"};
    const auto pc = scanned(p);
    ASSERT_EQ(pc.runs.size(), 1u);
    EXPECT_NEAR(pc.runs[0].colour.r, c.want.r, 1e-9);
    EXPECT_NEAR(pc.runs[0].colour.g, c.want.g, 1e-9);
    EXPECT_NEAR(pc.runs[0].colour.b, c.want.b, 1e-9);
  }
}

TEST(ContentInterpret, BlockMarksInnermostPresentWins) {
  const auto c = scanned(helvetica_page(
      {"BT /F1 10 Tf /QuorselBlock <</B 7>> BDC (a) Tj /Span BMC (b) Tj EMC EMC "
       "/QuorselBlock /P0 BDC (c) Tj EMC /QuorselBlock <</B 2.9>> BDC (d) Tj EMC "
       "/QuorselBlock <</B 1e30>> BDC (e) Tj EMC EMC EMC (f) Tj ET"}));
  ASSERT_EQ(c.runs.size(), 6u);
  ASSERT_TRUE(c.runs[0].mark);
  EXPECT_EQ(c.runs[0].mark->id, 7);
  EXPECT_EQ(c.runs[0].mark->position(), (Position{0, 2}));
  ASSERT_TRUE(c.runs[1].mark);  // the BMC inside leaves the outer mark in force
  EXPECT_EQ(c.runs[1].mark->id, 7);
  EXPECT_FALSE(c.runs[2].mark);  // named property list
  ASSERT_TRUE(c.runs[3].mark);
  EXPECT_EQ(c.runs[3].mark->id, 2);
  ASSERT_TRUE(c.runs[4].mark);  // out of range clamps instead of overflowing
  EXPECT_GT(c.runs[4].mark->id, 0);
  EXPECT_FALSE(c.runs[5].mark);  // surplus EMC ignored
}

TEST(ContentInterpret, HugeRenderModeIsClamped) {
  const auto c = scanned(helvetica_page({"BT /F1 10 Tf 1e300 Tr (a) Tj -7.9 Tr (b) Tj ET"}));
  ASSERT_EQ(c.runs.size(), 2u);
  EXPECT_EQ(c.runs[0].render_mode, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(c.runs[1].render_mode, -7);
}

TEST(ContentInterpret, TwoByteSpaceGetsNoWordSpacing) {
  ContentPage p;
  Dict cid = Dict::typed("Font")
                 .with("Subtype", Object::name("CIDFontType2"))
                 .with("BaseFont", Object::name("Test"))
                 .with("DW", Object(500));
  p.fonts["F0"] = Dict::typed("Font")
                      .with("Subtype", Object::name("Type0"))
                      .with("BaseFont", Object::name("Test"))
                      .with("Encoding", Object::name("Identity-H"))
                      .with("DescendantFonts", Object(obj::Array{Object(std::move(cid))}));
  p.fonts["F1"] = standard_font("Helvetica");
  p.streams = {"BT /F0 10 Tf 10 Tw <0020> Tj /F1 10 Tf 10 Tw ( ) Tj ET"};
  const auto c = scanned(p);
  ASSERT_EQ(c.runs.size(), 2u);
  ASSERT_EQ(c.runs[0].glyphs.size(), 1u);
  EXPECT_EQ(c.runs[0].glyphs[0].code, 32u);
  EXPECT_EQ(c.runs[0].glyphs[0].len, 2u);
  EXPECT_DOUBLE_EQ(c.runs[0].glyphs[0].advance, 5);
  EXPECT_DOUBLE_EQ(c.runs[1].glyphs[0].advance, 2.78 + 10);
}

// An embedded CMap mixing one-byte codes 00-7F (CIDs 1-128, 300 wide) with two-byte codes
// 8000-FFFF (from CID 200, 700 wide): each glyph ends where the code-space ranges say.
TEST(ContentInterpret, MixedCodeLengthsFollowTheCodeSpaceRanges) {
  ContentPage p;
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed def\n"
      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
      "2 begincidrange <00> <7F> 1 <8000> <80FF> 200 endcidrange endcmap\n";
  p.extra[100] = Object(obj::Stream{Dict::typed("CMap"), obj::Bytes(cmap.begin(), cmap.end())});
  Dict cid = Dict::typed("Font")
                 .with("Subtype", Object::name("CIDFontType2"))
                 .with("BaseFont", Object::name("Test"))
                 .with("DW", Object(1000))
                 .with("W", Object(obj::Array{1, 128, 300, 200, 455, 700}));
  p.fonts["F0"] = Dict::typed("Font")
                      .with("Subtype", Object::name("Type0"))
                      .with("BaseFont", Object::name("Test"))
                      .with("Encoding", Object(ObjRef{100, 0}))
                      .with("DescendantFonts", Object(obj::Array{Object(std::move(cid))}));
  // A, a two-byte code, a one-byte space (word spacing applies), B.
  p.streams = {"BT /F0 10 Tf 10 Tw 100 700 Td <41800120 42> Tj ET"};
  const auto c = scanned(p);
  ASSERT_EQ(c.runs.size(), 1u);
  const auto& g = c.runs[0].glyphs;
  ASSERT_EQ(g.size(), 4u);
  const std::uint32_t codes[] = {0x41, 0x8001, 0x20, 0x42};
  const std::size_t offsets[] = {0, 1, 3, 4}, lengths[] = {1, 2, 1, 1};
  const double advances[] = {3, 7, 3 + 10, 3};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g[i].code, codes[i]) << i;
    EXPECT_EQ(g[i].offset, offsets[i]) << i;
    EXPECT_EQ(g[i].len, lengths[i]) << i;
    EXPECT_DOUBLE_EQ(g[i].advance, advances[i]) << i;
  }
  EXPECT_DOUBLE_EQ(g[3].x, 100 + 3 + 7 + 13);
}

TEST(ContentInterpret, PageMarkStreamsRecordNothingButCarryTheirState) {
  const auto c = scanned(helvetica_page({"% quorsel-mark\nBT /F1 10 Tf 100 700 Td (wm) Tj 1 0 0 1 5 5 cm",
                                         "(A) Tj ET"}));
  ASSERT_EQ(c.runs.size(), 1u);
  EXPECT_EQ(c.runs[0].stream, 1u);
  EXPECT_NEAR(c.runs[0].origin.x, 100 + 7.22 + 8.33 + 5, 1e-9);  // "wm" advanced, cm applied
  EXPECT_EQ(c.streams[0].head, std::string("% quorsel-mark\nBT /F1 10"));
}

TEST(ContentInterpret, FontClasses) {
  struct Case {
    const char* base;
    std::optional<std::int64_t> flags;
    Family family;
    bool bold, italic;
  };
  const Case cases[] = {
      {"ABCDEF+Times-BoldItalic", {}, Family::Serif, true, true},
      {"DejaVuSans-Oblique", {}, Family::Sans, false, true},
      {"NotoSansMono", {}, Family::Mono, false, false},
      {"Courier", {}, Family::Mono, false, false},
      {"Arial", 2, Family::Serif, false, false},
      {"GillSans-SemiSerif", {}, Family::Sans, false, false},
      {"Plain", 1, Family::Mono, false, false},
      {"Plain", 64 | 262144, Family::Sans, true, true},
      {"Abcdef+Helvetica", {}, Family::Sans, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    ContentPage p;
    Dict font = standard_font(c.base, "");
    if (c.flags) font.set("FontDescriptor", Object(Dict::typed("FontDescriptor").with("Flags", Object(*c.flags))));
    p.fonts["F1"] = font;
    p.streams = {"BT /F1 10 Tf (a) Tj ET"};
    const auto pc = scanned(p);
    ASSERT_EQ(pc.runs.size(), 1u);
    EXPECT_EQ(pc.runs[0].family, c.family);
    EXPECT_EQ(pc.runs[0].bold, c.bold);
    EXPECT_EQ(pc.runs[0].italic, c.italic);
  }
  ContentPage p;
  p.streams = {"BT /F1 10 Tf (a) Tj ET"};
  p.fonts["F1"] = standard_font("ABCDEF+Times-BoldItalic");
  EXPECT_EQ(scanned(p).runs.at(0).base_font, "Times-BoldItalic");
  p.fonts["F1"] = standard_font("Abcdef+Times");  // lower case: no subset tag
  EXPECT_EQ(scanned(p).runs.at(0).base_font, "Abcdef+Times");
}

TEST(ContentInterpret, ReusableFonts) {
  struct Case {
    const char* name;
    Dict font;
    bool reusable;
  };
  const Dict file_descriptor = Dict::typed("FontDescriptor").with("FontFile", Object(ObjRef{99, 0}));
  const Case cases[] = {
      {"Helvetica without Encoding", standard_font("Helvetica", ""), true},
      {"Helvetica WinAnsi", standard_font("Helvetica"), true},
      {"MacRoman", standard_font("Helvetica", "MacRomanEncoding"), false},
      {"embedded", standard_font("Helvetica").with("FontDescriptor", Object(file_descriptor)), false},
      {"symbolic only",
       standard_font("Helvetica").with("FontDescriptor", Object(Dict::typed("FontDescriptor").with("Flags", Object(4)))),
       false},
      {"symbolic and nonsymbolic",
       standard_font("Helvetica").with("FontDescriptor", Object(Dict::typed("FontDescriptor").with("Flags", Object(36)))),
       true},
      {"Type3", Dict::typed("Font").with("Subtype", Object::name("Type3")), false},
      {"encoding dictionary", standard_font("Helvetica", "").with("Encoding", Object(Dict())), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentPage p;
    p.fonts["F1"] = c.font;
    p.streams = {"BT /F1 10 Tf (a) Tj ET"};
    const auto pc = scanned(p);
    ASSERT_EQ(pc.runs.size(), 1u);
    EXPECT_EQ(pc.runs[0].reusable, c.reusable);
  }
}

TEST(ContentInterpret, ImagesArePlacedAndFormsAreNotEntered) {
  ContentPage p = helvetica_page({"q 100 0 0 50 10 20 cm /Im1 Do Q /Fm1 Do /Direct Do /Missing Do "
                                  "q 0 1 -1 0 300 300 cm /Im1 Do Q"});
  p.extra[100] = testing::tiny_image();
  p.extra[101] = testing::form("BT /F1 10 Tf (x) Tj ET", {{"F1", standard_font("Helvetica")}});
  p.xobjects["Im1"] = Object(ObjRef{100, 0});
  p.xobjects["Fm1"] = Object(ObjRef{101, 0});
  p.xobjects["Direct"] = Object(Dict::typed("XObject").with("Subtype", Object::name("Image")));
  const auto c = scanned(p);
  EXPECT_TRUE(c.runs.empty());
  ASSERT_EQ(c.images.size(), 2u);
  EXPECT_EQ(c.images[0].name, "Im1");
  EXPECT_EQ(c.images[0].position(), (Position{0, 2}));
  EXPECT_EQ(c.images[0].matrix, (Matrix{100, 0, 0, 50, 10, 20}));
  EXPECT_EQ(c.images[0].bbox, (Box{10, 20, 110, 70}));
  EXPECT_EQ(c.images[0].xobject, (ObjRef{100, 0}));
  EXPECT_EQ(c.images[1].bbox, (Box{299, 300, 300, 301}));
  EXPECT_EQ(c.xobjects, (std::vector<std::string>{"Direct", "Fm1", "Im1"}));
}

}  // namespace
}  // namespace quorsel_core::contentedit
