#include "core/xfa/template.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "xfa_fixture.h"

namespace quorsel_core::xfa {
namespace {

using test::node_of;
using test::xml_of;

TEST(XfaMeasure, UnitsAndFallbacks) {
  struct Case {
    const char* text;
    double points;
  };
  for (const Case& c : {Case{"1in", 72}, Case{"1", 72}, Case{"2in", 144}, Case{"72pt", 72},
                        Case{"  3 px  ", 2.25}, Case{"abc", 0}, Case{"1.5e2", 108}, Case{"10mm", 720 / 25.4},
                        Case{"0.5cm", 36 / 2.54}, Case{"1000mp", 1}, Case{"2inch", 144}, Case{"1 q", 72},
                        Case{"-2pt", -2}, Case{"+4pt", 4}, Case{"", 0}, Case{"1e999", 72}}) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(measure(c.text), c.points, 1e-9);
  }
  // A number too large for a double is no number, and an overflow in the conversion is 0.
  EXPECT_EQ(measure(std::string(400, '9') + "pt"), 0);
  EXPECT_EQ(measure("1" + std::string(308, '0') + "in"), 0);
  EXPECT_TRUE(std::isfinite(measure("1" + std::string(306, '0') + "in")));
}

TEST(XfaColor, NumbersAndRgb) {
  EXPECT_EQ(color("255, 0 ,128"), (std::vector<double>{255, 0, 128}));
  EXPECT_EQ(color("a,255,,0,0"), (std::vector<double>{255, 0, 0}));
  struct Case {
    const char* text;
    Rgb rgb;
  };
  for (const Case& c : {Case{"255,0,128", {1, 0, 128.0 / 255}}, Case{"255,0", {0, 0, 0}},
                        Case{"a,255,0,0", {1, 0, 0}}, Case{"", {0, 0, 0}},
                        // Components clamp to 0..1.
                        Case{"510,-3,255", {1, 0, 1}}}) {
    SCOPED_TRACE(c.text);
    const Rgb got = color_rgb(c.text);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.rgb[i], 1e-12);
  }
}

TEST(XfaValueText, FirstValueElement) {
  const fdf::Element v = xml_of("<value><items><text>x</text></items><integer>42</integer><text>no</text></value>");
  EXPECT_EQ(value_text(v.children), "42");
  const fdf::Element ex = xml_of("<value><exData>a\n  b </exData></value>");
  EXPECT_EQ(value_text(ex.children), "a b");
  const fdf::Element none = xml_of("<value><items/><image/></value>");
  EXPECT_EQ(value_text(none.children), std::nullopt);
  const fdf::Element empty = xml_of("<value><text/></value>");
  EXPECT_EQ(value_text(empty.children), "");
}

TEST(XfaParseNode, KindsAndNonNodes) {
  struct Case {
    const char* text;
    std::optional<NodeKind> kind;
  };
  for (const Case& c : {Case{"<subform/>", NodeKind::Subform}, Case{"<subformSet/>", NodeKind::Subform},
                        Case{"<t:field xmlns:t=\"u\"/>", NodeKind::Field}, Case{"<draw/>", NodeKind::Draw},
                        Case{"<exclGroup/>", NodeKind::ExclGroup}, Case{"<area/>", NodeKind::Area},
                        Case{"<pageSet><field/></pageSet>", std::nullopt}, Case{"<proto/>", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    const auto n = parse_node(xml_of(c.text), FontStyle{});
    ASSERT_EQ(n.has_value(), c.kind.has_value());
    if (n) {
      EXPECT_EQ(n->kind, *c.kind);
    }
  }
  // A pageSet among a subform's children is no child node, nor anything below it.
  const Node s = node_of("<subform name=\"a\"><pageSet><pageArea><field name=\"x\"/></pageArea></pageSet>"
                         "<field name=\"b\"/><variables/><draw/></subform>");
  ASSERT_EQ(s.children.size(), 2u);
  EXPECT_EQ(s.children[0].name, "b");
  EXPECT_EQ(s.children[1].kind, NodeKind::Draw);
}

TEST(XfaParseNode, Occurrence) {
  struct Case {
    const char* occur;
    std::uint32_t min;
    std::optional<std::uint32_t> max;
    std::uint32_t initial;
  };
  const std::uint32_t big = 4294967295u;
  for (const Case& c : {Case{"", 1, 1, 1}, Case{"<occur/>", 1, 1, 1}, Case{"<occur max=\"-1\"/>", 1, std::nullopt, 1},
                        Case{"<occur max=\"many\"/>", 1, std::nullopt, 1},
                        Case{"<occur min=\"0\"/>", 0, 1, 1}, Case{"<occur min=\"+3\" max=\"5\"/>", 3, 5, 3},
                        Case{"<occur min=\"x\" initial=\"2\"/>", 1, 1, 2},
                        Case{"<occur initial=\"4294967295\" max=\"-1\"/>", 1, std::nullopt, big},
                        Case{"<occur max=\"4294967295\"/>", 1, big, 1},
                        // A number past 32 bits does not read.
                        Case{"<occur min=\"4294967296\" max=\"4294967296\" initial=\"4294967296\"/>", 1,
                             std::nullopt, 1}}) {
    SCOPED_TRACE(c.occur);
    const Node n = node_of(std::string("<subform>") + c.occur + "</subform>");
    EXPECT_EQ(n.min, c.min);
    EXPECT_EQ(n.max, c.max);
    EXPECT_EQ(n.initial, c.initial);
  }
}

TEST(XfaParseNode, WidgetsCaptionsAndBorders) {
  struct UiCase {
    const char* ui;
    Ui want;
  };
  for (const UiCase& c : {UiCase{"", {Ui::TextEdit{false}}}, UiCase{"<ui><picture/></ui>", {Ui::TextEdit{false}}},
                          UiCase{"<ui/>", {Ui::TextEdit{false}}},
                          UiCase{"<ui><textEdit multiLine=\"1\"/></ui>", {Ui::TextEdit{true}}},
                          UiCase{"<ui><checkButton shape=\"round\"/></ui>", {Ui::CheckButton{true}}},
                          UiCase{"<ui><choiceList open=\"always\"/></ui>", {Ui::ChoiceList{true}}},
                          UiCase{"<ui><choiceList open=\"onEntry\"/></ui>", {Ui::ChoiceList{false}}},
                          UiCase{"<ui><button/></ui>", {Ui::Button{}}}, UiCase{"<ui><signature/></ui>", {Ui::Signature{}}},
                          UiCase{"<ui><barcode/></ui>", {Ui::Barcode{"QRCode"}}},
                          UiCase{"<ui><barcode type=\"code128\"/></ui>", {Ui::Barcode{"code128"}}}}) {
    SCOPED_TRACE(c.ui);
    EXPECT_EQ(node_of(std::string("<field>") + c.ui + "</field>").ui, c.want);
  }

  struct CaptionCase {
    const char* caption;
    std::optional<Caption> want;
  };
  for (const CaptionCase& c :
       {CaptionCase{"<caption><value><text>Name</text></value></caption>", Caption{"Name", "left", -1}},
        CaptionCase{"<caption placement=\"top\" reserve=\"10pt\"><value><text>N</text></value></caption>",
                    Caption{"N", "top", 10}},
        CaptionCase{"<caption presence=\"hidden\"><value><text>Name</text></value></caption>", std::nullopt},
        CaptionCase{"<caption><para/></caption>", std::nullopt}}) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(node_of(std::string("<field>") + c.caption + "</field>").caption, c.want);
  }

  const Rgb red{1, 0, 0};
  struct BorderCase {
    const char* border;
    std::optional<Border> want;
  };
  for (const BorderCase& c : {
           BorderCase{"", std::nullopt},
           BorderCase{"<border/>", Border{{0, 0, 0}, 0.5, std::nullopt}},
           BorderCase{"<border presence=\"invisible\"><edge/></border>", std::nullopt},
           BorderCase{"<border><edge presence=\"hidden\"/></border>", std::nullopt},
           BorderCase{"<border><edge presence=\"hidden\"/><fill><color value=\"255,0,0\"/></fill></border>",
                      Border{{0, 0, 0}, 0, red}},
           BorderCase{"<border><edge thickness=\"2pt\"><color value=\"255,0,0\"/></edge><fill/></border>",
                      Border{red, 2, std::nullopt}},
           BorderCase{"<ui><textEdit><border><edge thickness=\"1pt\"/></border></textEdit></ui>",
                      Border{{0, 0, 0}, 1, std::nullopt}},
       }) {
    SCOPED_TRACE(c.border);
    EXPECT_EQ(node_of(std::string("<field>") + c.border + "</field>").border, c.want);
  }
}

TEST(XfaParseNode, ValuesItemsAndDraws) {
  struct DrawCase {
    const char* value;
    DrawValue want;
    std::optional<std::string> text;
  };
  for (const DrawCase& c : {
           DrawCase{"", {DrawValue::None{}}, std::nullopt},
           DrawCase{"<value><text>Hi</text></value>", {DrawValue::Text{"Hi"}}, "Hi"},
           DrawCase{"<value><rectangle/></value>", {DrawValue::Rectangle{0.5}}, std::nullopt},
           DrawCase{"<value><rectangle><edge thickness=\"2pt\"/></rectangle></value>", {DrawValue::Rectangle{2}},
                    std::nullopt},
           DrawCase{"<value><line slope=\"/\"><edge thickness=\"1pt\"/></line></value>", {DrawValue::Line{1, true}},
                    std::nullopt},
           DrawCase{"<value><line/></value>", {DrawValue::Line{0.5, false}}, std::nullopt},
       }) {
    SCOPED_TRACE(c.value);
    const Node n = node_of(std::string("<draw>") + c.value + "</draw>");
    EXPECT_EQ(n.draw, c.want);
    EXPECT_EQ(n.value, c.text);
  }
  const Node list = node_of(
      "<field><items><text>One</text><text>Two</text></items><items save=\"1\"><text>1</text><text>2</text></items>"
      "<items><text>late</text></items></field>");
  EXPECT_EQ(list.items, (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(list.save_items, (std::vector<std::string>{"late"}));
}

TEST(XfaParseNode, AttributesFontsAndLayout) {
  const Node n = node_of(
      "<subform name=\"s\" x=\"1in\" y=\"2pt\" w=\"10mm\" minH=\"3pt\" layout=\"rl-tb\" presence=\"invisible\" "
      "columnWidths=\" 1in  36pt \"><font size=\"12pt\" weight=\"bold\"><fill><color value=\"0,0,255\"/></fill></font>"
      "<margin leftInset=\"1pt\" bottomInset=\"4pt\"/><para hAlign=\"center\"/><bind match=\"dataRef\" ref=\"$.a\"/>"
      "<break before=\"pageArea\"/><field name=\"inner\"><font weight=\"normal\"/></field><draw/></subform>");
  EXPECT_EQ(n.name, "s");
  EXPECT_EQ(n.x, 72);
  EXPECT_EQ(n.y, 2);
  EXPECT_NEAR(*n.w, 720 / 25.4, 1e-9);
  EXPECT_EQ(n.h, std::nullopt);
  EXPECT_EQ(n.min_h, 3);
  EXPECT_EQ(n.layout, Layout::LrTb);
  EXPECT_FALSE(n.hidden);
  EXPECT_TRUE(n.invisible);
  EXPECT_EQ(n.column_widths, (std::vector<double>{72, 36}));
  EXPECT_EQ(n.font, (FontStyle{12, {0, 0, 1}, true}));
  EXPECT_EQ(n.margin, (Margin{1, 0, 0, 4}));
  EXPECT_EQ(n.h_align, "center");
  EXPECT_EQ(n.bind, (Bind{"dataRef", "$.a"}));
  EXPECT_TRUE(n.break_before);
  ASSERT_EQ(n.children.size(), 2u);
  EXPECT_EQ(n.children[0].font, (FontStyle{12, {0, 0, 1}, false}));
  EXPECT_EQ(n.children[1].font, (FontStyle{12, {0, 0, 1}, true}));

  struct Case {
    const char* text;
    bool hidden;
    bool break_before;
    Layout layout;
    bool bind_absent;
  };
  for (const Case& c : {Case{"<subform presence=\"hidden\"/>", true, false, Layout::Position, true},
                        Case{"<subform presence=\"inactive\" layout=\"table\"/>", true, false, Layout::Table, true},
                        Case{"<subform layout=\"row\"><bind ref=\"$.a\"/></subform>", false, false, Layout::Row, true},
                        Case{"<subform layout=\"tb\"><breakBefore targetType=\"pageArea\"/></subform>", false, true,
                             Layout::Tb, false},
                        Case{"<subform layout=\"x\"><breakBefore targetType=\"contentArea\"/><break before=\"pageArea\"/>"
                             "</subform>",
                             false, true, Layout::Position, false},
                        Case{"<subform><break/></subform>", false, false, Layout::Position, false}}) {
    SCOPED_TRACE(c.text);
    const Node m = node_of(c.text);
    EXPECT_EQ(m.hidden, c.hidden);
    EXPECT_EQ(m.break_before, c.break_before);
    EXPECT_EQ(m.layout, c.layout);
    if (c.bind_absent) {
      EXPECT_EQ(m.bind, std::nullopt);
    }
  }
}

TEST(XfaParseNode, DeepHandBuiltTreeIsCutAtTheNestingBound) {
  // The reader refuses deeper text; trees built in code are cut rather than recursed into.
  fdf::Element sub;
  sub.name = "subform";
  fdf::Element root = sub;
  fdf::Element* at = &root;
  for (int i = 0; i < 2000; ++i) at = &at->push_child(sub);
  const auto n = parse_node(root, FontStyle{});
  ASSERT_TRUE(n);
  std::size_t depth = 1;
  for (const Node* p = &*n; !p->children.empty(); p = &p->children.front()) ++depth;
  EXPECT_EQ(depth, 256u);
}

}  // namespace
}  // namespace quorsel_core::xfa
