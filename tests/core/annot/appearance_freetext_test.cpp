#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace appearance = quorsel_core::appearance;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;
namespace unifont = quorsel_core::unifont;
using appearance::Builder;
using fixture::numbers_of;
using fixture::read_text;
using obj::Array;
using obj::Dict;
using obj::Object;
using quorsel_core::Error;

using quorsel_core::testing::lines_of;

bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::ranges::find(lines, line) != lines.end();
}

// The standard-font text lines ("BT /… Tf x y Td (…) Tj ET").
std::vector<std::string> text_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.starts_with("BT ")) out.push_back(l);
  }
  return out;
}

Object nums_obj(std::initializer_list<double> v) {
  return Object::reals(std::vector<double>(v));
}

Dict free_text(std::string_view contents, std::string_view da = "/Helv 12 Tf 0 g") {
  return Dict::typed("Annot")
      .with("Subtype", Object::name("FreeText"))
      .with("Contents", Object::string(contents))
      .with("DA", Object::string(da));
}

std::vector<std::string> draw_lines(const Dict& d, const obj::Rect& r, Builder* out = nullptr) {
  Builder b;
  EXPECT_TRUE(appearance::draw_free_text(b, d, r));
  auto lines = lines_of(b.content);
  if (out) *out = std::move(b);
  return lines;
}

TEST(FreeTextAppearance, BackgroundBorderClipAndText) {
  Builder b;
  const auto lines = draw_lines(free_text("Hello", "/Helv 12 Tf 0 0 1 rg")
                              .with("C", nums_obj({1, 1, 0})),
                          {10, 10, 110, 60}, &b);
  // Baseline: 60 − (1 + 2) − 12·0.718.
  const std::vector<std::string> expected = {
      "1 1 0 rg",
      "10 10 100 50 re f",
      "0 0 1 RG",
      "1 w",
      "10.5 10.5 99 49 re S",
      "q",
      "10 10 100 50 re W n",
      "0 0 1 rg",
      "BT /Helv 12 Tf 13 48.384 Td (Hello) Tj ET",
      "Q",
  };
  EXPECT_EQ(lines, expected);
  ASSERT_EQ(b.fonts.size(), 1u);
  const Object* helv = b.fonts.get("Helv");
  ASSERT_NE(helv, nullptr);
  EXPECT_EQ(helv->as_dict()->get_name("BaseFont"), "Helvetica");
  EXPECT_TRUE(b.ext_gstates.empty());
}

TEST(FreeTextAppearance, ZeroSizeMeansTwelvePoints) {
  const auto lines = draw_lines(free_text("Hi", "/Helv 0 Tf 1 0 0 rg"), {0, 0, 200, 100});
  EXPECT_TRUE(has_line(lines, "1 0 0 rg"));
  EXPECT_TRUE(has_line(lines, "1 0 0 RG")) << "the border takes the text colour";
  const auto texts = text_lines(lines);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("BT /Helv 12 Tf ")) << texts[0];
}

TEST(FreeTextAppearance, CourierBaselineUsesItsAscent) {
  Builder b;
  const auto lines = draw_lines(free_text("Hi", "/Cour 10 Tf"), {0, 0, 200, 100}, &b);
  // 100 − (2 + 1) − 10·0.629
  EXPECT_TRUE(has_line(lines, "BT /Cour 10 Tf 3 90.71 Td (Hi) Tj ET"));
  EXPECT_NE(b.fonts.get("Cour"), nullptr);
}

TEST(FreeTextAppearance, DefaultAppearanceFallbacks) {
  struct Case {
    std::string name;
    Dict annot;
    std::string first_text;  // the expected first text line
  };
  const std::vector<Case> cases = {
      {"no DA", Dict::typed("Annot").with("Contents", Object::string("x")),
       "BT /Helv 12 Tf 3 88.384 Td (x) Tj ET"},
      {"DA not a string", free_text("x").with("DA", Object::name("Cour")),
       "BT /Helv 12 Tf 3 88.384 Td (x) Tj ET"},
      {"size not a number", free_text("x", "/Helv abc Tf 0 g"),
       "BT /Helv 12 Tf 3 88.384 Td (x) Tj ET"},
      {"Times by name", free_text("x", "/TimesNewRoman 10 Tf 0 g"),
       "BT /TiRo 10 Tf 3 90.17 Td (x) Tj ET"},
      {"bold by name", free_text("x", "/Arial-Bold 10 Tf 0 g"),
       "BT /HeBo 10 Tf 3 89.82 Td (x) Tj ET"},
      {"unknown font", free_text("x", "/F1 10 Tf 0 g"), "BT /Helv 10 Tf 3 89.82 Td (x) Tj ET"},
      {"no Contents", free_text("").with("Contents", Object(7)),
       "BT /Helv 12 Tf 3 88.384 Td () Tj ET"},
  };
  for (const Case& c : cases) {
    const auto texts = text_lines(draw_lines(c.annot, {0, 0, 200, 100}));
    ASSERT_FALSE(texts.empty()) << c.name;
    EXPECT_EQ(texts[0], c.first_text) << c.name;
  }
}

TEST(FreeTextAppearance, DAWithoutColourLeavesTheFillLineEmptyAndStrokesBlack) {
  // "rg" with a non-number keeps the two numbers; text and border are drawn in them.
  const auto lines = draw_lines(free_text("x", "/Helv 10 Tf 1 abc 0 rg"), {0, 0, 100, 50});
  EXPECT_TRUE(has_line(lines, "1 0 rg"));
  EXPECT_TRUE(has_line(lines, "1 0 RG"));

  Builder b;
  const auto empty = draw_lines(free_text("x", "/Helv 10 Tf abc g"), {0, 0, 100, 50}, &b);
  const auto q = std::ranges::find(empty, "q");
  ASSERT_NE(q, empty.end());
  ASSERT_GE(empty.end() - q, 3);
  EXPECT_EQ(*(q + 2), "") << "no colour gives an empty line after the clip";
  EXPECT_TRUE(has_line(empty, "0 G")) << "the border falls back to black";
}

TEST(FreeTextAppearance, TypewriterHasNoBackgroundAndNoBorderByDefault) {
  const Dict tw = free_text("Typed")
                      .with("IT", Object::name("FreeTextTypeWriter"))
                      .with("C", nums_obj({1, 1, 0}));
  const auto lines = draw_lines(tw, {0, 0, 200, 100});
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(" re f"), std::string::npos) << l;
    EXPECT_EQ(l.find(" re S"), std::string::npos) << l;
    EXPECT_NE(l, "1 1 0 rg");
  }
  // pad = 0 + 2
  EXPECT_TRUE(has_line(lines, "BT /Helv 12 Tf 2 89.384 Td (Typed) Tj ET"));

  const auto bordered =
      draw_lines(Dict(tw).with("BS", Object(Dict().with("W", Object(2)))), {0, 0, 200, 100});
  EXPECT_TRUE(has_line(bordered, "2 w"));
  EXPECT_TRUE(has_line(bordered, "1 1 198 98 re S"));
  EXPECT_FALSE(has_line(bordered, "0 0 200 100 re f"));
}

TEST(FreeTextAppearance, BorderWidthFromBorderStyleOnlyAndDashed) {
  const auto wide = draw_lines(free_text("x")
                             .with("BS", Object(Dict().with("W", Object(3)).with("S", Object::name("D"))))
                             .with("Border", nums_obj({0, 0, 7})),
                         {0, 0, 200, 100});
  EXPECT_TRUE(has_line(wide, "3 w"));
  EXPECT_TRUE(has_line(wide, "[3] 0 d"));
  EXPECT_TRUE(has_line(wide, "1.5 1.5 197 97 re S"));

  const auto none = draw_lines(free_text("x").with("BS", Object(Dict().with("W", Object(0)))), {0, 0, 200, 100});
  for (const auto& l : none) EXPECT_EQ(l.find(" re S"), std::string::npos) << l;
  EXPECT_TRUE(has_line(none, "BT /Helv 12 Tf 2 89.384 Td (x) Tj ET"));

  const auto border_array = draw_lines(free_text("x").with("Border", nums_obj({0, 0, 7})), {0, 0, 200, 100});
  EXPECT_TRUE(has_line(border_array, "1 w")) << "the Border array is not read for free text";
}

TEST(FreeTextAppearance, InnerBoxFromRD) {
  struct Case {
    std::string name;
    Object rd;
    std::string background, clip;
  };
  const std::vector<Case> cases = {
      {"four numbers", nums_obj({5, 10, 15, 20}), "5 10 180 70 re f", "5 10 180 70 re W n"},
      {"integers", Object(Array{Object(1), Object(2), Object(3), Object(4)}), "1 2 196 94 re f",
       "1 2 196 94 re W n"},
      {"three numbers", nums_obj({5, 5, 5}), "0 0 200 100 re f", "0 0 200 100 re W n"},
      {"a name inside", Object(Array{Object(1), Object::name("x"), Object(1), Object(1)}),
       "0 0 200 100 re f", "0 0 200 100 re W n"},
      {"not an array", Object(5), "0 0 200 100 re f", "0 0 200 100 re W n"},
      {"negative", nums_obj({-5, 0, 0, 0}), "0 0 200 100 re f", "0 0 200 100 re W n"},
      {"wider than the rectangle", nums_obj({150, 0, 60, 0}), "0 0 200 100 re f",
       "0 0 200 100 re W n"},
  };
  for (const Case& c : cases) {
    const auto lines =
        draw_lines(free_text("x").with("C", nums_obj({1})).with("RD", c.rd), {0, 0, 200, 100});
    EXPECT_TRUE(has_line(lines, c.background)) << c.name;
    EXPECT_TRUE(has_line(lines, c.clip)) << c.name;
  }
}

TEST(FreeTextAppearance, AlignmentByQ) {
  const metrics::StdFont helv = metrics::StdFont::Helvetica;
  const double lw = helv.text_width("Right", 12);
  // box 0..200, pad 3: left 3, right 197, avail 194
  struct Case {
    Object q;
    double x;
  };
  const std::vector<Case> cases = {
      {Object(2), 197 - lw},
      {Object(1), 3 + (194 - lw) / 2},
      {Object(1.7), 3 + (194 - lw) / 2},
      {Object(2.9), 197 - lw},
      {Object(0), 3},
      {Object(-0.5), 3},
      {Object(5), 3},
      {Object::name("2"), 3},
  };
  for (const Case& c : cases) {
    const auto texts = text_lines(draw_lines(free_text("Right").with("Q", c.q), {0, 0, 200, 100}));
    ASSERT_EQ(texts.size(), 1u);
    const auto n = numbers_of(texts[0]);
    ASSERT_EQ(n.size(), 3u) << texts[0];
    EXPECT_NEAR(n[1], c.x, 1e-6) << debug(c.q);
  }
}

TEST(FreeTextAppearance, RightAlignmentAppliesToEveryWrappedLine) {
  const metrics::StdFont helv = metrics::StdFont::Helvetica;
  const auto texts = text_lines(draw_lines(free_text("alpha beta gamma delta").with("Q", Object(2)),
                                           {0, 0, 70, 200}));
  ASSERT_GE(texts.size(), 2u);
  for (const auto& t : texts) {
    const auto open = t.find('('), close = t.rfind(')');
    const std::string word = t.substr(open + 1, close - open - 1);
    EXPECT_NEAR(numbers_of(t)[1], 67 - helv.text_width(word, 12), 1e-6) << t;
  }
}

TEST(FreeTextAppearance, WrapsLinesOneLineHeightApart) {
  const std::string text = "The quick brown fox jumps over the lazy dog\nand again";
  const auto texts = text_lines(draw_lines(free_text(text), {0, 0, 100, 300}));
  const auto expected = metrics::wrap(metrics::StdFont::Helvetica, text, 12, 94);
  ASSERT_GE(expected.size(), 4u);
  ASSERT_EQ(texts.size(), expected.size());
  double y = 300 - 3 - 12 * 0.718;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_NE(texts[i].find("(" + expected[i] + ")"), std::string::npos) << texts[i];
    EXPECT_NEAR(numbers_of(texts[i])[2], y, 1e-6) << texts[i];
    y -= 13.8;
  }
  EXPECT_NE(texts.back().find("(and again)"), std::string::npos);
}

TEST(FreeTextAppearance, CarriageReturnsBreakLinesLikeLineFeeds) {
  for (const char* text : {"one\rtwo\r\nthree", "one\ntwo\nthree", "one\r\ntwo\rthree"}) {
    const auto texts = text_lines(draw_lines(free_text(text), {0, 0, 200, 100}));
    ASSERT_EQ(texts.size(), 3u) << text;
    EXPECT_NE(texts[0].find("(one)"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("(two)"), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find("(three)"), std::string::npos) << texts[2];
  }
}

TEST(FreeTextAppearance, TextTallerThanTheBoxIsClippedNotDropped) {
  const std::string text = "one\ntwo\nthree\nfour\nfive\nsix";
  const auto lines = draw_lines(free_text(text), {0, 0, 100, 30});
  const auto texts = text_lines(lines);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_LT(numbers_of(texts.back())[2], 0) << "the last baseline lies below the box";
  const auto clip = std::ranges::find(lines, "0 0 100 30 re W n");
  const auto first = std::ranges::find(lines, texts.front());
  ASSERT_NE(clip, lines.end());
  EXPECT_LT(clip, first);
  EXPECT_EQ(lines.back(), "Q");
}

TEST(FreeTextAppearance, CalloutWithKneeAndArrowAtTheFirstPoint) {
  Builder arrow;
  arrow.op("0 g");
  appearance::line_ending(arrow, "OpenArrow", 10, 10, 30, 30, 1);
  const auto arrow_lines = lines_of(arrow.content);

  const auto lines = draw_lines(free_text("x").with("CL", nums_obj({10, 10, 30, 30, 50, 30})),
                                {50, 0, 200, 100});
  const auto q = std::ranges::find(lines, "Q");
  ASSERT_NE(q, lines.end());
  const std::vector<std::string> after(q + 1, lines.end());
  std::vector<std::string> expected = {"0 G", "1 w", "10 10 m 30 30 l 50 30 l S"};
  expected.insert(expected.end(), arrow_lines.begin(), arrow_lines.end());
  EXPECT_EQ(after, expected);
  // The arrow's middle point is its tip, the callout's first point.
  const auto tip = numbers_of(arrow_lines.back());
  ASSERT_EQ(tip.size(), 6u);
  EXPECT_EQ(tip[2], 10);
  EXPECT_EQ(tip[3], 10);
}

TEST(FreeTextAppearance, CalloutShapes) {
  struct Case {
    std::string name;
    Dict annot;
    std::vector<std::string> must_have;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"straight", free_text("x").with("CL", nums_obj({10, 10, 40, 20})), {"10 10 m 40 20 l S"}, true},
      {"odd count drops the last number", free_text("x").with("CL", nums_obj({10, 10, 40, 20, 60})),
       {"10 10 m 40 20 l S"}, true},
      {"too few numbers", free_text("x").with("CL", nums_obj({10, 10, 40})), {}, false},
      {"wide border", free_text("x", "/Helv 12 Tf 1 0 0 rg")
                          .with("BS", Object(Dict().with("W", Object(3))))
                          .with("CL", nums_obj({10, 10, 40, 20})),
       {"1 0 0 RG", "3 w", "10 10 m 40 20 l S", "1 0 0 rg"}, true},
      {"typewriter still draws a 1-point line",
       free_text("x").with("IT", Object::name("FreeTextTypeWriter")).with("CL", nums_obj({10, 10, 40, 20})),
       {"1 w", "10 10 m 40 20 l S"}, true},
  };
  for (const Case& c : cases) {
    const auto lines = draw_lines(c.annot, {50, 0, 200, 100});
    const auto q = std::ranges::find(lines, "Q");
    ASSERT_NE(q, lines.end()) << c.name;
    const std::vector<std::string> after(q + 1, lines.end());
    EXPECT_EQ(after.empty(), !c.drawn) << c.name;
    for (const auto& l : c.must_have) EXPECT_TRUE(has_line(after, l)) << c.name << ": " << l;
  }
}

TEST(FreeTextAppearance, OpacityStateFirst) {
  Builder b;
  const auto lines = draw_lines(free_text("x").with("CA", Object(0.4)), {0, 0, 100, 50}, &b);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "/GS0 gs");
  EXPECT_TRUE(b.ext_gstates.contains("GS0"));
}

TEST(FreeTextAppearance, LatinOneTextKeepsTheStandardFont) {
  Builder b;
  const auto lines = draw_lines(free_text(textstr::encode("Caf\u00E9 \u00DF")), {0, 0, 200, 100}, &b);
  ASSERT_EQ(b.fonts.size(), 1u);
  EXPECT_NE(b.fonts.get("Helv"), nullptr);
  EXPECT_TRUE(has_line(lines, "BT /Helv 12 Tf 3 88.384 Td (Caf\\351 \\337) Tj ET"));
}

TEST(FreeTextAppearance, TextBeyondLatinOneEmbedsAFontBesideTheStandardOne) {
  const std::string greek = "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1";
  const auto face = unifont::font_for_text(greek);
  if (!face) GTEST_SKIP() << "no installed font covers Greek";
  Builder b;
  const auto lines = draw_lines(free_text(textstr::encode(greek)), {0, 0, 200, 100}, &b);
  ASSERT_NE(b.fonts.get("Helv"), nullptr);
  const Object* u = b.fonts.get("QrsU");
  ASSERT_NE(u, nullptr);
  ASSERT_NE(u->as_dict(), nullptr);
  EXPECT_EQ(u->as_dict()->get_name("Subtype"), "Type0");
  EXPECT_TRUE(has_line(lines, "BT /QrsU 12 Tf"));
  EXPECT_TRUE(text_lines(lines).empty() || text_lines(lines)[0].starts_with("BT /QrsU"));
  EXPECT_EQ(b.content.find("(?"), std::string::npos);
  // The first glyph sits at the left padding on the baseline set by the face's own ascent.
  const auto tm = std::ranges::find_if(lines, [](const std::string& l) { return l.ends_with("Tj"); });
  ASSERT_NE(tm, lines.end());
  const auto n = numbers_of(*tm);
  ASSERT_GE(n.size(), 6u) << *tm;
  EXPECT_NEAR(n[4], 3, 1e-6) << *tm;
  EXPECT_NEAR(n[5], 100 - 3 - 12 * face->ascender / face->units_per_em, 1e-5) << *tm;
}

TEST(FreeTextAppearance, UnspacedTextInAnEmbeddedFontWrapsBetweenCharacters) {
  std::string han;
  for (int i = 0; i < 30; ++i) han += "\u6F22";
  const auto face = unifont::font_for_text(han);
  if (!face) GTEST_SKIP() << "no installed font covers Han";
  // Full-width glyphs are one em wide: 7 of 12 points fit the 94 points inside a 100-point box.
  const double em = unifont::text_width(*face, "\u6F22", 12);
  ASSERT_GT(em, 0);
  const std::size_t per_line = static_cast<std::size_t>(94 / em);
  ASSERT_GT(per_line, 0u);
  const auto lines = draw_lines(free_text(textstr::encode(han)), {0, 0, 100, 300});
  std::size_t blocks = 0, glyphs = 0;
  for (const auto& l : lines) {
    if (l.starts_with("BT /QrsU")) ++blocks;
    if (l.ends_with("> Tj") && l.find(" Tm <") != std::string::npos) {
      ++glyphs;
      EXPECT_LE(numbers_of(l)[4] + em, 97 + 1e-6) << "glyph past the right padding: " << l;
    }
  }
  EXPECT_EQ(glyphs, 30u);
  EXPECT_EQ(blocks, (30 + per_line - 1) / per_line);
}

// ---- end to end: an added FreeText, flattened, reads back as the same text

bool has_text_line(const std::string& text, const std::string& want) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto b = line.find_first_not_of(" \t\f\r");
    const auto e = line.find_last_not_of(" \t\f\r");
    if (b != std::string::npos && line.substr(b, e - b + 1) == want) return true;
  }
  return false;
}

TEST(FreeTextAppearance, NonLatinTextSurvivesFlatteningAndExtraction) {
  for (const char* tool : {"qpdf", "pdftotext", "mutool"}) {
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::vector<std::string> texts = {
      "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5",
      "\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440",
      "\u6F22\u5B57",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(unifont::font_for_text(text)) << "no installed font covers the text";
    const auto source = fixture::page_document(1).bytes();
    auto doc = document::Document::from_bytes(source);
    ASSERT_TRUE(doc);
    auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      Dict annot = Dict()
                       .with("Subtype", Object::name("FreeText"))
                       .with("Rect", Object::rect({72, 500, 400, 560}))
                       .with("Contents", Object::string(textstr::encode(text)))
                       .with("DA", Object::string("/Helv 14 Tf 0 g"));
      auto ref = edit::add_annotation(e, 0, std::move(annot));
      if (!ref) return std::unexpected(ref.error());
      return {};
    });
    ASSERT_TRUE(bytes) << bytes.error().debug();
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);

    const auto flat = fixture::qpdf_transform(*bytes, {"--flatten-annotations=all"});
    ASSERT_FALSE(flat.empty());
    EXPECT_EQ(fixture::qpdf_check(flat), 0);
    fixture::TempFile pdf("flat.pdf");
    pdf.write(flat);

    const auto poppler_out = pdf.folder() / "poppler.txt";
    ASSERT_EQ(fixture::run_program({"pdftotext", "-enc", "UTF-8", pdf.path().string(),
                                    poppler_out.string()}),
              0);
    const std::string poppler = read_text(poppler_out);
    EXPECT_TRUE(has_text_line(poppler, text)) << poppler;

    const auto mupdf_out = pdf.folder() / "mupdf.txt";
    ASSERT_EQ(fixture::run_program({"mutool", "draw", "-q", "-F", "txt", "-o", mupdf_out.string(),
                                    pdf.path().string()}),
              0);
    const std::string mupdf = read_text(mupdf_out);
    EXPECT_TRUE(has_text_line(mupdf, text)) << mupdf;
  }
}

}  // namespace
