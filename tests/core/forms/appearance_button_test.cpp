#include "core/forms/appearance_button.h"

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

document::Document plain_doc(const fixture::PdfFixture& f = fixture::page_document(1)) {
  auto doc = fixture::open_document(f);
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

Field button(FieldKind kind, std::string da = "/ZaDb 0 Tf 0 g") {
  Field f;
  f.kind = kind;
  f.da = std::move(da);
  return f;
}

Dict mk(Dict entries) { return Dict().with("MK", Object(std::move(entries))); }
Object grey(double g) { return Object(Array{Object(g)}); }

const std::string kRing =
    "14.5 5 m 14.5 7.48535 12.48535 9.5 10 9.5 c 7.51465 9.5 5.5 7.48535 5.5 5 c 5.5 2.51465 7.51465 0.5 10 0.5 c "
    "12.48535 0.5 14.5 2.51465 14.5 5 c h\n";
const std::string kDot =
    "12.025 5 m 12.025 6.1184075 11.1184075 7.025 10 7.025 c 8.8815925 7.025 7.975 6.1184075 7.975 5 c 7.975 3.8815925 "
    "8.8815925 2.975 10 2.975 c 11.1184075 2.975 12.025 3.8815925 12.025 5 c h\n";

TEST(ButtonAppearance, CheckAndRadioWorkedCases) {
  const auto doc = plain_doc();
  struct Case {
    const char* what;
    FieldKind kind;
    Dict widget;
    std::array<double, 4> rect;
    std::string on, off;
  };
  const Case cases[] = {
      {"check box 12 x 12 without MK: glyph 4 at 9.6, no frame", FieldKind::Checkbox, Dict(), {0, 0, 12, 12},
       "q BT /ZaDb 9.600000000000001 Tf 0 g 1.9391999999999996 2.6399999999999997 Td (4) Tj ET Q\n", ""},
      {"cross glyph centred with 0.759", FieldKind::Checkbox, mk(Dict().with("CA", Object::string("8"))),
       {5, 5, 25, 25}, "q BT /ZaDb 16 Tf 0 g 3.928 4.4 Td (8) Tj ET Q\n", ""},
      {"check box frame in both states", FieldKind::Checkbox,
       mk(Dict().with("BC", grey(0)).with("BG", grey(1))), {0, 0, 12, 12},
       "1 g 0 0 12 12 re f\n0 G 1 w 0.5 0.5 11 11 re S\nq BT /ZaDb 9.600000000000001 Tf 0 g 1.9391999999999996 2.6399999999999997 Td (4) Tj ET Q\n",
       "1 g 0 0 12 12 re f\n0 G 1 w 0.5 0.5 11 11 re S\n"},
      {"radio 20 x 10 with a black border: radius 4.5, dot 2.025", FieldKind::Radio, mk(Dict().with("BC", grey(0))),
       {0, 0, 20, 10}, "0 G 1 w\n" + kRing + "S\n0 g\n" + kDot + "f\n", "0 G 1 w\n" + kRing + "S\n"},
      {"radio with CA 4: the check glyph at 0.6 min(w, h)", FieldKind::Radio, mk(Dict().with("CA", Object::string("4"))),
       {0, 0, 20, 10}, "BT /ZaDb 6 Tf 0 g 7.9 2.9000000000000004 Td (4) Tj ET\n", ""},
      {"radio with a thin border: outline 0.5", FieldKind::Radio,
       mk(Dict().with("BC", grey(0))).with("BS", Object(Dict().with("W", Object(0.2)))), {0, 0, 10, 10},
       "", "0 G 0.5 w\n9.75 5 m 9.75 7.623425 7.623425 9.75 5 9.75 c 2.376575 9.75 0.25 7.623425 0.25 5 c 0.25 "
           "2.376575 2.376575 0.25 5 0.25 c 7.623425 0.25 9.75 2.376575 9.75 5 c h\nS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [on, off] = button_appearances(doc, button(c.kind), c.widget, c.rect);
    if (!c.on.empty()) {
      EXPECT_EQ(content(on), c.on);
    }
    EXPECT_EQ(content(off), c.off);
    const Dict* zadb = on.dict.get("Resources")->as_dict()->get("Font")->as_dict()->get("ZaDb")->as_dict();
    EXPECT_EQ(zadb->get_name("BaseFont"), std::optional<std::string_view>("ZapfDingbats"));
    EXPECT_FALSE(on.dict.contains("Matrix"));
  }
}

TEST(ButtonAppearance, CheckAndRadioIgnoreRotation) {
  const auto doc = plain_doc();
  Dict widget = mk(Dict().with("R", Object(std::int64_t{90})));
  const auto [on, off] = button_appearances(doc, button(FieldKind::Checkbox), widget, {0, 0, 30, 10});
  EXPECT_EQ(*on.dict.get("BBox"), Object(Array{Object(std::int64_t{0}), Object(std::int64_t{0}), Object(30.0), Object(10.0)}));
  EXPECT_FALSE(on.dict.contains("Matrix"));
}

TEST(ButtonAppearance, PushButtonDefaultLookAndCaption) {
  const auto doc = plain_doc();
  const std::string grey_bevel =
      "0.85 g 0 0 100 20 re f\n0.4 G 1 w 0.5 0.5 99 19 re S\n"
      "1 g 1 1 m 1 19 l 99 19 l 98 18 l 2 18 l 2 2 l f\n0.5 g 99 19 m 99 1 l 1 1 l 2 2 l 98 2 l 98 18 l f\n";
  // Caption "OK" with DA size 0: 0.6 × (20 − 4) = 9.6.
  const auto ok = push_button_appearance(doc, mk(Dict().with("CA", Object::string("OK"))), {0, 0, 100, 20}, 0);
  EXPECT_EQ(content(ok), grey_bevel + "0 g\nBT /Helv 9.6 Tf 43.064 7.5472 Td (OK) Tj ET\n");
  const Dict* helv = ok.dict.get("Resources")->as_dict()->get("Font")->as_dict()->get("Helv")->as_dict();
  EXPECT_EQ(helv->get_name("BaseFont"), std::optional<std::string_view>("Helvetica"));
  // No caption: the frame alone.
  EXPECT_EQ(content(push_button_appearance(doc, Dict(), {0, 0, 100, 20}, 0)), grey_bevel);
  // A caption too wide for 9.6 shrinks to the width, below 4 if it must: 94 / (W1 = 60 × 0.944).
  const std::string wide(60, 'W');
  const std::string got = content(push_button_appearance(doc, mk(Dict().with("CA", Object::string(wide))), {0, 0, 100, 20}, 0));
  EXPECT_NE(got.find("BT /Helv 1.6596045197740112 Tf 3 "), std::string::npos) << got;
  // The widget's own DA, not the field's, sets font and size.
  Dict own = mk(Dict().with("CA", Object::string("OK")).with("BG", grey(1)));
  own.set("DA", Object::string("/Cour 8 Tf 1 0 0 rg"));
  EXPECT_EQ(content(push_button_appearance(doc, own, {0, 0, 100, 20}, 0)),
            "1 g 0 0 100 20 re f\n1 0 0 rg\nBT /Cour 8 Tf 45.2 8.112 Td (OK) Tj ET\n");
}

TEST(ButtonAppearance, PushButtonIconWinsOverCaption) {
  fixture::PdfFixture f = fixture::page_document(1);
  const ObjRef icon = f.add(Object(obj::Stream{
      Dict::typed("XObject").with("Subtype", Object::name("Form")).with("BBox", Object(Array{Object(std::int64_t{10}), Object(std::int64_t{10}), Object(std::int64_t{60}), Object(std::int64_t{35})})),
      obj::Bytes{}}));
  const ObjRef missing{900, 0};
  const auto doc = plain_doc(f);
  struct Case {
    ObjRef ref;
    const char* draw;
  };
  // Icon box 50 × 25 into 104 × 54: scale min(100/50, 50/25) = 2; unreadable: the widget's own box.
  for (const Case& c : {Case{icon, "q 2 0 0 2 -18 -18 cm /Icon Do Q\n"},
                        Case{missing, "q 0.9259259259259259 0 0 0.9259259259259259 3.8518518518518547 2 cm /Icon Do Q\n"}}) {
    const Dict widget = mk(Dict().with("I", Object(c.ref)).with("CA", Object::string("Go")).with("BG", grey(1)));
    const auto s = push_button_appearance(doc, widget, {0, 0, 104, 54}, 0);
    EXPECT_EQ(content(s), std::string("1 g 0 0 104 54 re f\n") + c.draw);
    const Dict* res = s.dict.get("Resources")->as_dict();
    EXPECT_EQ(*res->get("XObject")->as_dict()->get("Icon"), Object(c.ref));
    EXPECT_FALSE(res->contains("Font"));
  }
}

TEST(ButtonAppearance, PushButtonHonoursRotation) {
  const auto doc = plain_doc();
  const auto s = push_button_appearance(doc, mk(Dict().with("CA", Object::string("OK"))), {0, 0, 100, 20}, 90);
  EXPECT_EQ(*s.dict.get("Matrix"), Object(Array{Object(std::int64_t{0}), Object(std::int64_t{1}), Object(std::int64_t{-1}),
                                                Object(std::int64_t{0}), Object(100.0), Object(std::int64_t{0})}));
  EXPECT_EQ(*s.dict.get("BBox"), Object(Array{Object(std::int64_t{0}), Object(std::int64_t{0}), Object(20.0), Object(100.0)}));
}

}  // namespace
}  // namespace quorsel_core::forms
