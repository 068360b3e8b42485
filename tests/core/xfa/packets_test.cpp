#include "core/xfa/packets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/document/document.h"
#include "xfa_fixture.h"

namespace quorsel_core::xfa {
namespace {

using test::XfaPacket;
using test::XfaPdf;

const std::string kPreamble = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
const std::string kTemplate =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
    "<field name=\"Name\"/></subform></template>";
std::string datasets_text(const std::string& name) {
  return "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><Name>" + name +
         "</Name></form1></xfa:data></xfa:datasets>";
}
const std::string kPostamble = "</xdp:xdp>";
const std::string kConfig =
    "<config xmlns=\"http://www.xfa.org/schema/xci/3.0/\"><present><common><template><base>x</base></template>"
    "</common></present></config>";

// The stream limit for one test; the variable's earlier value comes back afterwards.
class StreamLimit {
 public:
  explicit StreamLimit(const char* mib) {
    if (const char* old = std::getenv(kName)) saved_ = old;
    setenv(kName, mib, 1);
  }
  ~StreamLimit() {
    if (saved_) setenv(kName, saved_->c_str(), 1);
    else unsetenv(kName);
  }
  StreamLimit(const StreamLimit&) = delete;
  StreamLimit& operator=(const StreamLimit&) = delete;

 private:
  static constexpr const char* kName = "QUORSEL_MAX_STREAM_MB";
  std::optional<std::string> saved_;
};

// What the tests look at: the template's first subform name, the datasets' Name text and the
// text of the stream datasets_ref names.
struct Seen {
  bool found = false;
  std::optional<std::string> template_form;
  std::optional<std::string> datasets_name;
  std::optional<std::string> ref_text;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const document::Document& doc) {
  Seen s;
  const auto p = packets(doc);
  EXPECT_TRUE(p) << (p ? "" : *p.error().text());
  if (!p || !*p) return s;
  s.found = true;
  const Packets& k = **p;
  if (k.template_)
    if (const fdf::Element* sub = find(*k.template_, "subform")) s.template_form = std::string(sub->attr("name").value_or(""));
  if (k.datasets)
    if (const fdf::Element* n = find(*k.datasets, "Name")) s.datasets_name = n->all_text();
  if (k.datasets_ref) {
    const auto t = stream_text(doc, *k.datasets_ref);
    EXPECT_TRUE(t);
    if (t && *t) s.ref_text = **t;
  }
  return s;
}

TEST(XfaPackets, ShapesOfTheXfaEntry) {
  const std::string d = datasets_text("Ann");
  EXPECT_EQ(test::xmllint_complaint(kTemplate), "");
  EXPECT_EQ(test::xmllint_complaint(d), "");
  EXPECT_EQ(test::xmllint_complaint(kPreamble + kTemplate + d + kPostamble), "");
  const std::vector<XfaPacket> four = {{"preamble", kPreamble}, {"template", kTemplate}, {"datasets", d},
                                       {"postamble", kPostamble}};
  // Joined, these do not parse (the first end tag closes nothing); each packet parses alone.
  const std::vector<XfaPacket> broken = {{"preamble", "</xdp:xdp>"}, {"template", kTemplate}, {"datasets", d},
                                         {"postamble", kPostamble}};
  ASSERT_FALSE(fdf::parse_xml("</xdp:xdp>" + kTemplate + d + kPostamble));
  const std::string old = datasets_text("Old");
  const std::string xdp_old = kPreamble + kTemplate + old + kPostamble;
  struct Case {
    const char* what;
    XfaPdf pdf;
    Seen want;
  };
  const Case cases[] = {
      {"four pairs", {four}, {true, "form1", "Ann", d}},
      {"four pairs in an indirect array", {four, true}, {true, "form1", "Ann", d}},
      {"one stream", {{{"", kPreamble + kTemplate + d + kPostamble}}}, {true, "form1", "Ann", std::nullopt}},
      {"joined text does not parse", {broken}, {true, "form1", "Ann", d}},
      {"template only", {{{"template", kTemplate}}}, {true, "form1", std::nullopt, std::nullopt}},
      {"deflated packets", {{{"preamble", kPreamble, true}, {"template", kTemplate, true}, {"datasets", d, true},
                             {"postamble", kPostamble, true}}},
       {true, "form1", "Ann", d}},
      // The datasets packet written last wins over older datasets in the joined text.
      {"xdp with old datasets, then a datasets pair", {{{"xdp", xdp_old}, {"datasets", d}}}, {true, "form1", "Ann", d}},
      // A designer's config packet comes first and holds a <template> element of its own.
      {"config packet before the template",
       {{{"preamble", kPreamble}, {"config", kConfig}, {"template", kTemplate}, {"datasets", d}, {"postamble", kPostamble}}},
       {true, "form1", "Ann", d}},
      {"config packet in one stream", {{{"", kPreamble + kConfig + kTemplate + d + kPostamble}}},
       {true, "form1", "Ann", std::nullopt}},
      {"two datasets packets",
       {{{"preamble", kPreamble}, {"template", kTemplate}, {"datasets", old}, {"datasets", d}, {"postamble", kPostamble}}},
       {true, "form1", "Ann", d}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto doc = test::open_xfa_pdf(c.pdf);
    ASSERT_TRUE(doc);
    EXPECT_EQ(seen(*doc), c.want);
  }
}

TEST(XfaPackets, NoPacketsWithoutAFormOrWithAnotherXfaType) {
  auto none = fixture::page_document(1);
  const auto plain = fixture::open_document(none);
  ASSERT_TRUE(plain);
  const auto p = packets(*plain);
  ASSERT_TRUE(p);
  EXPECT_FALSE(*p);
  EXPECT_FALSE(is_dynamic(*plain));

  for (const obj::Object& xfa : {obj::Object(std::int64_t{3}), obj::Object::string("xdp")}) {
    auto f = fixture::page_document(1);
    obj::Dict catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
    catalog.set("AcroForm", obj::Object(obj::Dict().with("XFA", xfa)));
    f.set(1, obj::Object(std::move(catalog)));
    const auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    const auto q = packets(*doc);
    ASSERT_TRUE(q);
    EXPECT_FALSE(*q);
  }
}

TEST(XfaPackets, IsDynamicTable) {
  const std::vector<XfaPacket> with_template = {{"template", kTemplate}, {"datasets", datasets_text("A")}};
  const std::vector<XfaPacket> without_template = {{"datasets", datasets_text("A")}};
  struct Case {
    const char* what;
    std::vector<XfaPacket> packets;
    std::optional<std::string> fields;
    bool needs_rendering;
    bool dynamic;
  };
  const Case cases[] = {
      {"NeedsRendering over fields", with_template, "one", true, true},
      {"Fields absent", with_template, std::nullopt, false, true},
      {"Fields []", with_template, "[]", false, true},
      {"Fields an indirect []", with_template, "ref[]", false, true},
      {"Fields non-empty", with_template, "one", false, false},
      {"no template", without_template, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XfaPdf pdf(c.packets);
    pdf.fields = c.fields;
    pdf.needs_rendering = c.needs_rendering;
    const auto doc = test::open_xfa_pdf(pdf);
    ASSERT_TRUE(doc);
    EXPECT_EQ(is_dynamic(*doc), c.dynamic);
  }
}

void expect_too_large(const document::Document& doc, const std::string& bound_part) {
  const auto p = packets(doc);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind(), Error::Kind::Malformed);
  const std::string text = *p.error().text();
  EXPECT_TRUE(text.starts_with("XFA form too large: ")) << text;
  EXPECT_NE(text.find(bound_part), std::string::npos) << text;
}

TEST(XfaPacketsHostile, DeepPacketFailsAndStillDecidesByFields) {
  std::string deep;
  for (int i = 0; i < 1'000'000; ++i) deep += "<a>";
  for (int i = 0; i < 1'000'000; ++i) deep += "</a>";
  for (const auto& [fields, dynamic] : {std::pair<std::optional<std::string>, bool>{std::nullopt, true},
                                        std::pair<std::optional<std::string>, bool>{"one", false}}) {
    XfaPdf pdf({{"template", deep, true}});
    pdf.fields = fields;
    const auto doc = test::open_xfa_pdf(pdf);
    ASSERT_TRUE(doc);
    expect_too_large(*doc, "256");
    EXPECT_EQ(is_dynamic(*doc), dynamic);
  }
}

TEST(XfaPacketsHostile, OneStreamNamedOverAndOverPassesTheJoinedLimit) {
  const StreamLimit limit("8");
  const std::string mib(1'048'576, ' ');
  XfaPdf pdf({{"template", mib, true}});
  pdf.repeat_first = 100'000;
  const auto doc = test::open_xfa_pdf(pdf);
  ASSERT_TRUE(doc);
  expect_too_large(*doc, "join past the stream limit of 8388608 bytes");
}

TEST(XfaPacketsHostile, FlateBombPacketUnderAOneMebibyteLimit) {
  const StreamLimit limit("1");
  const std::string bomb = "<template>" + std::string(32 * 1'048'576, ' ') + "</template>";
  const auto doc = test::open_xfa_pdf(XfaPdf({{"", bomb, true}}));
  ASSERT_TRUE(doc);
  expect_too_large(*doc, "decodes past the stream limit of 1048576 bytes");
  // Under a limit it fits, the same stream reads.
  const StreamLimit wide("64");
  const auto p = packets(*doc);
  ASSERT_TRUE(p);
  ASSERT_TRUE(*p);
  EXPECT_TRUE((*p)->template_);
}

TEST(XfaFind, PreOrderAndGlobal) {
  const fdf::Element e = test::xml_of(
      "<data><a><Total>deep</Total></a><b><c/></b><Total>top</Total><x:Total xmlns:x=\"u\">later</x:Total></data>");
  ASSERT_NE(find(e, "data"), nullptr);
  EXPECT_EQ(find(e, "data"), &e);
  EXPECT_EQ(find(e, "Total")->all_text(), "deep");
  EXPECT_EQ(find(e, "c"), &e.children[1].children[0]);
  EXPECT_EQ(find(e, "none"), nullptr);
  // A child of the element wins over anything deeper.
  EXPECT_EQ(find_global(e, "Total")->all_text(), "top");
  EXPECT_EQ(find_global(e, "c"), &e.children[1].children[0]);
  EXPECT_EQ(find_global(e, "data"), nullptr);
}

}  // namespace
}  // namespace quorsel_core::xfa
