#include "core/fdf/data_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pairs.h"
#include "pdf_fixture.h"

namespace quorsel_core::fdf {
namespace {

using test::exchange_fixture;
using test::failure_of;
using test::lst;
using test::nam;
using test::read_text;
using test::txt;

// Hand-written files as other programs write them.
TEST(FormDataRead, PublishedFdfLayoutsReadToTheirPairs) {
  // Indirect fields, /Kids with partial names, CR LF, a cross-reference table and startxref,
  // /V as a string, a name, an array, a reference and a Greek UTF-16 string.
  EXPECT_EQ(parse_any_field_data(exchange_fixture("indirect-kids.fdf")),
            (FieldPairs{{"name", txt("Jane Doe")},
                        {"address.city", txt("ΑΘΩνα")},
                        {"address.tags", lst({"red", "blue", "green"})},
                        {"address.zip", txt("12345")},
                        {"agree", nam("Yes")}}));
  EXPECT_EQ(target_file(exchange_fixture("indirect-kids.fdf")), "Tax Form 2026.pdf");
  // Everything inline in the catalog, LF line ends, no table.
  EXPECT_EQ(parse_any_field_data(exchange_fixture("inline.fdf")),
            (FieldPairs{{"Date", txt("Date")}, {"Time", txt("Time")}, {"Choice", lst({"one", "two"})},
                        {"Check", nam("Off")}}));
  EXPECT_EQ(target_file(exchange_fixture("inline.fdf")), "TestFile.pdf");
}

TEST(FormDataRead, PublishedXfdfLayoutsReadToTheirPairs) {
  // A byte-order mark, nested fields, rich text, two values, CDATA.
  EXPECT_EQ(parse_any_field_data(exchange_fixture("nested.xfdf")),
            (FieldPairs{{"Address.City", txt("Αθήνα")},
                        {"Address.Street", txt("1 Main St & Co")},
                        {"Comments", txt("Hello bold world")},
                        {"Colors", lst({"Red", "Blue"})},
                        {"Notes", txt("a < b")}}));
  EXPECT_EQ(target_file(exchange_fixture("nested.xfdf")), "Application Form.pdf");
  // A prefixed root, CR LF, an empty nested name.
  EXPECT_EQ(parse_any_field_data(exchange_fixture("prefixed.xfdf")),
            (FieldPairs{{"order.", txt("empty part")}, {"order.qty", txt("3")}, {"total", txt("12.50")}}));
  EXPECT_EQ(target_file(exchange_fixture("prefixed.xfdf")), "order.pdf");
}

struct FdfCase {
  const char* what;
  std::string body;  // after the header line
  std::string expect;  // "read" or the error text
  FieldPairs pairs;
};

TEST(FormDataRead, FdfEdgeCases) {
  const std::string field_a = "<</T(a)/V(x)>>";
  const std::vector<FdfCase> cases = {
      {"no /Root in the trailer", "1 0 obj <</FDF<</Fields[" + field_a + "]>>>> endobj\ntrailer <<>>\n", "read",
       {{"a", txt("x")}}},
      {"/Root names a missing object", "1 0 obj <</FDF<</Fields[" + field_a + "]>>>> endobj\ntrailer <</Root 9 0 R>>\n",
       "read", {{"a", txt("x")}}},
      {"a stream's dictionary holds /FDF", "1 0 obj <</FDF<</Fields[" + field_a + "]>>/Length 0>>stream\n\nendstream endobj\n",
       "read", {{"a", txt("x")}}},
      {"no dictionary holds /FDF", "1 0 obj <</Type/Catalog>> endobj\n", "not an FDF file", {}},
      {"no objects at all", "trailer <</Root 1 0 R>>\n", "not an FDF file", {}},
      {"a catalog without /FDF", "1 0 obj <</Type/Catalog>> endobj\n2 0 obj <</FDF<<>>>> endobj\ntrailer <</Root 1 0 R>>",
       "missing /FDF", {}},
      {"/FDF without /Fields", "1 0 obj <</FDF<</F(x.pdf)>>>> endobj\n", "read", {}},
      {"/FDF by reference", "1 0 obj <</FDF 2 0 R>> endobj\n2 0 obj <</Fields[" + field_a + "]>> endobj\n", "read",
       {{"a", txt("x")}}},
      {"kids with and without /T",
       "1 0 obj <</FDF<</Fields[<</T(a)/Kids[<</T(b)/V(x)>> <</V(y)>>]>>]>>>> endobj\n", "read",
       {{"a.b", txt("x")}, {"a", txt("y")}}},
      {"names, arrays and other values",
       "1 0 obj <</FDF<</Fields[<</T(n)/V/Off>> <</T(l)/V[(x)/Y(z)]>> <</T(o)/V 3>> <</T(none)>>]>>>> endobj\n", "read",
       {{"n", nam("Off")}, {"l", lst({"x", "z"})}, {"o", forms::FieldValue::none()}}},
      {"a top field without /T", "1 0 obj <</FDF<</Fields[<</Kids[<</T(x)/V(1)>>]>>]>>>> endobj\n", "read",
       {{".x", txt("1")}}},
      {"a parent comes before its kids", "1 0 obj <</FDF<</Fields[<</T(p)/V(1)/Kids[<</T(k)/V(2)>>]>>]>>>> endobj\n",
       "read", {{"p", txt("1")}, {"p.k", txt("2")}}},
      {"a header after other text takes the line's first word",
       "1 0 obj <</FDF<</Fields[9 0 R]>>>> endobj\n9 junk 4 0 obj <</T(a)/V(x)>> endobj\n", "read", {{"a", txt("x")}}},
      {"endobj and a header not on a line of its own",
       "1 0 obj <</FDF<</Fields[2 0 R]>>>> endobj 2 0 obj <</T(a)/V(x)>> endobj\n", "read", {}},
      {"the first object with a number wins",
       "1 0 obj <</FDF<</Fields[2 0 R]>>>> endobj\n2 0 obj <</T(first)/V(x)>> endobj\n2 0 obj <</T(second)/V(y)>> endobj\n",
       "read", {{"first", txt("x")}}},
      {"an object inside an earlier object's string is not an object",
       "1 0 obj <</FDF<</Fields[2 0 R]>>/Note(\n2 0 obj <</T(inner)/V(bad)>>\n)>> endobj\n"
       "2 0 obj <</T(outer)/V(good)>> endobj\n",
       "read", {{"outer", txt("good")}}},
      {"a field listed twice gives its pairs once",
       "1 0 obj <</FDF<</Fields[2 0 R 2 0 R]>>>> endobj\n2 0 obj <</T(a)/V(x)>> endobj\n", "read", {{"a", txt("x")}}},
      {"an indirect /T is not followed", "1 0 obj <</FDF<</Fields[<</T 2 0 R/V(x)>>]>>>> endobj\n2 0 obj (name) endobj\n",
       "read", {{"", txt("x")}}},
  };
  for (const auto& c : cases) {
    const auto r = read_text("%FDF-1.2\n" + c.body);
    EXPECT_EQ(failure_of(r), c.expect) << c.what;
    if (r) {
      EXPECT_EQ(*r, c.pairs) << c.what;
    }
  }
}

TEST(FormDataRead, ObjectTableKeepsFileOrderAndDuplicates) {
  const auto bytes = fixture::bytes_of(
      "%FDF-1.2\n+7 0 obj (a) endobj\n3 0 obj <</FDF<<>>>> endobj\n7 0 obj (b) endobj\nx 0 obj (c) endobj\n"
      "4294967296 0 obj (d) endobj\n9 0 obj endobj\ntrailer <</Root 3 0 R>>\n");
  const auto objects = fdf_objects(bytes);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0], (std::pair<std::uint32_t, obj::Object>{7, obj::Object::string("a")}));
  EXPECT_EQ(objects[1].first, 3u);
  EXPECT_EQ(objects[2], (std::pair<std::uint32_t, obj::Object>{7, obj::Object::string("b")}));
  const auto root = fdf_root(bytes);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->contains("FDF"));
  EXPECT_EQ(fdf_root(fixture::bytes_of("%FDF-1.2\n1 0 obj (x) endobj\n")).error(), Error::malformed("not an FDF file"));
}

TEST(FormDataRead, XmlEdgeCases) {
  struct XmlCase {
    const char* what;
    std::string text;
    FieldPairs pairs;
  };
  const std::vector<XmlCase> cases = {
      {"two values give a list",
       "<xfdf><fields><field name='a'><value>1</value><value>2</value></field></fields></xfdf>",
       {{"a", lst({"1", "2"})}}},
      {"values are not trimmed", "<xfdf><fields><field name='a'><value> 1 \n</value></field></fields></xfdf>",
       {{"a", txt(" 1 \n")}}},
      {"a field of nested fields only",
       "<xfdf><fields><field name='a'><field name='b'><value>1</value></field></field></fields></xfdf>",
       {{"a.b", txt("1")}}},
      {"an empty nested name", "<xfdf><fields><field name='a'><field name=''><value>1</value></field></field></fields></xfdf>",
       {{"a.", txt("1")}}},
      {"a missing name is empty", "<xfdf><fields><field><value>1</value></field><other/></fields></xfdf>",
       {{"", txt("1")}}},
      {"a prefixed root without a namespace declaration",
       "<p:xfdf><p:fields><p:field name='a'><p:value>1</p:value></p:field></p:fields></p:xfdf>", {{"a", txt("1")}}},
      {"xfdf without fields", "<xfdf><f href='x'/></xfdf>", {}},
      {"plain XML: each child once, prefixes kept",
       "<form><a>1</a><x:b>2<c>3</c></x:b><d/></form>", {{"a", txt("1")}, {"x:b", txt("23")}, {"d", txt("")}}},
      {"an XDP package reads as plain XML",
       "<xdp:xdp><xfa:datasets><xfa:data><f>v</f></xfa:data></xfa:datasets><pdf href='a.pdf'/></xdp:xdp>",
       {{"xfa:datasets", txt("v")}, {"pdf", txt("")}}},
      {"a byte-order mark before XML", "\xEF\xBB\xBF<?xml version='1.0'?>\n<form><a>1</a></form>", {{"a", txt("1")}}},
      {"white space before the first tag", " \r\n\t<form><a>1</a></form>", {{"a", txt("1")}}},
  };
  for (const auto& c : cases) {
    const auto r = read_text(c.text);
    ASSERT_TRUE(r) << c.what << ": " << failure_of(r);
    EXPECT_EQ(*r, c.pairs) << c.what;
  }
  EXPECT_EQ(failure_of(read_text("<a b='x>")), "invalid XML");
  EXPECT_EQ(failure_of(read_text("<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>")),
            "invalid XML: the document declares entities");
}

TEST(FormDataRead, TabDelimitedEdgeCases) {
  struct TabCase {
    const char* text;
    FieldPairs pairs;
  };
  const std::vector<TabCase> cases = {
      {"a\tb\n1", {{"a", txt("1")}}},
      {"a\tb", {{"a", txt("")}}},
      {"a\tb\n", {{"a", txt("")}}},
      {"\tb\nx\ty", {{"b", txt("y")}}},
      {"a\tb\n1\t2\nthird\tline", {{"a", txt("1")}, {"b", txt("2")}}},
      {"a\tb\r\n1\t2 \r\n", {{"a", txt("1")}, {"b", txt("2 ")}}},
      {"", {}},
      {"a\n1\t2\t3", {{"a", txt("1")}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.pairs) << c.text;
}

TEST(FormDataRead, XdpPackagesGiveDataLeavesAndTheEmbeddedFile) {
  const auto p = parse_xdp(exchange_fixture("form.xdp"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->fields, (FieldPairs{{"form1.Name", txt("Ada")},
                                   {"form1.Address.City", txt("Λονδίνο")},
                                   {"form1.Address.Zip", txt("N1")},
                                   {"form1.Item", txt("one")},
                                   {"form1.Item", txt("two")}}));
  const std::string pdf = "%PDF-1.7\n%%EOF\n";
  EXPECT_EQ(p->pdf, std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  EXPECT_EQ(p->href, "form.pdf");
  EXPECT_EQ(target_file(exchange_fixture("form.xdp")), "form.pdf");

  const auto bad = parse_xdp(fixture::bytes_of(
      "<xdp><pdf href='h'><document><chunk>JVBE*Ri0x</chunk></document></pdf>"
      "<datasets><data><a>1</a></data></datasets></xdp>"));
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->pdf);  // a character outside the alphabet
  EXPECT_EQ(bad->href, "h");
  EXPECT_EQ(bad->fields, (FieldPairs{{"a", txt("1")}}));

  const auto empty = parse_xdp(fixture::bytes_of("<xdp><datasets><data/></datasets><pdf/></xdp>"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->fields, (FieldPairs{{"", txt("")}}));
  EXPECT_FALSE(empty->pdf);
  EXPECT_FALSE(empty->href);

  const auto not_xml = parse_xdp(fixture::bytes_of("<xdp"));
  ASSERT_FALSE(not_xml);
  EXPECT_EQ(not_xml.error(), Error::malformed("invalid XDP"));
  EXPECT_EQ(parse_xdp(fixture::bytes_of("<xfdf/>")).error(), Error::malformed("not an XDP package"));
}

TEST(FormDataRead, Base64AsXdpChunksHoldIt) {
  const auto text = [](std::string_view s) -> std::optional<std::string> {
    const auto b = base64_decode(s);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
  };
  EXPECT_EQ(text("TWFu"), "Man");
  EXPECT_EQ(text("TW E=\r\n"), "Ma");
  EXPECT_EQ(text("TQ==trailing*"), "M");  // the first "=" ends the data
  EXPECT_EQ(text("TWFuT"), "Man");        // a lone digit holds no byte
  EXPECT_EQ(text("\tT\fW\nF u"), "Man");
  EXPECT_EQ(text("TW-u"), std::nullopt);
}

TEST(FormDataRead, TargetFileCases) {
  struct TargetCase {
    const char* what;
    std::string text;
    std::optional<std::string> target;
  };
  const std::vector<TargetCase> cases = {
      {"a file specification's /UF", "%FDF-1.2\n1 0 obj <</FDF<</F<</F(short.pdf)/UF(long name.pdf)>>>>>> endobj\n",
       "long name.pdf"},
      {"a file specification without /UF", "%FDF-1.2\n1 0 obj <</FDF<</F<</F(short.pdf)>>>>>> endobj\n", "short.pdf"},
      {"/F by reference", "%FDF-1.2\n1 0 obj <</FDF<</F 2 0 R>>>> endobj\n2 0 obj (ref.pdf) endobj\n", "ref.pdf"},
      {"/F of another type", "%FDF-1.2\n1 0 obj <</FDF<</F 3>>>> endobj\n", std::nullopt},
      {"no catalog", "%FDF-1.2\n", std::nullopt},
      {"an empty href", "<xfdf><f href=''/></xfdf>", std::nullopt},
      {"an href with a prefix", "<xfdf><f xlink:href='a.pdf'/></xfdf>", std::nullopt},
      {"another root", "<fields><f href='a.pdf'/></fields>", std::nullopt},
      {"not XML", "<xfdf", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(target_file(fixture::bytes_of(c.text)), c.target) << c.what;
}

TEST(FormDataRead, PlainNamesDropXfaDecorations) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"form1[0].#subform[0].Name[0]", "form1.Name"},
      {"a..b", "a..b"},
      {"a.[0].b", "a..b"},
      {"#x", ""},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xfa_plain_name(in), out) << in;
}

std::string many(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FormDataRead, HostileFdfStaysLinearAndBounded) {
  const std::string catalog = "%FDF-1.2\n1 0 obj <</FDF<</Fields[<</T(a)/V(b)>>]>>>> endobj\n";
  // Unterminated strings after a million headers: each would lex to the end of the file.
  EXPECT_EQ(read_text(catalog + many("2 obj (\n", 1'000'000)), (FieldPairs{{"a", txt("b")}}));
  // Four megabytes of headers on one line.
  EXPECT_EQ(read_text(catalog + many("x obj ", 700'000)), (FieldPairs{{"a", txt("b")}}));

  // /Kids naming one child twice, on 40 levels: each field once, 33 levels read.
  std::string doubled = "%FDF-1.2\n1 0 obj <</FDF<</Fields[2 0 R 2 0 R]>>>> endobj\n";
  for (int i = 2; i < 42; ++i) {
    doubled += std::to_string(i) + " 0 obj <</T(k)/V(v)/Kids[" + std::to_string(i + 1) + " 0 R " +
               std::to_string(i + 1) + " 0 R]>> endobj\n";
  }
  const auto tree = read_text(doubled);
  ASSERT_TRUE(tree) << failure_of(tree);
  ASSERT_EQ(tree->size(), kMaxFdfDepth + 1);
  EXPECT_EQ(tree->back().first.size(), 2 * kMaxFdfDepth + 1);  // "k.k. ... .k"

  // 500,000 fields, each its own object, all listed by reference.
  constexpr int kFields = 500'000;
  std::string wide = "%FDF-1.2\n1 0 obj <</FDF<</Fields[";
  for (int i = 2; i < kFields + 2; ++i) wide += std::to_string(i) + " 0 R ";
  wide += "]>>>> endobj\n";
  for (int i = 2; i < kFields + 2; ++i) {
    wide += std::to_string(i) + " 0 obj <</T(f" + std::to_string(i) + ")/V(x)>> endobj\n";
  }
  const auto fields = read_text(wide);
  ASSERT_TRUE(fields) << failure_of(fields);
  ASSERT_EQ(fields->size(), static_cast<std::size_t>(kFields));
  EXPECT_EQ(fields->back().first, "f" + std::to_string(kFields + 1));
}

TEST(FormDataRead, OutputPastTheBudgetIsRefused) {
  // A long outer name repeated in every one of many leaves.
  const std::string outer(2u << 20, 'n');
  const std::string fdf = "%FDF-1.2\n1 0 obj <</FDF<</Fields[<</T(" + outer + ")/Kids[" +
                          many("<</T(k)/V()>>", 100'000) + "]>>]>>>> endobj\n";
  EXPECT_EQ(failure_of(read_text(fdf)), "form data too large");
  const std::string xfdf = "<xfdf><fields><field name='" + outer + "'>" +
                           many("<field name='k'><value/></field>", 100'000) + "</field></fields></xfdf>";
  EXPECT_EQ(failure_of(read_text(xfdf)), "form data too large");
  // Parents without values build the long name as often, and give no pair to count.
  EXPECT_EQ(failure_of(read_text("%FDF-1.2\n1 0 obj <</FDF<</Fields[<</T(" + outer + ")/Kids[" +
                                 many("<</T(k)>>", 100'000) + "]>>]>>>> endobj\n")),
            "form data too large");
  EXPECT_EQ(failure_of(read_text("<xfdf><fields><field name='" + outer + "'>" + many("<field name='k'/>", 100'000) +
                                 "</field></fields></xfdf>")),
            "form data too large");
  // The same leaves under a short name read.
  const auto fine = read_text("<xfdf><fields><field name='o'>" + many("<field name='k'><value/></field>", 100'000) +
                              "</field></fields></xfdf>");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->size(), 100'000u);
  EXPECT_LE(output_budget(0), output_budget(1));
}

}  // namespace
}  // namespace quorsel_core::fdf
