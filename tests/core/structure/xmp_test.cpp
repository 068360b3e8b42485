#include "core/structure/xmp.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace xmp = quorsel_core::xmp;
using document::Document;
using fixture::PdfFixture;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using xmp::XmpFields;

const std::string kPadding = [] {
  std::string p;
  for (int i = 0; i < 20; ++i) p += std::string(99, ' ') + "\n";
  return p;
}();

TEST(Xmp, FreshPacketGolden) {
  XmpFields f;
  f.title = "Q&A <draft>";
  f.creator = "Ann Lee; Bo;";
  f.keywords = "red, green;blue";
  f.producer = "Press";
  f.create_date = "2024-01-02T03:04:05+01:00";
  const std::string expected =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
      "   <dc:format>application/pdf</dc:format>\n"
      "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Q&amp;A &lt;draft&gt;</rdf:li></rdf:Alt></dc:title>\n"
      "   <dc:creator><rdf:Seq><rdf:li>Ann Lee</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>\n"
      "   <dc:subject><rdf:Bag><rdf:li>red</rdf:li><rdf:li>green</rdf:li><rdf:li>blue</rdf:li></rdf:Bag></dc:subject>\n"
      "   <pdf:Keywords>red, green;blue</pdf:Keywords>\n"
      "   <pdf:Producer>Press</pdf:Producer>\n"
      "   <xmp:CreateDate>2024-01-02T03:04:05+01:00</xmp:CreateDate>\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n" +
      kPadding + "<?xpacket end=\"w\"?>";
  const std::string out = xmp::packet(std::nullopt, f);
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(xmp::check(out));
  // What was written reads back, the title unchanged.
  const XmpFields back = xmp::read(out);
  EXPECT_EQ(back.title, f.title);
  EXPECT_EQ(back.creator, "Ann Lee; Bo");
  EXPECT_EQ(back.keywords, f.keywords);
  EXPECT_EQ(back.create_date, f.create_date);
  // A packet without </rdf:RDF> is replaced by a fresh one.
  EXPECT_EQ(xmp::packet("<x:xmpmeta/>", f), expected);
}

TEST(Xmp, EditsAPresentPacketInPlace) {
  const std::string present =
      "<?xpacket begin=\"\" id=\"x\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmp:CreatorTool=\"Old tool\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
      "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>\n"
      "   <photoshop:City>Oslo</photoshop:City>\n"
      "\t<xap:CreateDate>2001-02-03T04:05:06+00:00</xap:CreateDate>\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  XmpFields f;
  f.title = "New";
  const std::string out = xmp::packet(present, f);
  const std::string expected =
      "<?xpacket begin=\"\" id=\"x\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
      "\n"
      "   <photoshop:City>Oslo</photoshop:City>\n"
      "\n"
      "  </rdf:Description>\n"
      "   " + xmp::description(f) +
      "</rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(xmp::check(out));
}

TEST(Xmp, ReadsElementsAttributesAndFallbacks) {
  struct Case {
    std::string packet, name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"> One </rdf:li><rdf:li xml:lang=\"de\">Eins</rdf:li>"
       "</rdf:Alt></dc:title>",
       "dc:title", "One; Eins"},
      {"<rdf:Description\txmp:CreatorTool='Tool &amp; Co'/>", "xmp:CreatorTool", "Tool & Co"},
      {"<rdf:Description pdf:Producer=\"P\"/>", "pdf:Producer", "P"},
      {"<rdf:Description xpdf:Producer=\"P\"/>", "pdf:Producer", std::nullopt},  // not after white space
      {"<rdf:Description pdf:Producer=\"unclosed/>", "pdf:Producer", std::nullopt},
      {"<pdf:ProducerX>no</pdf:ProducerX>", "pdf:Producer", std::nullopt},
      {"<pdf:Producer>  </pdf:Producer>", "pdf:Producer", std::nullopt},
      {"<pdf:Producer/>", "pdf:Producer", std::nullopt},
      {"<pdf:Producer>open", "pdf:Producer", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    EXPECT_EQ(xmp::property(c.packet, c.name), c.value);
  }
  const XmpFields f = xmp::read(
      "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"
      "<xap:CreateDate>2001</xap:CreateDate><xmp:ModifyDate>2002</xmp:ModifyDate><xap:ModifyDate>1999</xap:ModifyDate>");
  EXPECT_EQ(f.keywords, "a, b");
  EXPECT_EQ(f.create_date, "2001");
  EXPECT_EQ(f.modify_date, "2002");
}

TEST(Xmp, EscapeTables) {
  const std::pair<std::string, std::string> escaped[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {std::string("t\tn\nr\rx\x01y\x1Fz"), "t\tn\nr\rxyz"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [in, out] : escaped) EXPECT_EQ(xmp::escape(in), out) << in;
  const std::pair<std::string, std::string> unescaped[] = {
      {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
      {"&#x41;&#X42;&#67;&#+68;&#x+45;", "ABCDE"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&nbsp;", "&nbsp;"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#;&#x;&#+;", "&#;&#x;&#+;"},
      {"&amp", "&amp"},
      {"&verylongname;", "&verylongname;"},  // the ";" is more than ten bytes on
      {"&&lt;", "&<"},
      {"&amp;lt;", "&lt;"},  // unescaped once
  };
  for (const auto& [in, out] : unescaped) EXPECT_EQ(xmp::unescape(in), out) << in;
}

TEST(Xmp, DatesToIso) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"D:20240102030405+01'00'", "2024-01-02T03:04:05+01:00"},
      {"D:20240102030405Z", "2024-01-02T03:04:05+00:00"},
      {"D:19991231235959-05'30'", "1999-12-31T23:59:59-05:30"},
      {"D:2024", "2024-01-01T00:00:00+00:00"},
      {"yesterday", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xmp::pdf_date_to_iso(in), out) << in;
}

TEST(Xmp, CheckMessages) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"<x:xmpmeta><rdf:RDF></rdf:RDF></x:xmpmeta>", std::nullopt},
      {"<?xpacket a?><!-- c --><x:xmpmeta a=\"1\"><rdf:RDF><e/></rdf:RDF></x:xmpmeta>", std::nullopt},
      {"<x:xmpmeta></x:xmpmeta>", "The metadata must contain an rdf:RDF element."},
      {"<rdf:RDF><a></b></rdf:RDF>", "</b> closes <a>."},
      {"<x:xmpmeta><rdf:RDF></rdf:RDF>", "<x:xmpmeta> is not closed."},
      {"<rdf:RDF></rdf:RDF></x>", "</x> has no start tag."},
      {"<rdf:RDF></rdf:RDF><a", "A tag is not closed."},
      {"<rdf:RDF></rdf:RDF><!-- ", "A tag is not closed."},
  };
  for (const auto& [in, message] : cases) {
    SCOPED_TRACE(in);
    const auto r = xmp::check(in);
    if (message) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *message);
    } else {
      EXPECT_TRUE(r);
    }
  }
}

std::optional<Document> run(const PdfFixture& f, const std::function<std::expected<void, Error>(edit::Edit&)>& step,
                              std::optional<Error> expected_error = {}) {
  auto doc = fixture::open_document(f);
  if (!doc) return std::nullopt;
  auto out = edit::apply(*doc, step);
  if (expected_error) {
    EXPECT_FALSE(out);
    if (!out) {
      EXPECT_EQ(out.error(), *expected_error);
    }
    return std::nullopt;
  }
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return std::nullopt;
  }
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*out), 0);
  }
  auto reread = Document::from_bytes(*out);
  if (!reread) return std::nullopt;
  EXPECT_FALSE(reread->was_repaired());
  return std::move(*reread);
}

TEST(Xmp, SyncKeepsAnXmpOnlyCreationDateAndReusesTheStream) {
  PdfFixture f = fixture::page_document(1);
  const std::string present =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>\n"
      "  <rdf:Description rdf:about=\"\">\n"
      "   <xap:CreateDate>2001-02-03T04:05:06+00:00</xap:CreateDate>\n"
      "  </rdf:Description>\n"
      "</rdf:RDF></x:xmpmeta>";
  const ObjRef meta = f.add(Object(obj::Stream{Dict::typed("Metadata").with("Subtype", Object::name("XML")),
                                               obj::Bytes(present.begin(), present.end())}));
  f.objects.at(ObjRef{1, 0}).as_dict()->set("Metadata", Object(meta));
  document::DocInfo info;
  info.title = "T";
  info.mod_date = "D:20240102030405+01'00'";
  auto doc = run(f, [&](edit::Edit& e) { return xmp::sync(e, info); });
  ASSERT_TRUE(doc);
  const auto text = document::xmp_metadata(*doc);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("xap:"), std::string::npos);
  const XmpFields back = xmp::read(*text);
  EXPECT_EQ(back.create_date, "2001-02-03T04:05:06+00:00");
  EXPECT_EQ(back.modify_date, "2024-01-02T03:04:05+01:00");
  EXPECT_EQ(back.metadata_date, back.modify_date);
  EXPECT_EQ(back.title, "T");
  // Stored under the same reference, as a plain XML metadata stream.
  const auto stored = doc->owned(meta);
  ASSERT_TRUE(stored && stored->as_stream());
  EXPECT_EQ(stored->as_stream()->dict.get_name("Subtype"), "XML");
  EXPECT_FALSE(stored->as_stream()->dict.contains("Filter"));
}

TEST(Xmp, SetMetadataRefusesBadTextAndAddsAStream) {
  const PdfFixture f = fixture::page_document(1);
  run(f, [](edit::Edit& e) { return xmp::set_metadata(e, "<rdf:RDF><a></rdf:RDF>"); },
        Error::unsupported("</rdf:RDF> closes <a>."));
  const std::string text = xmp::packet(std::nullopt, XmpFields{.title = "Hand made"});
  auto doc = run(f, [&](edit::Edit& e) { return xmp::set_metadata(e, text); });
  ASSERT_TRUE(doc);
  EXPECT_EQ(document::xmp_metadata(*doc), text);
}

}  // namespace
