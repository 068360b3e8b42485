#include "core/annot/appearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/metrics.h"
#include "core/write/limits.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace appearance = quorsel_core::appearance;
namespace limits = quorsel_core::limits;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
using appearance::Builder;
using appearance::DefaultAppearance;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::testing::count;
using quorsel_core::testing::keys;
using quorsel_core::testing::reals;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Dict annot_at(std::string_view subtype, std::initializer_list<double> rect = {0, 0, 100, 100}) {
  return Dict::typed("Annot").with("Subtype", Object::name(subtype)).with("Rect", reals(rect));
}

std::string inflated_text(const obj::Stream& s) {
  const auto bytes = limits::flate_decode(s.data, 1 << 24);
  return std::string(bytes.begin(), bytes.end());
}

// The content of the generated appearance; empty (and a failure) when none is made.
std::string generated(const Dict& d) {
  auto s = appearance::generate(d);
  if (!s) {
    ADD_FAILURE() << "no appearance for " << obj::debug(d);
    return {};
  }
  return inflated_text(*s);
}

// ---- Builder ------------------------------------------------------------------------------------

TEST(AppearanceBuilder, RegistersStandardFontsUnderFixedNames) {
  struct Case {
    metrics::StdFont font;
    std::string name, base;
  };
  for (const Case& c : {Case{metrics::StdFont::Helvetica, "Helv", "Helvetica"},
                        Case{metrics::StdFont::HelveticaBold, "HeBo", "Helvetica-Bold"},
                        Case{metrics::StdFont::Times, "TiRo", "Times-Roman"},
                        Case{metrics::StdFont::Courier, "Cour", "Courier"}}) {
    Builder b;
    EXPECT_EQ(b.font(c.font), c.name);
    EXPECT_EQ(b.font(c.font), c.name);
    ASSERT_EQ(b.fonts.size(), 1u) << c.name;
    const Dict* f = b.fonts.get(c.name)->as_dict();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(keys(*f), (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
    EXPECT_EQ(f->get_name("Type"), "Font");
    EXPECT_EQ(f->get_name("Subtype"), "Type1");
    EXPECT_EQ(f->get_name("BaseFont"), c.base);
    EXPECT_EQ(f->get_name("Encoding"), "WinAnsiEncoding");
    EXPECT_TRUE(b.content.empty());
  }
}

TEST(AppearanceBuilder, TextLineEscapesAndRegistersFont) {
  Builder b;
  b.op("q");
  b.text(metrics::StdFont::Courier, 9.5, 10, -2.25, "a(b)\\\xC3\xA9");
  EXPECT_EQ(b.content, "q\nBT /Cour 9.5 Tf 10 -2.25 Td (a\\(b\\)\\\\\\351) Tj ET\n");
  EXPECT_TRUE(b.fonts.contains("Cour"));
}

TEST(AppearanceBuilder, OpacityState) {
  struct Case {
    double opacity;
    bool multiply;
    bool written;
  };
  for (const Case& c : {Case{0.5, false, true}, Case{1, false, false}, Case{1, true, true},
                        Case{1.5, false, false}, Case{0.25, true, true}, Case{0, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.opacity << " multiply " << c.multiply);
    Builder b;
    b.opacity(c.opacity, c.multiply);
    if (!c.written) {
      EXPECT_EQ(b.content, "");
      EXPECT_TRUE(b.ext_gstates.empty());
      continue;
    }
    EXPECT_EQ(b.content, "/GS0 gs\n");
    ASSERT_EQ(b.ext_gstates.size(), 1u);
    const Dict* gs = b.ext_gstates.get("GS0")->as_dict();
    ASSERT_NE(gs, nullptr);
    std::vector<std::string> expected{"Type", "CA", "ca"};
    if (c.multiply) expected.push_back("BM");
    EXPECT_EQ(keys(*gs), expected);
    EXPECT_EQ(gs->get_name("Type"), "ExtGState");
    EXPECT_EQ(*gs->get("CA"), Object(c.opacity));
    EXPECT_EQ(*gs->get("ca"), Object(c.opacity));
    if (c.multiply) {
      EXPECT_EQ(gs->get_name("BM"), "Multiply");
    }
  }
  Builder twice;
  twice.opacity(0.5, false);
  twice.opacity(0.25, true);
  EXPECT_EQ(twice.ext_gstates.size(), 1u);
  EXPECT_EQ(*twice.ext_gstates.get("GS0")->as_dict()->get("CA"), Object(0.25));
}

// ---- Numbers, colours, strokes ------------------------------------------------------------------

TEST(AppearanceFmt, NumberForm) {
  struct Case {
    double v;
    std::string text;
  };
  for (const Case& c : {Case{2, "2"}, Case{0.5, "0.5"}, Case{1.0 / 3, "0.3333333333333333"}, Case{0.0000001, "0.0000001"},
                        Case{12.5, "12.5"}, Case{1e15, "1000000000000000.0"}, Case{-0.0000004, "-0.0000004"},
                        Case{kInf, "0"}, Case{-kInf, "0"}, Case{kNaN, "0"}, Case{-3, "-3"},
                        Case{-0.0, "0"}, Case{100.25, "100.25"}, Case{0.857142857, "0.857142857"}}) {
    EXPECT_EQ(appearance::fmt(c.v), c.text) << c.v;
  }
}

TEST(AppearanceColorOp, OperatorByComponentCount) {
  struct Case {
    std::vector<double> colour;
    bool stroking;
    std::string text;
  };
  for (const Case& c : {Case{{0}, false, "0 g"}, Case{{0.5}, true, "0.5 G"},
                        Case{{0, 0, 0, 1}, true, "0 0 0 1 K"}, Case{{0.1, 0.2, 0.3, 0.4}, false, "0.1 0.2 0.3 0.4 k"},
                        Case{{}, false, ""}, Case{{}, true, ""}, Case{{1, 0.5, 0}, false, "1 0.5 0 rg"},
                        Case{{1, 0, 0}, true, "1 0 0 RG"}, Case{{0.2, 0.4}, false, "0.2 0.4 rg"},
                        Case{{1, 1, 1, 1, 1}, true, "1 1 1 1 1 RG"}}) {
    EXPECT_EQ(appearance::color_op(c.colour, c.stroking), c.text);
  }
}

TEST(AppearanceSetStroke, Lines) {
  struct Case {
    std::vector<double> colour;
    std::optional<std::vector<double>> dash;
    double width;
    std::string content;
  };
  for (const Case& c : {Case{{}, std::nullopt, 1, "1 w\n"},
                        Case{{1, 0, 0}, std::vector<double>{2, 2}, 0.5, "1 0 0 RG\n0.5 w\n[2 2] 0 d\n"},
                        Case{{0}, std::vector<double>{}, 2, "0 G\n2 w\n[] 0 d\n"},
                        Case{{0, 0, 0, 1}, std::vector<double>{3}, 1.25, "0 0 0 1 K\n1.25 w\n[3] 0 d\n"}}) {
    Builder b;
    appearance::set_stroke(b, c.colour, c.dash, c.width);
    EXPECT_EQ(b.content, c.content);
  }
}

TEST(AppearanceDash, BorderStyle) {
  struct Case {
    std::string label;
    Dict annot;
    std::optional<std::vector<double>> dash;
  };
  const Dict dashed = Dict().with("S", Object::name("D"));
  const std::vector<Case> cases{
      {"no BS", Dict(), std::nullopt},
      {"dashed without D", Dict().with("BS", Object(dashed)), std::vector<double>{3}},
      {"solid", Dict().with("BS", Object(Dict().with("S", Object::name("S")))), std::nullopt},
      {"dashed with D", Dict().with("BS", Object(Dict(dashed).with("D", Object(Array{Object(4), Object(1.5)})))),
       std::vector<double>{4, 1.5}},
      {"D without numbers", Dict().with("BS", Object(Dict(dashed).with("D", Object(Array{Object::name("x")})))),
       std::vector<double>{3}},
      {"D not an array", Dict().with("BS", Object(Dict(dashed).with("D", Object(2)))), std::vector<double>{3}},
      {"S as a string", Dict().with("BS", Object(Dict().with("S", Object::string("D")))), std::nullopt},
      {"lower-case d", Dict().with("BS", Object(Dict().with("S", Object::name("d")))), std::nullopt},
      {"indirect BS", Dict().with("BS", Object(ObjRef{9, 0})), std::nullopt},
      {"BS a stream", Dict().with("BS", Object(obj::Stream{dashed, {}})), std::vector<double>{3}},
      {"only Border", Dict().with("Border", Object(Array{Object(0), Object(0), Object(1), Object(Array{Object(2)})})),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(appearance::dash(c.annot), c.dash) << c.label;
}

TEST(AppearanceEntries, NumsAndTextOf) {
  const Dict d = Dict()
                     .with("A", Object(Array{Object(1), Object::name("x"), Object(2.5), Object::string("s"), Object(-3)}))
                     .with("Ref", Object(ObjRef{4, 0}))
                     .with("Num", Object(5))
                     .with("S", Object::string("caf\xE9"))
                     .with("U", Object::string(std::string("\xFE\xFF\x04\x10", 4)))
                     .with("N", Object::name("Name"));
  EXPECT_EQ(appearance::nums(d, "A"), (std::vector<double>{1, 2.5, -3}));
  EXPECT_TRUE(appearance::nums(d, "Missing").empty());
  EXPECT_TRUE(appearance::nums(d, "Ref").empty());
  EXPECT_TRUE(appearance::nums(d, "Num").empty());
  EXPECT_EQ(appearance::text_of(d, "S"), "caf\xC3\xA9");
  EXPECT_EQ(appearance::text_of(d, "U"), "\xD0\x90");
  EXPECT_EQ(appearance::text_of(d, "N"), std::nullopt);
  EXPECT_EQ(appearance::text_of(d, "Ref"), std::nullopt);
  EXPECT_EQ(appearance::text_of(d, "Missing"), std::nullopt);
}

// ---- Default appearance strings -----------------------------------------------------------------

TEST(DefaultAppearanceParse, Cases) {
  struct Case {
    std::string da;
    DefaultAppearance expected;
  };
  const std::vector<Case> cases{
      {"", {"Helv", 12, {0}}},
      {"   \n ", {"Helv", 12, {0}}},
      {"/Helv 0 Tf 0 g", {"Helv", 0, {0}}},
      {"0 0 1 rg /TiRo 9 Tf", {"TiRo", 9, {0, 0, 1}}},
      {"/F1 abc Tf", {"F1", 0, {0}}},
      {"1 g", {"Helv", 12, {1}}},
      {"//Cour 10 Tf", {"Cour", 10, {0}}},
      {"0 G /Helv 10 Tf", {"Helv", 10, {0}}},
      {"1 0 0 RG", {"Helv", 12, {0}}},
      {"/Helv 12 Tf 0.1 0.2 0.3 0.4 k", {"Helv", 12, {0.1, 0.2, 0.3, 0.4}}},
      {"1 0 0 rg 0.5 g", {"Helv", 12, {0.5}}},
      {"/A 8 Tf /B 9 Tf", {"B", 9, {0}}},
      {"1 x 0 rg", {"Helv", 12, {1, 0}}},
      {"a b c rg", {"Helv", 12, {}}},
      {"0 0 rg", {"Helv", 12, {0}}},
      {"9 Tf", {"Helv", 12, {0}}},
      {"/Helv\t+11.5\r\nTf", {"Helv", 11.5, {0}}},
      {"2 3 4 /Helv 7 Tf 1 g", {"Helv", 7, {1}}},
      {"1 2 3 4 5 6 7 k", {"Helv", 12, {4, 5, 6, 7}}},
      {"/Helv inf Tf", {"Helv", 0, {0}}},
      {"/Helv 1e999 Tf", {"Helv", 0, {0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultAppearance::parse(c.da), c.expected) << '"' << c.da << '"';
  }
}

TEST(DefaultAppearanceWrite, TextAndRoundTrip) {
  struct Case {
    DefaultAppearance da;
    std::string text;
  };
  const std::vector<Case> cases{
      {{}, "/Helv 12 Tf 0 g"},
      {{"F1", 9.5, {}}, "/F1 9.5 Tf "},
      {{"TiRo", 0, {0, 0, 1}}, "/TiRo 0 Tf 0 0 1 rg"},
      {{"Cour", 10, {0, 0, 0, 1}}, "/Cour 10 Tf 0 0 0 1 k"},
      {{"Helv", 1.0 / 3, {0.25}}, "/Helv 0.3333333333333333 Tf 0.25 g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.da.to_string_da(), c.text);
    if (!c.da.colour.empty() && c.da.size == 12) {
      EXPECT_EQ(DefaultAppearance::parse(c.text), c.da);
    }
  }
  for (std::string da : {"/TiRo 9 Tf 0 0 1 rg", "/Cour 10 Tf 0 0 0 1 k", "/Helv 0 Tf 0 g"}) {
    EXPECT_EQ(DefaultAppearance::parse(da).to_string_da(), da);
  }
}

// ---- Generation: the stream -------------------------------------------------------------------------

TEST(AppearanceGenerate, SquareStreamAndContent) {
  Dict d = annot_at("Square", {100, 100, 200, 150}).with("C", reals({1, 0, 0}));
  auto s = appearance::generate(d);
  ASSERT_TRUE(s);
  const std::vector<std::string> k = keys(s->dict);
  ASSERT_GE(k.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + 5),
            (std::vector<std::string>{"Type", "Subtype", "FormType", "BBox", "Resources"}));
  EXPECT_EQ(s->dict.get_name("Type"), "XObject");
  EXPECT_EQ(s->dict.get_name("Subtype"), "Form");
  EXPECT_EQ(*s->dict.get("FormType"), Object(1));
  EXPECT_EQ(*s->dict.get("BBox"), reals({100, 100, 200, 150}));
  EXPECT_EQ(*s->dict.get("Resources"), Object(Dict()));
  EXPECT_EQ(s->dict.get_name("Filter"), "FlateDecode");
  EXPECT_FALSE(s->dict.contains("Matrix"));
  EXPECT_EQ(inflated_text(*s), "1 0 0 RG\n1 w\n100.5 100.5 99 49 re\nS\n");
}

TEST(AppearanceGenerate, BBoxIsNormalisedRect) {
  auto s = appearance::generate(annot_at("Sound", {50, 60, 10, 20}));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s->dict.get("BBox"), reals({10, 20, 50, 60}));
  // Three numbers are no rectangle.
  s = appearance::generate(annot_at("Square", {10, 20, 30}));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s->dict.get("BBox"), reals({0, 0, 0, 0}));
  // Nor are four items one of which is not a number.
  Dict d = annot_at("Square");
  d.set("Rect", Object(Array{Object(1), Object(2), Object::name("x"), Object(4)}));
  s = appearance::generate(d);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s->dict.get("BBox"), reals({0, 0, 0, 0}));
}

TEST(AppearanceGenerate, ResourcesHoldStateAndFonts) {
  auto s = appearance::generate(annot_at("Square").with("CA", Object(0.5)));
  ASSERT_TRUE(s);
  const Dict* res = s->dict.get("Resources")->as_dict();
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(keys(*res), (std::vector<std::string>{"ExtGState"}));
  EXPECT_TRUE(res->get("ExtGState")->as_dict()->contains("GS0"));
  EXPECT_TRUE(inflated_text(*s).starts_with("/GS0 gs\n"));

  // A highlight multiplies even at full opacity.
  s = appearance::generate(
      annot_at("Highlight").with("QuadPoints", reals({0, 10, 10, 10, 0, 0, 10, 0})));
  ASSERT_TRUE(s);
  const Object* gs = s->dict.get("Resources")->as_dict()->get("ExtGState")->as_dict()->get("GS0");
  ASSERT_TRUE(gs && gs->as_dict());
  EXPECT_EQ(gs->as_dict()->get_name("BM"), "Multiply");
  EXPECT_EQ(*gs->as_dict()->get("CA"), Object(1.0));

  s = appearance::generate(annot_at("Line")
                               .with("L", reals({0, 0, 100, 0}))
                               .with("Cap", Object(true))
                               .with("Contents", Object::string("Hi")));
  ASSERT_TRUE(s);
  res = s->dict.get("Resources")->as_dict();
  EXPECT_EQ(keys(*res), (std::vector<std::string>{"Font"}));
  EXPECT_TRUE(res->get("Font")->as_dict()->contains("Helv"));
}

TEST(AppearanceGenerate, KindsWithoutAppearance) {
  for (const Dict& d :
       {annot_at("Link"), annot_at("Widget"), annot_at("Popup"), annot_at("Movie"),
        annot_at("Screen"), annot_at("3D"), annot_at("square"),
        Dict().with("Rect", reals({0, 0, 1, 1})), Dict().with("Subtype", Object::string("Square")),
        Dict().with("Subtype", Object(ObjRef{3, 0})), annot_at("Line"),
        annot_at("Line").with("L", reals({1, 2, 3})), annot_at("Polygon"),
        annot_at("Polygon").with("Vertices", reals({1, 2, 3})),
        annot_at("PolyLine").with("Vertices", Object(ObjRef{5, 0}))}) {
    EXPECT_FALSE(appearance::generate(d)) << obj::debug(d);
  }
}

// ---- Generation: per kind ---------------------------------------------------------------------------

struct AppearanceContentCase {
  std::string label;
  Dict annot;
  std::string content;
};

TEST(AppearanceGenerate, ContentByKind) {
  const Dict red_square = annot_at("Square", {100, 100, 200, 150}).with("C", reals({1, 0, 0}));
  const Object zero_width = Object(Dict().with("W", Object(0)));
  const std::vector<AppearanceContentCase> cases{
      {"square with interior", Dict(red_square).with("IC", reals({0, 0, 1})),
       "1 0 0 RG\n1 w\n0 0 1 rg\n100.5 100.5 99 49 re\nB\n"},
      {"square with interior and no border",
       Dict(red_square).with("IC", reals({0, 0, 1})).with("BS", zero_width),
       "1 0 0 RG\n0 w\n0 0 1 rg\n100 100 100 50 re\nf\n"},
      {"square without colours", annot_at("Square", {0, 0, 10, 10}), "1 w\n0.5 0.5 9 9 re\nn\n"},
      {"square with indirect colour",
       annot_at("Square", {0, 0, 10, 10}).with("C", Object(ObjRef{7, 0})),
       "1 w\n0.5 0.5 9 9 re\nn\n"},
      {"square width from Border",
       annot_at("Square", {0, 0, 10, 10}).with("C", reals({0})).with("Border", reals({0, 0, 2})),
       "0 G\n2 w\n1 1 8 8 re\nS\n"},
      {"BS width wins over Border",
       annot_at("Square", {0, 0, 10, 10})
           .with("C", reals({0}))
           .with("Border", reals({0, 0, 2}))
           .with("BS", Object(Dict().with("W", Object(3)))),
       "0 G\n3 w\n1.5 1.5 7 7 re\nS\n"},
      {"dashed square",
       annot_at("Square", {0, 0, 10, 10})
           .with("C", reals({0}))
           .with("BS", Object(Dict().with("S", Object::name("D")))),
       "0 G\n1 w\n[3] 0 d\n0.5 0.5 9 9 re\nS\n"},
      {"circle", annot_at("Circle", {0, 0, 11, 11}).with("C", reals({0})),
       "0 G\n1 w\n10.5 5.5 m 10.5 8.26142375 8.26142375 10.5 5.5 10.5 c 2.73857625 10.5 0.5 8.26142375 0.5 "
       "5.5 c "
       "0.5 2.73857625 2.73857625 0.5 5.5 0.5 c 8.26142375 0.5 10.5 2.73857625 10.5 5.5 c h\nS\n"},
      {"highlight",
       annot_at("Highlight").with("QuadPoints", reals({10, 20, 110, 20, 10, 10, 110, 10})),
       "/GS0 gs\n1 1 0 rg\n10 10 m 110 10 l 110 20 l 10 20 l h f\n"},
      {"underline 12 high",
       annot_at("Underline").with("QuadPoints", reals({0, 12, 100, 12, 0, 0, 100, 0})),
       "1 1 0 RG 0.8571428571428571 w\n0 0.96 m 100 0.96 l S\n"},
      {"underline 5 high",
       annot_at("Underline")
           .with("C", reals({0}))
           .with("QuadPoints", reals({0, 5, 10, 5, 0, 0, 10, 0})),
       "0 G 0.5 w\n0 0.4 m 10 0.4 l S\n"},
      {"strikeout",
       annot_at("StrikeOut").with("QuadPoints", reals({0, 12, 100, 12, 0, 0, 100, 0, 1, 2, 3})),
       "1 1 0 RG 0.8571428571428571 w\n0 5.04 m 100 5.04 l S\n"},
      {"squiggly", annot_at("Squiggly").with("QuadPoints", reals({0, 10, 20, 10, 0, 0, 20, 0})),
       "1 1 0 RG 0.5555555555555556 w\n0 1 m\n2 2 l\n4 0 l\n6 2 l\n8 0 l\n10 2 l\n12 0 l\n14 2 l\n16 0 l\n18 "
       "2 l\n20 0 l\nS\n"},
      {"squiggly cut short",
       annot_at("Squiggly").with("QuadPoints", reals({0, 10, 5, 10, 0, 0, 5, 0})),
       "1 1 0 RG 0.5555555555555556 w\n0 1 m\n2 2 l\n4 0 l\n5 2 l\nS\n"},
      {"markup without quads at half opacity", annot_at("Underline").with("CA", Object(0.5)),
       "/GS0 gs\n"},
      {"line with end arrow",
       annot_at("Line")
           .with("L", reals({10, 10, 100, 10}))
           .with("LE", Object(Array{Object::name("None"), Object::name("OpenArrow")})),
       "0 G\n1 w\n0 g\n10 10 m 100 10 l S\n91 14.8 m 100 10 l 91 5.199999999999999 l S\n"},
      {"line with start arrow",
       annot_at("Line")
           .with("L", reals({10, 10, 100, 10}))
           .with("LE", Object(Array{Object::name("OpenArrow")})),
       "0 G\n1 w\n0 g\n10 10 m 100 10 l S\n19 5.199999999999999 m 10 10 l 19 14.8 l S\n"},
      {"line ending names only",
       annot_at("Line")
           .with("L", reals({10, 10, 100, 10}))
           .with("LE", Object(Array{Object(1), Object::name("Butt")})),
       "0 G\n1 w\n0 g\n10 10 m 100 10 l S\n10 4 m 10 16 l S\n"},
      {"line fill from IC",
       annot_at("Line")
           .with("L", reals({0, 0, 5, 5, 9}))
           .with("C", reals({1, 0, 0}))
           .with("IC", reals({0, 1, 0})),
       "1 0 0 RG\n1 w\n0 1 0 rg\n0 0 m 5 5 l S\n"},
      {"line caption off",
       annot_at("Line")
           .with("L", reals({0, 0, 100, 0}))
           .with("Cap", Object(false))
           .with("Contents", Object::string("Hi")),
       "0 G\n1 w\n0 g\n0 0 m 100 0 l S\n"},
      {"line caption as integer",
       annot_at("Line")
           .with("L", reals({0, 0, 100, 0}))
           .with("Cap", Object(1))
           .with("Contents", Object::string("Hi")),
       "0 G\n1 w\n0 g\n0 0 m 100 0 l S\n"},
      {"polygon", annot_at("Polygon").with("Vertices", reals({0, 0, 10, 0, 10, 10, 7})),
       "0 G\n1 w\n0 0 m 10 0 l 10 10 l h\nS\n"},
      {"polygon with interior",
       annot_at("Polygon").with("Vertices", reals({0, 0, 10, 0, 10, 10})).with("IC", reals({1})),
       "0 G\n1 w\n1 g\n0 0 m 10 0 l 10 10 l h\nB\n"},
      {"polyline with interior",
       annot_at("PolyLine").with("Vertices", reals({0, 0, 10, 0, 10, 10})).with("IC", reals({1})),
       "0 G\n1 w\n1 g\n0 0 m 10 0 l 10 10 l\nS\n"},
      {"polyline is never cloudy",
       annot_at("PolyLine")
           .with("Vertices", reals({0, 0, 10, 0}))
           .with("BE", Object(Dict().with("S", Object::name("C")))),
       "0 G\n1 w\n0 0 m 10 0 l\nS\n"},
      {"ink dot", annot_at("Ink").with("InkList", Object(Array{reals({5, 5})})),
       "0 G\n1 w\n1 J 1 j\n5 5 m 5.01 5 l\nS\n"},
      {"ink two strokes and a stray item",
       annot_at("Ink")
           .with("BS", Object(Dict().with("W", Object(0.2))))
           .with("InkList", Object(Array{reals({0, 0, 4, 4}), Object(3), reals({1, 1, 2, 2, 9})})),
       "0 G\n0.5 w\n1 J 1 j\n0 0 m 4 4 l\nS\nS\n1 1 m 2 2 l\nS\n"},
      {"ink curve", annot_at("Ink").with("InkList", Object(Array{reals({0, 0, 10, 10, 20, 0})})),
       "0 G\n1 w\n1 J 1 j\n0 0 m 1.6666666666666667 1.6666666666666667 6.666666666666666 10 10 10 c 13.333333333333334 10 18.333333333333332 "
       "1.6666666666666667 20 0 c\nS\n"},
      {"ink without list", annot_at("Ink").with("C", reals({0, 0, 1})), "0 0 1 RG\n1 w\n1 J 1 j\n"},
      {"redact on its rectangle", annot_at("Redact", {0, 0, 10, 10}).with("CA", Object(0.5)),
       "0.9 0.1 0.1 RG\n1 w\n[2 2] 0 d\n0.5 0.5 9 9 re S\n"},
      {"redact quads",
       annot_at("Redact")
           .with("C", reals({0}))
           .with("QuadPoints",
                 reals({10, 20, 30, 20, 10, 5, 30, 5, 40, 50, 60, 50, 40, 45, 60, 45})),
       "0 G\n1 w\n[2 2] 0 d\n10 5 20 15 re S\n40 45 20 5 re S\n"},
      {"caret", annot_at("Caret", {0, 0, 10, 20}).with("CA", Object(0.5)),
       "0 0 1 rg\n0 0 m 4 6 5 16 5 20 c 5 16 6 6 10 0 c h f\n"},
      {"sound", annot_at("Sound", {0, 0, 10, 10}),
       "0.2 g\n1 3.5 m 3.5 3.5 l 6 1 l 6 9 l 3.5 6.5 l 1 6.5 l h f\n"},
      {"sound in colour", annot_at("Sound", {0, 0, 10, 10}).with("C", reals({1, 0, 0, 0})),
       "1 0 0 0 k\n1 3.5 m 3.5 3.5 l 6 1 l 6 9 l 3.5 6.5 l 1 6.5 l h f\n"},
  };
  for (const AppearanceContentCase& c : cases) EXPECT_EQ(generated(c.annot), c.content) << c.label;
}

TEST(AppearanceGenerate, LineCaptionCentredAboveMiddle) {
  const std::string content = generated(annot_at("Line")
                                            .with("L", reals({0, 10, 100, 10}))
                                            .with("Cap", Object(true))
                                            .with("Contents", Object::string("Hi")));
  const double tw = metrics::StdFont(metrics::StdFont::Helvetica).text_width("Hi", 9);
  ASSERT_GT(tw, 0);
  EXPECT_EQ(content, "0 G\n1 w\n0 g\n0 10 m 100 10 l S\n0 g\nBT /Helv 9 Tf " + appearance::fmt(50 - tw / 2) +
                         " 13 Td (Hi) Tj ET\n");
}

TEST(AppearanceGenerate, CloudyBorders) {
  const Object cloudy = Object(Dict().with("S", Object::name("C")).with("I", Object(2)));
  // Inset square 9 wide, arcs at most 1.6 * 5 = 8 long: two per side.
  std::string square =
      generated(annot_at("Square", {0, 0, 10, 10}).with("C", reals({0})).with("BE", cloudy));
  EXPECT_TRUE(square.starts_with("0 G\n1 w\n0.5 0.5 m ")) << square;
  EXPECT_EQ(count(square, " c"), 8u);
  EXPECT_TRUE(square.ends_with(" h\nS\n")) << square;

  std::string circle =
      generated(annot_at("Circle", {0, 0, 100, 100}).with("C", reals({0})).with("BE", cloudy));
  // Starts at the rightmost point of the inset ellipse; 24 edges of about 13 points each.
  EXPECT_TRUE(circle.starts_with("0 G\n1 w\n99.5 50 m ")) << circle;
  EXPECT_EQ(count(circle, " c"), 48u);

  std::string polygon = generated(annot_at("Polygon")
                                      .with("Vertices", reals({0, 0, 10, 0, 10, 10}))
                                      .with("IC", reals({1}))
                                      .with("BE", cloudy));
  EXPECT_TRUE(polygon.starts_with("0 G\n1 w\n1 g\n0 0 m ")) << polygon;
  EXPECT_GT(count(polygon, " c"), 3u);
  EXPECT_TRUE(polygon.ends_with(" h\nB\n")) << polygon;

  // A border effect other than C draws the plain shape.
  std::string plain = generated(annot_at("Square", {0, 0, 10, 10})
                                    .with("C", reals({0}))
                                    .with("BE", Object(Dict().with("S", Object::name("S")))));
  EXPECT_EQ(plain, "0 G\n1 w\n0.5 0.5 9 9 re\nS\n");
}

TEST(AppearanceGenerate, CloudSpacingIgnoresNegativeBorderWidth) {
  // q = max(-4, 0) + 4 = 4: the inset square is 104 wide, so each side takes ceil(104 / 6.4) = 17
  // arcs. Taking the width as given would make q = 0 and the arcs endless.
  const Dict d = annot_at("Square", {0, 0, 100, 100})
                     .with("C", reals({0}))
                     .with("BS", Object(Dict().with("W", Object(-4))))
                     .with("BE", Object(Dict().with("S", Object::name("C"))));
  const std::string content = generated(d);
  EXPECT_EQ(count(content, " c"), 68u);
  EXPECT_NE(content.find("-2 -2 m "), std::string::npos);
}

TEST(AppearanceGenerate, HugeCloudsAreBounded) {
  const Object cloudy = Object(Dict().with("S", Object::name("C")));
  for (const Dict& d :
       {annot_at("Square", {0, 0, 1e12, 1e12}).with("C", reals({0})).with("BE", cloudy),
        annot_at("Circle", {-1e30, -1e30, 1e30, 1e30}).with("C", reals({0})).with("BE", cloudy),
        annot_at("Polygon").with("Vertices", reals({0, 0, 1e15, 0, 0, 1e15})).with("BE", cloudy)}) {
    const std::string content = generated(d);
    const std::size_t arcs = count(content, " c");
    EXPECT_LE(arcs, 10000u) << obj::debug(d);
    // Raised only as far as needed, not to one arc per edge.
    EXPECT_GT(arcs, 9000u) << obj::debug(d);
  }
}

TEST(AppearanceGenerate, SquigglesAreBounded) {
  // A wide quad is drawn with longer steps; a step too small to move a huge coordinate still ends.
  for (const std::vector<double>& quad :
       {std::vector<double>{0, 10, 1e9, 10, 0, 0, 1e9, 0}, std::vector<double>{1e300, 10, 1e300 + 1e285, 10, 1e300, 0, 1e300 + 1e285, 0},
        std::vector<double>{1e17, 10, 1e17 + 64, 10, 1e17, 0, 1e17 + 64, 0}}) {
    const std::string content =
        generated(annot_at("Squiggly").with("QuadPoints", Object::reals(quad)));
    EXPECT_LE(count(content, " l\n"), 10001u);
    EXPECT_GE(count(content, " l\n"), 1u);
    EXPECT_TRUE(content.ends_with("\nS\n"));
  }
}

TEST(AppearanceGenerate, NonFiniteCoordinatesGiveNoAppearance) {
  const std::vector<Dict> cases{
      annot_at("Square", {0, 0, kInf, 10}),
      annot_at("Circle", {kNaN, 0, 10, 10}),
      annot_at("Square", {-1.7e308, 0, 1.7e308, 10}),
      annot_at("Line").with("L", reals({0, 0, kInf, 0})),
      annot_at("Polygon").with("Vertices", reals({0, 0, 10, kNaN})),
      annot_at("Polygon")
          .with("Vertices", reals({-1.7e308, 0, 1.7e308, 0}))
          .with("BE", Object(Dict().with("S", Object::name("C")))),
      annot_at("Highlight").with("QuadPoints", reals({0, 0, 1, 0, kInf, 1, 1, 1})),
      annot_at("Ink").with("InkList", Object(Array{reals({0, 0}), reals({1, kNaN})})),
      annot_at("Square")
          .with("BS", Object(Dict().with("W", Object(kInf))))
          .with("BE", Object(Dict().with("S", Object::name("C")))),
      annot_at("FreeText").with("CL", reals({0, 0, kNaN, 4})),
      annot_at("Text", {0, 0, kNaN, 10}),
      annot_at("Stamp", {0, 0, 10, kInf}),
  };
  for (const Dict& d : cases) EXPECT_FALSE(appearance::generate(d)) << obj::debug(d);
  // Huge but finite values still draw.
  EXPECT_TRUE(appearance::generate(annot_at("Square", {0, 0, 1e300, 1e300})));
}

}  // namespace
