// Page text extraction: the interpreter device, the per-glyph geometry and the layout, on
// PDFs built here and on PDFs from independent producers checked against MuPDF's own text.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "object_shorthand.h"
#include "identity_font.h"
#include "pdf_fixture.h"
#include "platform/pdf/interp.h"
#include "platform/pdf/parser.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace text = quorsel_core::text;
namespace utf8 = quorsel_core::utf8;
using fixture::read_text;
using fixture::stream;
using fixture::utf8_of;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
namespace pdf = tirven::platform::pdf;

Object helvetica() {
  return Object(Dict::typed("Font")
                    .with("Subtype", Object::name("Type1"))
                    .with("BaseFont", Object::name("Helvetica"))
                    .with("Encoding", Object::name("WinAnsiEncoding")));
}

// A ToUnicode CMap mapping single-byte codes to text.
std::string to_unicode(const std::vector<std::pair<unsigned, std::u32string>>& map) {
  std::string s =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Test-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n";
  s += std::to_string(map.size()) + " beginbfchar\n";
  char buf[16];
  for (const auto& [code, text] : map) {
    std::snprintf(buf, sizeof buf, "<%02X> <", code);
    s += buf;
    for (char32_t c : text) {
      auto unit = [&](unsigned u) {
        std::snprintf(buf, sizeof buf, "%04X", u);
        s += buf;
      };
      if (c >= 0x10000) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    }
    s += ">\n";
  }
  s += "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  return s;
}

// One page built around a content stream. Streams inside resources must be indirect objects:
// store them with add() and refer to the reference.
struct OnePage {
  std::string content;
  std::map<std::string, Object> fonts = {{"F1", helvetica()}};
  std::map<std::string, Object> xobjects;
  std::map<std::string, Object> properties;
  obj::Rect media{0, 0, 612, 792};
  std::optional<obj::Rect> crop;
  int rotate = 0;
  fixture::PdfFixture file = [] {
    fixture::PdfFixture f;
    for (std::uint32_t n = 1; n <= 4; ++n) f.set(n, Object());  // catalog, pages, page, content
    return f;
  }();

  Object add(Object o) { return Object(file.add(std::move(o))); }

  std::vector<std::uint8_t> bytes() const {
    fixture::PdfFixture f = file;
    f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
    f.set(2, Object(Dict::typed("Pages").with("Kids", Object(Array{Object(ObjRef{3, 0})})).with("Count", Object(1))));
    f.set(4, stream(content));
    Dict font_dict, xobject_dict, property_dict;
    for (const auto& [name, o] : fonts) font_dict = std::move(font_dict).with(name, Object(f.add(o)));
    for (const auto& [name, o] : xobjects) xobject_dict = std::move(xobject_dict).with(name, Object(f.add(o)));
    for (const auto& [name, o] : properties) property_dict = std::move(property_dict).with(name, o);
    Dict page = Dict::typed("Page")
                    .with("Parent", Object(ObjRef{2, 0}))
                    .with("MediaBox", Object::rect(media))
                    .with("Resources", Object(Dict()
                                                  .with("Font", Object(std::move(font_dict)))
                                                  .with("XObject", Object(std::move(xobject_dict)))
                                                  .with("Properties", Object(std::move(property_dict)))))
                    .with("Contents", Object(ObjRef{4, 0}));
    if (crop) page = std::move(page).with("CropBox", Object::rect(*crop));
    if (rotate) page = std::move(page).with("Rotate", Object(rotate));
    f.set(3, Object(std::move(page)));
    return f.bytes();
  }
};

std::shared_ptr<const pdf::View> open_view(std::vector<std::uint8_t> bytes) {
  auto view = pdf::View::open(pdf::share_bytes(std::move(bytes)), nullptr);
  EXPECT_TRUE(view.has_value());
  return view ? *view : nullptr;
}

text::TextPage extract_page(const OnePage& page) {
  auto view = open_view(page.bytes());
  if (!view) return {};
  auto result = text::extract(*view, 0);
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : text::TextPage{};
}

std::string plain(const text::TextPage& page) { return page.text_in(0, page.chars.size()); }

std::vector<const text::TextChar*> drawn(const text::TextPage& page) {
  std::vector<const text::TextChar*> out;
  for (const auto& c : page.chars)
    if (!c.inserted) out.push_back(&c);
  return out;
}

// ---- page index and size ---------------------------------------------------------------------

TEST(TextExtract, PageIndexAtCountFailsWithNoSuchPage) {
  auto view = open_view(fixture::page_document(2).bytes());
  ASSERT_TRUE(view);
  ASSERT_TRUE(text::extract(*view, 1).has_value());
  auto r = text::extract(*view, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), Error::Kind::NoSuchPage);
  EXPECT_EQ(r.error().page_index(), std::optional<std::size_t>(2));
}

struct PageSizeCase {
  const char* name;
  obj::Rect media;
  std::optional<obj::Rect> crop;
  int rotate;
  double width, height;
};

class TextPageSize : public ::testing::TestWithParam<PageSizeCase> {};

TEST_P(TextPageSize, ComesFromTheVisibleBoxAndRotation) {
  const PageSizeCase& c = GetParam();
  OnePage p;
  p.content = "BT /F1 12 Tf 1 1 Td (x) Tj ET";
  p.media = c.media;
  p.crop = c.crop;
  p.rotate = c.rotate;
  const auto page = extract_page(p);
  EXPECT_NEAR(page.width, c.width, 1e-9);
  EXPECT_NEAR(page.height, c.height, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextPageSize,
    ::testing::Values(PageSizeCase{"letter", {0, 0, 612, 792}, {}, 0, 612, 792},
                      PageSizeCase{"rotated90", {0, 0, 612, 792}, {}, 90, 792, 612},
                      PageSizeCase{"rotated270", {0, 0, 612, 792}, {}, 270, 792, 612},
                      PageSizeCase{"rotated180", {0, 0, 612, 792}, {}, 180, 612, 792},
                      PageSizeCase{"cropClippedToMedia", {0, 0, 612, 792}, obj::Rect{100, -50, 700, 400}, 0, 512, 400},
                      PageSizeCase{"emptyCropWidth", {0, 0, 612, 792}, obj::Rect{10, 10, 10, 500}, 0, 595.2756, 841.8898},
                      PageSizeCase{"cropOutsideMedia", {0, 0, 612, 792}, obj::Rect{700, 0, 800, 792}, 0, 595.2756, 841.8898},
                      PageSizeCase{"tinyButVisible", {0, 0, 0.5, 0.25}, {}, 0, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- geometry in display space ---------------------------------------------------------------

struct GlyphPlaceCase {
  const char* name;
  std::optional<obj::Rect> crop;
  int rotate;
  double x, y;    // origin of the first character
  double dx, dy;  // its direction
};

class TextPlacement : public ::testing::TestWithParam<GlyphPlaceCase> {};

TEST_P(TextPlacement, OriginsAreInDisplaySpace) {
  const GlyphPlaceCase& c = GetParam();
  OnePage p;
  p.content = "BT /F1 12 Tf 72 700 Td (Hi) Tj ET";
  p.crop = c.crop;
  p.rotate = c.rotate;
  const auto page = extract_page(p);
  ASSERT_EQ(plain(page), "Hi");
  const auto& h = page.chars[0];
  EXPECT_NEAR(h.origin.x, c.x, 1e-3);
  EXPECT_NEAR(h.origin.y, c.y, 1e-3);
  EXPECT_NEAR(h.dx, c.dx, 1e-6);
  EXPECT_NEAR(h.dy, c.dy, 1e-6);
  EXPECT_NEAR(h.size, 12, 1e-6);
  // Helvetica H is 722 units wide; the box spans 220 units below to 780 above the baseline.
  const double along = 0.722 * 12, across = 12.0;
  const double w = std::fabs(c.dx) * along + std::fabs(c.dy) * across;
  const double h_ = std::fabs(c.dy) * along + std::fabs(c.dx) * across;
  EXPECT_NEAR(h.box.x1 - h.box.x0, w, 1e-3);
  EXPECT_NEAR(h.box.y1 - h.box.y0, h_, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextPlacement,
    ::testing::Values(GlyphPlaceCase{"plain", {}, 0, 72, 92, 1, 0},
                      GlyphPlaceCase{"cropped", obj::Rect{50, 50, 562, 742}, 0, 22, 42, 1, 0},
                      GlyphPlaceCase{"rotated90", {}, 90, 700, 72, 0, 1},
                      GlyphPlaceCase{"rotated180", {}, 180, 540, 700, -1, 0},
                      GlyphPlaceCase{"rotated270", {}, 270, 92, 540, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- glyphs ------------------------------------------------------------------------------------

struct LigatureCase {
  const char* name;
  bool to_unicode;  // "fi" from a ToUnicode map; else from the glyph name (U+FB01, normalised)
};

class TextLigature : public ::testing::TestWithParam<LigatureCase> {};

TEST_P(TextLigature, SplitsIntoTwoCharactersSharingTheGlyph) {
  Dict font = Dict::typed("Font")
                  .with("Subtype", Object::name("Type1"))
                  .with("BaseFont", Object::name("Helvetica"))
                  .with("FirstChar", Object(1))
                  .with("LastChar", Object(1))
                  .with("Widths", Object(Array{Object(600)}))
                  .with("Encoding", Object(Dict::typed("Encoding").with(
                                        "Differences", Object(Array{Object(1), Object::name("fi")}))));
  OnePage p;
  if (GetParam().to_unicode) font = std::move(font).with("ToUnicode", p.add(stream(to_unicode({{1, U"fi"}}))));
  p.fonts["F2"] = Object(std::move(font));
  p.content = "BT /F1 10 Tf 100 700 Td (x) Tj /F2 10 Tf <01> Tj /F1 10 Tf (y) Tj ET";
  const auto page = extract_page(p);
  ASSERT_EQ(plain(page), "xfiy");
  const auto& f = page.chars[1];
  const auto& i = page.chars[2];
  EXPECT_EQ(f.glyph, i.glyph);
  EXPECT_NE(f.glyph, page.chars[0].glyph);
  EXPECT_EQ(f.index_in_glyph, 0);
  EXPECT_EQ(i.index_in_glyph, 1);
  // Each takes half of the 600-unit advance at 10 points.
  EXPECT_NEAR(f.box.x1 - f.box.x0, 3.0, 1e-3);
  EXPECT_NEAR(i.box.x1 - i.box.x0, 3.0, 1e-3);
  EXPECT_NEAR(i.origin.x - f.origin.x, 3.0, 1e-3);
  EXPECT_NEAR(f.box.x1, i.box.x0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLigature,
                         ::testing::Values(LigatureCase{"toUnicode", true}, LigatureCase{"glyphName", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeLimitCase {
  const char* size;
  bool extracted;
};

class TextGlyphSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(TextGlyphSizeLimit, GlyphsBelowAHundredthOfAPointAreSkipped) {
  OnePage p;
  p.content = std::string("BT /F1 12 Tf 72 700 Td (a) Tj /F1 ") + GetParam().size + " Tf (b) Tj ET";
  EXPECT_EQ(plain(extract_page(p)), GetParam().extracted ? "ab" : "a");
}

INSTANTIATE_TEST_SUITE_P(Cases, TextGlyphSizeLimit,
                         ::testing::Values(SizeLimitCase{"0.005", false}, SizeLimitCase{"0.009", false},
                                           SizeLimitCase{"0.011", true}, SizeLimitCase{"1", true}));

// A one-page file showing `content` with F2 the Type 0 font `type0`, whose descendant's
// program (a TrueType file) is object 6.
fixture::PdfFixture type0_page(const std::string& content, Dict type0, const std::vector<std::uint8_t>& program) {
  fixture::PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(Array{Object(ObjRef{3, 0})})).with("Count", Object(1))));
  f.set(3, Object(Dict::typed("Page")
                      .with("Parent", Object(ObjRef{2, 0}))
                      .with("MediaBox", Object::rect({0, 0, 612, 792}))
                      .with("Resources", Object(Dict().with("Font", Object(Dict().with("F2", Object(ObjRef{5, 0}))))))
                      .with("Contents", Object(ObjRef{4, 0}))));
  f.set(4, stream(content));
  f.set(5, Object(std::move(type0)));
  f.set(6, stream(std::string(program.begin(), program.end()),
                  Dict().with("Length1", Object(static_cast<std::int64_t>(program.size())))));
  return f;
}

TEST(TextExtract, TextWithoutToUnicodeComesFromTheFontProgramsCmap) {
  const std::filesystem::path ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(ttf)) GTEST_SKIP() << "DejaVuSans is not installed";
  const auto program = fixture::read_file(ttf);
  // Identity-H with an identity CID-to-glyph map and no ToUnicode: the codes are glyph ids.
  const std::u32string word = U"Tirv\u00E9n \u0416";
  const std::string hex = fixture::identity_h_codes(program, word);
  ASSERT_FALSE(hex.empty());
  const auto f = type0_page("BT /F2 12 Tf 72 700 Td " + hex + " Tj ET",
                            fixture::identity_h_font("DejaVuSans", Object(ObjRef{6, 0})), program);
  auto view = open_view(f.bytes());
  ASSERT_TRUE(view);
  auto page = text::extract(*view, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->text(), utf8_of(word));
}

// Code 97 named in the encoding's Differences, drawn twice; with or without a ToUnicode map.
struct GlyphNameCase {
  const char* name;
  bool type3;
  const char* glyph;     // the name Differences gives code 97
  const char32_t* map;   // what ToUnicode maps code 97 to; none without a map
  const char32_t* text;  // the page's text
};

class TextGlyphNames : public ::testing::TestWithParam<GlyphNameCase> {};

TEST_P(TextGlyphNames, GiveTheTextOfCodesWithoutAToUnicodeMap) {
  const GlyphNameCase& c = GetParam();
  OnePage p;
  const Object differences(Dict::typed("Encoding").with("Differences", Object(Array{Object(97), Object::name(c.glyph)})));
  Dict font = c.type3 ? Dict::typed("Font")
                            .with("Subtype", Object::name("Type3"))
                            .with("FontBBox", Object::rect({0, 0, 500, 500}))
                            .with("FontMatrix", Object(Array{Object(0.001), Object(0), Object(0), Object(0.001),
                                                             Object(0), Object(0)}))
                            .with("CharProcs", Object(Dict().with(c.glyph, p.add(stream("500 0 d0 0 0 500 500 re f")))))
                            .with("Encoding", differences)
                            .with("FirstChar", Object(97))
                            .with("LastChar", Object(97))
                            .with("Widths", Object(Array{Object(500)}))
                            .with("Resources", Object(Dict()))
                      : Dict::typed("Font")
                            .with("Subtype", Object::name("Type1"))
                            .with("BaseFont", Object::name("Helvetica"))
                            .with("Encoding", differences);
  if (c.map) font = std::move(font).with("ToUnicode", p.add(stream(to_unicode({{97, c.map}}))));
  p.fonts["T"] = Object(std::move(font));
  p.content = "BT /T 20 Tf 72 700 Td (aa) Tj ET";
  const auto page = extract_page(p);
  EXPECT_EQ(plain(page), utf8_of(c.text));
  if (c.type3 && !page.chars.empty()) {
    // A Type 3 glyph counts 500 units wide: 10 points at size 20.
    EXPECT_NEAR(page.chars[0].box.x1 - page.chars[0].box.x0, 10.0, 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextGlyphNames,
    ::testing::Values(GlyphNameCase{"type3MapWins", true, "a", U"Q", U"QQ"},
                      GlyphNameCase{"type3StandardName", true, "a", nullptr, U"aa"},
                      GlyphNameCase{"type3AccentedName", true, "Zcaron", nullptr, U"\u017D\u017D"},
                      GlyphNameCase{"type3UniName", true, "uni0416", nullptr, U"\u0416\u0416"},
                      GlyphNameCase{"type3UName", true, "u20AC", nullptr, U"\u20AC\u20AC"},
                      GlyphNameCase{"type3NumberedName", true, "a65", nullptr, U"AA"},
                      GlyphNameCase{"simpleUniName", false, "uni0416", nullptr, U"\u0416\u0416"},
                      GlyphNameCase{"simpleStandardName", false, "eacute", nullptr, U"\u00E9\u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextExtract, FilledAndStrokedTextIsReportedOnceAndInvisibleTextIsKept) {
  OnePage p;
  p.content = "BT /F1 12 Tf 72 700 Td 2 Tr (both) Tj 3 Tr ( hidden) Tj 0 Tr ( seen) Tj ET";
  EXPECT_EQ(plain(extract_page(p)), "both hidden seen");
}

// ---- separators --------------------------------------------------------------------------------

struct SeparatorCase {
  const char* name;
  const char* content;  // inside BT with /F1 12 Tf at 72 700
  const char* text;     // expected characters, separators included
};

class TextSeparators : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(TextSeparators, FollowTheGeometry) {
  OnePage p;
  p.content = std::string("BT /F1 12 Tf 72 700 Td ") + GetParam().content + " ET";
  EXPECT_EQ(plain(extract_page(p)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextSeparators,
    ::testing::Values(
        SeparatorCase{"thirdOfSizeGapIsASpace", "[(Hello) -333 (world)] TJ", "Hello world"},
        SeparatorCase{"tenthOfSizeGapIsNothing", "[(Hello) -100 (world)] TJ", "Helloworld"},
        SeparatorCase{"thinSpaceIsASpace", "[(p.) -167 (5)] TJ", "p. 5"},
        SeparatorCase{"gapBelowAThinSpaceIsNothing", "[(Hello) -140 (world)] TJ", "Helloworld"},
        SeparatorCase{"gapAfterSpaceCharacterAddsNothing", "[(Hello ) -333 (world)] TJ", "Hello world"},
        SeparatorCase{"kernedTogether", "[(W) 80 (A)] TJ", "WA"},
        SeparatorCase{"backToLineStartIsABreak", "(abcdef) Tj 0 0 Td (xyz) Tj", "abcdef\nxyz"},
        SeparatorCase{"nextLineIsABreak", "(abc) Tj 0 -14 Td (def) Tj", "abc\ndef"},
        SeparatorCase{"smallRiseStaysOnTheLine", "(x) Tj 4 Ts (2) Tj", "x2"},
        SeparatorCase{"riseOverHalfASizeIsABreak", "(x) Tj 7 Ts (2) Tj", "x\n2"},
        SeparatorCase{"directionChangeIsABreak", "(ab) Tj 0 1 -1 0 200 600 Tm (cd) Tj", "ab\ncd"}),
    [](const auto& info) { return std::string(info.param.name); });

// The word gap follows a font's own space: Helvetica drawn to the given widths, the gap
// between "abc" and "def" in thousandths of an em.
struct SpaceWidthCase {
  const char* name;
  int space;          // the width of code 32; 0: the widths start after it
  int letters;        // the width of every other code; 0: mixed widths
  bool fixed_flag;    // the descriptor's FixedPitch flag
  int gap;
  const char* text;
};

class TextSpaceWidths : public ::testing::TestWithParam<SpaceWidthCase> {};

TEST_P(TextSpaceWidths, MoveTheWordGap) {
  const SpaceWidthCase& c = GetParam();
  Array widths;
  for (int code = c.space > 0 ? 32 : 33; code <= 126; ++code)
    widths.push_back(Object(code == 32 ? c.space : c.letters > 0 ? c.letters : 400 + code % 7 * 50));
  OnePage p;
  Dict font = Dict::typed("Font")
                  .with("Subtype", Object::name("Type1"))
                  .with("BaseFont", Object::name("Helvetica"))
                  .with("FirstChar", Object(c.space > 0 ? 32 : 33))
                  .with("LastChar", Object(126))
                  .with("Widths", Object(std::move(widths)));
  if (c.fixed_flag)
    font = std::move(font).with("FontDescriptor", p.add(Object(Dict::typed("FontDescriptor")
                                                                  .with("FontName", Object::name("Helvetica"))
                                                                  .with("Flags", Object(1 | 32))
                                                                  .with("FontBBox", Object::rect({0, -200, 1000, 900}))
                                                                  .with("ItalicAngle", Object(0))
                                                                  .with("Ascent", Object(718))
                                                                  .with("Descent", Object(-207))
                                                                  .with("CapHeight", Object(718))
                                                                  .with("StemV", Object(88)))));
  p.fonts["W"] = Object(std::move(font));
  p.content = "BT /W 20 Tf 72 700 Td [(abc) -" + std::to_string(c.gap) + " (def)] TJ ET";
  EXPECT_EQ(plain(extract_page(p)), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextSpaceWidths,
    ::testing::Values(
        // A usual space (Helvetica's) keeps the share of the size.
        SpaceWidthCase{"usualSpaceJoinsBelowTheShare", 278, 0, false, 140, "abcdef"},
        SpaceWidthCase{"usualSpaceBreaksAboveTheShare", 278, 0, false, 160, "abc def"},
        // A wide space widens it: a gap of 0.17 em is no word space in a font whose own is 0.4.
        SpaceWidthCase{"wideSpaceJoinsWhatAUsualOneBreaks", 400, 0, false, 170, "abcdef"},
        SpaceWidthCase{"wideSpaceBreaksAtItsShare", 400, 0, false, 190, "abc def"},
        // A huge one never removes the break: a fifth of the size still parts words.
        SpaceWidthCase{"hugeSpaceStillBreaksAtAFifth", 1000, 0, false, 210, "abc def"},
        // A narrow one does not part kerned words.
        SpaceWidthCase{"narrowSpaceKeepsKerningJoined", 100, 0, false, 140, "abcdef"},
        SpaceWidthCase{"narrowSpaceBreaksAboveTheShare", 100, 0, false, 160, "abc def"},
        // Without a space the share holds.
        SpaceWidthCase{"noSpaceJoinsBelowTheShare", 0, 0, false, 140, "abcdef"},
        SpaceWidthCase{"noSpaceBreaksAboveTheShare", 0, 0, false, 160, "abc def"},
        // Fixed pitch, by equal widths or by the flag: its wide space is one more advance and
        // does not widen the gap, where a proportional font's space of that width does.
        SpaceWidthCase{"wideProportionalSpaceJoins", 600, 0, false, 170, "abcdef"},
        SpaceWidthCase{"equalWidthsKeepTheShare", 600, 600, false, 170, "abc def"},
        SpaceWidthCase{"equalWidthsJoinBelowTheShare", 600, 600, false, 140, "abcdef"},
        SpaceWidthCase{"fixedPitchFlagKeepsTheShare", 600, 0, true, 170, "abc def"}),
    [](const auto& info) { return std::string(info.param.name); });

// A vowel sign drawn with no advance of its own (code 126, U+0947 by ToUnicode, width 0 in a
// Helvetica of 500-wide letters) does not hide the gap to the next cluster: the gap is measured
// from where the cluster is drawn to end, whether the sign sits at its base's end or start.
struct MarkGapCase {
  const char* name;
  const char* content;
  std::u32string text;
};

class TextMarkGaps : public ::testing::TestWithParam<MarkGapCase> {};

TEST_P(TextMarkGaps, MeasureFromTheClustersEnd) {
  Array widths;
  for (int code = 32; code <= 126; ++code) widths.push_back(Object(code == 126 ? 0 : 500));
  OnePage p;
  p.fonts["V"] = Object(Dict::typed("Font")
                            .with("Subtype", Object::name("Type1"))
                            .with("BaseFont", Object::name("Helvetica"))
                            .with("FirstChar", Object(32))
                            .with("LastChar", Object(126))
                            .with("Widths", Object(std::move(widths)))
                            .with("ToUnicode", p.add(stream(to_unicode({{126, U"\u0947"}})))));
  p.content = std::string("BT /V 20 Tf 72 700 Td ") + GetParam().content + " ET";
  const text::TextPage page = extract_page(p);
  EXPECT_EQ(fixture::u32(plain(page)), GetParam().text);
  // The sign's box takes no room beyond its place, so a hit ending on it ends at its base.
  for (const auto& c : page.chars) {
    if (c.ch != U'\u0947') continue;
    EXPECT_DOUBLE_EQ(std::fabs(c.dx) >= std::fabs(c.dy) ? c.box.x1 - c.box.x0 : c.box.y1 - c.box.y0, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextMarkGaps,
    ::testing::Values(
        MarkGapCase{"wordSpaceAfterTheSign", "[(ab~) -300 (cd)] TJ", U"ab\u0947 cd"},
        MarkGapCase{"kernedAfterTheSignStaysJoined", "[(ab~) -100 (cd)] TJ", U"ab\u0947cd"},
        MarkGapCase{"turnedLineKeepsTheSignOnIt", "0 1 -1 0 200 600 Tm [(ab~) -300 (cd)] TJ", U"ab\u0947 cd"},
        MarkGapCase{"signAtItsBasesStartThenTheNextLetter", "[(a) 500 (~) -500 (b)] TJ", U"a\u0947b"},
        MarkGapCase{"signAtItsBasesStartThenAWordSpace", "[(a) 500 (~) -800 (b)] TJ", U"a\u0947 b"},
        // A sign drawn apart (a table of marks) reads apart, as the peers read it; what follows
        // on it is measured from its own place.
        MarkGapCase{"signDrawnApartReadsApart", "[(a) -300 (~b)] TJ", U"a \u0947b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextExtract, InsertedSeparatorsCarryThePreviousCharactersPlace) {
  OnePage p;
  p.content = "BT /F1 12 Tf 72 700 Td [(ab) -500 (c)] TJ 0 -20 Td (d) Tj ET";
  const auto page = extract_page(p);
  ASSERT_EQ(plain(page), "ab c\nd");
  const auto& b = page.chars[1];
  for (std::size_t i : {2u, 4u}) {
    const auto& s = page.chars[i];
    const auto& prev = page.chars[i - 1];
    EXPECT_TRUE(s.inserted);
    EXPECT_EQ(s.glyph, -1);
    EXPECT_EQ(s.index_in_glyph, 0);
    EXPECT_EQ(s.box.x0, prev.box.x1);
    EXPECT_EQ(s.box.x1, prev.box.x1);
    EXPECT_EQ(s.box.y0, prev.box.y0);
    EXPECT_EQ(s.box.y1, prev.box.y1);
    EXPECT_NEAR(s.origin.x, prev.origin.x + (prev.box.x1 - prev.box.x0), 1e-9);
  }
  EXPECT_NEAR(page.chars[2].origin.x, b.origin.x + 0.556 * 12, 1e-3);
}

TEST(TextExtract, OverprintedWordComesOutOnce) {
  // Fake bold: each glyph drawn twice, 0.3 points apart.
  const double x[] = {72, 80.004, 86.676, 89.34};
  const char* glyphs[] = {"B", "o", "l", "d"};
  std::string content = "BT /F1 12 Tf ";
  char buf[96];
  for (int i = 0; i < 4; ++i) {
    for (double shift : {0.0, 0.3}) {
      std::snprintf(buf, sizeof buf, "1 0 0 1 %.3f 700 Tm (%s) Tj ", x[i] + shift, glyphs[i]);
      content += buf;
    }
  }
  OnePage p;
  p.content = content + "ET";
  EXPECT_EQ(plain(extract_page(p)), "Bold");
}

struct RedrawCase {
  const char* name;
  const char* content;  // inside BT with /F1 12 Tf
  const char* text;
};

class TextRedrawn : public ::testing::TestWithParam<RedrawCase> {};

TEST_P(TextRedrawn, GlyphsDrawnAgainInPlaceReadOnce) {
  OnePage p;
  p.content = std::string("BT /F1 12 Tf ") + GetParam().content + " ET";
  EXPECT_EQ(plain(extract_page(p)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRedrawn,
    ::testing::Values(
        RedrawCase{"linesDrawnThreeTimes",
                   "1 0 0 1 72 700 Tm (the cat) Tj 1 0 0 1 72 686 Tm (sat down) Tj "
                   "1 0 0 1 72 700 Tm (the cat) Tj 1 0 0 1 72 686 Tm (sat down) Tj "
                   "1 0 0 1 72 700 Tm (the cat) Tj 1 0 0 1 72 686 Tm (sat down) Tj",
                   "the cat\nsat down"},
        RedrawCase{"redrawnALittleAside", "1 0 0 1 72 700 Tm (word) Tj 1 0 0 1 200 700 Tm (next) Tj "
                   "1 0 0 1 72.2 700.2 Tm (word) Tj", "word next"},
        RedrawCase{"sameTextElsewhereStays", "1 0 0 1 72 700 Tm (echo) Tj 1 0 0 1 72 686 Tm (echo) Tj",
                   "echo\necho"},
        RedrawCase{"repeatedLettersStay", "1 0 0 1 72 700 Tm (Mississippi llama) Tj", "Mississippi llama"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextExtract, GlyphsWhollyOutsideTheVisibleAreaAreNoText) {
  // A page that shows the lower part of a taller drawing, cropped on the left.
  OnePage p;
  p.media = {0, 0, 612, 492};
  p.crop = obj::Rect{20, 0, 612, 492};
  p.content = "BT /F1 12 Tf 1 0 0 1 72 600 Tm (above) Tj 1 0 0 1 72 400 Tm (inside) Tj "
              "1 0 0 1 -40 300 Tm [(gone) -3000 (kept)] TJ 1 0 0 1 700 300 Tm (right) Tj 1 0 0 1 72 -30 Tm (below) Tj "
              "1 0 0 1 -60 200 Tm (left) Tj 1 0 0 1 72 488 Tm (edge) Tj ET";
  // Glyph by glyph: the line that starts left of the crop keeps what is inside it.
  EXPECT_EQ(plain(extract_page(p)), "inside\nkept\nedge");
}

// ---- right-to-left lines -------------------------------------------------------------------------

// Helvetica whose upper-case codes read as Hebrew (A-F) or Arabic (G-J) letters.
Object rtl_font(OnePage& p) {
  std::vector<std::pair<unsigned, std::u32string>> map = {
      {'A', U"\u05D0"}, {'B', U"\u05D1"}, {'C', U"\u05D2"}, {'D', U"\u05D3"}, {'E', U"\u05D4"},
      {'F', U"\u05D5"}, {'G', U"\u0633"}, {'H', U"\u0644"}, {'I', U"\u0627"}, {'J', U"\u0645"}};
  for (unsigned c = 'a'; c <= 'z'; ++c) map.emplace_back(c, std::u32string(1, c));
  for (unsigned c = '0'; c <= '9'; ++c) map.emplace_back(c, std::u32string(1, c));
  map.emplace_back(' ', U" ");
  map.emplace_back('(', U"(");
  map.emplace_back(')', U")");
  return Object(Dict::typed("Font")
                    .with("Subtype", Object::name("Type1"))
                    .with("BaseFont", Object::name("Helvetica"))
                    .with("Encoding", Object::name("WinAnsiEncoding"))
                    .with("ToUnicode", p.add(stream(to_unicode(map)))));
}

// Draws each character at decreasing x, in the order given.
std::string drawn_right_to_left(std::string_view s) {
  std::map<char, double> width = {{'A', 667}, {'B', 667}, {'C', 722}, {'D', 722}, {'E', 667},
                                  {'F', 611}, {' ', 278}, {'a', 556}, {'b', 556}, {'1', 556},
                                  {'2', 556}};
  std::string out = "BT /R 12 Tf ";
  double x = 400;
  char buf[96];
  for (char c : s) {
    x -= width.at(c) * 0.012;
    std::snprintf(buf, sizeof buf, "1 0 0 1 %.3f 700 Tm (%c) Tj ", x, c);
    out += buf;
  }
  return out + "ET";
}

struct RtlCase {
  const char* name;
  std::string content;
  std::u32string text;
};

class TextRightToLeft : public ::testing::TestWithParam<RtlCase> {};

TEST_P(TextRightToLeft, LinesComeOutInLogicalOrder) {
  OnePage p;
  p.fonts["R"] = rtl_font(p);
  p.content = GetParam().content;
  const auto page = extract_page(p);
  EXPECT_EQ(plain(page), utf8_of(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRightToLeft,
    ::testing::Values(
        // Visual order, drawn left to right: reversed, with the Latin word and number kept.
        RtlCase{"hebrewDrawnLeftToRight", "BT /R 12 Tf 72 700 Td (FED ab 12 CBA) Tj ET",
                U"\u05D0\u05D1\u05D2 ab 12 \u05D3\u05D4\u05D5"},
        // Logical order, each glyph placed to the left of the previous one: kept.
        RtlCase{"hebrewDrawnRightToLeft", drawn_right_to_left("ABC ab 12 DEF"),
                U"\u05D0\u05D1\u05D2 ab 12 \u05D3\u05D4\u05D5"},
        // Mostly Latin with one Arabic phrase in visual order: only the phrase turns.
        RtlCase{"arabicPhraseInLatinLine", "BT /R 12 Tf 72 700 Td (see JI HG here) Tj ET",
                U"see \u0633\u0644 \u0627\u0645 here"},
        RtlCase{"latinOnlyUntouched", "BT /R 12 Tf 72 700 Td (plain 12 text) Tj ET", U"plain 12 text"},
        // A number drawn after the right-to-left run right of it was typed after that run.
        RtlCase{"numberDrawnAfterTheRun",
                "BT /R 12 Tf 1 0 0 1 72 700 Tm (see ) Tj 1 0 0 1 108.024 700 Tm ( CBA) Tj "
                "1 0 0 1 94.680 700 Tm (12) Tj 1 0 0 1 136.032 700 Tm ( here) Tj ET",
                U"see \u05D0\u05D1\u05D2 12 here"},
        // Drawn in the order shown, it stays where it is shown.
        RtlCase{"numberDrawnBeforeTheRun", "BT /R 12 Tf 72 700 Td (see 12 CBA here) Tj ET",
                U"see 12 \u05D0\u05D1\u05D2 here"},
        // Brackets named by the shapes drawn: each is the mirror of the one the text means.
        RtlCase{"bracketsNamedByShape", "BT /R 12 Tf 72 700 Td (\\(CBA\\) FED) Tj ET",
                U"\u05D3\u05D4\u05D5 (\u05D0\u05D1\u05D2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextExtract, RightToLeftOrderIsDecidedPerLine) {
  OnePage p;
  p.fonts["R"] = rtl_font(p);
  p.content = "BT /R 12 Tf 72 700 Td (CBA) Tj 0 -20 Td (abc) Tj 0 -20 Td (FED) Tj ET";
  EXPECT_EQ(plain(extract_page(p)), utf8_of(U"\u05D0\u05D1\u05D2\nabc\n\u05D3\u05D4\u05D5"));
}

// Right-to-left lines from two producers read as typed: XeTeX names each mirrored glyph by its
// shape, LibreOffice by the character meant; LibreOffice draws a line's runs in the order typed,
// each where it is shown, so a number after a Hebrew word is drawn after it, to its left, and
// the runs of a Hebrew line with a number and Latin words go on to the left.
struct BidiFileCase {
  const char* name;
  const char* file;
  std::vector<std::string> holds;
};

class TextBidiFiles : public ::testing::TestWithParam<BidiFileCase> {};

TEST_P(TextBidiFiles, ReadAsTyped) {
  auto view = open_view(fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "text" / GetParam().file));
  ASSERT_TRUE(view);
  auto page = text::extract(*view, 0);
  ASSERT_TRUE(page);
  const std::string t = page->text();
  for (const std::string& h : GetParam().holds) EXPECT_NE(t.find(h), std::string::npos) << h << " in\n" << t;
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextBidiFiles,
    ::testing::Values(
        BidiFileCase{"xetex", "brackets-xetex.pdf",
                        {"\u05D4\u05E9\u05D9\u05E8 (\u05D4\u05E8\u05D0\u05E9\u05D5\u05DF) \u05E0\u05DB\u05EA\u05D1 "
                         "[\u05D1\u05D1\u05D5\u05E7\u05E8]",
                         "(\u0627\u0644\u062F\u0631\u0633 \u0627\u0644\u0623\u0648\u0644) "
                         "\u0648\u00AB\u0627\u0644\u0643\u062A\u0627\u0628\u00BB"}},
        BidiFileCase{"libreOffice", "bidi-libreoffice.pdf",
                        {"\u05D4\u05E9\u05D9\u05E8 (\u05D4\u05E8\u05D0\u05E9\u05D5\u05DF) \u05E0\u05DB\u05EA\u05D1 "
                         "[\u05D1\u05D1\u05D5\u05E7\u05E8] \u05D5\u05E9\u05DD {\u05D0\u05D7\u05E8}.",
                         "(\u0627\u0644\u062F\u0631\u0633 \u0627\u0644\u0623\u0648\u0644) "
                         "\u0648\u00AB\u0627\u0644\u0643\u062A\u0627\u0628\u00BB",
                         "\nRead the chapter \u05E9\u05DC\u05D5\u05DD 123 today and page 45 here.\n"}},
        BidiFileCase{"libreOfficeRuns", "hebrew-hindi-libreoffice.pdf",
                        {"\n\u05D4\u05E1\u05E4\u05E8 \u05E0\u05DB\u05EA\u05D1 \u05D1\u05E9\u05E0\u05EA 2024 "
                         "\u05E2\u05DC \u05D9\u05D3\u05D9 David Cohen \u05D1\u05D9\u05E8\u05D5\u05E9\u05DC\u05D9\u05DD.\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Columns of vertical writing make one paragraph only where each continues the one before it:
// upLaTeX's paragraphs (the first column indented, one that fills its column exactly and one
// of a single column) and a paragraph that goes on across three columns.
struct VerticalParagraphCase {
  const char* name;
  const char* file;
  std::vector<std::string> paragraphs;
};

class TextVerticalParagraphs : public ::testing::TestWithParam<VerticalParagraphCase> {};

TEST_P(TextVerticalParagraphs, ColumnsJoinOnlyWhenTheyContinue) {
  auto view = open_view(fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "text" / GetParam().file));
  ASSERT_TRUE(view);
  auto page = text::extract(*view, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->paragraphs(), GetParam().paragraphs);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextVerticalParagraphs,
    ::testing::Values(
        VerticalParagraphCase{"indented", "vertical-paragraphs-uplatex.pdf",
                              {"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で泣"
                               "いていた事だけは記憶している。",
                               "吾輩はここで始めて人間というものを見た。",
                               "しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。"}},
        VerticalParagraphCase{"fullColumns", "vertical-columns.pdf",
                              {"縦書きの文章を読む。ここで縦書きの文章を探し、縦書きの文章を消す。",
                               "次の段落にも縦書きの文章がある。", "横書きの文章と縦書きの文章"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- columns of upright characters stacked by a horizontal font --------------------------------

// Helvetica whose upper-case codes read as ideographs and kana (A-J), full-width digits (K-N) and
// the ideographic full stop (P), each an em wide; lower case and digits stay Latin.
Object stacking_font(OnePage& p) {
  const std::u32string cjk = U"縦書きの文章甲乙丙丁１２３４";
  std::vector<std::pair<unsigned, std::u32string>> map;
  for (std::size_t i = 0; i < cjk.size(); ++i) map.emplace_back('A' + i, std::u32string(1, cjk[i]));
  map.emplace_back('P', U"。");
  for (unsigned c = 'a'; c <= 'z'; ++c) map.emplace_back(c, std::u32string(1, c));
  for (unsigned c = '0'; c <= '9'; ++c) map.emplace_back(c, std::u32string(1, c));
  Array widths;
  for (unsigned c = 32; c <= 122; ++c) widths.push_back(Object(c >= 'A' && c <= 'P' ? 1000 : 556));
  return Object(Dict::typed("Font")
                    .with("Subtype", Object::name("Type1"))
                    .with("BaseFont", Object::name("Helvetica"))
                    .with("Encoding", Object::name("WinAnsiEncoding"))
                    .with("FirstChar", Object(32))
                    .with("LastChar", Object(122))
                    .with("Widths", Object(std::move(widths)))
                    .with("ToUnicode", p.add(stream(to_unicode(map)))));
}

// Each code drawn upright at 12 points under the one before, the baselines `pitch` apart.
std::string stacked(std::string_view codes, double x, double baseline, double pitch) {
  std::string out = "BT /S 12 Tf ";
  char buf[96];
  for (char c : codes) {
    std::snprintf(buf, sizeof buf, "1 0 0 1 %.3f %.3f Tm (%c) Tj ", x, baseline, c);
    out += buf;
    baseline -= pitch;
  }
  return out + "ET ";
}

struct StackedCase {
  const char* name;
  std::string content;
  std::string text;
};

class TextStackedColumns : public ::testing::TestWithParam<StackedCase> {};

TEST_P(TextStackedColumns, ReadDownTheColumnOnlyForIdeographsAndKana) {
  OnePage p;
  p.fonts["S"] = stacking_font(p);
  p.content = GetParam().content;
  EXPECT_EQ(plain(extract_page(p)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextStackedColumns,
    ::testing::Values(
        StackedCase{"column", stacked("ABCDE", 300, 700, 12), "縦書きの文"},
        // The last column of a paragraph may hold a character or two; it follows a full one.
        StackedCase{"shortLastColumn", stacked("ABCDE", 300, 700, 12) + stacked("FP", 280, 700, 12),
                    "縦書きの文\n章。"},
        // Turned clockwise to run down the column from the cell above to the cell below, its
        // baseline a fifth of an em in from the column's left edge, so that it fills the column.
        StackedCase{"turnedWordInTheColumn",
                    stacked("ABC", 300, 700, 12) + "BT /F1 12 Tf 0 -1 1 0 302.64 674.56 Tm (PDF) Tj ET " +
                        stacked("DE", 300, 640, 12),
                    "縦書きPDFの文"},
        StackedCase{"digitsOnePerLine", stacked("12345", 300, 700, 12), "1\n2\n3\n4\n5"},
        StackedCase{"lettersOnePerLine", stacked("abcd", 300, 700, 12), "a\nb\nc\nd"},
        StackedCase{"fullWidthDigitsOnePerLine", stacked("KLMN", 300, 700, 12), "１\n２\n３\n４"},
        StackedCase{"tableRowsWithRoomBetween", stacked("GHIJ", 300, 700, 20), "甲\n乙\n丙\n丁"},
        StackedCase{"horizontalLines", "BT /S 12 Tf 72 700 Td (AB) Tj 0 -12 Td (CD) Tj 0 -12 Td (EF) Tj ET",
                    "縦書\nきの\n文章"},
        // A horizontal line begun just left of a column is no short column.
        StackedCase{"horizontalLineAfterAColumn",
                    stacked("ABCDE", 300, 700, 12) + "BT /S 12 Tf 1 0 0 1 280 700 Tm (GHI) Tj ET",
                    "縦書きの文\n甲乙丙"}),
    [](const auto& info) { return std::string(info.param.name); });

// A vertical page of a word processor, drawn with a horizontal font one character under the
// other: Japanese paragraphs (one with a Latin word turned into its column, set off by room on
// both sides, one whose last column holds three characters) and a Chinese one.
TEST(TextExtract, StackedColumnsOfAVerticalPageReadTopToBottom) {
  auto view = open_view(
      fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "text" / "vertical-stacked-libreoffice.pdf"));
  ASSERT_TRUE(view);
  auto page = text::extract(*view, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->text(),
            "吾輩は猫である。名前はまだ無い。ど\nこで生れたかとんと見当がつかぬ。\n東京の駅前で新しい PDF の本を買い\n"
            "ました。\n今日は天気が良いので公園を散歩しま\nした。\n我们明天去图书馆看书。");
  EXPECT_EQ(page->paragraphs(),
            (std::vector<std::string>{"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。",
                                      "東京の駅前で新しい PDF の本を買いました。", "今日は天気が良いので公園を散歩しました。",
                                      "我们明天去图书馆看书。"}));
  // A phrase down one column is one hit, highlighted by one rectangle as tall as its cells.
  const auto hits = text::find_in_chars(page->chars, "見当がつかぬ", {});
  ASSERT_EQ(hits.size(), 1u);
  const auto rects = page->rects(hits[0].start, hits[0].end);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].y1 - rects[0].y0, 6 * 14.0, 0.5);
  EXPECT_LT(rects[0].x1 - rects[0].x0, 15.0);
}

// ---- marked content ----------------------------------------------------------------------------

TEST(TextExtract, CharactersCarryTheInnermostMcid) {
  OnePage p;
  const Object form_font = p.add(helvetica());
  Object form = stream("BT /F1 12 Tf 0 0 Td /P <</MCID 9>> BDC (f) Tj EMC (g) Tj ET",
                       Dict::typed("XObject")
                           .with("Subtype", Object::name("Form"))
                           .with("BBox", Object::rect({0, 0, 100, 100}))
                           .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", form_font))))));
  p.xobjects["Fm"] = form;
  p.properties["Named"] = Object(Dict().with("MCID", Object(77)));
  // One text object with several sequences inside it, so the interpreter's pending text must
  // reach the device before each boundary.
  p.content =
      "/Doc <</MCID 1>> BDC "
      "BT /F1 12 Tf 72 700 Td (a) Tj /Span <</MCID 2>> BDC (b) Tj /Q BMC (c) Tj EMC EMC (d) Tj "
      "/Art /Named BDC (e) Tj EMC ET "
      "q 1 0 0 1 72 600 cm /Fm Do Q "
      "EMC "
      "BT /F1 12 Tf 72 500 Td (h) Tj ET EMC EMC BT /F1 12 Tf 72 400 Td (i) Tj ET";
  const auto page = extract_page(p);
  std::map<char32_t, std::optional<std::uint32_t>> expected = {
      {U'a', 1}, {U'b', 2}, {U'c', 2}, {U'd', 1}, {U'e', 1}, {U'f', 9}, {U'g', 1}, {U'h', std::nullopt}, {U'i', std::nullopt}};
  std::string seen;
  for (const auto* c : drawn(page)) {
    utf8::append(seen, c->ch);
    ASSERT_TRUE(expected.count(c->ch)) << utf8_of(std::u32string(1, c->ch));
    EXPECT_EQ(c->mcid, expected[c->ch]) << utf8_of(std::u32string(1, c->ch));
  }
  EXPECT_EQ(seen, "abcdefghi");
}

// ---- the interpreter device ----------------------------------------------------------------------

class ThrowingDevice : public pdf::Device {
 public:
  void glyph_run(const pdf::GlyphRun&) override { throw std::runtime_error("device fault"); }
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
};

TEST(TextInterpreter, DeviceExceptionStopsTheRunWithAnError) {
  OnePage p;
  p.content = "BT /F1 12 Tf 72 700 Td (a) Tj ET BT /F1 12 Tf 72 600 Td (b) Tj ET";
  auto view = open_view(p.bytes());
  ASSERT_TRUE(view);
  ThrowingDevice device;
  auto r = pdf::run_page(*view, 0, pdf::Matrix{}, device);
  EXPECT_FALSE(r.has_value());
  // The view stays usable.
  auto page = text::extract(*view, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->text(), "a\nb");
}

TEST(TextInterpreter, GlyphRunsGiveFontAndTransforms) {
  struct Recorder : pdf::Device {
    std::vector<std::string> fonts;
    std::vector<double> sizes;
    std::u32string text;
    void glyph_run(const pdf::GlyphRun& run) override {
      fonts.emplace_back(run.font->name);
      for (const auto& g : run.glyphs) {
        text += g.text;
        // Font size from the glyph's transform, 1000 units to the em.
        sizes.push_back(1000 * std::hypot(g.transform.c, g.transform.d));
        EXPECT_GT(g.advance, 0);
      }
    }
    void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
    void end_marked_content() override {}
  } rec;
  OnePage p;
  p.content = "BT /F1 12 Tf 72 700 Td (ab) Tj /F1 20 Tf (c) Tj ET";
  auto view = open_view(p.bytes());
  ASSERT_TRUE(view);
  ASSERT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{}, rec).has_value());
  EXPECT_EQ(utf8_of(rec.text), "abc");
  ASSERT_EQ(rec.sizes.size(), 3u);
  EXPECT_NEAR(rec.sizes[0], 12, 1e-4);
  EXPECT_NEAR(rec.sizes[2], 20, 1e-4);
  ASSERT_FALSE(rec.fonts.empty());
  EXPECT_NE(rec.fonts[0].find("Helvetica"), std::string::npos) << rec.fonts[0];
}

// DejaVu Sans as a simple TrueType font whose Differences put its "t" also at code 65 (A),
// 400 wide there against 1000 at code 116: codes sharing a glyph with different widths, as in
// a subset whose Differences repeat glyphs of its built-in encoding. The engine keeps the
// widest width for the glyph, which would hide the gap after an A.
std::optional<OnePage> shared_glyph_page(const std::string& shown) {
  const std::filesystem::path ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(ttf)) return std::nullopt;
  const auto program = fixture::read_file(ttf);
  OnePage p;
  const Object file = p.add(stream(std::string(program.begin(), program.end()),
                                   Dict().with("Length1", Object(static_cast<std::int64_t>(program.size())))));
  Array widths;
  for (int code = 65; code <= 116; ++code) widths.push_back(Object(code == 65 ? 400 : code == 116 ? 1000 : 600));
  p.fonts["T"] = Object(
      Dict::typed("Font")
          .with("Subtype", Object::name("TrueType"))
          .with("BaseFont", Object::name("DejaVuSans"))
          .with("FirstChar", Object(65))
          .with("LastChar", Object(116))
          .with("Widths", Object(std::move(widths)))
          .with("Encoding", Object(Dict::typed("Encoding")
                                       .with("BaseEncoding", Object::name("WinAnsiEncoding"))
                                       .with("Differences", Object(Array{Object(65), Object::name("t")}))))
          .with("FontDescriptor", Object(Dict::typed("FontDescriptor")
                                             .with("FontName", Object::name("DejaVuSans"))
                                             .with("Flags", Object(32))
                                             .with("FontBBox", Object::rect({-1021, -463, 1793, 1232}))
                                             .with("ItalicAngle", Object(0))
                                             .with("Ascent", Object(928))
                                             .with("Descent", Object(-236))
                                             .with("CapHeight", Object(729))
                                             .with("StemV", Object(80))
                                             .with("FontFile2", file))));
  p.content = "BT /T 20 Tf 72 700 Td " + shown + " ET";
  return p;
}

TEST(TextInterpreter, AGlyphSharedByCodesOfDifferentWidthsAdvancesByTheWidthNearestItsOwn) {
  struct Recorder : pdf::Device {
    std::vector<double> advances;
    void glyph_run(const pdf::GlyphRun& run) override {
      for (const auto& g : run.glyphs) advances.push_back(g.advance);
    }
    void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
    void end_marked_content() override {}
  } rec;
  const auto p = shared_glyph_page("(A) Tj");
  if (!p) GTEST_SKIP() << "DejaVuSans is not installed";
  auto view = open_view(p->bytes());
  ASSERT_TRUE(view);
  ASSERT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{}, rec).has_value());
  ASSERT_EQ(rec.advances.size(), 1u);
  // The program's own "t" is 392 units wide: 400 is the nearer of the two widths.
  EXPECT_DOUBLE_EQ(rec.advances[0], 400.0);
}

struct SharedGlyphCase {
  const char* name;
  const char* shown;  // TJ or Tj at 20 points
  const char* text;
};

class TextSharedGlyph : public ::testing::TestWithParam<SharedGlyphCase> {};

TEST_P(TextSharedGlyph, SpacesFollowTheGapAfterTheGlyph) {
  const auto p = shared_glyph_page(GetParam().shown);
  if (!p) GTEST_SKIP() << "DejaVuSans is not installed";
  EXPECT_EQ(plain(extract_page(*p)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextSharedGlyph,
                         ::testing::Values(SharedGlyphCase{"gapOfAFifthEm", "[(A) -200 (o)] TJ", "t o"},
                                           SharedGlyphCase{"noGap", "(Ao) Tj", "to"},
                                           SharedGlyphCase{"kernedTighter", "[(A) 40 (o)] TJ", "to"},
                                           SharedGlyphCase{"gapOfAQuarterEmTwice", "[(A) -250 (oA) -250 (A)] TJ",
                                                           "t ot t"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The outline call inside glyph_run: the glyph's outline in device space, none for glyphs
// drawn by content (Type 3), and nothing outside a run.
TEST(TextInterpreter, GlyphOutlinesLieOnTheGlyph) {
  struct Recorder : pdf::Device {
    struct Seen {
      bool got = false;
      std::size_t elements = 0, drawing = 0;  // drawing: lines and curves
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    };
    std::vector<Seen> seen;
    void glyph_run(const pdf::GlyphRun& run) override {
      std::vector<pdf::PathElement> out;
      for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        Seen s;
        s.got = glyph_outline(run, i, out);
        s.elements = out.size();
        for (const auto& e : out) {
          if (e.verb != pdf::PathVerb::Move && e.verb != pdf::PathVerb::Close) ++s.drawing;
          const int points = e.verb == pdf::PathVerb::Curve ? 3 : e.verb == pdf::PathVerb::Close ? 0 : 1;
          // The end point: curves keep within their control points' hull, so its box is close.
          if (points == 0) continue;
          const double x = e.points[points - 1].x, y = e.points[points - 1].y;
          s.x0 = std::min(s.x0, x), s.y0 = std::min(s.y0, y), s.x1 = std::max(s.x1, x), s.y1 = std::max(s.y1, y);
        }
        seen.push_back(s);
      }
      EXPECT_FALSE(glyph_outline(run, run.glyphs.size(), out));
    }
    void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
    void end_marked_content() override {}
    bool outside() {
      pdf::GlyphRun none;
      std::vector<pdf::PathElement> out;
      return glyph_outline(none, 0, out);
    }
  } rec;
  OnePage p;
  p.fonts["T3"] = Object(Dict::typed("Font")
                             .with("Subtype", Object::name("Type3"))
                             .with("FontBBox", Object::rect({0, 0, 500, 500}))
                             .with("FontMatrix", Object(Array{Object(0.001), Object(0), Object(0), Object(0.001), Object(0), Object(0)}))
                             .with("CharProcs", Object(Dict().with("a", p.add(stream("500 0 d0 0 0 500 500 re f")))))
                             .with("Encoding", Object(Dict::typed("Encoding").with(
                                                   "Differences", Object(Array{Object(97), Object::name("a")}))))
                             .with("FirstChar", Object(97))
                             .with("LastChar", Object(97))
                             .with("Widths", Object(Array{Object(500)}))
                             .with("Resources", Object(Dict())));
  // Helvetica's I spans 94..184 across and 0..718 up (the engine's stand-in differs by a few
  // units); drawn at 100 points from (72, 700) under a device matrix of scale 2.
  p.content = "BT /F1 100 Tf 72 700 Td (I ) Tj ET BT /T3 20 Tf 72 600 Td (a) Tj ET";
  auto view = open_view(p.bytes());
  ASSERT_TRUE(view);
  ASSERT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{2, 0, 0, 2, 0, 0}, rec).has_value());
  ASSERT_EQ(rec.seen.size(), 3u);
  const auto& i = rec.seen[0];
  ASSERT_TRUE(i.got);
  EXPECT_GE(i.elements, 4u);
  EXPECT_NEAR(i.x0, 2 * (72 + 9.4), 3);
  EXPECT_NEAR(i.x1, 2 * (72 + 18.4), 3);
  EXPECT_NEAR(i.y0, 2 * 700.0, 3);
  EXPECT_NEAR(i.y1, 2 * (700 + 71.8), 3);
  // A space has an outline that draws nothing.
  EXPECT_TRUE(rec.seen[1].got);
  EXPECT_EQ(rec.seen[1].drawing, 0u);
  // Type 3 glyphs are drawn by their content.
  EXPECT_FALSE(rec.seen[2].got);
  EXPECT_EQ(rec.seen[2].elements, 0u);
  EXPECT_FALSE(rec.outside());
}

TEST(TextExtract, DocumentsExtractInParallelWithTheSameResult) {
  std::vector<std::shared_ptr<const pdf::View>> views;
  for (int d = 0; d < 4; ++d) {
    auto f = fixture::page_document(30);
    views.push_back(open_view(f.bytes()));
    ASSERT_TRUE(views.back());
  }
  auto all_text = [](const pdf::View& v) {
    std::string s;
    for (std::size_t i = 0; i < v.pages().size(); ++i) s += text::extract(v, i)->text() + "|";
    return s;
  };
  const std::string expected = all_text(*views[0]);
  EXPECT_NE(expected.find("Page 30|"), std::string::npos);
  std::vector<std::string> got(views.size() * 2);
  std::vector<std::thread> threads;
  // Two threads per document: one document's pages are serialised on its lock, documents run side by side.
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] { got[t] = all_text(*views[t / 2]); });
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
}

// ---- independent producers -------------------------------------------------------------------------

// Prose with ligatures, punctuation, numbers and hyphenation, the same for every producer.
std::string sample_prose() {
  const char* words[] = {"office",  "affluent", "final",    "flow",     "difficult", "first",   "effort",
                         "reflect", "fiftieth", "baffle",   "document", "viewer",    "extract", "glyph",
                         "page",    "2024",     "(words),", "quoted.",  "semi;",     "colon:",  "fluffy",
                         "shuffle", "waffle",   "offering", "profile",  "Official",  "Flask",   "Fifteen",
                         "a",       "the",      "of",       "and",      "in",        "to",      "1,234.5"};
  std::string out;
  unsigned seed = 12345;
  for (int i = 0; i < 2600; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += words[(seed >> 16) % (sizeof words / sizeof *words)];
    out += (i % 17 == 16) ? "\n" : " ";
  }
  return out;
}

std::map<std::string, int> word_counts(const std::string& s) {
  std::map<std::string, int> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) ++out[w];
  return out;
}

// Not every tool answers --version, so look for the file itself.
bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

int shell(const std::string& command) { return fixture::run_program({"sh", "-c", command}); }

using fixture::Producer;

// The groff producers, and mutool create over the mc*.txt pages written beside prose.ms.
std::vector<Producer> text_producers() {
  auto list = fixture::groff_producers(false);
  list.push_back(Producer{"mutoolCreate", {"mutool"}, "mutool create -o out.pdf $(ls mc*.txt | sort -V)"});
  return list;
}

class TextProducerAgreement : public ::testing::TestWithParam<Producer> {};

TEST_P(TextProducerAgreement, WordsAgreeWithMutoolOnEveryPage) {
  const Producer& prod = GetParam();
  for (const char* tool : prod.tools)
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!on_path("mutool")) GTEST_SKIP() << "mutool is not installed";
  fixture::TempFile tmp("out.pdf");
  const auto dir = tmp.folder();
  const std::string prose = sample_prose();
  {
    std::ofstream ms(dir / "prose.ms");
    ms << ".ll 6i\n.pl 11i\n" << prose;
    // Pages for mutool create: two fonts, one built in and one embedded when installed. Lines
    // stay inside the page: mutool drops glyphs outside it, extraction keeps them.
    std::istringstream in(prose);
    std::string line;
    int page = 0, row = 0;
    std::ofstream mc;
    const bool dejavu = std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    while (std::getline(in, line)) {
      if (row % 45 == 0) {
        if (mc.is_open()) mc << "ET\n";
        mc = std::ofstream(dir / ("mc" + std::to_string(page++) + ".txt"));
        mc << "%%MediaBox 0 0 612 792\n%%Font F1 Times-Roman\n";
        if (dejavu) mc << "%%Font F2 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n";
        mc << "BT\n";
      }
      std::string esc;
      for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') esc += '\\';
        esc += c;
      }
      mc << "/" << ((dejavu && row % 2) ? "F2" : "F1") << " 7 Tf 1 0 0 1 50 " << 740 - 15 * (row % 45)
         << " Tm (" << esc << ") Tj\n";
      ++row;
    }
    if (mc.is_open()) mc << "ET\n";
  }
  ASSERT_EQ(shell("cd '" + dir.string() + "' && " + prod.command), 0);
  ASSERT_EQ(shell("cd '" + dir.string() + "' && mutool draw -q -F txt -o 'm%d.txt' out.pdf"), 0);

  auto view = open_view(fixture::read_file(dir / "out.pdf"));
  ASSERT_TRUE(view);
  ASSERT_GE(view->pages().size(), 2u);
  long total = 0, matched = 0;
  for (std::size_t i = 0; i < view->pages().size(); ++i) {
    auto page = text::extract(*view, i);
    ASSERT_TRUE(page);
    auto ours = word_counts(page->text());
    auto theirs = word_counts(read_text(dir / ("m" + std::to_string(i + 1) + ".txt")));
    long page_total = 0, page_matched = 0;
    for (const auto& [w, n] : theirs) {
      page_total += n;
      page_matched += std::min(n, ours[w]);
    }
    total += page_total;
    matched += page_matched;
    ASSERT_GT(page_total, 0);
    EXPECT_GE(static_cast<double>(page_matched) / page_total, 0.98) << "page " << i + 1;
  }
  RecordProperty("agreement", std::to_string(static_cast<double>(matched) / total));
  std::printf("[ %s ] word agreement with mutool: %.4f over %ld words\n", prod.name,
              static_cast<double>(matched) / total, total);
}

INSTANTIATE_TEST_SUITE_P(
    Producers, TextProducerAgreement,
    ::testing::ValuesIn(text_producers()),
    [](const auto& info) { return std::string(info.param.name); });

// Files of other producers that we once read wrongly, page by page against a peer's text:
// Type 3 fonts with glyph names and no ToUnicode (against mutool); a page that draws its lines
// several times over themselves and two pages that show parts of its drawing (against
// pdftotext: mutool repeats one of the blocks drawn twice in place); Type 1 subsets whose
// Differences give glyphs of their built-in encoding other codes and widths (against both).
struct PeerFileCase {
  const char* name;
  const char* file;
  const char* tool;  // "mutool" or "pdftotext"
};

// A peer's text of a file ("mutool" or "pdftotext"), page by page; none when it fails.
std::vector<std::string> peer_text(const std::string& tool, const std::filesystem::path& file) {
  fixture::TempFile tmp("peer.txt");
  const std::string out = tmp.path().string();
  const std::string command = tool == "mutool"
                                  ? "mutool draw -q -F txt -o '" + out + "' '" + file.string() + "' 2>/dev/null"
                                  : "pdftotext -q -enc UTF-8 '" + file.string() + "' '" + out + "'";
  EXPECT_EQ(shell(command), 0) << command;
  // Both peers end each page with a form feed.
  std::vector<std::string> pages;
  std::istringstream all(read_text(tmp.path()));
  for (std::string page; std::getline(all, page, '\f');) pages.push_back(page);
  return pages;
}

class TextPeerFiles : public ::testing::TestWithParam<PeerFileCase> {};

TEST_P(TextPeerFiles, WordsAgreeWithThePeerOnEveryPage) {
  const PeerFileCase& c = GetParam();
  if (!on_path(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  const auto file = std::filesystem::path(TIRVEN_FIXTURES) / "text" / c.file;
  const std::vector<std::string> peer_pages = peer_text(c.tool, file);
  auto view = open_view(fixture::read_file(file));
  ASSERT_TRUE(view);
  ASSERT_GE(peer_pages.size(), view->pages().size());
  for (std::size_t i = 0; i < view->pages().size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    auto page = text::extract(*view, i);
    ASSERT_TRUE(page);
    auto ours = word_counts(page->text());
    const auto theirs = word_counts(peer_pages[i]);
    long ours_total = 0, theirs_total = 0, common = 0;
    for (const auto& [w, n] : ours) ours_total += n;
    for (const auto& [w, n] : theirs) {
      theirs_total += n;
      common += std::min(n, ours[w]);
    }
    ASSERT_GT(theirs_total, 0);
    EXPECT_LE(std::abs(ours_total - theirs_total), 0.02 * theirs_total) << ours_total << " against " << theirs_total;
    EXPECT_GE(static_cast<double>(common) / theirs_total, 0.95);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TextPeerFiles,
                         ::testing::Values(PeerFileCase{"type3GlyphNames", "type3-glyph-names.pdf", "mutool"},
                                           PeerFileCase{"overprintedLines", "overprinted-lines.pdf", "pdftotext"},
                                           PeerFileCase{"sharedGlyphsMutool", "shared-glyph-widths.pdf", "mutool"},
                                           PeerFileCase{"sharedGlyphsPdftotext", "shared-glyph-widths.pdf", "pdftotext"},
                                           // Japanese fonts left out of the file: drawn with a substitute.
                                           PeerFileCase{"uplatexNotEmbedded", "horizontal-noembed-uplatex.pdf", "pdftotext"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files whose glyphs stand for other text than their own codes say: upLaTeX columns drawn
// with a vertical font (and one line with a horizontal one), and LibreOffice's Hindi, whose
// pre-base vowels are wrapped in ActualText spans. Each phrase occurs as often in the page
// text as in pdftotext's, and each page has as many lines.
struct PeerPhraseCase {
  const char* name;
  const char* file;
  const char* phrase;
  std::size_t at_least;  // what pdftotext finds in the file, so that the peer is checked too
};

class TextPeerPhrases : public ::testing::TestWithParam<PeerPhraseCase> {};

TEST_P(TextPeerPhrases, OccurAsOftenAsInThePeersText) {
  const PeerPhraseCase& c = GetParam();
  if (!on_path("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto file = std::filesystem::path(TIRVEN_FIXTURES) / "text" / c.file;
  const std::vector<std::string> peer_pages = peer_text("pdftotext", file);
  auto view = open_view(fixture::read_file(file));
  ASSERT_TRUE(view);
  ASSERT_GE(peer_pages.size(), view->pages().size());
  std::size_t ours = 0, theirs = 0;
  const auto lines = [](const std::string& t) {
    std::size_t n = 0;
    for (const auto& l : fixture::lines_of(t))
      if (l.find_first_not_of(" \t") != std::string::npos) ++n;
    return n;
  };
  for (std::size_t i = 0; i < view->pages().size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    auto page = text::extract(*view, i);
    ASSERT_TRUE(page);
    ours += fixture::count(page->text(), c.phrase);
    theirs += fixture::count(peer_pages[i], c.phrase);
    EXPECT_EQ(lines(page->text()), lines(peer_pages[i])) << page->text();
    EXPECT_EQ(page->chars.empty() ? 0u : text::find_in_chars(page->chars, c.phrase, {}).size(),
              fixture::count(page->text(), c.phrase));
  }
  EXPECT_GE(theirs, c.at_least);
  EXPECT_EQ(ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(Files, TextPeerPhrases,
                         ::testing::Values(PeerPhraseCase{"verticalColumns", "vertical-columns.pdf",
                                                          "\u7E26\u66F8\u304D\u306E\u6587\u7AE0", 5},
                                           PeerPhraseCase{"hindiActualText", "hindi-actualtext.pdf",
                                                          "\u0939\u093F\u0928\u094D\u0926\u0940", 2},
                                           PeerPhraseCase{"hindiActualTextDelhi", "hindi-actualtext.pdf",
                                                          "\u0926\u093F\u0932\u094D\u0932\u0940", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Vertical writing with a TrueType program under Identity-V: glyphs hang from the pen down the
// column, by the font's DW2 or a W2 entry of their own (CID = glyph id here), and a column is
// one line of the page text, the next column (drawn to its left) the next line.
struct VerticalCase {
  const char* name;
  std::optional<std::array<int, 2>> dw2;  // vertical origin y and advance; [880 -1000] without
  std::optional<std::array<int, 3>> w2;   // for the middle glyph of the first column: advance, vx, vy
};

class TextVertical : public ::testing::TestWithParam<VerticalCase> {};

TEST_P(TextVertical, ColumnsReadTopToBottomWithCellsUnderThePen) {
  const VerticalCase& c = GetParam();
  const std::filesystem::path ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(ttf)) GTEST_SKIP() << "DejaVuSans is not installed";
  const auto program = fixture::read_file(ttf);
  const std::string first = fixture::identity_h_codes(program, U"abc");
  const std::string second = fixture::identity_h_codes(program, U"de");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const int middle = std::stoi(first.substr(5, 4), nullptr, 16);
  Dict type0 = fixture::identity_h_font("DejaVuSans", Object(ObjRef{6, 0}));
  type0.set("Encoding", Object::name("Identity-V"));
  Dict cid = *type0.get("DescendantFonts")->as_array()->at(0).as_dict();
  if (c.dw2) cid.set("DW2", Object(Array{Object((*c.dw2)[0]), Object((*c.dw2)[1])}));
  if (c.w2) cid.set("W2", Object(Array{Object(middle), Object(middle), Object((*c.w2)[0]), Object((*c.w2)[1]),
                                       Object((*c.w2)[2])}));
  type0.set("DescendantFonts", Object(Array{Object(std::move(cid))}));
  const auto f = type0_page("BT /F2 20 Tf 1 0 0 1 300 700 Tm " + first + " Tj 1 0 0 1 270 700 Tm " + second + " Tj ET",
                            std::move(type0), program);
  auto view = open_view(f.bytes());
  ASSERT_TRUE(view);
  auto page = text::extract(*view, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->text(), "abc\nde");

  // The first column in display space: the pen starts 92 below the top, at x 300; DW 600
  // makes each cell 12 wide, centred on the pen unless W2 moves the origin.
  const double dw_y = c.dw2 ? (*c.dw2)[1] : -1000;
  double pen = 792 - 700;
  std::size_t seen = 0;
  for (const text::TextChar& ch : page->chars) {
    if (ch.inserted) continue;
    if (ch.ch == U'd') break;
    SCOPED_TRACE(std::string(1, static_cast<char>(ch.ch)));
    const bool own = c.w2 && ch.ch == U'b';
    const double advance = -(own ? (*c.w2)[0] : dw_y) * 20 / 1000;
    const double vx = own ? (*c.w2)[1] : 300;
    EXPECT_TRUE(ch.vertical);
    EXPECT_NEAR(ch.dx, 0, 1e-9);
    EXPECT_NEAR(ch.dy, 1, 1e-9);
    EXPECT_NEAR(ch.origin.x, 300, 1e-3);
    EXPECT_NEAR(ch.origin.y, pen, 1e-3);
    EXPECT_NEAR(ch.box.y0, pen, 1e-3);
    EXPECT_NEAR(ch.box.y1, pen + advance, 1e-3);
    EXPECT_NEAR(ch.box.x0, 300 - vx * 20 / 1000, 1e-3);
    EXPECT_NEAR(ch.box.x1, 300 - vx * 20 / 1000 + 12, 1e-3);
    pen += advance;
    ++seen;
  }
  EXPECT_EQ(seen, 3u);
  // A hit down the column is highlighted by one rectangle: the column's cells.
  const auto hits = text::find_in_chars(page->chars, "abc", {});
  ASSERT_EQ(hits.size(), 1u);
  const auto rects = page->rects(hits[0].start, hits[0].end);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].y0, 92, 1e-3);
  EXPECT_NEAR(rects[0].y1, pen, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Metrics, TextVertical,
                         ::testing::Values(VerticalCase{"defaults", std::nullopt, std::nullopt},
                                           VerticalCase{"dw2", std::array<int, 2>{900, -1200}, std::nullopt},
                                           VerticalCase{"w2", std::nullopt, std::array<int, 3>{-1500, 200, 800}}),
                         [](const auto& info) { return std::string(info.param.name); });

// An ActualText on a marked-content sequence stands for the glyphs it covers, inline or named
// in the page's Properties, in UTF-16 too; the outermost one counts, one covering no glyph
// reads as nothing, an empty one takes its glyphs' text away (their place stays a gap).
struct ActualCase {
  const char* name;
  const char* content;  // between "BT /F1 20 Tf 72 700 Td (ab) Tj" and "(ef) Tj ET"
  const char32_t* text;
};

class TextActualText : public ::testing::TestWithParam<ActualCase> {};

TEST_P(TextActualText, ReplacesTheGlyphsOfItsSpan) {
  const ActualCase& c = GetParam();
  OnePage p;
  p.properties["P0"] = Object(Dict().with("ActualText", Object::string("XY")));
  p.content = std::string("BT /F1 20 Tf 72 700 Td (ab) Tj ") + c.content + " (ef) Tj ET";
  const auto page = extract_page(p);
  EXPECT_EQ(page.text(), utf8_of(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Spans, TextActualText,
    ::testing::Values(ActualCase{"inline", "/Span <</ActualText (XY)>> BDC (cd) Tj EMC", U"abXYef"},
                      ActualCase{"named", "/Span /P0 BDC (cd) Tj EMC", U"abXYef"},
                      ActualCase{"utf16", "/Span <</ActualText <FEFF09390940>>> BDC (cd) Tj EMC", U"ab\u0939\u0940ef"},
                      ActualCase{"nested", "/Span <</ActualText (XY)>> BDC (c) Tj /Span <</ActualText (Q)>> BDC (d) Tj EMC EMC",
                                 U"abXYef"},
                      ActualCase{"inside_another_sequence", "/P <</MCID 0>> BDC /Span <</ActualText (XY)>> BDC (cd) Tj EMC EMC",
                                 U"abXYef"},
                      ActualCase{"no_glyphs", "/Span <</ActualText (XY)>> BDC EMC (cd) Tj", U"abcdef"},
                      ActualCase{"empty", "/Span <</ActualText ()>> BDC (cd) Tj EMC", U"ab ef"},
                      ActualCase{"without_actual_text", "/Span <</Lang (en)>> BDC (cd) Tj EMC", U"abcdef"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextActualText, LaysItsTextOverThePlaceOfTheGlyphs) {
  OnePage p;
  p.content = "BT /F1 20 Tf 72 700 Td (ab) Tj /P <</MCID 4 /ActualText (XYZ)>> BDC (cd) Tj EMC (ef) Tj ET";
  const auto page = extract_page(p);
  OnePage plain;
  plain.content = "BT /F1 20 Tf 72 700 Td (abcdef) Tj ET";
  const auto drawn = extract_page(plain);
  ASSERT_EQ(page.text(), "abXYZef");
  ASSERT_EQ(drawn.text(), "abcdef");
  // c and d of the plain page span what X, Y and Z share evenly.
  const double x0 = drawn.chars[2].box.x0, x1 = drawn.chars[3].box.x1;
  for (std::size_t k = 0; k < 3; ++k) {
    const text::TextChar& ch = page.chars[2 + k];
    EXPECT_NEAR(ch.box.x0, x0 + (x1 - x0) * static_cast<double>(k) / 3, 1e-6);
    EXPECT_NEAR(ch.box.x1, x0 + (x1 - x0) * static_cast<double>(k + 1) / 3, 1e-6);
    EXPECT_NEAR(ch.box.y0, drawn.chars[2].box.y0, 1e-6);
    EXPECT_EQ(ch.mcid, std::optional<std::uint32_t>(4));
    EXPECT_EQ(ch.glyph, page.chars[2].glyph);
    EXPECT_EQ(ch.index_in_glyph, k);
  }
  EXPECT_NEAR(page.chars[5].box.x0, drawn.chars[4].box.x0, 1e-6);
  EXPECT_EQ(text::find_in_chars(page.chars, "bXYZe", {}).size(), 1u);
}

}  // namespace

namespace {

TEST(TextExtractDocument, ReadsThroughTheDocumentsOwnView) {
  auto doc = quorsel_core::document::Document::from_bytes(quorsel_core::fixture::page_document(2).bytes());
  ASSERT_TRUE(doc);
  auto page = quorsel_core::text::extract(*doc, 1);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->text(), "Page 2");
  auto missing = quorsel_core::text::extract(*doc, 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), quorsel_core::Error::no_such_page(2));
}

}  // namespace
