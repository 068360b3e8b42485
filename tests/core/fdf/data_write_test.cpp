#include "core/fdf/data_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fdf/xml.h"
#include "pairs.h"
#include "pdf_fixture.h"

namespace quorsel_core::fdf {
namespace {

using forms::FieldValue;
using test::exchange_fixture;
using test::lst;
using test::nam;
using test::txt;

std::string as_string(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

std::expected<FieldPairs, Error> read_back(const std::string& text) {
  return parse_any_field_data(fixture::bytes_of(text));
}

// xmllint's verdict on a text: empty when it is well-formed, its complaint otherwise; nothing
// when xmllint is not installed.
std::optional<std::string> xmllint_complaint(const std::string& text) {
  if (!fixture::have_program("xmllint")) return std::nullopt;
  const fixture::TempFile file("data.xml");
  file.write(fixture::bytes_of(text));
  const auto out = fixture::program_output({"sh", "-c", "xmllint --noout \"$0\" 2>&1 || echo failed", file.path().string()});
  return out.value_or("xmllint did not run");
}

const FieldPairs kGoldenPairs = {{"name", txt("Jane Doe")},
                                 {"address.city", txt("Αθήνα")},
                                 {"address.zip", txt("12345")},
                                 {"agree", nam("Yes")},
                                 {"colors", lst({"Red", "Blue"})}};

TEST(FormDataWrite, FdfAndXfdfEqualTheirGoldenFiles) {
  EXPECT_EQ(as_string(fields_to_fdf(kGoldenPairs, "form.pdf")), as_string(exchange_fixture("golden.fdf")));
  EXPECT_EQ(fields_to_xfdf(kGoldenPairs, "form.pdf"), as_string(exchange_fixture("golden.xfdf")));
}

TEST(FormDataWrite, FdfFileLayoutIsFixed) {
  obj::Dict fdf;
  fdf.set("Annots", obj::Object(obj::Array{obj::Object(obj::ObjRef{2, 0})}));
  const auto bytes = fdf_file(fdf, {obj::Object(obj::Dict().with("Type", obj::Object::name("Annot"))),
                                    obj::Object::string("x")});
  EXPECT_EQ(as_string(bytes),
            "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n"
            "1 0 obj\n<</FDF <</Annots [2 0 R] >> >>\nendobj\n"
            "2 0 obj\n<</Type /Annot >>\nendobj\n"
            "3 0 obj\n(x)\nendobj\n"
            "trailer\n<</Root 1 0 R>>\n%%EOF\n");
  EXPECT_EQ(as_string(fields_to_fdf({}, "")),
            "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<</FDF <</Fields [] /F () >> >>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n");
}

TEST(FormDataWrite, ValuesAsPdfObjects) {
  EXPECT_EQ(value_object(txt("a")), obj::Object::string("a"));
  EXPECT_EQ(value_object(nam("Off")), obj::Object::name("Off"));
  EXPECT_EQ(value_object(FieldValue::none()), obj::Object::string(""));
  EXPECT_EQ(value_object(lst({"one"})), obj::Object::string("one"));
  EXPECT_EQ(value_object(lst({})), obj::Object(obj::Array{}));
  EXPECT_EQ(value_object(lst({"a", "b"})), obj::Object(obj::Array{obj::Object::string("a"), obj::Object::string("b")}));
}

TEST(FormDataWrite, XfdfNestsDottedNames) {
  EXPECT_EQ(fields_to_xfdf({{"a.b", txt("x")}, {"a.c", txt("y")}}, ""),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n<fields>\n"
            "  <field name=\"a\">\n"
            "    <field name=\"b\">\n      <value>x</value>\n    </field>\n"
            "    <field name=\"c\">\n      <value>y</value>\n    </field>\n"
            "  </field>\n</fields>\n<f href=\"\"/>\n</xfdf>\n");
  const std::string own_and_nested = fields_to_xfdf({{"a", txt("1")}, {"a.b", txt("2")}, {"e", lst({})}}, "t.pdf");
  EXPECT_NE(own_and_nested.find("  <field name=\"a\">\n    <value>1</value>\n    <field name=\"b\">\n"), std::string::npos)
      << own_and_nested;
  EXPECT_NE(own_and_nested.find("  <field name=\"e\">\n  </field>\n"), std::string::npos) << own_and_nested;
}

TEST(FormDataWrite, PlainXmlElementNames) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"1st name", "_1st_name"}, {"é", "é"},           {"", "_"},       {"ª", "_"},
      {"a:b", "a_b"},            {"-x", "_-x"},        {".x", "_.x"},   {"_x", "_x"},
      {"Ωμέγα.2", "Ωμέγα.2"},    {"x²", "x_"},         {"東京", "東京"}, {"a\xFF" "b", "a_b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_element_name(in), out) << in;
  EXPECT_EQ(fields_to_xml({{"1st name", txt("a<b")}, {"l", lst({"x", "y"})}, {"n", FieldValue::none()}}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fields>\n  <_1st_name>a&lt;b</_1st_name>\n"
            "  <l>x, y</l>\n  <n></n>\n</fields>\n");
}

TEST(FormDataWrite, TabDelimitedPutsSpacesForTabsAndLineBreaks) {
  EXPECT_EQ(fields_to_tab_delimited({{"a\tb", txt("1\r\n2")}, {"c", lst({"x", "y"})}, {"d", nam("On")}}),
            "a b\tc\td\n1  2\tx, y\tOn\n");
  EXPECT_EQ(fields_to_tab_delimited({}), "\n\n");
}

// What each format gives back for the same pairs.
TEST(FormDataWrite, EveryFormatReadsBackAsDocumented) {
  const FieldPairs pairs = {
      {"lt", txt("a<b")},
      {"amp", txt("AT&T")},
      {"quotes", txt("\"q\" 'a'")},
      {"crlf", txt("line1\r\nline2")},
      {"tab", txt("a\tb")},
      {"ff", txt("page\fbreak")},
      {"greek", txt("Καλημέρα")},
      {"cjk", txt("東京都")},
      {"empty", txt("")},
      {"state", nam("On")},
      {"none", FieldValue::none()},
      {"list0", lst({})},
      {"list1", lst({"only"})},
      {"list3", lst({"a", "b<", "c&"})},
      {"outer..inner", txt("dots")},
      {"outer.x", txt("x")},
      {"lt", txt("again")},
      {"", txt("empty name")},
  };

  FieldPairs fdf = pairs;
  fdf[10].second = txt("");      // none
  fdf[12].second = txt("only");  // a one-entry list
  EXPECT_EQ(read_back(as_string(fields_to_fdf(pairs, "f.pdf"))), fdf);

  const FieldPairs xfdf = {
      {"lt", txt("again")},  // one element, the last value
      {"amp", txt("AT&T")},
      {"quotes", txt("\"q\" 'a'")},
      {"crlf", txt("line1\r\nline2")},
      {"tab", txt("a\tb")},
      {"ff", txt("page\xEF\xBF\xBD" "break")},
      {"greek", txt("Καλημέρα")},
      {"cjk", txt("東京都")},
      {"empty", txt("")},
      {"state", txt("On")},
      {"none", txt("")},
      // list0: no value lines, no pair
      {"list1", txt("only")},
      {"list3", lst({"a", "b<", "c&"})},
      {"outer..inner", txt("dots")},
      {"outer.x", txt("x")},
      {"", txt("empty name")},
  };
  const std::string xfdf_text = fields_to_xfdf(pairs, "f \"&\" <x>.pdf");
  EXPECT_EQ(read_back(xfdf_text), xfdf);
  EXPECT_EQ(target_file(fixture::bytes_of(xfdf_text)), "f \"&\" <x>.pdf");

  const FieldPairs xml = {
      {"lt", txt("a<b")},
      {"amp", txt("AT&T")},
      {"quotes", txt("\"q\" 'a'")},
      {"crlf", txt("line1\r\nline2")},
      {"tab", txt("a\tb")},
      {"ff", txt("page\xEF\xBF\xBD" "break")},
      {"greek", txt("Καλημέρα")},
      {"cjk", txt("東京都")},
      {"empty", txt("")},
      {"state", txt("On")},
      {"none", txt("")},
      {"list0", txt("")},
      {"list1", txt("only")},
      {"list3", txt("a, b<, c&")},
      {"outer..inner", txt("dots")},
      {"outer.x", txt("x")},
      {"lt", txt("again")},
      {"_", txt("empty name")},
  };
  const std::string xml_text = fields_to_xml(pairs);
  EXPECT_EQ(read_back(xml_text), xml);

  const FieldPairs tab = {
      {"lt", txt("a<b")},
      {"amp", txt("AT&T")},
      {"quotes", txt("\"q\" 'a'")},
      {"crlf", txt("line1  line2")},
      {"tab", txt("a b")},
      {"ff", txt("page\fbreak")},
      {"greek", txt("Καλημέρα")},
      {"cjk", txt("東京都")},
      {"empty", txt("")},
      {"state", txt("On")},
      {"none", txt("")},
      {"list0", txt("")},
      {"list1", txt("only")},
      {"list3", txt("a, b<, c&")},
      {"outer..inner", txt("dots")},
      {"outer.x", txt("x")},
      {"lt", txt("again")},
  };
  EXPECT_EQ(read_back(fields_to_tab_delimited(pairs)), tab);

  // Other programs read the XML ones too.
  for (const std::string& text : {xfdf_text, xml_text}) {
    if (const auto complaint = xmllint_complaint(text)) {
      EXPECT_EQ(*complaint, "") << text;
    }
  }
}

TEST(FormDataWrite, XmlOutputIsWellFormedForEveryCharacter) {
  std::string every;
  for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
  every += "\xEF\xBF\xBE\xEF\xBF\xBF\xFF\xC0\x80\xED\xA0\x80";  // U+FFFE, U+FFFF, invalid bytes
  const FieldPairs pairs = {{every, txt(every)}, {"x." + every, lst({every, every})}};
  if (!fixture::have_program("xmllint")) GTEST_SKIP() << "xmllint missing";
  EXPECT_EQ(xmllint_complaint(fields_to_xfdf(pairs, every)), "");
  EXPECT_EQ(xmllint_complaint(fields_to_xml(pairs)), "");
  const auto back = read_back(fields_to_xfdf(pairs, every));
  ASSERT_TRUE(back);
  ASSERT_FALSE(back->empty());
  EXPECT_EQ(back->front(), (std::pair<std::string, FieldValue>{xml_clean(every), txt(xml_clean(every))}));
}

TEST(FormDataWrite, NamesOfManyPartsStayWithinTheReadersNesting) {
  std::string deep = "p";
  for (int i = 0; i < 400; ++i) deep += ".p";
  const FieldPairs pairs = {{deep, txt("deep")}, {deep + ".q", txt("deeper")}, {"p.p", txt("shallow")}};
  const std::string text = fields_to_xfdf(pairs, "");
  EXPECT_EQ(read_back(text), (FieldPairs{{"p.p", txt("shallow")}, {deep, txt("deep")}, {deep + ".q", txt("deeper")}}));
  if (const auto complaint = xmllint_complaint(text)) {
    EXPECT_EQ(*complaint, "");
  }
}

TEST(FormDataWrite, ManyTopLevelFieldsWriteInLinearTime) {
  FieldPairs pairs;
  constexpr int kFields = 200'000;
  pairs.reserve(kFields);
  for (int i = 0; i < kFields; ++i) pairs.emplace_back("field" + std::to_string(i), txt(std::to_string(i)));
  const auto back = read_back(fields_to_xfdf(pairs, "big.pdf"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, pairs);
}

}  // namespace
}  // namespace quorsel_core::fdf
