#include "core/xfa/writeback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core/document/document.h"
#include "core/fdf/data_read.h"
#include "core/write/builder.h"
#include "core/xfa/packets.h"
#include "xfa_fixture.h"

namespace quorsel_core::xfa {
namespace {

using forms::FieldValue;

TEST(XfaWriteBack, DataText) {
  const std::vector<std::pair<FieldValue, std::string>> cases = {
      {FieldValue::none(), ""},
      {FieldValue::of_text("Ann"), "Ann"},
      {FieldValue::of_text(""), ""},
      {FieldValue::of_name("Off"), "0"},
      {FieldValue::of_name("off"), "off"},
      {FieldValue::of_name("Yes"), "Yes"},
      {FieldValue::of_list({"A", "B"}), "A\nB"},
      {FieldValue::of_list({}), ""},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(data_text(value), want) << want;
}

std::string wb_xml_text(const fdf::Element& e) {
  std::string out;
  e.write_xml(out);
  return out;
}

TEST(XfaWriteBack, SetPath) {
  struct Case {
    const char* what;
    std::string data;
    DataPath path;
    bool create;
    bool stored;
    std::string want;
  };
  const DataPath name_path{{"form1", 0}, {"Name", 0}};
  const std::vector<Case> cases = {
      {"an existing element is updated", "<data><form1><Name>Bob</Name></form1></data>", name_path, false,
       true, "<data><form1><Name>Ann</Name></form1></data>"},
      {"with create, empty data grows the path", "<data/>", name_path, true, true,
       "<data><form1><Name>Ann</Name></form1></data>"},
      {"without create, nothing is written", "<data/>", name_path, false, false, "<data/>"},
      {"without create, a partly missing path changes nothing", "<data><form1/></data>", name_path, false,
       false, "<data><form1/></data>"},
      {"with create, (Row, 2) over one Row appends two and writes the third",
       "<data><T><Row>x</Row></T></data>", {{"T", 0}, {"Row", 2}}, true, true,
       "<data><T><Row>x</Row><Row/><Row>Ann</Row></T></data>"},
      {"an element with children has them all replaced by the text",
       "<data><form1><Name><First>B</First><Last>C</Last></Name></form1></data>", name_path, false, true,
       "<data><form1><Name>Ann</Name></form1></data>"},
      {"steps match local names; prefixed elements are updated in place",
       "<data><form1><p:Name xmlns:p=\"u\">Bob</p:Name></form1></data>", name_path, false, true,
       "<data><form1><p:Name xmlns:p=\"u\">Ann</p:Name></form1></data>"},
      {"the index counts only children of that name",
       "<data><form1><Other/><Name>a</Name><Other/><Name>b</Name></form1></data>",
       {{"form1", 0}, {"Name", 1}}, false, true,
       "<data><form1><Other/><Name>a</Name><Other/><Name>Ann</Name></form1></data>"},
      {"an empty path replaces the element's own content, attributes kept", "<data a=\"1\"><x/></data>", {},
       false, true, "<data a=\"1\">Ann</data>"},
  };
  for (const Case& c : cases) {
    fdf::Element e = test::xml_of(c.data);
    EXPECT_EQ(set_path(e, c.path, "Ann", c.create), c.stored) << c.what;
    EXPECT_EQ(wb_xml_text(e), c.want) << c.what;
    EXPECT_EQ(test::xmllint_complaint(wb_xml_text(e)), "") << c.what;
  }
}

TEST(XfaWriteBack, BindingsOfAMergedForm) {
  const Node root = test::node_of(
      R"(<subform name="form1" layout="tb"><field name="Name"/><exclGroup name="G"><field name="Y"/>)"
      R"(<field name="N"/></exclGroup><subform name="S"><field name="Name"/></subform><draw><value><text>t</text></value></draw></subform>)");
  auto insts = Merger{}.merge(root);
  ASSERT_TRUE(insts);
  std::vector<Binding> got;
  walk_bindings(*insts, got);
  std::vector<std::string> names;
  for (const Binding& b : got) names.push_back(b.first);
  // Each group member carries the group's name and path; the draw has none.
  const std::vector<std::string> want = {"form1[0].Name[0]", "form1[0].G[0]", "form1[0].G[0]",
                                         "form1[0].S[0].Name[0]"};
  EXPECT_EQ(names, want);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].second, (DataPath{{"form1", 0}, {"Name", 0}}));
  EXPECT_EQ(got[1].second, (DataPath{{"form1", 0}, {"G", 0}}));
  EXPECT_EQ(got[3].second, (DataPath{{"form1", 0}, {"S", 0}, {"Name", 0}}));
}

TEST(XfaWriteBack, NewDatasetsDeclaresItsNamespace) {
  const fdf::Element d = new_datasets();
  EXPECT_EQ(wb_xml_text(d), "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"/>");
  EXPECT_EQ(test::xmllint_complaint(wb_xml_text(d)), "");
}

}  // namespace
}  // namespace quorsel_core::xfa

namespace quorsel_core::xfa {
namespace {

const std::string kWbTemplate =
    R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="tb">)"
    R"(<field name="Name"/><field name="City"/></subform></template>)";
const std::string kWbDatasets =
    R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1><Name>Bob</Name>)"
    R"(<City>Oslo</City></form1></xfa:data></xfa:datasets>)";
const std::string kXdpHead = R"(<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><config>c</config>)";
const std::string kXdpTail = "<!-- kept --></xdp:xdp>";

std::string wb_stream_string(const document::Document& doc, obj::ObjRef ref) {
  auto t = stream_text(doc, ref);
  return t && *t ? **t : std::string();
}

// The text of data/form1/<name> in the document's datasets, "(none)" when missing.
std::string wb_data_value(const document::Document& doc, const std::string& name) {
  auto pk = packets(doc);
  if (!pk || !*pk || !(*pk)->datasets) return "(none)";
  const fdf::Element* data = (*pk)->datasets->child("data");
  const fdf::Element* form = data ? data->child("form1") : nullptr;
  const fdf::Element* e = form ? form->child(name) : nullptr;
  return e ? e->text : "(none)";
}

const obj::Array* wb_xfa_array(const document::Document& doc, std::optional<obj::Object>& holder) {
  auto form = acroform(doc);
  if (!form) return nullptr;
  const obj::Object* x = form->get("XFA");
  if (!x) return nullptr;
  if (const obj::ObjRef* r = x->as_ref()) {
    holder = doc.owned(*r);
    return holder ? holder->as_array() : nullptr;
  }
  holder = *x;
  return holder->as_array();
}

std::vector<std::string> wb_packet_names(const document::Document& doc) {
  std::optional<obj::Object> holder;
  const obj::Array* a = wb_xfa_array(doc, holder);
  std::vector<std::string> out;
  if (!a) return out;
  for (std::size_t i = 0; i + 1 < a->size(); i += 2)
    out.push_back((*a)[i].as_string() ? *(*a)[i].as_string() : "?");
  return out;
}

TEST(XfaWriteBack, EachPacketLayout) {
  using test::XfaPacket;
  using test::XfaPdf;
  struct Case {
    const char* what;
    XfaPdf pdf;
    std::vector<std::string> names_after;  // the XFA array's names; empty for one stream
  };
  XfaPdf direct({{"template", kWbTemplate}});
  direct.direct_form = true;
  std::vector<Case> cases = {
      {"array with datasets", XfaPdf({{"template", kWbTemplate}, {"datasets", kWbDatasets, true}}), {"template", "datasets"}},
      {"array without datasets, before a final postamble",
       XfaPdf({{"preamble", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"}, {"template", kWbTemplate}, {"postamble", "</xdp:xdp>"}}),
       {"preamble", "template", "datasets", "postamble"}},
      {"indirect array without datasets", XfaPdf({{"template", kWbTemplate}}, true), {"template", "datasets"}},
      {"one stream holding datasets", XfaPdf({{"", kXdpHead + kWbTemplate + kWbDatasets + kXdpTail}}), {}},
      {"one stream without datasets", XfaPdf({{"", kXdpHead + kWbTemplate + kXdpTail}}), {}},
      {"direct AcroForm without datasets", direct, {"template", "datasets"}},
  };
  const std::vector<Binding> bindings = {{"form1[0].Name[0]", {{"form1", 0}, {"Name", 0}}},
                                         {"form1[0].City[0]", {{"form1", 0}, {"City", 0}}}};
  const std::vector<std::pair<std::string, std::string>> values = {{"form1[0].Name[0]", "Ann & <Eve>"},
                                                                   {"unbound", "x"}};
  for (const Case& c : cases) {
    const auto bytes = test::xfa_pdf_bytes(c.pdf);
    const auto doc = document::Document::from_bytes(bytes);
    ASSERT_TRUE(doc) << c.what;
    const bool had_data = wb_data_value(*doc, "City") == "Oslo";
    auto out = write_back(*doc, bindings, values, true);
    ASSERT_TRUE(out) << c.what << ": " << *out.error().text();
    // An incremental update: the old file prefixes the new.
    ASSERT_GT(out->size(), bytes.size()) << c.what;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out->begin())) << c.what;
    const auto again = document::Document::from_bytes(*out);
    ASSERT_TRUE(again) << c.what;
    EXPECT_EQ(wb_data_value(*again, "Name"), "Ann & <Eve>") << c.what;
    // Untouched data keeps its text.
    EXPECT_EQ(wb_data_value(*again, "City"), had_data ? "Oslo" : "(none)") << c.what;
    EXPECT_EQ(wb_packet_names(*again), c.names_after) << c.what;
    auto pk = packets(*again);
    ASSERT_TRUE(pk && *pk && (*pk)->datasets) << c.what;
    std::string ds;
    (*pk)->datasets->write_xml(ds);
    EXPECT_EQ(test::xmllint_complaint(ds), "") << c.what;
    if (c.names_after.empty()) {
      // One stream: everything outside its datasets is as it was, and it is one document.
      const auto form = acroform(*again);
      ASSERT_TRUE(form && form->get("XFA") && form->get("XFA")->as_ref()) << c.what;
      const std::string text = wb_stream_string(*again, *form->get("XFA")->as_ref());
      const std::size_t from = text.find("<xfa:datasets");
      const std::size_t to = text.find("</xfa:datasets>");
      ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << text;
      EXPECT_EQ(text.substr(0, from) + text.substr(to + 15), kXdpHead + kWbTemplate + kXdpTail) << text;
      EXPECT_EQ(test::xmllint_complaint(text), "") << text;
    }
  }
}

TEST(XfaWriteBack, CreateFlagAndFailures) {
  const std::vector<Binding> bindings = {{"form1[0].Name[0]", {{"form1", 0}, {"Name", 0}}},
                                         {"form1[0].Zip[0]", {{"form1", 0}, {"Zip", 0}}},
                                         {"form1[0].Unbound[0]", {}}};
  const auto doc = test::open_xfa_pdf(test::XfaPdf({{"template", kWbTemplate}, {"datasets", kWbDatasets}}));
  ASSERT_TRUE(doc);
  // Without create only existing elements change: Zip is not made, the empty path is skipped.
  auto out = write_back(*doc, bindings, {{"form1[0].Zip[0]", "0150"}, {"form1[0].Unbound[0]", "u"}, {"form1[0].Name[0]", "Ann"}},
                        false);
  ASSERT_TRUE(out);
  auto again = document::Document::from_bytes(*out);
  ASSERT_TRUE(again);
  EXPECT_EQ(wb_data_value(*again, "Name"), "Ann");
  EXPECT_EQ(wb_data_value(*again, "Zip"), "(none)");
  EXPECT_EQ(wb_data_value(*again, "City"), "Oslo");
  // With create it is.
  out = write_back(*doc, bindings, {{"form1[0].Zip[0]", "0150"}}, true);
  ASSERT_TRUE(out);
  again = document::Document::from_bytes(*out);
  ASSERT_TRUE(again);
  EXPECT_EQ(wb_data_value(*again, "Zip"), "0150");
  EXPECT_EQ(wb_data_value(*again, "Name"), "Bob");

  // No XFA packets at all.
  builder::PdfBuilder b;
  const std::string content = "BT ET";
  b.add_page(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             obj::Dict(), 612, 792);
  auto pdf = std::move(b).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  ASSERT_TRUE(pdf);
  const auto no_form = document::Document::from_bytes(*pdf);
  ASSERT_TRUE(no_form);
  const auto refused = write_back(*no_form, bindings, {{"form1[0].Name[0]", "Ann"}}, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(*refused.error().text(), "no XFA packets");
}

TEST(XfaWriteBack, ReplaceDatasetsInText) {
  const std::string ds = "<xfa:datasets>N</xfa:datasets>";
  const std::vector<std::tuple<std::string, std::optional<std::string>>> cases = {
      {"<x><a/><xfa:datasets>old<b/></xfa:datasets><c/></x>", "<x><a/>" + ds + "<c/></x>"},
      {"<x><datasets/><c/></x>", "<x>" + ds + "<c/></x>"},
      {"<x><xfa:datasets >o</xfa:datasets ><c/></x>", "<x>" + ds + "<c/></x>"},
      {"<x><datasetsX/><c/></x>", "<x><datasetsX/><c/>" + ds + "</x>"},
      {"<x><c/></x>", "<x><c/>" + ds + "</x>"},
      {"<x/>", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(replace_datasets(in, ds), want) << in;
}

}  // namespace
}  // namespace quorsel_core::xfa

namespace quorsel_core::xfa {
namespace {

TEST(XfaWriteBack, OffStatesKeepTheirItems) {
  auto box = [](std::vector<std::string> items, std::vector<std::string> save) {
    OutField f;
    f.ui.widget = Ui::CheckButton{};
    f.items = std::move(items);
    f.save_items = std::move(save);
    return f;
  };
  OutField radio = box({"1"}, {});
  radio.group = "form1[0].G[0]";
  OutField text;
  struct Case {
    const char* what;
    forms::FieldValue value;
    OutField field;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"box off: second export item", forms::FieldValue::of_name("Off"), box({"Yes", "No"}, {"Y", "N"}), "N"},
      {"box off: second display item", forms::FieldValue::of_name("Off"), box({"Yes", "No"}, {}), "No"},
      {"box off: no second item", forms::FieldValue::of_name("Off"), box({"Yes"}, {"Y"}), "0"},
      {"box with no value is off", forms::FieldValue::none(), box({"Yes", "No"}, {}), "No"},
      {"box on", forms::FieldValue::of_name("Y"), box({"Yes", "No"}, {"Y", "N"}), "Y"},
      {"group turned off", forms::FieldValue::of_name("Off"), radio, ""},
      {"group answered 0", forms::FieldValue::of_name("0"), radio, "0"},
      {"text field", forms::FieldValue::of_text("Off"), text, "Off"},
      {"text field, no value", forms::FieldValue::none(), text, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(field_data_text(c.value, c.field), c.want) << c.what;
}

}  // namespace
}  // namespace quorsel_core::xfa

namespace quorsel_core::xfa {
namespace {

// Many values written into rows the write-back makes as it goes (their parent's children
// move while it grows), in an order that is not the rows' own: each lands in its row.
TEST(XfaWriteBack, ManyCreatedRowsEachGetTheirValue) {
  const auto doc = test::open_xfa_pdf(test::XfaPdf({{"template", kWbTemplate}, {"datasets", kWbDatasets}}));
  ASSERT_TRUE(doc);
  std::vector<Binding> bindings;
  std::vector<std::pair<std::string, std::string>> values;
  for (std::uint64_t k = 0; k < 300; ++k) {
    const std::uint64_t row = (k * 7) % 300;
    const std::string name = "form1[0].T[0].Row[" + std::to_string(row) + "].c[0]";
    bindings.push_back({name, {{"form1", 0}, {"T", 0}, {"Row", row}, {"c", 0}}});
    values.emplace_back(name, "r" + std::to_string(row));
  }
  values.emplace_back("form1[0].Name[0]", "Ann");
  bindings.push_back({"form1[0].Name[0]", {{"form1", 0}, {"Name", 0}}});
  auto out = write_back(*doc, bindings, values, true);
  ASSERT_TRUE(out);
  const auto again = document::Document::from_bytes(*out);
  ASSERT_TRUE(again);
  auto pk = packets(*again);
  ASSERT_TRUE(pk && *pk && (*pk)->datasets);
  const fdf::Element* t = (*pk)->datasets->child("data")->child("form1")->child("T");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->children.size(), 300u);
  for (std::size_t r = 0; r < 300; ++r) {
    const fdf::Element* c = t->children[r].child("c");
    ASSERT_TRUE(c) << r;
    EXPECT_EQ(c->text, "r" + std::to_string(r));
  }
  EXPECT_EQ(wb_data_value(*again, "Name"), "Ann");
  EXPECT_EQ(wb_data_value(*again, "City"), "Oslo");
}

}  // namespace
}  // namespace quorsel_core::xfa
