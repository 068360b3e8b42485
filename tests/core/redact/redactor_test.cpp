// The content redactor on generated pages: glyphs with their gaps merged, the text state that
// q/Q keep, paths by subpaths, clips, inline and XObject images, forms and their bounds,
// marked content, and bytes of operations left alone.

#include "core/redact/redactor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/content/content.h"
#include "core/forms/decode.h"
#include "pdf_fixture.h"

namespace redactor_tests {
namespace {

namespace redact = quorsel_core::redact;
namespace obj = quorsel_core::obj;
namespace content = quorsel_core::content;
namespace qt = quorsel_core::testing;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr ObjRef kFont{5, 0};

// A one-page document whose page resources hold F1 (Helvetica) and F2 (Courier) and `xobjects`.
qt::PdfFixture rd_page(const Dict& xobjects = {}) {
  qt::PdfFixture f = qt::page_document(1);
  const ObjRef courier = f.add(Object(Dict::typed("Font")
                                          .with("Subtype", Object::name("Type1"))
                                          .with("BaseFont", Object::name("Courier"))));
  auto type0 = [&](Object encoding, Array w) {
    return f.add(Object(Dict::typed("Font")
                            .with("Subtype", Object::name("Type0"))
                            .with("BaseFont", Object::name("Cid"))
                            .with("Encoding", std::move(encoding))
                            .with("DescendantFonts",
                                  Object(Array{Object(Dict::typed("Font")
                                                          .with("Subtype", Object::name("CIDFontType2"))
                                                          .with("DW", Object(1000))
                                                          .with("W", Object(std::move(w))))}))));
  };
  // One-byte codes 00-7F (CIDs 1-128, 300 wide) and two-byte codes 8000-80FF (CIDs 200-455, 700).
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed def\n"
      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
      "2 begincidrange <00> <7F> 1 <8000> <80FF> 200 endcidrange endcmap\n";
  const ObjRef mixed = f.add(Object(obj::Stream{Dict::typed("CMap"), obj::Bytes(cmap.begin(), cmap.end())}));
  const ObjRef identity_h = type0(Object::name("Identity-H"), Array{1, Object(Array{500})});
  const ObjRef embedded = type0(Object(mixed), Array{1, 128, 300, 200, 455, 700});
  const ObjRef identity_v = type0(Object::name("Identity-V"), Array{});
  Dict res = Dict().with("Font", Object(Dict()
                                            .with("F1", Object(kFont))
                                            .with("F2", Object(courier))
                                            .with("F3", Object(identity_h))
                                            .with("F4", Object(embedded))
                                            .with("F5", Object(identity_v))));
  if (!xobjects.empty()) res.set("XObject", Object(xobjects));
  f.objects.at(qt::kPage0).as_dict()->set("Resources", Object(std::move(res)));
  return f;
}

struct Redacted {
  std::string out;
  std::uint64_t removed = 0;
  std::optional<quorsel_core::Error> failure;
  std::vector<std::string> whole;
  Dict resources;
};

Redacted run(const qt::PdfFixture& f, const std::string& page_content, std::vector<obj::Rect> rects,
             std::vector<std::array<std::uint8_t, 3>> colors = {},
             const std::function<void(redact::Redactor&)>& tune = {}) {
  Redacted r;
  auto opened = qt::open_for_edit(f);
  if (!opened.edit) return r;
  redact::Redactor rd(*opened.edit);
  rd.rects = std::move(rects);
  rd.colors = colors.empty() ? std::vector<std::array<std::uint8_t, 3>>(rd.rects.size(), {0, 0, 0}) : colors;
  if (tune) tune(rd);
  r.resources = *f.objects.at(qt::kPage0).as_dict()->get("Resources")->as_dict();
  const auto out = rd.process(page_content, r.resources, redact::kIdentity, 0);
  r.out.assign(out.begin(), out.end());
  r.removed = rd.removed_glyphs;
  r.failure = rd.failure;
  r.whole = rd.went_whole;
  return r;
}

// The operations of the output as text, one a line (normalised by the serializer).
std::string ops_of(const std::string& bytes) {
  const auto ops = content::parse(std::string_view(bytes));
  const auto b = content::serialize(ops);
  return std::string(b.begin(), b.end());
}

// Helvetica at 10 pt from (100, 700): A and B 6.67 wide, C and D 7.22.
struct GlyphCase {
  const char* what;
  std::string shown;
  obj::Rect rect;
  std::string expected;  // the TJ as the serializer writes it, or the unchanged operation
  std::uint64_t removed;
};

TEST(RedactorText, GlyphsGoWithOneNumberPerRemovedRun) {
  const std::vector<GlyphCase> cases = {
      {"middle glyph", "(ABC) Tj", {106.8, 690, 113.2, 710}, "[(A) -667 (C)] TJ", 1},
      {"two in a row make one number", "(ABCD) Tj", {107, 690, 119, 710}, "[(A) -1389 (D)] TJ", 2},
      {"kerning between removed glyphs joins the number", "[(AB) -50 (CD)] TJ", {107, 690, 120, 710},
       "[(A) -1439 (D)] TJ", 2},
      {"kerning before a removed run joins it", "[(A) 120 (BC)] TJ", {107, 690, 111, 710}, "[(A) -547 (C)] TJ", 1},
      {"kerning beside kept glyphs stays", "[(A) 120 (BC)] TJ", {114, 690, 125, 710}, "[(A) 120 (B) -722] TJ", 1},
      {"first glyph", "(AB) Tj", {99, 690, 105, 710}, "[-667 (B)] TJ", 1},
      {"every glyph", "(AB) Tj", {90, 690, 200, 710}, "[-1334] TJ", 2},
      {"nothing under the mark", "(AB) Tj", {300, 690, 400, 710}, "(AB) Tj", 0},
      {"less than half covered, centre outside", "(A) Tj", {95, 690, 103, 710}, "[-667] TJ", 1},
      {"less than half covered, centre inside", "(A) Tj", {103, 700, 110, 710}, "[-667] TJ", 1},
      // Helvetica reaches 7.18 above the baseline and 2.07 below it at 10 pt.
      {"cut by the mark's lower edge near its top", "(AB) Tj", {90, 707.1, 200, 720}, "[-1334] TJ", 2},
      {"cut by the mark's upper edge near its foot", "(AB) Tj", {90, 680, 200, 698}, "[-1334] TJ", 2},
      {"cut by the mark's left edge near its end", "(AB) Tj", {113.3, 690, 200, 710}, "[(A) -667] TJ", 1},
      {"above its ascent", "(AB) Tj", {90, 707.25, 200, 720}, "(AB) Tj", 0},
      {"below its descent", "(AB) Tj", {90, 680, 200, 697.9}, "(AB) Tj", 0},
      {"touching its end only", "(AB) Tj", {113.35, 690, 200, 710}, "(AB) Tj", 0},
  };
  const auto f = rd_page();
  for (const auto& c : cases) {
    const auto r = run(f, "BT /F1 10 Tf 100 700 Td " + c.shown + " ET", {c.rect});
    EXPECT_EQ(ops_of(r.out), ops_of("BT /F1 10 Tf 100 700 Td " + c.expected + " ET")) << c.what;
    EXPECT_EQ(r.removed, c.removed) << c.what;
  }
}

TEST(RedactorText, CompositeFontsSplitByTheirCodeSpaceAndLayOutVertically) {
  const auto f = rd_page();
  struct Case {
    const char* what;
    std::string in;
    obj::Rect rect;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Identity-H, widths by CID", "BT /F3 10 Tf 100 700 Td <00010002> Tj ET", {99, 690, 104, 710},
       "BT /F3 10 Tf 100 700 Td [-500 <0002>] TJ ET"},
      {"embedded CMap of one and two bytes", "BT /F4 10 Tf 100 700 Td <41800142> Tj ET", {104, 690, 109, 710},
       "BT /F4 10 Tf 100 700 Td [<41> -700.0000000000001 <42>] TJ ET"},
      {"Identity-V goes down the page", "BT /F5 10 Tf 100 700 Td <00010002> Tj ET", {94, 689.5, 106, 700},
       "BT /F5 10 Tf 100 700 Td [1000 <0002>] TJ ET"},
  };
  for (const auto& c : cases) {
    const auto r = run(f, c.in, {c.rect});
    EXPECT_EQ(ops_of(r.out), ops_of(c.expected)) << c.what;
    EXPECT_EQ(r.removed, 1u) << c.what;
  }
}

TEST(RedactorText, QuoteOperatorsKeepTheirLineAndSpacing) {
  const auto f = rd_page();
  // ' moves down by TL first; " sets Tw and Tc too. The glyph sits on the second line.
  auto r = run(f, "BT /F1 10 Tf 14 TL 100 714 Td (AB) '  ET", {{99, 690, 105, 710}});
  EXPECT_EQ(ops_of(r.out), ops_of("BT /F1 10 Tf 14 TL 100 714 Td T* [-667 (B)] TJ ET"));
  r = run(f, "BT /F1 10 Tf 14 TL 100 714 Td 0 2 (AB) \" ET", {{99, 690, 105, 710}});
  EXPECT_EQ(ops_of(r.out), ops_of("BT /F1 10 Tf 14 TL 100 714 Td 0 Tw 2 Tc T* [-867 (B)] TJ ET"));
}

TEST(RedactorText, RestoreBringsBackTheFontOfTheSave) {
  const auto f = rd_page();
  // Courier would give 600; the restored Helvetica gives 667 and places B elsewhere.
  const auto r = run(f, "BT /F1 10 Tf ET q BT /F2 30 Tf ET Q BT 100 700 Td (AB) Tj ET", {{99, 690, 105, 710}});
  EXPECT_NE(r.out.find("[-667 (B)] TJ"), std::string::npos) << r.out;
}

TEST(RedactorText, GlyphWithoutAreaGoesWhenItsOriginIsUnderAMark) {
  const auto f = rd_page();
  for (const char* state : {"/F1 0 Tf", "/F1 10 Tf 0 Tz"}) {
    auto r = run(f, std::string("BT ") + state + " 100 700 Td (A) Tj ET", {{99, 699, 101, 701}});
    EXPECT_EQ(r.removed, 1u) << state;
    r = run(f, std::string("BT ") + state + " 100 700 Td (A) Tj ET", {{101, 699, 103, 701}});
    EXPECT_EQ(r.removed, 0u) << state;
  }
}

TEST(RedactorText, GlyphBoxReachesFromTheFontsDescentToItsAscent) {
  qt::PdfFixture f = rd_page();
  auto simple = [&](Dict descriptor) {
    return f.add(Object(Dict::typed("Font")
                            .with("Subtype", Object::name("Type1"))
                            .with("BaseFont", Object::name("Embedded"))
                            .with("FirstChar", Object(65))
                            .with("Widths", Object(Array{500}))
                            .with("FontDescriptor", Object(std::move(descriptor)))));
  };
  Dict& fonts = *f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict()->get_mut("Font")->as_dict();
  fonts.set("D1", Object(simple(Dict::typed("FontDescriptor").with("Ascent", 900).with("Descent", -300))));
  // No Ascent, a Descent of the wrong sign: the box's top from FontBBox, the sign repaired.
  fonts.set("D2", Object(simple(Dict::typed("FontDescriptor")
                                    .with("Descent", 250)
                                    .with("FontBBox", Object(Array{0, -400, 1000, 600})))));
  // Glyph space of 1/100 em: FontBBox 0..50 reaches half an em up.
  fonts.set("D3", Object(f.add(Object(Dict::typed("Font")
                                          .with("Subtype", Object::name("Type3"))
                                          .with("FontMatrix", Object(Array{0.01, 0, 0, 0.01, 0, 0}))
                                          .with("FontBBox", Object(Array{0, -10, 50, 50}))
                                          .with("FirstChar", Object(65))
                                          .with("Widths", Object(Array{50}))))));
  struct Case {
    const char* font;
    double top, foot;  // at 10 pt from the baseline at 700
  };
  for (const Case& c : {Case{"D1", 709, 697}, Case{"D2", 706, 697.5}, Case{"D3", 705, 699}}) {
    const std::string in = std::string("BT /") + c.font + " 10 Tf 100 700 Td (A) Tj ET";
    EXPECT_EQ(run(f, in, {{90, c.top - 0.05, 200, 720}}).removed, 1u) << c.font << " top";
    EXPECT_EQ(run(f, in, {{90, c.top + 0.05, 200, 720}}).removed, 0u) << c.font << " above";
    EXPECT_EQ(run(f, in, {{90, 680, 200, c.foot + 0.05}}).removed, 1u) << c.font << " foot";
    EXPECT_EQ(run(f, in, {{90, 680, 200, c.foot - 0.05}}).removed, 0u) << c.font << " below";
  }
}

struct PathCase {
  const char* what;
  std::string in;
  std::string expected;
};

TEST(RedactorPaths, SubpathsWhollyInsideGoAndClipsStay) {
  const obj::Rect mark{100, 100, 200, 200};
  const std::vector<PathCase> cases = {
      {"fill strictly inside", "110 110 20 20 re f", "n"},
      {"bounds equal to the mark", "100 100 100 100 re f", "100 100 100 100 re f"},
      {"crossing the edge stays whole", "150 150 100 10 re f", "150 150 100 10 re f"},
      {"one of two subpaths", "110 110 20 20 re 300 300 10 10 re f", "300 300 10 10 re f"},
      {"m l subpath inside, other outside", "110 110 m 120 120 l h 0 0 m 10 10 l S", "0 0 m 10 10 l S"},
      {"stroke grown past the mark by its width", "2 w 1 j 100.5 150 m 190 150 l S", "2 w 1 j 100.5 150 m 190 150 l S"},
      {"thin stroke inside", "2 w 1 j 110 150 m 190 150 l S", "2 w 1 j n"},
      {"q/Q keep the width", "q 50 w Q 1 j 120 150 m 180 150 l S", "q 50 w Q 1 j n"},
      {"clip inside keeps its path", "110 110 20 20 re W f", "110 110 20 20 re W n"},
      {"mapped through cm", "q 2 0 0 2 0 0 cm 60 60 10 10 re f Q", "q 2 0 0 2 0 0 cm n Q"},
  };
  const auto f = rd_page();
  for (const auto& c : cases) {
    const auto r = run(f, c.in, {mark});
    EXPECT_EQ(ops_of(r.out), ops_of(c.expected)) << c.what;
  }
}

TEST(RedactorBytes, OperationsLeftAloneKeepTheirBytes) {
  const auto f = rd_page();
  const std::string in = "BT /F1 10 Tf 100 700 Td (AB) Tj ET\n1.50000 0 0 1.5 0.0 0 cm\n0.250 g 1 1 5 5 re f";
  const auto r = run(f, in, {{99, 690, 105, 710}});
  EXPECT_NE(r.out.find("1.50000 0 0 1.5 0.0 0 cm"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0.250 g"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[-667 (B)] TJ"), std::string::npos) << r.out;
}

TEST(RedactorImages, InlineImagesGoWholeWhereTheyMeetAMark) {
  const auto f = rd_page();
  const std::string img = "q 10 0 0 10 50 50 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI Q";
  EXPECT_EQ(ops_of(run(f, img, {{55, 55, 70, 70}}).out), ops_of("q 10 0 0 10 50 50 cm Q"));
  // Sharing only an edge is no overlap.
  EXPECT_EQ(ops_of(run(f, img, {{60, 50, 70, 60}}).out), ops_of(img));
}

TEST(RedactorContent, MarkedContentLosesItsTextWhenTouched) {
  qt::PdfFixture f = rd_page();
  auto* res = f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict();
  res->set("Properties", Object(Dict().with("P1", Object(Dict().with("ActualText", Object::string("AB"))))));
  const std::string show = " BT /F1 10 Tf 100 700 Td (AB) Tj ET EMC";
  auto r = run(f, "/Span <</ActualText (AB) /Alt (x) /MCID 3>> BDC" + show, {{99, 690, 105, 710}});
  EXPECT_EQ(r.out.find("ActualText"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/Alt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/MCID 3"), std::string::npos) << r.out;
  // A named list gets a direct copy without the text; the shared one is not changed.
  r = run(f, "/Span /P1 BDC" + show, {{99, 690, 105, 710}});
  EXPECT_EQ(r.out.find("ActualText"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/P1"), std::string::npos) << r.out;
  EXPECT_NE(r.resources.get("Properties")->as_dict()->get("P1")->as_dict()->get("ActualText"), nullptr);
  // Around kept text, and for optional content, nothing changes.
  r = run(f, "/Span <</ActualText (AB)>> BDC" + show, {{300, 690, 400, 710}});
  EXPECT_NE(r.out.find("ActualText"), std::string::npos);
  r = run(f, "/OC /P1 BDC" + show, {{99, 690, 105, 710}});
  EXPECT_NE(r.out.find("/OC /P1 BDC"), std::string::npos) << r.out;
}

TEST(RedactorContent, UnreadablePageContentFails) {
  const auto f = rd_page();
  const auto r = run(f, "BT /F1 10 Tf (AB) Tj ET BI /W 1 ID xx", {{0, 0, 1000, 1000}});
  ASSERT_TRUE(r.failure.has_value());
  EXPECT_EQ(r.failure->kind(), quorsel_core::Error::Kind::Malformed);
}

// A 4 × 2 RGB image, each pixel (40 + i, 80, 120), as a plain stream.
obj::Stream rgb_image() {
  obj::Bytes px;
  for (int i = 0; i < 8; ++i) px.insert(px.end(), {static_cast<std::uint8_t>(40 + i), 80, 120});
  return obj::Stream{Dict::typed("XObject")
                         .with("Subtype", Object::name("Image"))
                         .with("Width", Object(4))
                         .with("Height", Object(2))
                         .with("ColorSpace", Object::name("DeviceRGB"))
                         .with("BitsPerComponent", Object(8))
                         .with("Interpolate", Object(true)),
                     px};
}

TEST(RedactorImages, CoveredPixelsTakeTheFillInACopy) {
  qt::PdfFixture f = rd_page();
  const ObjRef im = f.add(Object(rgb_image()));
  auto* res = f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict();
  res->set("XObject", Object(Dict().with("Im0", Object(im))));
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  redact::Redactor rd(*opened.edit);
  // The image fills 0..40 × 0..20: the mark covers its left column, top row.
  rd.rects = {{0, 10, 9, 20}};
  rd.colors = {{255, 0, 9}};
  Dict resources = *res;
  const auto out = rd.process("q 40 0 0 20 0 0 cm /Im0 Do Q q 40 0 0 20 100 100 cm /Im0 Do Q", resources,
                              redact::kIdentity, 0);
  const std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("/Im0_R1 Do"), std::string::npos) << text;
  EXPECT_NE(text.find("/Im0 Do"), std::string::npos) << "the other placement keeps the old image";
  const Dict* xd = resources.get("XObject")->as_dict();
  ASSERT_NE(xd->get("Im0"), nullptr);
  const ObjRef copy = *xd->get("Im0_R1")->as_ref();
  const obj::Stream* s = opened.edit->update().get(copy)->as_stream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s->dict.get("Interpolate"), Object(true));
  const auto px = quorsel_core::forms::decode_stream(*s);
  ASSERT_TRUE(px && px->size() == 24);
  for (int i = 0; i < 8; ++i) {
    const bool covered = i == 0;
    const std::uint8_t* p = px->data() + i * 3;
    if (covered) {
      EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 9})) << i;
    } else {
      EXPECT_EQ(p[0], 40 + i) << i;
    }
  }
  EXPECT_EQ(rd.replaced_xobjects, 1u);
}

TEST(RedactorImages, SoftMaskKeepsItsAlphaOutsideTheCoveredBlock) {
  qt::PdfFixture f = rd_page();
  const ObjRef mask = f.add(Object(obj::Stream{Dict::typed("XObject")
                                                   .with("Subtype", Object::name("Image"))
                                                   .with("Width", Object(4))
                                                   .with("Height", Object(2))
                                                   .with("ColorSpace", Object::name("DeviceGray"))
                                                   .with("BitsPerComponent", Object(8)),
                                               obj::Bytes{10, 20, 30, 40, 50, 60, 70, 80}}));
  obj::Stream img = rgb_image();
  img.dict.set("SMask", Object(mask));
  const ObjRef im = f.add(Object(std::move(img)));
  auto* res = f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict();
  res->set("XObject", Object(Dict().with("Im0", Object(im))));
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  redact::Redactor rd(*opened.edit);
  rd.rects = {{31, 0, 40, 9}};  // the right column of the lower row
  rd.colors = {{0, 0, 0}};
  Dict resources = *res;
  (void)rd.process("q 40 0 0 20 0 0 cm /Im0 Do Q", resources, redact::kIdentity, 0);
  const Object* entry = resources.get("XObject")->as_dict()->get("Im0_R1");
  ASSERT_NE(entry, nullptr) << (rd.went_whole.empty() ? "" : rd.went_whole[0]);
  const obj::Stream* copy = opened.edit->update().get(*entry->as_ref())->as_stream();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->dict.get("SMask"), nullptr);
  const obj::Stream* m = opened.edit->update().get(*copy->dict.get("SMask")->as_ref())->as_stream();
  ASSERT_NE(m, nullptr);
  const auto alpha = quorsel_core::forms::decode_stream(*m);
  ASSERT_TRUE(alpha);
  EXPECT_EQ(*alpha, (obj::Bytes{10, 20, 30, 40, 50, 60, 70, 255}));
  const auto px = quorsel_core::forms::decode_stream(*copy);
  ASSERT_TRUE(px && px->size() == 24);
  EXPECT_EQ((*px)[21], 0);
  EXPECT_EQ((*px)[18], 46) << "colour samples outside the block are kept";
}

TEST(RedactorImages, UndecodableImageGoesWholeUnderAMark) {
  qt::PdfFixture f = rd_page();
  obj::Stream bad = rgb_image();
  bad.dict.set("ColorSpace", Object::name("Nonsense"));
  const ObjRef im = f.add(Object(std::move(bad)));
  f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict()->set(
      "XObject", Object(Dict().with("Im0", Object(im))));
  const auto r = run(f, "q 40 0 0 20 0 0 cm /Im0 Do Q", {{0, 10, 9, 20}});
  EXPECT_EQ(r.out.find("Do"), std::string::npos) << r.out;
  EXPECT_EQ(r.whole.size(), 1u);
  EXPECT_EQ(r.resources.get("XObject")->as_dict()->get("Im0"), nullptr);
  // Away from the marks it stays.
  EXPECT_NE(run(f, "q 40 0 0 20 0 0 cm /Im0 Do Q", {{300, 300, 310, 310}}).out.find("/Im0 Do"), std::string::npos);
}

TEST(RedactorImages, StencilMaskStaysOneWithCoveredSamplesCleared) {
  qt::PdfFixture f = rd_page();
  // 8 × 2, every sample 0 (painting).
  const ObjRef im = f.add(Object(obj::Stream{Dict::typed("XObject")
                                                 .with("Subtype", Object::name("Image"))
                                                 .with("Width", Object(8))
                                                 .with("Height", Object(2))
                                                 .with("ImageMask", Object(true))
                                                 .with("BitsPerComponent", Object(1)),
                                             obj::Bytes{0, 0}}));
  f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict()->set(
      "XObject", Object(Dict().with("M", Object(im))));
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  redact::Redactor rd(*opened.edit);
  rd.rects = {{0, 0, 15, 5}};  // left 2 columns of the lower row (8 × 2 over 80 × 10)
  rd.colors = {{0, 0, 0}};
  Dict resources = *f.objects.at(qt::kPage0).as_dict()->get("Resources")->as_dict();
  (void)rd.process("q 80 0 0 10 0 0 cm /M Do Q", resources, redact::kIdentity, 0);
  const ObjRef copy = *resources.get("XObject")->as_dict()->get("M_R1")->as_ref();
  const obj::Stream* s = opened.edit->update().get(copy)->as_stream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s->dict.get("ImageMask"), Object(true));
  const auto bits = quorsel_core::forms::decode_stream(*s);
  ASSERT_TRUE(bits);
  EXPECT_EQ(*bits, (obj::Bytes{0x00, 0xC0}));
}

// Form i draws form i + 1 `fan` times and shows (AB) at the origin; the last shows only text.
void add_forms(qt::PdfFixture& f, int levels, int fan, bool resources = true) {
  std::vector<ObjRef> refs;
  for (int i = 0; i < levels; ++i) refs.push_back(f.add(Object()));
  for (int i = 0; i < levels; ++i) {
    std::string body = "BT /F1 10 Tf 100 700 Td (AB) Tj ET";
    Dict res = Dict().with("Font", Object(Dict().with("F1", Object(kFont))));
    if (i + 1 < levels) {
      for (int k = 0; k < fan; ++k) body += " /Fx Do";
      res.set("XObject", Object(Dict().with("Fx", Object(refs[static_cast<std::size_t>(i) + 1]))));
    }
    Dict d = Dict::typed("XObject").with("Subtype", Object::name("Form")).with("BBox", Object(Array{0, 0, 612, 792}));
    if (resources || i == 0) d.set("Resources", Object(std::move(res)));
    f.set(refs[static_cast<std::size_t>(i)], Object(obj::Stream{std::move(d), obj::Bytes(body.begin(), body.end())}));
  }
  f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict()->set(
      "XObject", Object(Dict().with("Fx", Object(refs[0]))));
}

TEST(RedactorForms, NineDeepIsRedactedToTheEighthAndTheNinthGoesWhole) {
  qt::PdfFixture f = rd_page();
  add_forms(f, 9, 1);
  const auto r = run(f, "/Fx Do", {{99, 690, 105, 710}});
  EXPECT_EQ(r.removed, 8u);
  ASSERT_EQ(r.whole.size(), 1u);
  EXPECT_EQ(r.whole[0], "form Fx");
  EXPECT_NE(r.out.find("/Fx_R"), std::string::npos);
}

TEST(RedactorForms, FormWithoutResourcesUsesItsCallers) {
  qt::PdfFixture f = rd_page();
  add_forms(f, 2, 1, false);
  // The inner form names F1 only through the outer form's resources.
  const auto r = run(f, "/Fx Do", {{99, 690, 105, 710}});
  EXPECT_EQ(r.removed, 2u);
}

TEST(RedactorForms, UnchangedFormIsNotCopied) {
  qt::PdfFixture f = rd_page();
  add_forms(f, 3, 2);
  const auto r = run(f, "/Fx Do", {{400, 100, 410, 110}});
  EXPECT_EQ(ops_of(r.out), ops_of("/Fx Do"));
  EXPECT_TRUE(r.whole.empty());
}

TEST(RedactorForms, RecognisedWordsUnderTheMarksLeaveTheLayer) {
  qt::PdfFixture f = rd_page();
  const std::string words =
      R"([{"text":"secret","origin":[100,700],"run":[30,0],"rise":[0,8]},)"
      R"({"text":"kept","rise":[0,8],"origin":[300,700],"run":[20,0]},{"text":"no rise","origin":[1,1],"run":[1,0]}])";
  const std::string body = "3 Tr BT /F1 10 Tf 400 100 Td (x) Tj ET";
  const ObjRef layer = f.add(Object(obj::Stream{Dict::typed("XObject")
                                                    .with("Subtype", Object::name("Form"))
                                                    .with("BBox", Object(Array{0, 0, 612, 792}))
                                                    .with("QuorselOCR", Object(1))
                                                    .with("QuorselOCRWords", Object::string(words)),
                                                obj::Bytes(body.begin(), body.end())}));
  f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict()->set(
      "XObject", Object(Dict().with("OCR", Object(layer))));
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  redact::Redactor rd(*opened.edit);
  rd.rects = {{110, 695, 120, 705}};
  rd.colors = {{0, 0, 0}};
  Dict resources = *f.objects.at(qt::kPage0).as_dict()->get("Resources")->as_dict();
  const auto out = rd.process("/OCR Do", resources, redact::kIdentity, 0);
  EXPECT_NE(std::string(out.begin(), out.end()).find("/OCR_R1 Do"), std::string::npos);
  const ObjRef copy = *resources.get("XObject")->as_dict()->get("OCR_R1")->as_ref();
  const obj::Stream* s = opened.edit->update().get(copy)->as_stream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s->dict.get("QuorselOCRWords")->as_string(), R"([{"origin":[300,700],"rise":[0,8],"run":[20,0],"text":"kept"}])");
  // Nothing under the marks: the layer is drawn as it was.
  Dict again = *f.objects.at(qt::kPage0).as_dict()->get("Resources")->as_dict();
  redact::Redactor rd2(*opened.edit);
  rd2.rects = {{500, 500, 510, 510}};
  rd2.colors = {{0, 0, 0}};
  const auto out2 = rd2.process("/OCR Do", again, redact::kIdentity, 0);
  EXPECT_NE(std::string(out2.begin(), out2.end()).find("/OCR_R1 Do"), std::string::npos)
      << "a malformed word still changes the layer";
}

TEST(RedactorForms, WalkPastTheBudgetFails) {
  qt::PdfFixture f = rd_page();
  add_forms(f, 8, 10);
  const auto r = run(f, "/Fx Do", {{400, 100, 410, 110}});
  ASSERT_TRUE(r.failure.has_value());
  EXPECT_EQ(r.failure->kind(), quorsel_core::Error::Kind::Unsupported);
  ASSERT_NE(r.failure->text(), nullptr);
  EXPECT_EQ(*r.failure->text(), "the page is too complex to redact");
}

}  // namespace
}  // namespace redactor_tests
