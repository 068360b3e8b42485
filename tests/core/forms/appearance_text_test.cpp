#include "core/forms/appearance_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/document/document.h"
#include "core/forms/decode.h"
#include "core/forms/fields.h"
#include "form_fixture.h"
#include "pdf_fixture.h"

namespace quorsel_core::forms {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::content;

// A one-page document whose catalog holds the AcroForm (when given).
document::Document form_doc(std::optional<Dict> acro = std::nullopt,
                            fixture::PdfFixture f = fixture::page_document(1)) {
  if (acro) {
    Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
    catalog.set("AcroForm", Object(std::move(*acro)));
    f.set(1, Object(std::move(catalog)));
  }
  auto doc = fixture::open_document(f);
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

Field text_field(std::string da, std::uint32_t flags = 0) {
  Field f;
  f.kind = FieldKind::Text;
  f.da = std::move(da);
  f.flags = flags;
  return f;
}

Dict bordered() { return Dict().with("MK", Object(Dict().with("BC", Object(Array{Object(std::int64_t{0})})))); }

TEST(TextAppearance, SingleLineAutoSizeWorkedCases) {
  const auto doc = form_doc();
  struct Case {
    const char* what;
    double w, h;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"fits: the height decides, 16 / 1.15", 200, 20, "Hi",
       "/Tx BMC q\n0 0 200 20 re W n\n0 g\nBT /Helv 13.913043478260871 Tf 2 6.4452173913043485 Td (Hi) Tj ET\nQ EMC\n"},
      {"empty text: at most 12", 100, 40, "",
       "/Tx BMC q\n0 0 100 40 re W n\n0 g\nBT /Helv 12 Tf 2 16.933999999999997 Td () Tj ET\nQ EMC\n"},
      {"too wide: the width decides", 200, 20, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
       "/Tx BMC q\n0 0 200 20 re W n\n0 g\nBT /Helv 5.1906779661016955 Tf 2 8.673781779661017 Td "
       "(WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW) Tj ET\nQ EMC\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = text_appearance(doc, text_field("/Helv 0 Tf 0 g"), Dict(), {0, 0, c.w, c.h}, c.text, 0);
    EXPECT_EQ(content(s), c.expected);
  }
  // Far too wide: never below 4 points.
  const std::string long_text(400, 'W');
  const auto s = text_appearance(doc, text_field("/Helv 0 Tf 0 g"), Dict(), {0, 0, 200, 20}, long_text, 0);
  EXPECT_NE(content(s).find("BT /Helv 4 Tf "), std::string::npos);
}

TEST(TextAppearance, BorderInsetIsAtLeastOne) {
  const auto doc = form_doc();
  Dict widget = bordered();
  widget.set("BS", Object(Dict().with("W", Object(0.5))));
  const auto s = text_appearance(doc, text_field("/Helv 10 Tf 0 g"), widget, {0, 0, 100, 20}, "x", 0);
  EXPECT_EQ(content(s),
            "0 G 0.5 w 0.25 0.25 99.5 19.5 re S\n/Tx BMC q\n1 1 98 18 re W n\n0 g\n"
            "BT /Helv 10 Tf 3 7.445 Td (x) Tj ET\nQ EMC\n");
}

TEST(TextAppearance, AlignmentFromWidgetQOverField) {
  const auto doc = form_doc();
  Field f = text_field("/Helv 10 Tf 0 g");
  f.quadding = 1;  // centred unless the widget says otherwise
  struct Case {
    std::optional<Object> q;
    const char* x;
  };
  // "Hi" is 9.44 wide at 10 points; inner margin 2 in a 100-wide box.
  for (const Case& c : {Case{std::nullopt, "45.28"}, Case{Object(std::int64_t{2}), "88.56"},
                        Case{Object(0.9), "2"}}) {
    Dict widget;
    if (c.q) widget.set("Q", *c.q);
    const std::string got = content(text_appearance(doc, f, widget, {0, 0, 100, 20}, "Hi", 0));
    EXPECT_NE(got.find(std::string("Tf ") + c.x + " "), std::string::npos) << got;
  }
}

TEST(TextAppearance, CombCellsAndDividers) {
  const auto doc = form_doc();
  Field f = text_field("/Helv 10 Tf 0 g", kFlagComb);
  f.max_len = 5;
  // Seven characters into five cells: one centred in each fifth of the full width.
  const std::string cells =
      "BT /Helv 10 Tf 6.665 6.4 Td (A) Tj ET\nBT /Helv 10 Tf 26.665 6.4 Td (B) Tj ET\n"
      "BT /Helv 10 Tf 46.39 6.4 Td (C) Tj ET\nBT /Helv 10 Tf 66.39 6.4 Td (D) Tj ET\n"
      "BT /Helv 10 Tf 86.665 6.4 Td (E) Tj ET\n";
  EXPECT_EQ(content(text_appearance(doc, f, bordered(), {0, 0, 100, 20}, "ABCDEFG", 0)),
            "0 G 1 w 0.5 0.5 99 19 re S\n/Tx BMC q\n1 1 98 18 re W n\n0 g\n" + cells +
                "0 G\n20 0 m 20 20 l S\n40 0 m 40 20 l S\n60 0 m 60 20 l S\n80 0 m 80 20 l S\nQ EMC\n");
  // Without a border colour the cells stay and no divider is drawn.
  EXPECT_EQ(content(text_appearance(doc, f, Dict(), {0, 0, 100, 20}, "ABCDEFG", 0)),
            "/Tx BMC q\n0 0 100 20 re W n\n0 g\n" + cells + "Q EMC\n");
  // One cell: no divider.
  f.max_len = 1;
  EXPECT_EQ(content(text_appearance(doc, f, bordered(), {0, 0, 20, 20}, "AB", 0)),
            "0 G 1 w 0.5 0.5 19 19 re S\n/Tx BMC q\n1 1 18 18 re W n\n0 g\n"
            "BT /Helv 10 Tf 6.665 6.4 Td (A) Tj ET\n0 G\nQ EMC\n");
}

TEST(TextAppearance, HostileMaxLenDrawsNoDividers) {
  // The cells are drawn for the text there is; dividers only up to 10,000 cells.
  const auto doc = form_doc();
  Field f = text_field("/Helv 10 Tf 0 g", kFlagComb);
  for (const auto& [n, dividers] : {std::pair<std::uint64_t, std::size_t>{10000, 9999},
                                    {10001, 0}, {std::uint64_t{1} << 31, 0}}) {
    f.max_len = n;
    const std::string got = content(text_appearance(doc, f, bordered(), {0, 0, 100, 20}, "AB", 0));
    std::size_t count = 0;
    for (std::size_t pos = 0; (pos = got.find(" l S\n", pos)) != std::string::npos; ++pos) ++count;
    EXPECT_EQ(count, dividers) << n;
    EXPECT_NE(got.find("(B) Tj"), std::string::npos);
  }
}

TEST(TextAppearance, MultilineWrapsAndFallsBackToFourPoints) {
  const auto doc = form_doc();
  const Field f = text_field("/Helv 0 Tf 0 g", kFlagMultiline);
  // Two short lines fit at 12 in a 100 × 40 box (2 × 12 × 1.15 = 27.6 <= 36).
  EXPECT_EQ(content(text_appearance(doc, f, Dict(), {0, 0, 100, 40}, "one\ntwo", 0)),
            "/Tx BMC q\n0 0 100 40 re W n\n0 g\nBT /Helv 12 Tf 2 29.384 Td (one) Tj ET\n"
            "BT /Helv 12 Tf 2 15.584000000000001 Td (two) Tj ET\nQ EMC\n");
  std::string many;
  for (int i = 0; i < 60; ++i) many += "word ";
  const std::string got = content(text_appearance(doc, f, Dict(), {0, 0, 60, 20}, many, 0));
  EXPECT_NE(got.find("BT /Helv 4 Tf 2 "), std::string::npos) << got;
}

TEST(TextAppearance, ListRowsHighlightAndClippedFourthRow) {
  const auto doc = form_doc();
  Field f;
  f.kind = FieldKind::List;
  f.da = "/Helv 10 Tf 0 g";
  f.value = FieldValue::of_list({"b"});
  for (const char* o : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"})
    f.options.emplace_back(std::string(1, static_cast<char>(o[0] - 'A' + 'a')), o);
  // Exactly three rows of 11.5: the fourth sits below the box (clipped), then the loop stops.
  EXPECT_EQ(content(text_appearance(doc, f, Dict(), {0, 0, 100, 34.5}, "ignored", 0)),
            "/Tx BMC q\n0 0 100 34.5 re W n\n"
            "0 g\nBT /Helv 10 Tf 2 25.15 Td (A) Tj ET\n"
            "0.6 0.75 0.85 rg 0 11.5 100 11.5 re f\n0 g\nBT /Helv 10 Tf 2 13.65 Td (B) Tj ET\n"
            "0 g\nBT /Helv 10 Tf 2 2.1500000000000004 Td (C) Tj ET\n"
            "0 g\nBT /Helv 10 Tf 2 -9.35 Td (D) Tj ET\nQ EMC\n");
}

TEST(TextAppearance, RotationSwapsTheBoxAndSetsTheMatrix) {
  const auto doc = form_doc();
  struct Case {
    std::int64_t rotation;
    const char* bbox;
    const char* matrix;  // "" for none
  };
  auto nums = [](const Object* o) {
    std::string s;
    if (!o || !o->as_array()) return s;
    for (const Object& e : *o->as_array()) {
      if (!s.empty()) s += ' ';
      s += e.as_int() ? std::to_string(*e.as_int()) : std::to_string(static_cast<long>(*e.as_real()));
    }
    return s;
  };
  for (const Case& c : {Case{0, "0 0 100 20", ""}, Case{90, "0 0 20 100", "0 1 -1 0 100 0"},
                        Case{180, "0 0 100 20", "-1 0 0 -1 100 20"}, Case{270, "0 0 20 100", "0 -1 1 0 0 20"},
                        Case{-90, "0 0 20 100", "0 -1 1 0 0 20"}, Case{450, "0 0 20 100", "0 1 -1 0 100 0"},
                        Case{360, "0 0 100 20", ""}}) {
    SCOPED_TRACE(c.rotation);
    const auto s = text_appearance(doc, text_field("/Helv 0 Tf 0 g"), Dict(), {10, 10, 110, 30}, "x", c.rotation);
    EXPECT_EQ(nums(s.dict.get("BBox")), c.bbox);
    EXPECT_EQ(nums(s.dict.get("Matrix")), c.matrix);
    EXPECT_EQ(s.dict.get_name("Subtype"), std::optional<std::string_view>("Form"));
    EXPECT_EQ(s.dict.get_name("Filter"), std::optional<std::string_view>("FlateDecode"));
  }
}

TEST(TextAppearance, FrameStyles) {
  Look lk;
  lk.border_color = std::vector<double>{0};
  lk.border_width = 1;
  const std::string solid = "0 G 1 w 0.5 0.5 9 9 re S\n";
  struct Case {
    const char* style;
    std::string expected;
  };
  const Case cases[] = {
      {"S", solid},
      {"Solid", solid},
      {"D", "0 G 1 w [3] 0 d 0.5 0.5 9 9 re S [] 0 d\n"},
      {"U", "0 G 1 w 0 0.5 m 10 0.5 l S\n"},
      {"B", solid + "1 g 1 1 m 1 9 l 9 9 l 8 8 l 2 8 l 2 2 l f\n0.5 g 9 9 m 9 1 l 1 1 l 2 2 l 8 2 l 8 8 l f\n"},
      {"I", solid + "0.5 g 1 1 m 1 9 l 9 9 l 8 8 l 2 8 l 2 2 l f\n0.75 g 9 9 m 9 1 l 1 1 l 2 2 l 8 2 l 8 8 l f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    lk.style = c.style;
    std::string got;
    draw_frame(got, lk, 10, 10);
    EXPECT_EQ(got, c.expected);
  }
  // Background first; no border without a colour, whatever the width.
  Look bg;
  bg.background = std::vector<double>{1, 0, 0};
  bg.border_width = 3;
  std::string got;
  draw_frame(got, bg, 10, 10);
  EXPECT_EQ(got, "1 0 0 rg 0 0 10 10 re f\n");
}

TEST(TextAppearance, LookReadsMkThroughAReferenceAndBs) {
  fixture::PdfFixture f = fixture::page_document(1);
  const ObjRef mk = f.add(Object(Dict()
                                     .with("BC", Object(Array{Object(std::int64_t{1}), Object(0.5), Object(std::int64_t{0})}))
                                     .with("BG", Object(Array{Object::name("x")}))
                                     .with("CA", Object::string("Go"))));
  const auto doc = form_doc(std::nullopt, f);
  const Look a = look(doc, Dict().with("MK", Object(mk)));
  EXPECT_EQ(a.border_color, (std::vector<double>{1, 0.5, 0}));
  EXPECT_FALSE(a.background);  // no numeric entry
  EXPECT_EQ(a.border_width, 1);
  EXPECT_EQ(a.style, "S");
  EXPECT_EQ(a.caption, "Go");
  const Look b = look(doc, Dict().with("BS", Object(Dict().with("W", Object(std::int64_t{3})).with("S", Object::name("D")))));
  EXPECT_FALSE(b.border_color);
  EXPECT_EQ(b.border_width, 3);
  EXPECT_EQ(b.style, "D");
}

TEST(TextAppearance, DisplayText) {
  Field combo;
  combo.kind = FieldKind::Combo;
  combo.options = {{"1", "One"}, {"2", "Two"}};
  combo.value = FieldValue::of_list({"2"});
  EXPECT_EQ(display_text(combo, std::nullopt), "Two");
  combo.value = FieldValue::of_list({"3"});
  EXPECT_EQ(display_text(combo, std::nullopt), "3");
  combo.value = FieldValue::of_list({});
  EXPECT_EQ(display_text(combo, std::nullopt), "");
  EXPECT_EQ(display_text(combo, std::string("given")), "given");

  Field list;
  list.kind = FieldKind::List;
  list.value = FieldValue::of_list({"a", "b"});
  EXPECT_EQ(display_text(list, std::nullopt), "a, b");

  Field text;
  text.value = FieldValue::of_name("Yes");
  EXPECT_EQ(display_text(text, std::nullopt), "Yes");
  text.value = FieldValue::none();
  EXPECT_EQ(display_text(text, std::nullopt), "");

  Field password;
  password.flags = kFlagPassword;
  password.value = FieldValue::of_text("pässwö");  // six characters, eight bytes
  EXPECT_EQ(display_text(password, std::nullopt), "******");
  EXPECT_EQ(display_text(password, std::string("αβ")), "**");
}

TEST(TextAppearance, FontResourcesSkipCompositeAndType3DrFonts) {
  // DR fonts: a Type1 by reference is used as it is; Type0 and Type3 entries give the standard
  // font under the DA name, as the text is written in WinAnsi bytes.
  fixture::PdfFixture f = fixture::page_document(1);
  const ObjRef cour = f.add(Object(Dict::typed("Font")
                                       .with("Subtype", Object::name("Type1"))
                                       .with("BaseFont", Object::name("Courier"))));
  const ObjRef type0 = f.add(Object(Dict::typed("Font")
                                        .with("Subtype", Object::name("Type0"))
                                        .with("BaseFont", Object::name("TimesNewRoman"))));
  const Dict type3 = Dict::typed("Font").with("Subtype", Object::name("Type3"));
  const Dict dr = Dict().with(
      "Font", Object(Dict().with("F1", Object(cour)).with("F0", Object(type0)).with("F3", Object(type3))));
  const auto doc = form_doc(Dict().with("DR", Object(dr)), f);

  struct Case {
    const char* da;
    std::optional<Object> entry;  // the resource expected under the DA name; none: standard
    const char* base;             // the standard font expected otherwise
  };
  for (const Case& c : {Case{"/F1 9 Tf 0 g", Object(cour), ""}, Case{"/F0 9 Tf 0 g", std::nullopt, "Times-Roman"},
                        Case{"/F3 9 Tf 0 g", std::nullopt, "Helvetica"},
                        Case{"/HeBo 9 Tf 0 g", std::nullopt, "Helvetica-Bold"}}) {
    SCOPED_TRACE(c.da);
    const auto s = text_appearance(doc, text_field(c.da), Dict(), {0, 0, 100, 20}, "x", 0);
    const Dict* fonts = s.dict.get("Resources")->as_dict()->get("Font")->as_dict();
    ASSERT_EQ(fonts->size(), 1u);
    const std::string name(fonts->entries()[0].key);
    EXPECT_EQ("/" + name + " 9 Tf 0 g", c.da);
    const Object& got = fonts->entries()[0].value;
    if (c.entry) {
      EXPECT_EQ(got, *c.entry);
    } else {
      ASSERT_TRUE(got.as_dict());
      EXPECT_EQ(got.as_dict()->get_name("Subtype"), std::optional<std::string_view>("Type1"));
      EXPECT_EQ(got.as_dict()->get_name("BaseFont"), std::optional<std::string_view>(c.base));
      EXPECT_EQ(got.as_dict()->get_name("Encoding"), std::optional<std::string_view>("WinAnsiEncoding"));
    }
  }
}

TEST(TextAppearance, TextBeyondLatin1EmbedsQrsU) {
  const auto doc = form_doc();
  const auto s = text_appearance(doc, text_field("/Helv 0 Tf 0 g"), Dict(), {0, 0, 200, 20}, "Καλημέρα", 0);
  const Dict* fonts = s.dict.get("Resources")->as_dict()->get("Font")->as_dict();
  ASSERT_TRUE(fonts->get("Helv"));
  const Object* qrsu = fonts->get("QrsU");
  ASSERT_TRUE(qrsu && qrsu->as_dict());
  EXPECT_EQ(qrsu->as_dict()->get_name("Subtype"), std::optional<std::string_view>("Type0"));
  EXPECT_NE(content(s).find("/QrsU "), std::string::npos);
}

}  // namespace
}  // namespace quorsel_core::forms
