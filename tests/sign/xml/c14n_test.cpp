// Canonical forms written out from the two recommendations, and whole documents against
// xmllint's --c14n and --exc-c14n (both with comments) as an independent peer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sign/xml/xml.h"
#include "sign_fixture.h"

namespace c14n_test {

namespace sx = quorsel_sign::xml;
namespace st = quorsel_sign::testing;

sx::Method inclusive(bool comments = false) { return {sx::Method::Kind::Inclusive, {}, comments}; }
sx::Method exclusive(std::vector<std::string> prefixes = {}, bool comments = false) {
  return {sx::Method::Kind::Exclusive, std::move(prefixes), comments};
}

struct Canon {
  std::string name;
  std::string input;
  sx::Method method;
  std::string apex;     // local name of the first element so named; empty: the whole document
  std::string exclude;  // likewise
  std::string expected;
};

const sx::Element* named(const sx::Document& d, const std::string& local) {
  if (local.empty()) return nullptr;
  for (const sx::Element* e : d.root.descendants()) {
    if (e->name == local) return e;
  }
  return nullptr;
}

void PrintTo(const Canon& c, std::ostream* os) { *os << c.name; }

std::string xmllint_c14n(const std::string& doc, bool exclusive) {
  const auto file = std::filesystem::temp_directory_path() / ("c14n-" + std::to_string(::getpid()) + ".xml");
  st::write_bytes(file, std::vector<std::uint8_t>(doc.begin(), doc.end()));
  const auto peer = st::sh(std::string("xmllint ") + (exclusive ? "--exc-c14n " : "--c14n ") + st::quoted(file));
  std::filesystem::remove(file);
  EXPECT_EQ(peer.status, 0) << peer.output;
  return peer.output;
}

class C14nCases : public testing::TestWithParam<Canon> {};

TEST_P(C14nCases, WriteTheExpectedBytes) {
  const auto& c = GetParam();
  const auto d = sx::parse(c.input);
  ASSERT_TRUE(d) << d.error();
  const auto out = sx::canonicalize(*d, named(*d, c.apex), named(*d, c.exclude), c.method);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(std::string(out->begin(), out->end()), c.expected);
  // Whole documents also as xmllint writes them (it keeps comments, so only where that agrees).
  const bool whole = c.apex.empty() && c.exclude.empty() && c.method.prefixes.empty();
  if (whole && (c.method.with_comments || c.input.find("<!--") == std::string::npos)) {
    EXPECT_EQ(xmllint_c14n(c.input, c.method.kind == sx::Method::Kind::Exclusive), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, C14nCases,
    testing::Values(
        Canon{"EmptyElement", "<a/>", inclusive(), "", "", "<a></a>"},
        Canon{"AttributeOrder", "<a xmlns:z=\"urn:a\" xmlns:b=\"urn:b\" z:k=\"1\" b:k=\"2\" y=\"3\" x=\"4\"/>", inclusive(), "",
              "", "<a xmlns:b=\"urn:b\" xmlns:z=\"urn:a\" x=\"4\" y=\"3\" z:k=\"1\" b:k=\"2\"></a>"},
        Canon{"DeclarationsFirst", "<a b=\"1\" xmlns:p=\"urn:p\" xmlns=\"urn:d\"/>", inclusive(), "", "",
              "<a xmlns=\"urn:d\" xmlns:p=\"urn:p\" b=\"1\"></a>"},
        Canon{"RepeatAndRedeclare", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"/><c xmlns:p=\"urn:q\"/></a>", inclusive(), "",
              "", "<a xmlns:p=\"urn:p\"><b></b><c xmlns:p=\"urn:q\"></c></a>"},
        Canon{"ExclusiveUsedDeep", "<a xmlns:p=\"urn:p\"><b><p:c/></b><p:d/></a>", exclusive(), "", "",
              "<a><b><p:c xmlns:p=\"urn:p\"></p:c></b><p:d xmlns:p=\"urn:p\"></p:d></a>"},
        Canon{"ExclusivePrefixList", "<a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><b/></a>", exclusive({"p"}), "b", "",
              "<b xmlns:p=\"urn:p\"></b>"},
        Canon{"InclusiveSubtreeInherits", "<a xmlns:p=\"urn:p\" xml:lang=\"en\"><b/><c xml:lang=\"de\"/></a>", inclusive(), "b",
              "", "<b xmlns:p=\"urn:p\" xml:lang=\"en\"></b>"},
        Canon{"InclusiveOwnXmlAttr", "<a xml:lang=\"en\"><c xml:lang=\"de\"/></a>", inclusive(), "c", "",
              "<c xml:lang=\"de\"></c>"},
        Canon{"ExclusiveSubtreeNoXmlAttr", "<a xmlns:p=\"urn:p\" xml:lang=\"en\"><b/></a>", exclusive(), "b", "", "<b></b>"},
        Canon{"TextEscapes", "<a>&amp;&lt;&gt;&#13;\"</a>", inclusive(), "", "", "<a>&amp;&lt;&gt;&#xD;\"</a>"},
        Canon{"AttrEscapes", "<a v=\"&#9;&#10;&quot;&gt;&amp;\"/>", inclusive(), "", "", "<a v=\"&#x9;&#xA;&quot;>&amp;\"></a>"},
        Canon{"CommentsDropped", "<!--p--><?pi x?><a><!--c-->t</a><!--e--><?q?>", inclusive(), "", "",
              "<?pi x?>\n<a>t</a>\n<?q?>"},
        Canon{"CommentsKept", "<!--p--><a><!--c-->t</a><!--e-->", inclusive(true), "", "",
              "<!--p-->\n<a><!--c-->t</a>\n<!--e-->"},
        Canon{"ExcludeApex", "<a><b>x</b></a>", inclusive(), "b", "b", ""},
        Canon{"ExcludeRoot", "<?pi x?><a><b/></a>", inclusive(), "", "a", "<?pi x?>\n"},
        Canon{"ExcludeInner", "<a>1<s><t/></s>2</a>", exclusive(), "", "s", "<a>12</a>"},
        Canon{"DefaultUndeclared", "<a xmlns=\"urn:d\"><b xmlns=\"\"/></a>", inclusive(), "", "",
              "<a xmlns=\"urn:d\"><b xmlns=\"\"></b></a>"}),
    [](const auto& info) { return info.param.name; });

TEST(C14n, ApexOfAnotherDocument) {
  const auto a = sx::parse("<a><b/></a>");
  const auto b = sx::parse("<a><b/></a>");
  ASSERT_TRUE(a && b);
  const auto out = sx::canonicalize(*a, b->root.elements()[0], nullptr, inclusive());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "element is not in the document");
}

TEST(C14n, RelativeNamespaceNamesAreRefused) {
  const auto d = sx::parse("<a xmlns:p=\"rel\"><p:b/></a>");
  ASSERT_TRUE(d) << d.error();
  for (const auto& m : {inclusive(), exclusive()}) {
    const auto out = sx::canonicalize(*d, nullptr, nullptr, m);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "a namespace name is a relative URI");
  }
}

TEST(C14n, FromUriKnowsExactlyFourIdentifiers) {
  const std::vector<std::string> p{"a", "#default"};
  const auto inc = sx::Method::from_uri(sx::kC14n10, p);
  ASSERT_TRUE(inc);
  EXPECT_EQ(inc->kind, sx::Method::Kind::Inclusive);
  EXPECT_TRUE(inc->prefixes.empty());
  EXPECT_FALSE(inc->with_comments);
  EXPECT_TRUE(sx::Method::from_uri(sx::kC14n10Comments, p)->with_comments);
  const auto exc = sx::Method::from_uri(sx::kExcC14nComments, p);
  ASSERT_TRUE(exc);
  EXPECT_EQ(exc->kind, sx::Method::Kind::Exclusive);
  EXPECT_EQ(exc->prefixes, p);
  EXPECT_TRUE(exc->with_comments);
  EXPECT_FALSE(sx::Method::from_uri(sx::kExcC14n, p)->with_comments);
  for (const char* bad : {"http://www.w3.org/2006/12/xml-c14n11", "http://www.w3.org/2006/12/xml-c14n11#WithComments",
                          "http://www.w3.org/2001/10/xml-exc-c14n#x", ""}) {
    EXPECT_FALSE(sx::Method::from_uri(bad, p)) << bad;
  }
}

TEST(C14n, WholeDocumentsEqualXmllint) {
  const std::vector<std::string> docs{
      "<?xml version=\"1.0\"?>\n<!--head--><?pi  data ?>\n<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" z=\"1\" p:a=\"x&#9;y\">"
      "<p:c b=\"2\" a=\"1\">t&amp;<![CDATA[<x>]]>\r\n</p:c><e xmlns=\"\"><!--in--></e><q:f xmlns:q=\"urn:q\"/></r>\n<!--tail-->",
      "<a xml:lang=\"en\" xmlns:u=\"urn:u\"><b u:k=\"&quot;&gt;\">&#13;</b></a>"};
  for (const auto& doc : docs) {
    const auto d = sx::parse(doc);
    ASSERT_TRUE(d) << d.error();
    for (const bool exc : {false, true}) {
      const auto ours = sx::canonicalize(*d, nullptr, nullptr, exc ? exclusive({}, true) : inclusive(true));
      ASSERT_TRUE(ours) << ours.error();
      EXPECT_EQ(std::string(ours->begin(), ours->end()), xmllint_c14n(doc, exc)) << doc;
    }
  }
}

}  // namespace c14n_test
