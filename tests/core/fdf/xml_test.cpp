#include "core/fdf/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace quorsel_core::fdf {
namespace {

// The tree as the writer gives it back, or "FAIL" when the text is refused.
std::string reread(std::string_view text) {
  const auto e = parse_xml(text);
  if (!e) return "FAIL";
  std::string out;
  e->write_xml(out);
  return out;
}

struct ReadCase {
  const char* input;
  const char* written;
};

TEST(XmlTree, ReadsLooselyFormedTextAndWritesItBack) {
  const std::vector<ReadCase> cases = {
      {"<a><b>x</c></a>", "<a><b>x</b></a>"},  // closing names are not compared
      {"<a><b>", "<a><b/></a>"},              // open elements close at the end
      {"</a>", "FAIL"},
      {"<a", "FAIL"},
      {"<a b=>", "FAIL"},
      {"<a b='x>", "FAIL"},
      {"", "FAIL"},
      {"just text", "FAIL"},
      {"<a b=1 c='2'>", "<a/>"},  // an unquoted value ends attribute reading
      {"<a x y='1'>", "<a x y=\"1\"/>"},
      {"<a b='it&apos;s' c='&#65;&#x42;&#X43;'/>", "<a b=\"it's\" c=\"AB&amp;#X43;\"/>"},
      {"<a>&amp;lt;</a>", "<a>&amp;lt;</a>"},
      {"<a>AT&T</a>", "<a>AT&amp;T</a>"},
      {"<a>&lt</a>", "<a>&amp;lt</a>"},
      {"<?xml version='1.0'?><!-- c --><!DOCTYPE a><a/><b/>", "<a/>"},
      {"<a / ><b/>", "<a><b/></a>"},  // "/" not last before ">": a stays open
      {"<a b='1>2'>", "<a b=\"1&gt;2\"/>"},  // ">" inside a quoted value does not end the tag
      {"<a title=\"a > b\" n='2'/>", "<a title=\"a &gt; b\" n=\"2\"/>"},
      {"<a t='x&quot;y'>1 &lt; 2</a>", "<a t=\"x&quot;y\">1 &lt; 2</a>"},
      {"<a><![CDATA[<x>&amp;]]></a>", "<a>&lt;x&gt;&amp;amp;</a>"},  // CDATA is not unescaped
      {"<a><![CDATA[open", "<a>open</a>"},
      {"<a><!-- never closed", "<a/>"},
      {"text<a>in</a>after<b/>", "<a>in</a>"},  // top-level text and later elements dropped
      {"<x:a xmlns:x='u'><x:b/></x:a>", "<x:a xmlns:x=\"u\"><x:b/></x:a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(reread(c.input), c.written) << c.input;
}

TEST(XmlTree, MixedContentKeepsWhiteSpaceRunsAndChildrenInOrder) {
  const auto a = parse_xml("<a>\n<b>x</b>\n</a>");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->content.size(), 3u);
  EXPECT_EQ(a->content[0], Content::of_text("\n"));
  EXPECT_EQ(a->content[1], Content::of_child(0));
  EXPECT_EQ(a->content[2], Content::of_text("\n"));
  EXPECT_EQ(a->text, "\n\n");
  EXPECT_EQ(a->all_text(), "\nx\n");
  EXPECT_EQ(a->children.at(0).all_text(), "x");
}

TEST(XmlTree, NamesPrefixesAndAttributes) {
  const auto root = parse_xml("<xdp:xdp xlink:href='h' href='plain' href='second'><xfa:datasets/></xdp:xdp>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->local_name(), "xdp");
  EXPECT_EQ(root->attributes.size(), 3u);  // duplicates stay
  EXPECT_EQ(root->attr("href"), "plain");
  EXPECT_EQ(root->attr("xlink:href"), "h");
  EXPECT_FALSE(root->attr("HREF"));
  ASSERT_NE(root->child("datasets"), nullptr);
  EXPECT_EQ(root->child("datasets")->name, "xfa:datasets");
  EXPECT_EQ(root->child("xfa:datasets"), nullptr);  // the argument keeps its prefix
}

TEST(XmlTree, HandBuiltElementsWriteTextFirstAndSetTextReplacesChildren) {
  Element a;
  a.name = "a";
  a.text = "t";
  Element b;
  b.name = "b";
  a.children.push_back(b);
  std::string out;
  a.write_xml(out);
  EXPECT_EQ(out, "<a>t<b/></a>");
  EXPECT_EQ(a.all_text(), "t");

  Element& added = a.push_child(Element{"c", {}, {}, "", {}});
  added.set_text("inner");
  EXPECT_EQ(a.content.back(), Content::of_child(1));
  out.clear();
  a.write_xml(out);
  EXPECT_EQ(out, "<a><c>inner</c></a>");  // the content list now decides

  Element e;
  e.name = "e";
  e.attributes = {{"k", "v"}};
  e.push_child(Element{"x", {}, {}, "", {}});
  e.set_text("");
  out.clear();
  e.write_xml(out);
  EXPECT_EQ(out, "<e k=\"v\"></e>");  // one empty run still has an end tag
  EXPECT_TRUE(e.children.empty());
  EXPECT_EQ(e.clone(), e);
}

TEST(XmlTree, UnescapeDecodesFiveNamesAndScalarReferencesOnly) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#x41;&#X41;&#65;&#+66;&#x+43;", "A&#X41;ABC"},
      {"&#xD800;&#x110000;&#4294967296;&#;&#x;&#1a;", "&#xD800;&#x110000;&#4294967296;&#;&#x;&#1a;"},
      {"&#x1F600;&#955;", "\xF0\x9F\x98\x80\xCE\xBB"},
      {"&a&lt;", "&a<"},  // a candidate ends at the next "&"
      {"&nbsp; & ;", "&nbsp; & ;"},
      {"&&&;", "&&&;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unescape(in), out) << in;
}

TEST(XmlTree, EscapeGivesTextEveryXmlReaderKeeps) {
  const std::string in = std::string("a\tb\nc\rd\x0C" "e\"<>&'") + "\xEF\xBF\xBE" + "\xFF" + std::string(1, '\0') + "\xCE\xBB";
  EXPECT_EQ(escape(in), "a\tb\nc&#13;d\xEF\xBF\xBD" "e&quot;&lt;&gt;&amp;'\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xCE\xBB");
  EXPECT_EQ(escape(in, EscapeFor::Attribute),
            "a&#9;b&#10;c&#13;d\xEF\xBF\xBD" "e&quot;&lt;&gt;&amp;'\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xCE\xBB");
  // What a reader gets back.
  EXPECT_EQ(unescape(escape(in, EscapeFor::Attribute)), xml_clean(in));
  EXPECT_EQ(xml_clean(in), "a\tb\nc\rd\xEF\xBF\xBD" "e\"<>&'\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xCE\xBB");
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(XmlTree, RefusesDeepNestingAndHugeNodeCountsWithTheirReason) {
  const auto deep = parse_xml(repeat("<a>", 1'000'000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(refusal_text("invalid XFDF", deep.error()), "invalid XFDF: nested deeper than 256 levels");
  // 256 levels are read, the 257th is one too many (a self-closing element counts too).
  EXPECT_TRUE(parse_xml(repeat("<a>", 255) + "<b/>"));
  EXPECT_FALSE(parse_xml(repeat("<a>", 256) + "<b/>"));

  const auto many = parse_xml("<r>" + repeat("<a/>", 4'000'000) + "</r>");
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().reason, "more than 1,000,000 elements and attributes");

  std::string attrs = "<a";
  for (int i = 0; i < 2'000'000; ++i) attrs += " a='1'";
  attrs += "/>";
  const auto wide = parse_xml(attrs);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().reason, "more than 1,000,000 elements and attributes");
}

TEST(XmlTree, RefusesDocumentsThatDeclareEntities) {
  const std::vector<std::string> cases = {
      // Billion laughs.
      "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;&lol;&lol;'>"
      "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;'>]><lolz>&lol3;</lolz>",
      // An external entity naming a file.
      "<!DOCTYPE xfdf [<!ENTITY secret SYSTEM 'file:///etc/passwd'>]><xfdf><fields><field name='a'>"
      "<value>&secret;</value></field></fields></xfdf>",
      // A parameter entity, after a comment inside the subset.
      "<!DOCTYPE a [<!-- x --><!ENTITY % p 'q'>]><a/>",
  };
  for (const auto& text : cases) {
    const auto e = parse_xml(text);
    ASSERT_FALSE(e) << text;
    EXPECT_EQ(e.error().reason, "the document declares entities") << text;
  }
  // A DOCTYPE without declarations, and entity-like text after the root, are fine.
  EXPECT_TRUE(parse_xml("<!DOCTYPE a SYSTEM 'a.dtd'><a/>"));
  EXPECT_TRUE(parse_xml("<a>&lt;!ENTITY</a><!ENTITY x 'y'>"));
}

TEST(XmlTree, LongRunsOfAmpersandsAndLongValuesReadInLinearTime) {
  const std::string amps(16u << 20, '&');
  const auto a = parse_xml("<a>" + amps + "</a>");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text, amps);

  const std::string value(16u << 20, 'v');
  const std::string doc = "<a t='" + value + "'/>";
  const auto big = parse_xml(doc);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->attr("t"), value);

  const fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "8");
  const auto refused = parse_xml(doc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, "longer than 8 MB");
}

}  // namespace
}  // namespace quorsel_core::fdf
