// The layout collector over small PDFs written here: characters with their geometry, colour
// and style, images as JPEG or PNG records, and ruling lines from thin strokes and fills.

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "export/layout/collector.h"
#include "identity_font.h"
#include "page_fixture.h"
#include "platform/pdf/interp.h"

namespace {

namespace layout = quorsel_export::layout;
namespace pdf = tirven::platform::pdf;
namespace obj = quorsel_core::obj;
namespace images = quorsel_core::images;
using layout_testing::OnePage;
using obj::Array;
using obj::Dict;
using obj::Object;

// Runs the page in its own user space (y up), so expected positions read as in the content.
layout::Collector collect(const OnePage& page, bool with_images = true) {
  layout::Collector c(with_images);
  const auto view = page.view();
  EXPECT_TRUE(view);
  if (view) {
    EXPECT_TRUE(pdf::run_page(*view, 0, pdf::Matrix{}, c).has_value());
  }
  return c;
}

std::string text_of(const layout::Collector& c) {
  std::string s;
  for (const auto& ch : c.chars) quorsel_core::utf8::append(s, ch.ch);
  return s;
}

TEST(LayoutCollector, CharactersCarryGeometrySequenceAndSize) {
  OnePage p;
  p.content = "BT /F1 10 Tf 100 700 Td (Ab) Tj ET";
  const auto c = collect(p);
  ASSERT_EQ(text_of(c), "Ab");
  const auto& a = c.chars[0];
  const auto& b = c.chars[1];
  EXPECT_EQ(a.seq, 1u);
  EXPECT_EQ(b.seq, 2u);
  EXPECT_NEAR(a.size, 10, 1e-9);
  EXPECT_NEAR(a.origin.x, 100, 1e-4);
  EXPECT_NEAR(a.origin.y, 700, 1e-4);
  EXPECT_NEAR(a.dir.x, 1, 1e-9);
  // Helvetica's A is 667 units wide; the box reaches 0.22 em below and 0.78 em above.
  EXPECT_NEAR(a.bbox.x1 - a.bbox.x0, 6.67, 1e-3);
  EXPECT_NEAR(a.bbox.y0, 700 - 2.2, 1e-4);
  EXPECT_NEAR(a.bbox.y1, 700 + 7.8, 1e-4);
  EXPECT_NEAR(b.origin.x, 106.67, 1e-3);
  EXPECT_FALSE(a.invisible);
  ASSERT_EQ(c.fonts.size(), 1u);
  EXPECT_EQ(c.fonts[0].family, "Arial");
}

struct PaintCase {
  const char* name;
  const char* content;  // draws the word "w" with /F1 12 Tf
  layout::Rgb rgb;
  bool invisible;
};

class LayoutCollectorPaint : public ::testing::TestWithParam<PaintCase> {};

TEST_P(LayoutCollectorPaint, RunsKeepTheirPaintAndMode) {
  OnePage p;
  // A tiling pattern for the pattern-filled case: the engine paints such text through a clip.
  p.patterns["P1"] = p.add(Object(obj::Stream{
      Dict::typed("Pattern")
          .with("PatternType", Object(1))
          .with("PaintType", Object(1))
          .with("TilingType", Object(1))
          .with("BBox", Object::rect({0, 0, 4, 4}))
          .with("XStep", Object(4))
          .with("YStep", Object(4))
          .with("Resources", Object(Dict())),
      obj::Bytes{'0', ' ', '0', ' ', '2', ' ', '2', ' ', 'r', 'e', ' ', 'f'}}));
  p.content = std::string("BT /F1 12 Tf 72 700 Td ") + GetParam().content + " (w) Tj ET";
  const auto c = collect(p);
  ASSERT_EQ(text_of(c), "w") << "the word is collected once";
  EXPECT_EQ(c.chars[0].rgb, GetParam().rgb);
  EXPECT_EQ(c.chars[0].invisible, GetParam().invisible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutCollectorPaint,
    ::testing::Values(PaintCase{"defaultBlack", "", {0, 0, 0}, false},
                      PaintCase{"rgbFill", "1 0 0.5 rg", {255, 0, 128}, false},
                      PaintCase{"grayHalfRoundsUp", "0.5 g", {128, 128, 128}, false},
                      PaintCase{"cmykBlack", "0 0 0 1 k", {0, 0, 0}, false},
                      PaintCase{"strokedTakesStrokeColour", "1 Tr 0 0 1 RG 1 0 0 rg", {0, 0, 255}, false},
                      PaintCase{"fillThenStrokeOnceWithFill", "2 Tr 0 1 0 rg 0 0 1 RG", {0, 255, 0}, false},
                      PaintCase{"invisibleOcrLayer", "3 Tr 1 0 0 rg", {0, 0, 0}, true},
                      PaintCase{"patternFilledIsKeptBlack", "/Pattern cs /P1 scn", {0, 0, 0}, false},
                      PaintCase{"fillAndClipOnceWithFill", "6 Tr 1 0 0 rg", {255, 0, 0}, false},
                      PaintCase{"clipOnlyIsKeptBlack", "7 Tr 1 0 0 rg", {0, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutCollector, InvisibleTextYieldsTheSameCharactersAsVisibleText) {
  OnePage seen, hidden;
  seen.content = "BT /F1 12 Tf 72 700 Td (Scan me) Tj ET";
  hidden.content = "BT /F1 12 Tf 3 Tr 72 700 Td (Scan me) Tj ET";
  const auto a = collect(seen);
  const auto b = collect(hidden);
  ASSERT_EQ(text_of(a), text_of(b));
  for (std::size_t i = 0; i < a.chars.size(); ++i) {
    EXPECT_EQ(a.chars[i].bbox, b.chars[i].bbox);
    EXPECT_TRUE(b.chars[i].invisible);
  }
}

TEST(LayoutCollector, LigatureGlyphSplitsItsAdvanceAmongItsCharacters) {
  OnePage p;
  p.fonts["F2"] = Object(Dict::typed("Font")
                             .with("Subtype", Object::name("Type1"))
                             .with("BaseFont", Object::name("Helvetica"))
                             .with("FirstChar", Object(1))
                             .with("LastChar", Object(1))
                             .with("Widths", Object(Array{Object(900)}))
                             .with("Encoding", Object(Dict::typed("Encoding").with(
                                                   "Differences", Object(Array{Object(1), Object::name("ffi")})))));
  p.content = "BT /F2 10 Tf 100 700 Td <01> Tj ET";
  const auto c = collect(p);
  ASSERT_EQ(text_of(c), "ffi");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(c.chars[i].bbox.x0, 100 + 3.0 * static_cast<double>(i), 1e-3) << i;
    EXPECT_NEAR(c.chars[i].bbox.x1 - c.chars[i].bbox.x0, 3.0, 1e-3) << i;
    EXPECT_NEAR(c.chars[i].origin.x, c.chars[i].bbox.x0, 1e-9) << i;
  }
  EXPECT_EQ(c.chars[2].seq, 3u);
}

TEST(LayoutCollector, Type3TextComesFromItsToUnicodeMapElseItsGlyphNames) {
  for (const bool with_map : {true, false}) {
    SCOPED_TRACE(with_map);
    OnePage p;
    Dict font = Dict::typed("Font")
                    .with("Subtype", Object::name("Type3"))
                    .with("FontBBox", Object::rect({0, 0, 500, 500}))
                    .with("FontMatrix", Object(Array{Object(0.001), Object(0), Object(0), Object(0.001), Object(0), Object(0)}))
                    .with("CharProcs", Object(Dict().with("a", p.add(quorsel_core::testing::stream("500 0 d0 0 0 500 500 re f")))))
                    .with("Encoding", Object(Dict::typed("Encoding").with(
                                          "Differences", Object(Array{Object(97), Object::name("a")}))))
                    .with("FirstChar", Object(97))
                    .with("LastChar", Object(97))
                    .with("Widths", Object(Array{Object(500)}))
                    .with("Resources", Object(Dict()));
    if (with_map) {
      font = std::move(font).with(
          "ToUnicode", p.add(quorsel_core::testing::stream(
                           "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                           "/CMapName /T def /CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n"
                           "1 beginbfchar\n<61> <0051>\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n")));
    }
    p.fonts["T3"] = Object(std::move(font));
    p.content = "BT /F1 10 Tf 72 700 Td (x) Tj /T3 20 Tf (a) Tj ET";
    const auto c = collect(p);
    ASSERT_EQ(text_of(c), with_map ? "xQ" : "xa");
    // Its Widths, 500 glyph units through a FontMatrix of 0.001, at size 20; a Type 3 font is
    // plain Arial.
    EXPECT_NEAR(c.chars[1].bbox.x1 - c.chars[1].bbox.x0, 10.0, 1e-3);
    EXPECT_EQ(c.fonts[c.chars[1].font].family, "Arial");
  }
}

// Identity-H codes into an embedded TrueType program without ToUnicode: the text comes from the
// program's own cmap, read here independently through the shared map.
TEST(LayoutCollector, TextWithoutToUnicodeComesFromTheProgramsCmap) {
  const std::filesystem::path ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(ttf)) GTEST_SKIP() << "DejaVuSans is not installed";
  const auto program = quorsel_core::testing::read_file(ttf);
  const std::u32string word = U"Tirv\u00E9n \u0416";
  const std::string hex = quorsel_core::testing::identity_h_codes(program, word);
  ASSERT_FALSE(hex.empty());
  OnePage p;
  const Object file = p.add(Object(obj::Stream{
      Dict().with("Length1", Object(static_cast<std::int64_t>(program.size()))), obj::Bytes(program.begin(), program.end())}));
  p.fonts["F2"] = Object(quorsel_core::testing::identity_h_font("ABCDEF+DejaVuSans-Bold", file));
  p.content = "BT /F2 12 Tf 72 700 Td " + hex + " Tj ET";
  const auto c = collect(p);
  EXPECT_EQ(text_of(c), quorsel_core::testing::utf8_of(word));
  ASSERT_EQ(c.fonts.size(), 1u);
  EXPECT_EQ(c.fonts[0].family, "Deja Vu Sans");
  EXPECT_TRUE(c.fonts[0].bold) << "bold from the name";
}

struct FamilyCase {
  const char* name;
  bool serif, mono;
  const char* family;
};

class LayoutFontFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(LayoutFontFamily, NamesMapToFamilies) {
  const auto& p = GetParam();
  const std::string family = layout::font_family(p.name, p.serif, p.mono);
  EXPECT_EQ(family, p.family);
  EXPECT_TRUE(quorsel_core::utf8::is_valid(family));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutFontFamily,
    ::testing::Values(FamilyCase{"ABCDEF+Arial-BoldMT", false, false, "Arial"},
                      FamilyCase{"abcdef+Arial", false, false, "abcdef+Arial"},
                      FamilyCase{"ABCDE+Arial", false, false, "ABCDE+Arial"},
                      FamilyCase{"ABCDEF+TimesNewRomanPS-BoldMT", false, false, "Times New Roman"},
                      FamilyCase{"MyriadPro-Regular", false, false, "Myriad Pro"},
                      FamilyCase{"FooPSMT", false, false, "Foo"},
                      FamilyCase{"BarPSMTPSMT", false, false, "Bar"},
                      FamilyCase{"BazMT", false, false, "Baz"},
                      FamilyCase{"Minion,Bold", false, false, "Minion"},
                      FamilyCase{"ZapfDingbats", false, false, "Wingdings"},
                      FamilyCase{"LiberationMono-Regular", false, false, "Courier New"},
                      FamilyCase{"helvetica", false, false, "helvetica"},
                      FamilyCase{"\xC3\xA9" "coleSans\xC3\xBC" "ber", false, false, "\xC3\xA9" "cole Sans\xC3\xBC" "ber"},
                      FamilyCase{"\xC3\xA9" "cole\xC3\x9C" "ber", false, false, "\xC3\xA9" "cole \xC3\x9C" "ber"},
                      FamilyCase{"Bad\xFF" "Name", false, false, "Bad\xEF\xBF\xBDName"},
                      FamilyCase{"PSMT", false, false, "Arial"},
                      FamilyCase{"", true, true, "Times New Roman"},
                      FamilyCase{"", false, true, "Courier New"},
                      FamilyCase{"", false, false, "Arial"}));

TEST(LayoutFontStyle, FlagsComeFromTheEngineAndTheName) {
  const std::uint8_t program[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    bool bold_flag, italic_flag;
    bool bold, italic;
  };
  const Case cases[] = {{"Foo-Regular", false, false, false, false}, {"Foo-Regular", true, true, true, true},
                        {"Foo-SemiBold", false, false, true, false}, {"Foo-Black", false, false, true, false},
                        {"Foo-Demi", false, false, true, false},     {"Foo-Oblique", false, false, false, true},
                        {"Foo-HeavyItalic", false, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::GlyphFont f;
    f.name = c.name;
    f.program = program;
    f.bold = c.bold_flag;
    f.italic = c.italic_flag;
    f.serif = true;
    const auto s = layout::font_style(f);
    EXPECT_EQ(s.bold, c.bold);
    EXPECT_EQ(s.italic, c.italic);
    EXPECT_TRUE(s.serif);
    EXPECT_FALSE(s.monospace);
    EXPECT_EQ(s.family, "Foo");
  }
  pdf::GlyphFont bare;  // no program data: the name is not read
  bare.name = "Courier-Bold";
  bare.bold = true;
  EXPECT_EQ(layout::font_style(bare), (layout::FontStyle{"Arial", false, false, false, false}));
}

TEST(LayoutCollector, EqualStylesShareOneEntryInOrderOfFirstUse) {
  OnePage p;
  p.fonts["F2"] = Object(Dict::typed("Font")
                             .with("Subtype", Object::name("Type1"))
                             .with("BaseFont", Object::name("Courier"))
                             .with("Encoding", Object::name("WinAnsiEncoding")));
  p.fonts["F3"] = Object(Dict::typed("Font")
                             .with("Subtype", Object::name("Type1"))
                             .with("BaseFont", Object::name("Helvetica"))
                             .with("Encoding", Object::name("WinAnsiEncoding")));
  p.content = "BT /F2 10 Tf 72 700 Td (a) Tj /F1 10 Tf (b) Tj /F3 10 Tf (c) Tj /F2 10 Tf (d) Tj ET";
  const auto c = collect(p);
  ASSERT_EQ(text_of(c), "abcd");
  ASSERT_EQ(c.fonts.size(), 2u);
  EXPECT_EQ(c.fonts[0].family, "Courier New");
  EXPECT_TRUE(c.fonts[0].monospace);
  EXPECT_EQ(c.fonts[1].family, "Arial");
  EXPECT_EQ(c.chars[0].font, 0u);
  EXPECT_EQ(c.chars[1].font, 1u);
  EXPECT_EQ(c.chars[2].font, 1u);
  EXPECT_EQ(c.chars[3].font, 0u);
}

// ---- rules ------------------------------------------------------------------------------------

struct RuleCase {
  const char* name;
  const char* content;
  std::vector<layout::Rule> rules;
};

class LayoutCollectorRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LayoutCollectorRules, ThinStrokesAndFillsBecomeRules) {
  OnePage p;
  p.content = GetParam().content;
  const auto c = collect(p);
  ASSERT_EQ(c.rules.size(), GetParam().rules.size());
  for (std::size_t i = 0; i < c.rules.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& got = c.rules[i];
    const auto& want = GetParam().rules[i];
    EXPECT_EQ(got.horizontal, want.horizontal);
    EXPECT_NEAR(got.pos, want.pos, 1e-4);
    EXPECT_NEAR(got.from, want.from, 1e-4);
    EXPECT_NEAR(got.to, want.to, 1e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutCollectorRules,
    ::testing::Values(
        RuleCase{"thinStroke", "0.5 w 100 200 m 300 200.5 l S", {{200.25, 100, 300, true}}},
        RuleCase{"wideStroke", "8 w 100 200 m 300 200.5 l S", {}},
        RuleCase{"widthScaledByTheTransform", "2 0 0 2 0 0 cm 4 w 50 100 m 150 100 l S", {}},
        RuleCase{"widthAtTheLimit", "2 0 0 2 0 0 cm 3 w 50 100 m 150 100 l S", {{200, 100, 300, true}}},
        RuleCase{"verticalStroke", "1 w 50 300 m 50.5 100 l S", {{50.25, 100, 300, false}}},
        RuleCase{"diagonalAndShortSegments", "1 w 0 0 m 100 100 l 103 100 l 103 100.5 l S", {}},
        RuleCase{"strokedRectangle", "1 w 10 20 100 50 re S",
                 {{20, 10, 110, true}, {110, 20, 70, false}, {70, 10, 110, true}, {10, 20, 70, false}}},
        RuleCase{"curvesOnlyMove", "1 w 0 0 m 10 10 20 10 30 0 c 130 0 l S", {{0, 30, 130, true}}},
        RuleCase{"dashedStrokeIsOneRule", "[4 2] 0 d 1 w 100 400 m 200 400 l S", {{400, 100, 200, true}}},
        RuleCase{"thinFill", "100 200 200 2 re f", {{201, 100, 300, true}}},
        RuleCase{"thinVerticalFill", "100 200 2.5 50 re f", {{101.25, 200, 250, false}}},
        RuleCase{"smallSquareFill", "100 200 3 3 re f", {}},
        RuleCase{"thickFill", "100 200 200 3 re f", {}},
        RuleCase{"clipOnly", "100 200 200 1 re W n", {}},
        // Filled and stroked: the fill's rule, then the stroke's top and bottom sides.
        RuleCase{"fillAndStroke", "1 w 100 200 200 2 re B",
                 {{201, 100, 300, true}, {200, 100, 300, true}, {202, 100, 300, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- images -----------------------------------------------------------------------------------

std::vector<std::uint8_t> rgb_pixels(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37);
  return px;
}

Dict image_dict(std::uint32_t w, std::uint32_t h, const char* space) {
  return Dict::typed("XObject")
      .with("Subtype", Object::name("Image"))
      .with("Width", Object(static_cast<std::int64_t>(w)))
      .with("Height", Object(static_cast<std::int64_t>(h)))
      .with("ColorSpace", Object::name(space))
      .with("BitsPerComponent", Object(8));
}

struct ImageCase {
  const char* name;
  bool soft_mask;      // a soft mask with a transparent pixel
  bool flate_wrapped;  // [/FlateDecode /DCTDecode]
  bool inverted;       // a Decode array
  bool expect_jpeg;
};

class LayoutCollectorImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(LayoutCollectorImages, JpegBytesAreKeptOnlyWhenTheyAreTheImage) {
  const auto& param = GetParam();
  const auto jpeg = images::encode_jpeg(rgb_pixels(8, 4), 8, 4, 3, 90);
  ASSERT_TRUE(jpeg);
  OnePage p;
  Dict dict = image_dict(8, 4, "DeviceRGB");
  obj::Stream s{Dict(), obj::Bytes(jpeg->begin(), jpeg->end())};
  if (param.flate_wrapped) {
    s = obj::Stream::deflated(Dict(), *jpeg);
    dict.set("Filter", Object(Array{Object::name("FlateDecode"), Object::name("DCTDecode")}));
  } else {
    dict.set("Filter", Object::name("DCTDecode"));
  }
  if (param.inverted)
    dict.set("Decode", Object(Array{Object(1), Object(0), Object(1), Object(0), Object(1), Object(0)}));
  if (param.soft_mask) {
    obj::Bytes alpha(32, 255);
    alpha[5] = 0;
    dict.set("SMask", p.add(Object(obj::Stream{image_dict(8, 4, "DeviceGray"), alpha})));
  }
  s.dict = std::move(dict);
  p.xobjects["Im1"] = Object(std::move(s));
  p.content = "q 80 0 0 40 100 300 cm /Im1 Do Q";
  const auto c = collect(p);
  ASSERT_EQ(c.images.size(), 1u);
  const auto& im = c.images[0];
  EXPECT_EQ(im.jpeg, param.expect_jpeg);
  EXPECT_EQ(im.width, 8u);
  EXPECT_EQ(im.height, 4u);
  EXPECT_NEAR(im.bbox.x0, 100, 1e-4);
  EXPECT_NEAR(im.bbox.y0, 300, 1e-4);
  EXPECT_NEAR(im.bbox.x1, 180, 1e-4);
  EXPECT_NEAR(im.bbox.y1, 340, 1e-4);
  if (param.expect_jpeg) {
    EXPECT_EQ(im.data, *jpeg);
    return;
  }
  const auto decoded = images::decode_file(im.data);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 8u);
  ASSERT_EQ(decoded->pixels.size(), 8u * 4 * 4);
  for (std::size_t i = 0; i < 32; ++i)
    EXPECT_EQ(decoded->pixels[i * 4 + 3], param.soft_mask && i == 5 ? 0 : 255) << i;
  // The PNG holds the decoded image: an inverted one differs from the JPEG's own colours.
  const auto plain = images::decode_file(*jpeg);
  ASSERT_TRUE(plain);
  EXPECT_EQ(decoded->pixels[0] == plain->pixels[0], !param.inverted);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutCollectorImages,
                         ::testing::Values(ImageCase{"plainJpeg", false, false, false, true},
                                           ImageCase{"softMask", true, false, false, false},
                                           ImageCase{"flateWrapped", false, true, false, false},
                                           ImageCase{"inverted", false, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A CMYK JPEG file, written with the codec library directly (our encoder writes gray and RGB).
std::vector<std::uint8_t> cmyk_jpeg(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 0);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 200;  // cyan
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, px.data(), w, 0, h, TJPF_CMYK, &out, &size, TJSAMP_444, 90, 0);
  std::vector<std::uint8_t> bytes;
  if (rc == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

TEST(LayoutCollector, CmykJpegsBecomePng) {
  const auto jpeg = cmyk_jpeg(8, 4);
  ASSERT_FALSE(jpeg.empty());
  ASSERT_EQ(images::jpeg_components(jpeg), 4);
  OnePage p;
  Dict dict = image_dict(8, 4, "DeviceCMYK");
  dict.set("Filter", Object::name("DCTDecode"));
  p.xobjects["Im1"] = Object(obj::Stream{std::move(dict), obj::Bytes(jpeg.begin(), jpeg.end())});
  p.content = "q 80 0 0 40 100 300 cm /Im1 Do Q";
  const auto c = collect(p);
  ASSERT_EQ(c.images.size(), 1u);
  EXPECT_FALSE(c.images[0].jpeg);
  const auto decoded = images::decode_file(c.images[0].data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 8u);
  EXPECT_LT(decoded->pixels[0], decoded->pixels[2]) << "cyan: less red than blue";
}

TEST(LayoutCollector, SmallImagesAndImagesNotAskedForAreLeftOut) {
  OnePage p;
  p.xobjects["Im1"] = Object(obj::Stream{image_dict(2, 2, "DeviceRGB"), rgb_pixels(2, 2)});
  p.content = "q 80 0 0 1.5 100 300 cm /Im1 Do Q q 10 0 0 10 0 0 cm /Im1 Do Q";
  EXPECT_EQ(collect(p).images.size(), 1u);  // only the 10 x 10 one
  EXPECT_TRUE(collect(p, false).images.empty());
}

// Geometry the engine could hand over unusable never reaches the sorts of layout analysis.
TEST(LayoutCollector, NonFiniteGeometryIsDropped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  layout::Collector c(true);
  const std::uint8_t px[4 * 3] = {};
  pdf::DrawnImage im;
  im.transform = pdf::Matrix{nan, 0, 0, 10, 0, 0};
  im.width = im.height = 2;
  im.components = 3;
  im.samples = px;
  c.image(im);
  im.transform = pdf::Matrix{10, 0, 0, 10, 0, 0};
  c.image(im);
  ASSERT_EQ(c.images.size(), 1u);

  const pdf::PathElement line[2] = {{pdf::PathVerb::Move, {{{0, 0}}}}, {pdf::PathVerb::Line, {{{100, 0}}}}};
  pdf::DrawnPath path;
  path.mode = pdf::PathMode::Stroke;
  path.line_width = 1;
  path.elements = line;
  path.transform = pdf::Matrix{1, 0, 0, 1, 0, std::numeric_limits<double>::infinity()};
  c.path(path);
  path.transform = pdf::Matrix{};
  c.path(path);
  EXPECT_EQ(c.rules.size(), 1u);

  pdf::GlyphFont font;
  font.name = "Helvetica";
  const pdf::Glyph glyphs[2] = {{65, U"A", 600, pdf::Matrix{0.01, 0, 0, 0.01, nan, 0}},
                                {66, U"B", 600, pdf::Matrix{0.01, 0, 0, 0.01, 0, 0}}};
  pdf::GlyphRun run;
  run.font = &font;
  run.glyphs = glyphs;
  c.glyph_run(run);
  ASSERT_EQ(text_of(c), "B");
  EXPECT_EQ(c.chars[0].seq, 1u);
}

TEST(LayoutCollector, TextsAreValidUnicodeWithoutControlsOrNonCharacters) {
  pdf::GlyphFont font;
  font.name = "Helvetica";
  const pdf::Glyph glyphs[4] = {{1, U"\x01" "a\x9F", 600, pdf::Matrix{0.01, 0, 0, 0.01, 0, 0}},
                                {2, U"\uFFFE", 600, pdf::Matrix{0.01, 0, 0, 0.01, 10, 0}},
                                {3, U"\uFFFF", 600, pdf::Matrix{0.01, 0, 0, 0.01, 20, 0}},
                                {4, U"\uFB01", 600, pdf::Matrix{0.01, 0, 0, 0.01, 30, 0}}};
  pdf::GlyphRun run;
  run.font = &font;
  run.glyphs = glyphs;
  layout::Collector c(false);
  c.glyph_run(run);
  EXPECT_EQ(text_of(c), "afi");
}

}  // namespace
