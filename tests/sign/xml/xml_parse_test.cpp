// The strict XML reader: each refusal with its message, and the tree it builds.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <ostream>
#include <string>
#include <vector>

#include "sign/xml/xml.h"

namespace xml_parse_test {

namespace sx = quorsel_sign::xml;

struct Refused {
  std::string name;
  std::string input;
  std::string message;
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class XmlRefused : public testing::TestWithParam<Refused> {};

TEST_P(XmlRefused, GivesItsMessage) {
  const auto r = sx::parse(GetParam().input);
  ASSERT_FALSE(r.has_value()) << GetParam().input;
  EXPECT_EQ(r.error(), GetParam().message) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlRefused,
    testing::Values(
        Refused{"NotUtf8", "<a>\xC3\x28</a>", "the document is not UTF-8"},
        Refused{"Surrogate", "<a>\xED\xA0\x80</a>", "the document is not UTF-8"},
        Refused{"Latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
                "only UTF-8 encoded documents are supported"},
        Refused{"DeclOpen", "<?xml version=\"1.0\"", "unterminated construct (missing \"?>\")"},
        Refused{"PiOpen", "<?pi x", "unterminated construct (missing \"?>\")"},
        Refused{"CommentOpen", "<a><!-- x", "unterminated construct (missing \"-->\")"},
        Refused{"CdataOpen", "<a><![CDATA[x", "unterminated construct (missing \"]]>\")"},
        Refused{"RefOpen", "<a>&amp</a>", "unterminated construct (missing \";\")"},
        Refused{"Doctype", "<!DOCTYPE a><a/>", "documents with a document type declaration are not supported"},
        Refused{"Empty", "", "no root element"},
        Refused{"OnlyComments", "<!--c--> <!--d-->", "no root element"},
        Refused{"TwoRoots", "<a/><b/>", "content after the root element"},
        Refused{"NoName", "<a><1/></a>", "expected a name at offset 4"},
        Refused{"NoEquals", "<a b/>", "expected \"=\" at offset 4"},
        Refused{"EndTagJunk", "<a></a  x>", "expected \">\" at offset 8"},
        Refused{"NoSpace", "<a b=\"1\"c=\"2\"/>", "expected whitespace before an attribute at offset 8"},
        Refused{"Unquoted", "<a b=1/>", "expected a quoted attribute value"},
        Refused{"ValueOpen", "<a b=\"1", "unterminated attribute value"},
        Refused{"LtInValue", "<a b=\"<\"/>", "'<' in an attribute value"},
        Refused{"DuplicateAttr", "<a b=\"1\" b=\"2\"/>", "duplicate attribute b"},
        Refused{"DuplicateExpanded", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", "duplicate attribute q:x"},
        Refused{"PrefixUndeclared", "<a xmlns:p=\"\"/>", "a namespace prefix cannot be undeclared in XML 1.0"},
        Refused{"UnboundElement", "<p:a/>", "undeclared prefix p"},
        Refused{"UnboundAttribute", "<a p:b=\"1\"/>", "undeclared prefix p"},
        Refused{"MarkupDecl", "<a><!FOO></a>", "unsupported markup declaration"},
        Refused{"Mismatch", "<a></b>", "</b> does not close <a>"},
        Refused{"NotClosed", "<a>", "element a is not closed"},
        Refused{"Nbsp", "<a>&nbsp;</a>", "undefined entity &nbsp;"},
        Refused{"EmptyEntity", "<a>&;</a>", "undefined entity &;"},
        Refused{"AboveUnicode", "<a>&#x110000;</a>", "bad character reference &#x110000;"},
        Refused{"SurrogateRef", "<a>&#xD800;</a>", "bad character reference &#xD800;"},
        Refused{"HashOnly", "<a>&#;</a>", "bad character reference &#;"},
        Refused{"XOnly", "<a>&#x;</a>", "bad character reference &#x;"},
        Refused{"UpperX", "<a>&#X41;</a>", "bad character reference &#X41;"},
        // Characters XML forbids, by reference or literally.
        Refused{"RefZero", "<a>&#0;</a>", "bad character reference &#0;"},
        Refused{"RefOne", "<a>&#x1;</a>", "bad character reference &#x1;"},
        Refused{"RefInAttr", "<a x=\"&#1;\"/>", "bad character reference &#1;"},
        Refused{"RefPlus", "<a>&#x+41;</a>", "bad character reference &#x+41;"},
        Refused{"LiteralControl", "<a>\x01</a>", "PCDATA invalid Char value 1"},
        Refused{"NameChar", "<a\xE2\x80\x8B/>", "expected a name at offset 2"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlParse, ByteOrderMarkAndUtf8DeclarationsAreAccepted) {
  for (const std::string in : {"\xEF\xBB\xBF<a>x\xEF\xBB\xBF</a>", "<?xml version='1.0' encoding='UTF8'?><a>x\xEF\xBB\xBF</a>",
                               "<?xml version=\"1.0\"?>\n<a>x\xEF\xBB\xBF</a>"}) {
    const auto d = sx::parse(in);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->root.name, "a");
    EXPECT_EQ(d->root.text(), "x\xEF\xBB\xBF");  // the mark inside is ordinary text
  }
}

TEST(XmlParse, TreeKeepsTextCommentsAndPis) {
  const auto d = sx::parse(
      "<?xml-stylesheet href=\"s.css\"?><r>x<![CDATA[<y>]]>z<c>x<!--c-->y</c><d v=\"1\n2\" w=\"a   b\">&#13;</d></r>"
      " <!--after-->");
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->prolog.size(), 1u);
  EXPECT_EQ(d->prolog[0].kind, sx::Node::Kind::Pi);
  EXPECT_EQ(d->prolog[0].target, "xml-stylesheet");
  EXPECT_EQ(d->prolog[0].text, "href=\"s.css\"");
  ASSERT_EQ(d->epilog.size(), 1u);
  EXPECT_EQ(d->epilog[0].kind, sx::Node::Kind::Comment);
  EXPECT_EQ(d->epilog[0].text, "after");
  ASSERT_EQ(d->root.children.size(), 3u);
  EXPECT_EQ(d->root.children[0].kind, sx::Node::Kind::Text);
  EXPECT_EQ(d->root.children[0].text, "x<y>z");  // CDATA joins the text around it
  const sx::Element* c = d->root.elements()[0];
  ASSERT_EQ(c->children.size(), 3u);
  EXPECT_EQ(c->children[1].kind, sx::Node::Kind::Comment);
  EXPECT_EQ(c->children[1].text, "c");
  const sx::Element* e = d->root.elements()[1];
  EXPECT_EQ(e->attr("v"), "1 2");
  EXPECT_EQ(e->attr("w"), "a   b");
  EXPECT_EQ(e->text(), "\r");
  EXPECT_EQ(d->root.text(), "x<y>zxy\r");
}

TEST(XmlParse, LineEndsArriveAsLineFeeds) {
  const auto d = sx::parse("<a>1\r\n2\r3</a>");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->root.text(), "1\n2\n3");
}

TEST(XmlParse, NamespacesResolve) {
  const auto d = sx::parse(
      "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:a=\"1\" b=\"2\" xml:lang=\"en\"><p:c/><e xmlns=\"\"/></r>");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->root.ns, "urn:d");
  ASSERT_EQ(d->root.namespaces.size(), 2u);
  EXPECT_EQ(d->root.namespaces[0], (std::pair<std::string, std::string>{"", "urn:d"}));
  EXPECT_EQ(d->root.namespaces[1], (std::pair<std::string, std::string>{"p", "urn:p"}));
  ASSERT_EQ(d->root.attributes.size(), 3u);
  EXPECT_EQ(d->root.attributes[0].ns, "urn:p");
  EXPECT_EQ(d->root.attributes[0].prefix, "p");
  EXPECT_EQ(d->root.attributes[1].ns, "");  // the default namespace never applies to attributes
  EXPECT_EQ(d->root.attributes[2].ns, sx::kXmlNamespace);
  EXPECT_EQ(d->root.attr("a"), std::nullopt);  // prefixed
  ASSERT_NE(d->root.child("urn:p", "c"), nullptr);
  ASSERT_NE(d->root.child("", "e"), nullptr);  // an empty default declaration puts it in no namespace
  EXPECT_EQ(d->root.child("urn:d", "e"), nullptr);
}

std::string nested(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "<a>";
  for (int i = 0; i < levels; ++i) s += "</a>";
  return s;
}

TEST(XmlParse, NestingLimit) {
  EXPECT_TRUE(sx::parse(nested(257)));
  const auto deep = sx::parse(nested(258));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "elements nested too deeply");
}

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(XmlParse, BillionLaughsStopsAtTheDoctype) {
  std::string in = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  std::string prev = "lol";
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "lol" + std::to_string(i);
    in += "<!ENTITY " + name + " \"";
    for (int k = 0; k < 10; ++k) in += "&" + prev + ";";
    in += "\">";
    prev = name;
  }
  in += "]><lolz>&lol9;</lolz>";
  const long before = peak_kib();
  const auto r = sx::parse(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "documents with a document type declaration are not supported");
  EXPECT_LT(peak_kib() - before, 16 * 1024);  // three gigabytes if the entity were expanded
}

TEST(XmlParse, IdsTextAndPaths) {
  const auto d = sx::parse("<r><a Id=\"x\">1<b>2</b><!--c-->3</a><c id=\"x\"/><d p:Id=\"x\" xmlns:p=\"u\"/></r>");
  ASSERT_TRUE(d) << d.error();
  const auto found = sx::elements_with_id(*d, "x");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->name, "a");
  EXPECT_EQ(found[1]->name, "c");
  EXPECT_EQ(found[0]->text(), "123");
  const auto path = sx::path_to(d->root, *found[0]->elements()[0]);
  ASSERT_TRUE(path);
  ASSERT_EQ(path->size(), 3u);
  EXPECT_EQ((*path)[0], &d->root);
  const auto other = sx::parse("<r><a/></r>");
  ASSERT_TRUE(other);
  EXPECT_FALSE(sx::path_to(d->root, *other->root.elements()[0]));
  const std::vector<std::string_view> steps{"a", "b"};
  ASSERT_NE(d->root.path("", steps), nullptr);
  EXPECT_EQ(d->root.path("", steps)->text(), "2");
  EXPECT_EQ(d->root.descendants().size(), 5u);
}

}  // namespace xml_parse_test
