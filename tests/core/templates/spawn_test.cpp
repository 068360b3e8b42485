#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/forms/fields.h"
#include "core/forms/values.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/templates/templates.h"
#include "forms/form_fixture.h"

namespace quorsel_core::templates {
namespace {

using fixture::FormFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object spawn_str(std::string_view s) { return Object::string(s); }
Object spawn_nm(std::string_view s) { return Object::name(s); }

// Page 0 of two carries a text field merged with its widget ("name"), a radio group "choice"
// of three kids (on: b), a field "city" below a node "address" that holds its type, and a
// note with its pop-up. Page 0 is the visible template "T1".
FormFixture spawn_form() {
  FormFixture ff(2);
  ff.form.set("DA", spawn_str("/Helv 0 Tf 0 g"));
  ff.top(ff.add_widget(FormFixture::widget({20, 700, 220, 720})
                           .with("T", spawn_str("name"))
                           .with("FT", spawn_nm("Tx"))
                           .with("V", spawn_str("old"))
                           .with("DA", spawn_str("/Helv 12 Tf 0 g")),
                       0));
  const ObjRef radio = ff.reserve();
  Array kids;
  double x = 20;
  for (const char* s : {"a", "b", "c"}) {
    Dict states;
    for (const char* k : {s, "Off"}) states.set(k, Object(ff.add(Object(obj::Stream{Dict(), obj::Bytes{'q'}}))));
    kids.emplace_back(ff.add_widget(FormFixture::widget({x, 600, x + 20, 620})
                                        .with("Parent", Object(radio))
                                        .with("AS", spawn_nm(std::string_view(s) == "b" ? "b" : "Off"))
                                        .with("AP", Object(Dict().with("N", Object(std::move(states))))),
                                    0));
    x += 30;
  }
  ff.put(radio, Dict()
                    .with("T", spawn_str("choice"))
                    .with("FT", spawn_nm("Btn"))
                    .with("Ff", Object(std::int64_t{0xC000}))
                    .with("V", spawn_nm("b"))
                    .with("Kids", Object(kids)));
  ff.top(radio);
  const ObjRef address = ff.reserve();
  const ObjRef city = ff.reserve();
  const ObjRef city_widget = ff.add_widget(FormFixture::widget({20, 500, 220, 520}).with("Parent", Object(city)), 0);
  ff.put(city, Dict().with("T", spawn_str("city")).with("Parent", Object(address)).with("Kids", Object(Array{Object(city_widget)})));
  ff.put(address, Dict().with("T", spawn_str("address")).with("FT", spawn_nm("Tx")).with("Kids", Object(Array{Object(city)})));
  ff.top(address);
  const ObjRef note = ff.reserve();
  const ObjRef popup = ff.add(Dict::typed("Annot").with("Subtype", spawn_nm("Popup")).with("Parent", Object(note)).with("Rect", Object::rect({300, 300, 400, 400})));
  ff.put(note, Dict::typed("Annot")
                   .with("Subtype", spawn_nm("Text"))
                   .with("Rect", Object::rect({300, 400, 320, 420}))
                   .with("NM", spawn_str("note-1"))
                   .with("Popup", Object(popup)));
  ff.on_page(note, 0);
  ff.on_page(popup, 0);
  ff.catalog.set("Names", Object(Dict().with("Pages", Object(Dict().with("Names", Object(Array{spawn_str("T1"), Object(fixture::kPage0)}))))));
  return ff;
}

struct SpawnRun {
  std::optional<document::Document> doc;
  std::size_t index = 0;
};

// One edit: `before` (when given), then the spawn; the written file checked and reopened.
SpawnRun spawned(const fixture::PdfFixture& f, std::optional<std::size_t> after, bool rename,
                 const std::function<std::expected<void, Error>(edit::Edit&)>& before = {}) {
  SpawnRun run;
  run.doc = fixture::apply_checked(f, [&](edit::Edit& e) -> std::expected<void, Error> {
    if (before) TRY(before(e));
    run.index = TRY(spawn(e, "T1", after, rename));
    return {};
  });
  return run;
}

const forms::Field* spawn_field(const std::vector<forms::Field>& list, std::string_view name) {
  const forms::Field* f = fixture::find(list, name);
  if (!f) ADD_FAILURE() << "no field " << name;
  return f;
}

std::vector<ObjRef> annots_on(const document::Document& doc, std::size_t page) {
  auto d = doc.resolve_dict(*doc.page_ref(page));
  return d ? fixture::refs_in(d->get("Annots")) : std::vector<ObjRef>{};
}

TEST(Spawn, PositionAndASharedPage) {
  struct Case {
    std::optional<std::size_t> after;
    std::size_t index;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 2}, {1, 2}, {9, 2}, {0, 1}}) {
    auto run = spawned(spawn_form().finish(), c.after, false);
    ASSERT_TRUE(run.doc);
    EXPECT_EQ(run.index, c.index);
    ASSERT_EQ(run.doc->page_count(), 3u);
    const Dict made = *run.doc->resolve_dict(*run.doc->page_ref(c.index));
    const Dict source = *run.doc->resolve_dict(fixture::kPage0);
    EXPECT_EQ(*made.get("Contents"), *source.get("Contents"));
    EXPECT_EQ(made.get_name("Type"), "Page");
    // Five widgets and the note; its pop-up stays behind and the note loses its link to it.
    const auto annots = annots_on(*run.doc, c.index);
    ASSERT_EQ(annots.size(), 6u);
    const Dict note = *run.doc->resolve_dict(annots.back());
    EXPECT_EQ(note.get_name("Subtype"), "Text");
    EXPECT_FALSE(note.contains("Popup"));
    EXPECT_NE(*note.get("NM"), spawn_str("note-1"));
    EXPECT_EQ(*note.get("P"), Object(*run.doc->page_ref(c.index)));
  }
}

TEST(Spawn, KeptNamesAreTwinsOfTheTemplateFields) {
  auto run = spawned(spawn_form().finish(), std::nullopt, false);
  ASSERT_TRUE(run.doc);
  const auto list = forms::fields(*run.doc);
  // No second field of any name: each copy joins its template field.
  std::vector<std::string> names;
  for (const auto& f : list) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"name", "choice", "address.city"}));
  for (const auto& [field, widgets] : std::vector<std::pair<std::string, std::size_t>>{{"name", 2}, {"choice", 6}, {"address.city", 2}}) {
    const forms::Field* f = spawn_field(list, field);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->widgets.size(), widgets) << field;
  }
  const forms::Field* name = spawn_field(list, "name");
  EXPECT_EQ(name->value, forms::FieldValue::of_text("old"));
  EXPECT_EQ(name->widgets[1].page, 2u);

  // A new value is drawn on both pages.
  auto bytes = edit::apply(*run.doc, [&](edit::Edit& e) { return forms::set_value(e, *name, forms::FieldValue::of_text("Rosalind")); });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  auto doc = run.doc->reload(std::move(*bytes));
  ASSERT_TRUE(doc);
  const auto now = forms::fields(*doc);
  const forms::Field* after = spawn_field(now, "name");
  ASSERT_TRUE(after);
  ASSERT_EQ(after->widgets.size(), 2u);
  for (const auto& w : after->widgets) {
    const auto widget = doc->resolve_dict(w.obj_ref);
    ASSERT_TRUE(widget && widget->get("AP"));
    const Object ap = doc->resolve(*widget->get("AP"));
    const Object* n = ap.as_dict() ? ap.as_dict()->get("N") : nullptr;
    ASSERT_TRUE(n && n->as_ref());
    auto data = doc->stream_data(*n->as_ref());
    ASSERT_TRUE(data);
    EXPECT_NE(std::string(data->begin(), data->end()).find("Rosalind"), std::string::npos);
  }
}

TEST(Spawn, RenamedCopiesMakeOneNestedFieldEach) {
  auto run = spawned(spawn_form().finish(), 1, true);
  ASSERT_TRUE(run.doc);
  EXPECT_EQ(run.index, 2u);
  const auto list = forms::fields(*run.doc);
  struct Case {
    std::string name;
    forms::FieldKind kind;
    std::size_t widgets;
    std::optional<std::size_t> page;
  };
  for (const Case& c : std::vector<Case>{{"name", forms::FieldKind::Text, 1, 0},
                                         {"choice", forms::FieldKind::Radio, 3, 0},
                                         {"address.city", forms::FieldKind::Text, 1, 0},
                                         {"P2.T1.name", forms::FieldKind::Text, 1, 2},
                                         {"P2.T1.choice", forms::FieldKind::Radio, 3, 2},
                                         {"P2.T1.address.city", forms::FieldKind::Text, 1, 2}}) {
    const forms::Field* f = spawn_field(list, c.name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, c.kind) << c.name;
    ASSERT_EQ(f->widgets.size(), c.widgets) << c.name;
    EXPECT_EQ(f->widgets[0].page, c.page) << c.name;
    // Each node holds one piece of the name.
    const Dict terminal = *run.doc->resolve_dict(f->obj_ref);
    EXPECT_EQ(textstr::decode(*terminal.get("T")->as_string()), c.name.substr(c.name.rfind('.') + 1)) << c.name;
  }
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(spawn_field(list, "P2.T1.name")->value, forms::FieldValue::of_text("old"));
  EXPECT_EQ(spawn_field(list, "P2.T1.choice")->value, forms::FieldValue::of_name("b"));
  // One new top-level node, P2, holds all three.
  const Dict form = run.doc->resolve(*fixture::catalog_of(*run.doc).get("AcroForm")).as_dict() ? *run.doc->resolve(*fixture::catalog_of(*run.doc).get("AcroForm")).as_dict() : Dict();
  ASSERT_TRUE(form.get("Fields"));
  EXPECT_EQ(form.get("Fields")->as_array()->size(), 4u);

  // The renamed group is a radio group of its own: one state on, the other two off, and the
  // template's group untouched.
  const forms::Field* group = spawn_field(list, "P2.T1.choice");
  auto bytes = edit::apply(*run.doc, [&](edit::Edit& e) { return forms::set_value(e, *group, forms::FieldValue::of_name("c")); });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  auto doc = run.doc->reload(std::move(*bytes));
  ASSERT_TRUE(doc);
  const auto now = forms::fields(*doc);
  std::vector<std::string> states;
  for (const auto& w : spawn_field(now, "P2.T1.choice")->widgets)
    states.emplace_back(doc->resolve_dict(w.obj_ref)->get_name("AS").value_or(""));
  EXPECT_EQ(states, (std::vector<std::string>{"Off", "Off", "c"}));
  EXPECT_EQ(spawn_field(now, "choice")->value, forms::FieldValue::of_name("b"));
}

TEST(Spawn, SameIndexTwiceReusesThePath) {
  // Spawned twice at index 1, the second P1.T1.name node is the first's: the new widget joins it.
  auto doc = fixture::apply_checked(spawn_form().finish(), [](edit::Edit& e) -> std::expected<void, Error> {
    TRY(spawn(e, "T1", 0, true));
    TRY(spawn(e, "T1", 0, true));
    return {};
  });
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page_count(), 4u);
  const auto list = forms::fields(*doc);
  EXPECT_EQ(list.size(), 6u);
  const forms::Field* f = spawn_field(list, "P1.T1.choice");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->widgets.size(), 6u);
}

TEST(Spawn, HiddenTemplateAndPlainPages) {
  // Hidden in the same edit, then spawned: its page comes back as a page of its own.
  auto hidden = spawned(spawn_form().finish(), std::nullopt, false, [](edit::Edit& e) -> std::expected<void, Error> {
    TRY(delete_template(e, "T1"));
    return create(e, 0, "T1", false);
  });
  ASSERT_TRUE(hidden.doc);
  EXPECT_EQ(hidden.index, 1u);
  ASSERT_EQ(hidden.doc->page_count(), 2u);
  EXPECT_EQ(annots_on(*hidden.doc, 1).size(), 6u);
  const auto list = forms::fields(*hidden.doc);
  ASSERT_TRUE(spawn_field(list, "name"));
  EXPECT_EQ(spawn_field(list, "name")->widgets.size(), 2u);

  // A page without annotations gives a page without Annots, and no AcroForm is made.
  auto f = fixture::page_document(1);
  fixture::catalog_of(f).set("Names", Object(Dict().with("Pages", Object(Dict().with("Names", Object(Array{spawn_str("T1"), Object(fixture::kPage0)}))))));
  auto plain = spawned(f, std::nullopt, true);
  ASSERT_TRUE(plain.doc);
  ASSERT_EQ(plain.doc->page_count(), 2u);
  EXPECT_FALSE(plain.doc->resolve_dict(*plain.doc->page_ref(1))->contains("Annots"));
  EXPECT_FALSE(fixture::catalog_of(*plain.doc).contains("AcroForm"));
}

TEST(Spawn, MissingTemplateAndDeepNames) {
  auto opened = fixture::open_for_edit(spawn_form().finish());
  ASSERT_TRUE(opened.edit);
  auto missing = spawn(*opened.edit, "t1", std::nullopt, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::unsupported("no template named \u201ct1\u201d"));

  // Forty nested nodes above a widget: the new name carries the 32 innermost.
  FormFixture ff(1);
  std::vector<ObjRef> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(ff.reserve());
  const ObjRef widget = ff.add_widget(FormFixture::widget().with("Parent", Object(nodes.back())), 0);
  for (int i = 0; i < 40; ++i) {
    Dict d = Dict().with("T", spawn_str("n" + std::to_string(i))).with("Kids", Object(Array{Object(i + 1 < 40 ? nodes[i + 1] : widget)}));
    if (i > 0) d.set("Parent", Object(nodes[i - 1]));
    if (i == 0) d.set("FT", spawn_nm("Tx"));
    ff.put(nodes[i], std::move(d));
  }
  ff.top(nodes[0]);
  ff.catalog.set("Names", Object(Dict().with("Pages", Object(Dict().with("Names", Object(Array{spawn_str("T1"), Object(fixture::kPage0)}))))));
  auto run = spawned(ff.finish(), std::nullopt, true);
  ASSERT_TRUE(run.doc);
  const auto annots = annots_on(*run.doc, 1);
  ASSERT_EQ(annots.size(), 1u);
  std::vector<std::string> parts;
  std::optional<Dict> node = run.doc->resolve_dict(annots[0]);
  for (int guard = 0; node && guard < 64; ++guard) {
    if (const Object* t = node->get("T")) parts.insert(parts.begin(), textstr::decode(*t->as_string()));
    const Object* p = node->get("Parent");
    node = p && p->as_ref() ? run.doc->resolve_dict(*p->as_ref()) : std::nullopt;
  }
  ASSERT_EQ(parts.size(), 34u);
  EXPECT_EQ(parts[0], "P1");
  EXPECT_EQ(parts[1], "T1");
  EXPECT_EQ(parts[2], "n8");
  EXPECT_EQ(parts.back(), "n39");
}

TEST(Spawn, AWidgetWithItsOwnNameBelowAParent) {
  // group.x is one dictionary for the field and its widget, listed under the node "group".
  FormFixture ff(1);
  const ObjRef group = ff.reserve();
  const ObjRef x = ff.add_widget(FormFixture::widget().with("T", spawn_str("x")).with("FT", spawn_nm("Tx")).with("V", spawn_str("v")).with("Parent", Object(group)), 0);
  ff.put(group, Dict().with("T", spawn_str("group")).with("Kids", Object(Array{Object(x)})));
  ff.top(group);
  ff.catalog.set("Names", Object(Dict().with("Pages", Object(Dict().with("Names", Object(Array{spawn_str("T1"), Object(fixture::kPage0)}))))));
  struct Case {
    bool rename;
    std::vector<std::pair<std::string, std::size_t>> fields;  // name, widgets
  };
  for (const Case& c : std::vector<Case>{{false, {{"group.x", 2}}}, {true, {{"group.x", 1}, {"P1.T1.group.x", 1}}}}) {
    auto run = spawned(ff.finish(), std::nullopt, c.rename);
    ASSERT_TRUE(run.doc);
    std::vector<std::pair<std::string, std::size_t>> got;
    for (const auto& f : forms::fields(*run.doc)) got.emplace_back(f.name, f.widgets.size());
    EXPECT_EQ(got, c.fields) << c.rename;
    for (const auto& f : forms::fields(*run.doc)) EXPECT_EQ(f.value, forms::FieldValue::of_text("v")) << f.name;
  }
}

}  // namespace
}  // namespace quorsel_core::templates
