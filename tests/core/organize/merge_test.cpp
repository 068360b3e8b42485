#include "core/organize/merge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/forms/acroform.h"
#include "core/signatures/signatures.h"
#include "core/structure/outline.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"

namespace quorsel_core::merge {
namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using organize::CombineInput;
using testing::PdfFixture;

ObjRef page_obj(std::size_t i) { return ObjRef{static_cast<std::uint32_t>(3 + 2 * i), 0}; }

Dict catalog(const PdfFixture& f) { return *f.objects.at(ObjRef{1, 0}).as_dict(); }

Dict& form_of(PdfFixture& f) {
  Dict c = catalog(f);
  if (!c.contains("AcroForm")) {
    c.set("AcroForm", Object(Dict().with("Fields", Object(Array{}))));
    f.set(1, Object(std::move(c)));
  }
  return *f.objects.at(ObjRef{1, 0}).as_dict()->get_mut("AcroForm")->as_dict();
}

// A widget annotation on the page, listed in its Annots.
ObjRef add_widget(PdfFixture& f, std::size_t page, Dict widget) {
  widget.set("Type", Object::name("Annot"));
  widget.set("Subtype", Object::name("Widget"));
  widget.set("Rect", Object::rect({10, 10, 100, 30}));
  widget.set("P", Object(page_obj(page)));
  const ObjRef r = f.add(Object(std::move(widget)));
  Dict p = *f.objects.at(page_obj(page)).as_dict();
  Array annots;
  if (const Object* a = p.get("Annots")) annots = *a->as_array();
  annots.emplace_back(r);
  p.set("Annots", Object(std::move(annots)));
  f.set(page_obj(page), Object(std::move(p)));
  return r;
}

// A top-level field merged with its widget on page 0.
ObjRef add_field(PdfFixture& f, std::string_view name, std::string_view type = "Tx", Dict extra = {}) {
  extra.set("FT", Object::name(type));
  extra.set("T", Object::string(name));
  const ObjRef r = add_widget(f, 0, std::move(extra));
  form_of(f).get_mut("Fields")->as_array()->emplace_back(r);
  return r;
}

Dict catalog_of_doc(const Document& doc) { return *doc.resolve_dict(*doc.parser_root()); }

Document opened(const PdfFixture& f) {
  auto d = fixture::open_document(f);
  EXPECT_TRUE(d);
  return *d;
}

struct Combined {
  Document doc;
  Report report;
  Dict form;  // empty without one
  std::vector<Dict> fields;
};

std::optional<Combined> run(const std::vector<PdfFixture>& files, FieldPolicy policy) {
  std::vector<CombineInput> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) inputs.push_back({"input " + std::to_string(i), opened(files[i])});
  auto made = combine(inputs, policy);
  if (!made) {
    ADD_FAILURE() << made.error().debug();
    return std::nullopt;
  }
  EXPECT_EQ(fixture::qpdf_check(made->first), 0);
  auto doc = Document::from_bytes(made->first);
  if (!doc) {
    ADD_FAILURE() << doc.error().debug();
    return std::nullopt;
  }
  EXPECT_FALSE(doc->was_repaired());
  Combined out{*doc, made->second, forms::acroform(*doc).value_or(Dict()), {}};
  if (const Object* fields = out.form.get("Fields"))
    for (const Object& r : *fields->as_array()) out.fields.push_back(*doc->resolve_dict(*r.as_ref()));
  return out;
}

std::string name_of(const Dict& field) {
  const Object* t = field.get("T");
  return t && t->as_string() ? textstr::decode(*t->as_string()) : "<none>";
}

std::vector<std::string> names(const Combined& c) {
  std::vector<std::string> out;
  for (const Dict& f : c.fields) out.push_back(name_of(f));
  return out;
}

PdfFixture with_fields(std::initializer_list<const char*> names) {
  PdfFixture f = fixture::page_document(1);
  for (const char* n : names) add_field(f, n);
  return f;
}

TEST(MergeCombine, ClashingFieldsAreRenamedToTheFirstFreeNumber) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<PdfFixture> files;
    std::vector<Renamed> renamed;
    Names fields;
  };
  const Case cases[] = {
      {"three times City",
       {with_fields({"City"}), with_fields({"City"}), with_fields({"City"})},
       {{1, "City", "City_2"}, {2, "City", "City_3"}},
       {"City", "City_2", "City_3"}},
      {"City_2 already taken",
       {with_fields({"City"}), with_fields({"City_2"}), with_fields({"City"})},
       {{2, "City", "City_3"}},
       {"City", "City_2", "City_3"}},
      {"no name counts as the empty one", {with_fields({}), with_fields({})}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = run(c.files, FieldPolicy::Separate);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->report.renamed, c.renamed);
    EXPECT_EQ(names(*out), c.fields);
    EXPECT_TRUE(out->report.linked.empty());
  }

  PdfFixture a = fixture::page_document(1), b = fixture::page_document(1);
  for (PdfFixture* f : {&a, &b}) {
    const ObjRef r = add_widget(*f, 0, Dict().with("FT", Object::name("Tx")));
    form_of(*f).get_mut("Fields")->as_array()->emplace_back(r);
  }
  const auto unnamed = run({a, b}, FieldPolicy::Separate);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(names(*unnamed), (Names{"<none>", "_2"}));
  EXPECT_EQ(unnamed->report.renamed, (std::vector<Renamed>{{1, "", "_2"}}));
}

TEST(MergeCombine, LinkJoinsSameTypedFieldsUnderOneParent) {
  // The first City carries a number format and keystroke script, and is calculated.
  PdfFixture first = fixture::page_document(1);
  const Dict scripts = Dict()
                           .with("F", Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string("AFNumber_Format(2);"))))
                           .with("K", Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string("AFNumber_Keystroke(2);"))))
                           .with("Fo", Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string("focus();"))));
  const ObjRef city = add_field(first, "City", "Tx", Dict().with("V", Object::string("Oslo")).with("AA", Object(scripts)));
  form_of(first).set("CO", Object(Array{Object(city)}));
  PdfFixture second = with_fields({"City"});
  const ObjRef again = *form_of(second).get("Fields")->as_array()->front().as_ref();
  form_of(second).set("CO", Object(Array{Object(again)}));
  PdfFixture agree_text = with_fields({"Agree"});
  PdfFixture agree_box = fixture::page_document(1);
  add_field(agree_box, "Agree", "Btn");

  const auto out = run({first, second, with_fields({"City"}), agree_text, agree_box}, FieldPolicy::Link);
  ASSERT_TRUE(out);
  EXPECT_EQ(names(*out), (std::vector<std::string>{"City", "Agree", "Agree_2"}));
  EXPECT_EQ(out->report.linked, std::vector<std::string>{"City"});
  EXPECT_EQ(out->report.renamed, (std::vector<Renamed>{{4, "Agree", "Agree_2"}}));
  ASSERT_NE(out->form.get("NeedAppearances"), nullptr);
  EXPECT_EQ(*out->form.get("NeedAppearances"), Object(true));

  const Dict& parent = out->fields.front();
  EXPECT_EQ(*parent.get("FT"), Object::name("Tx"));
  EXPECT_EQ(*parent.get("V"), Object::string("Oslo"));
  const Array kids = *parent.get("Kids")->as_array();
  ASSERT_EQ(kids.size(), 3u);
  std::set<std::size_t> pages;
  for (const Object& k : kids) {
    const Dict w = *out->doc.resolve_dict(*k.as_ref());
    EXPECT_FALSE(w.contains("T"));
    EXPECT_FALSE(w.contains("FT"));
    EXPECT_EQ(*w.get("Parent"), out->form.get("Fields")->as_array()->front());
    pages.insert(*out->doc.page_index_of(*w.get("P")->as_ref()));
  }
  EXPECT_EQ(pages, (std::set<std::size_t>{0, 1, 2}));
  // The field's scripts moved to the parent; the widget's own focus action stayed.
  ASSERT_NE(parent.get("AA"), nullptr);
  const Object parent_actions = out->doc.resolve(*parent.get("AA"));
  ASSERT_TRUE(parent_actions.as_dict());
  const Dict& parent_aa = *parent_actions.as_dict();
  EXPECT_TRUE(parent_aa.contains("F"));
  EXPECT_TRUE(parent_aa.contains("K"));
  EXPECT_FALSE(parent_aa.contains("Fo"));
  const Dict first_widget = *out->doc.resolve_dict(*kids[0].as_ref());
  const Object widget_aa = out->doc.resolve(*first_widget.get("AA"));
  ASSERT_TRUE(widget_aa.as_dict());
  EXPECT_TRUE(widget_aa.as_dict()->contains("Fo"));
  EXPECT_FALSE(widget_aa.as_dict()->contains("F"));
  // Both inputs calculated their City: the parent is listed once in their place.
  EXPECT_EQ(*out->form.get("CO"), Object(Array{out->form.get("Fields")->as_array()->front()}));
}

TEST(MergeCombine, LinkAppendsToAFieldThatHasWidgetKidsAlready) {
  PdfFixture first = fixture::page_document(2);
  const ObjRef parent = first.add(Object(Dict().with("FT", Object::name("Tx")).with("T", Object::string("Name"))));
  Array kids;
  for (std::size_t p : {0, 1}) kids.emplace_back(add_widget(first, p, Dict().with("Parent", Object(parent))));
  const Dict pd = *first.objects.at(parent).as_dict();
  first.set(parent, Object(Dict(pd).with("Kids", Object(std::move(kids)))));
  form_of(first).get_mut("Fields")->as_array()->emplace_back(parent);

  const auto out = run({first, with_fields({"Name"})}, FieldPolicy::Link);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->fields.size(), 1u);
  EXPECT_EQ(name_of(out->fields[0]), "Name");
  EXPECT_EQ(out->fields[0].get("Kids")->as_array()->size(), 3u);
  EXPECT_EQ(out->report.linked, std::vector<std::string>{"Name"});
}

TEST(MergeCombine, SignedFieldsAreClearedOnceEvenWhenListedTwice) {
  PdfFixture signed_file = fixture::page_document(1);
  const ObjRef sig = signed_file.add(Object(Dict::typed("Sig").with("Contents", Object::string("0000"))));
  const ObjRef ap = signed_file.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", Object::name("Form")).with("BBox", Object::rect({0, 0, 90, 20})), {}}));
  const ObjRef field = signed_file.add(Object());
  const ObjRef widget = add_widget(signed_file, 0, Dict().with("Parent", Object(field)).with("AP", Object(Dict().with("N", Object(ap)))));
  // The field names itself twice among its kids: a walk bounded only by depth would never end.
  signed_file.set(field, Object(Dict()
                                    .with("FT", Object::name("Sig"))
                                    .with("T", Object::string("Signature1"))
                                    .with("V", Object(sig))
                                    .with("AP", Object(Dict().with("N", Object(ap))))
                                    .with("Lock", Object(Dict().with("Action", Object::name("All"))))
                                    .with("Kids", Object(Array{Object(field), Object(field), Object(widget)}))));
  form_of(signed_file).get_mut("Fields")->as_array()->emplace_back(field);
  PdfFixture unsigned_file = fixture::page_document(1);
  add_field(unsigned_file, "Blank", "Sig", Dict().with("AP", Object(Dict().with("N", Object(Dict())))));

  const auto start = std::chrono::steady_clock::now();
  const auto out = run({signed_file, unsigned_file}, FieldPolicy::Separate);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->report.signatures_cleared, 1u);
  ASSERT_EQ(out->fields.size(), 2u);
  for (const char* key : {"V", "AP", "Lock"}) EXPECT_FALSE(out->fields[0].contains(key)) << key;
  const Array& kids = *out->fields[0].get("Kids")->as_array();
  EXPECT_FALSE(out->doc.resolve_dict(*kids[2].as_ref())->contains("AP"));
  EXPECT_TRUE(out->fields[1].contains("AP"));  // unsigned: untouched
  // The signature reader lists the self-listing field once, now unsigned.
  const auto listed = signatures::signature_fields(out->doc);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Signature1");
  EXPECT_FALSE(listed[0].is_signed);
}

// Keys as stored bytes: PDFDocEncoding for é (E9) and • (80), UTF-16BE for Ω.
TEST(MergeCombine, NameTreesKeepStoredKeysInByteOrderAndRenameClashes) {
  auto with_names = [](std::vector<std::string> dests, std::vector<std::string> scripts) {
    PdfFixture f = fixture::page_document(1);
    Dict names;
    if (!dests.empty()) {
      Array a;
      for (const auto& k : dests) {
        a.emplace_back(Object::string(k));
        a.emplace_back(Object(Array{Object(page_obj(0)), Object::name("Fit")}));
      }
      names.set("Dests", Object(Dict().with("Names", Object(std::move(a)))));
    }
    if (!scripts.empty()) {
      Array a;
      for (const auto& k : scripts) {
        a.emplace_back(Object::string(k));
        a.emplace_back(Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string("1;"))));
      }
      names.set("JavaScript", Object(Dict().with("Names", Object(std::move(a)))));
    }
    Dict c = catalog(f);
    c.set("Names", Object(std::move(names)));
    f.set(1, Object(std::move(c)));
    return f;
  };
  const std::string e_acute("\xE9"), bullet("\x80"), omega("\xFE\xFF\x03\xA9", 4);
  const auto out = run({with_names({"intro", omega, e_acute}, {"init"}), with_names({bullet, "intro"}, {"init"})},
                       FieldPolicy::Separate);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->report.destinations_renamed, 1u);
  EXPECT_EQ(out->report.scripts_renamed, 1u);
  const Dict names = *out->doc.resolve(*catalog_of_doc(out->doc).get("Names")).as_dict();
  auto keys = [&](const char* tree) {
    std::vector<std::string> k;
    const Array& a = *names.get(tree)->as_dict()->get("Names")->as_array();
    for (std::size_t i = 0; i < a.size(); i += 2) k.push_back(*a[i].as_string());
    return k;
  };
  EXPECT_EQ(keys("Dests"), (std::vector<std::string>{"intro", "intro_2", bullet, e_acute, omega}));
  EXPECT_EQ(keys("JavaScript"), (std::vector<std::string>{"init", "init_2"}));
  // The second intro leads to the second input's page.
  const Array& dests = *names.get("Dests")->as_dict()->get("Names")->as_array();
  EXPECT_EQ(out->doc.page_index_of(*dests[3].as_array()->front().as_ref()), 1u);
}

TEST(MergeCombine, WithoutFieldsThereIsNoFormAndInputsGetTheirBookmarks) {
  PdfFixture empty_form = fixture::page_document(2);
  form_of(empty_form);
  PdfFixture marked = fixture::page_document(2);
  fixture::add_outline(marked, {fixture::OutlineMark{"Inside", 1}});
  const auto out = run({empty_form, marked}, FieldPolicy::Link);
  ASSERT_TRUE(out);
  EXPECT_FALSE(catalog_of_doc(out->doc).contains("AcroForm"));
  EXPECT_FALSE(catalog_of_doc(out->doc).contains("Names"));
  EXPECT_EQ(document::info(out->doc).title, "Combined document");
  const auto items = outline::outline(out->doc);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "input 0");
  EXPECT_TRUE(items[0].children.empty());
  EXPECT_FALSE(items[1].open);
  ASSERT_EQ(items[1].children.size(), 1u);
  EXPECT_EQ(items[1].children[0].dest->page, 3u);

  const std::vector<CombineInput> none;
  const auto nothing = combine(none, FieldPolicy::Separate);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(fixture::qpdf_check(nothing->first), 0);
  const std::string text(nothing->first.begin(), nothing->first.end());
  for (const char* key : {"/Outlines", "/AcroForm", "/Names"}) EXPECT_EQ(text.find(key), std::string::npos) << key;
}

TEST(MergeCombine, NeedAppearancesOfAnInputIsKept) {
  PdfFixture f = with_fields({"A"});
  form_of(f).set("NeedAppearances", Object(true));
  const auto out = run({f, with_fields({"B"})}, FieldPolicy::Separate);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out->form.get("NeedAppearances"), Object(true));
  EXPECT_EQ(*out->form.get("DA"), Object::string("/Helv 0 Tf 0 g"));
  const auto plain = run({with_fields({"A"}), with_fields({"B"})}, FieldPolicy::Separate);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->form.contains("NeedAppearances"));
}

}  // namespace
}  // namespace quorsel_core::merge
