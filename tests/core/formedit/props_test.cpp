#include "core/formedit/props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/formedit/tree.h"
#include "core/forms/fields.h"
#include "core/forms/scripts.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "forms/form_fixture.h"

// g++ 12 reports variant members of the records below as maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorsel_core::formedit {
namespace {

using forms::FieldKind;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::find;
using testing::FormFixture;
using testing::nm;
using testing::num;
using testing::str;

Object empty_form(FormFixture& ff) { return Object(ff.add(Object(obj::Stream{Dict(), {}}))); }

Dict on_off(FormFixture& ff, const std::string& on) {
  return Dict().with("N", Object(Dict().with(on, empty_form(ff)).with("Off", empty_form(ff))));
}

// One field of each kind on page 0: name, agree (check box, value Off), choice (radio group
// with the kids A and B), go (push button), pick (combo box), list (list box), sig, and
// total, sub, extra (text fields with calculations; total and sub listed in /CO).
struct Form {
  FormFixture ff;
  Form() {
    auto merged = [&](const std::string& name, const char* ft, std::int64_t flags, obj::Rect r) {
      Dict d = FormFixture::widget(r).with("FT", nm(ft)).with("T", str(name)).with("Ff", num(flags))
                   .with("P", Object(FormFixture::page_ref(0))).with("F", num(4));
      return d;
    };
    const auto add_top = [&](Dict d) {
      const ObjRef r = ff.add_widget(std::move(d), 0);
      ff.top(r);
      return r;
    };
    add_top(merged("name", "Tx", 0, {10, 700, 210, 720}).with("V", str("")));
    add_top(merged("agree", "Btn", 0, {10, 670, 22, 682})
                .with("V", nm("Off")).with("AS", nm("Off")).with("AP", Object(on_off(ff, "Yes"))));
    const ObjRef group = ff.reserve();
    const ObjRef a = ff.add_widget(FormFixture::widget({10, 640, 22, 652}).with("Parent", Object(group))
                                       .with("AS", nm("Off")).with("AP", Object(on_off(ff, "A"))), 0);
    const ObjRef b = ff.add_widget(FormFixture::widget({30, 640, 42, 652}).with("Parent", Object(group))
                                       .with("AS", nm("B")).with("AP", Object(on_off(ff, "B"))), 0);
    ff.put(group, Dict().with("FT", nm("Btn")).with("T", str("choice")).with("Ff", num(49152)).with("V", nm("B"))
                      .with("Kids", Object(obj::Array{Object(a), Object(b)})));
    ff.top(group);
    add_top(merged("go", "Btn", 65536, {10, 600, 110, 620})
                .with("A", Object(Dict::typed("Action").with("S", nm("URI")).with("URI", str("http://x.test/"))))
                .with("Dest", Object(obj::Array{Object(FormFixture::page_ref(0)), nm("Fit")})));
    add_top(merged("pick", "Ch", 131072, {10, 570, 110, 590}).with("Opt", Object(obj::Array{str("x")})));
    add_top(merged("list", "Ch", 0, {10, 500, 110, 560}));
    add_top(merged("sig", "Sig", 0, {10, 450, 110, 480}));
    const auto calc = [&](const std::string& name, double y) {
      return add_top(merged(name, "Tx", 0, {300, y, 400, y + 20})
                         .with("AA", Object(Dict().with("C", Object(js_action("AFSimple_Calculate(\"SUM\", \"name\");"))))));
    };
    const ObjRef total = calc("total", 700), sub = calc("sub", 670);
    calc("extra", 640);
    ff.form.set("CO", Object(obj::Array{Object(total), Object(sub)}));
  }
};

std::optional<document::Document> open_form() {
  Form f;
  return testing::open_document(f.ff.finish());
}

// Applies set_properties to the field's first widget (or the given one); the new document.
std::expected<document::Document, Error> save(const document::Document& doc, const std::string& name,
                                              const FieldProps& props, std::size_t widget = 0) {
  const auto fields = forms::fields(doc);
  const forms::Field* f = find(fields, name);
  if (!f) return std::unexpected(Error::malformed("no field " + name));
  const ObjRef w = f->widgets.at(widget).obj_ref;
  auto bytes = formedit::apply(doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    touched.push_back(w);
    return set_properties(e, *f, w, props);
  });
  if (!bytes) return std::unexpected(bytes.error());
  return document::Document::from_bytes(std::move(*bytes));
}

FieldProps read(const document::Document& doc, const std::string& name, std::size_t widget = 0) {
  const auto fields = forms::fields(doc);
  const forms::Field* f = find(fields, name);
  EXPECT_TRUE(f) << name;
  if (!f) return {};
  return properties(doc, *f, f->widgets.at(widget).obj_ref);
}

// The members that differ, by name, for readable failures.
std::string differences(const FieldProps& a, const FieldProps& b) {
  std::string out;
  const auto check = [&](bool same, const char* name) {
    if (!same) out += std::string(out.empty() ? "" : ", ") + name;
  };
#define MEMBER(m) check(a.m == b.m, #m)
  MEMBER(name); MEMBER(tooltip); MEMBER(visibility); MEMBER(read_only); MEMBER(required); MEMBER(kind);
  MEMBER(font_size); MEMBER(text_color); MEMBER(border_color); MEMBER(fill_color); MEMBER(border_width);
  MEMBER(border_style); MEMBER(alignment); MEMBER(max_len); MEMBER(multiline); MEMBER(password); MEMBER(comb);
  MEMBER(scroll); MEMBER(spell_check); MEMBER(editable); MEMBER(multi_select); MEMBER(sort);
  MEMBER(commit_on_select); MEMBER(radios_in_unison); MEMBER(checked_by_default); MEMBER(default_text);
  MEMBER(options); MEMBER(choice_default); MEMBER(export_value); MEMBER(check_style); MEMBER(caption);
  MEMBER(action); MEMBER(format); MEMBER(validation); MEMBER(calculation);
#undef MEMBER
  return out;
}

// What set_properties writes reads back as the same record, for each kind.
TEST(FieldProperties, WrittenRecordsReadBackUnchanged) {
  const auto doc = open_form();
  ASSERT_TRUE(doc);
  std::vector<std::pair<std::string, FieldProps>> table;

  FieldProps text = read(*doc, "name");
  text.tooltip = "Your \u00e9 name";
  text.visibility = Visibility::HiddenPrintable;
  text.read_only = true;
  text.required = true;
  text.font_size = 9;
  text.text_color = {0, 0, 1};
  text.border_color = Rgb{0.5, 0.5, 0.5};
  text.fill_color = Rgb{1, 0.9, 0.8};
  text.border_width = 2;
  text.border_style = 'D';
  text.alignment = 2;
  text.max_len = 12;
  text.multiline = text.password = text.comb = true;
  text.scroll = text.spell_check = false;
  text.default_text = "none";
  text.choice_default = "none";  // a text DV reads as both
  text.format = Format{Format::Number{2, 1, 3, "\u20ac", false}};
  text.validation = Validation{Validation::Range{0.0, 99.5}};
  text.calculation = Calculation{Calculation::Simple{"SUM", {"total", "sub"}}};
  table.emplace_back("name", text);

  FieldProps renamed = read(*doc, "name");
  renamed.name = "person.first";
  renamed.format = Format{Format::Custom{"event.value = 1;", "event.rc = true;"}};
  renamed.validation = Validation{Validation::Custom{"event.rc = event.value != 3;"}};
  renamed.visibility = Visibility::VisibleNoPrint;
  table.emplace_back("name", renamed);

  FieldProps check = read(*doc, "agree");
  check.check_style = U'8';
  check.caption = "8";  // MK CA is both
  check.export_value = "Agreed";
  check.checked_by_default = true;
  check.visibility = Visibility::Hidden;
  check.fill_color = std::nullopt;
  check.border_color = Rgb{1, 0, 0};
  check.border_width = 1;
  table.emplace_back("agree", check);

  FieldProps radio = read(*doc, "choice");
  radio.radios_in_unison = true;
  radio.check_style = U'u';
  radio.caption = "u";
  radio.export_value = "First";
  radio.font_size = 11;
  table.emplace_back("choice", radio);

  FieldProps button = read(*doc, "go");
  button.caption = "Send \u00fc";
  button.check_style = U'S';  // MK CA's first character
  button.action = ButtonAction{ButtonAction::SubmitForm{"https://forms.test/in?a=1&b=\u00e9", 0x20}};
  table.emplace_back("go", button);
  FieldProps reset = read(*doc, "go");
  reset.action = ButtonAction{ButtonAction::ResetForm{}};
  table.emplace_back("go", reset);
  FieldProps script = read(*doc, "go");
  script.action = ButtonAction{ButtonAction::JavaScript{"app.alert(\"hi\");"}};
  table.emplace_back("go", script);
  FieldProps web = read(*doc, "go");
  web.action = ButtonAction{ButtonAction::GoTo{navedit::Target{navedit::Target::Uri{"https://example.test/"}}}};
  table.emplace_back("go", web);
  FieldProps view = read(*doc, "go");
  view.action = ButtonAction{ButtonAction::GoTo{navedit::Target{navedit::Target::Page{0, {}, {}, {}}}}};
  table.emplace_back("go", view);
  FieldProps none = read(*doc, "go");
  none.action = ButtonAction{};
  table.emplace_back("go", none);

  FieldProps combo = read(*doc, "pick");
  combo.editable = combo.sort = combo.commit_on_select = true;
  combo.spell_check = false;
  combo.options = {{"a", "Apple"}, {"b", "b"}, {"\u00e9", "\u00c9t\u00e9"}};
  combo.choice_default = "a";
  // A choice field's default reads as a list, so it is no default text.
  combo.format = Format{Format::Date{"dd.mm.yyyy"}};
  combo.alignment = 1;
  table.emplace_back("pick", combo);

  FieldProps list = read(*doc, "list");
  list.multi_select = true;
  list.options = {{"1", "One"}, {"2", "2"}};
  list.choice_default = std::nullopt;
  list.calculation = Calculation{Calculation::Custom{"event.value = 2;"}};
  table.emplace_back("list", list);

  FieldProps sig = read(*doc, "sig");
  sig.tooltip = "Sign here";
  sig.required = true;
  table.emplace_back("sig", sig);

  for (const auto& [field, props] : table) {
    SCOPED_TRACE(field + " as " + props.name);
    const auto after = save(*doc, field, props);
    ASSERT_TRUE(after.has_value()) << after.error().debug();
    const FieldProps back = read(*after, props.name);
    EXPECT_EQ(back, props) << differences(back, props);
  }
}

TEST(FieldProperties, WritesTheExpectedEntries) {
  const auto doc = open_form();
  ASSERT_TRUE(doc);
  // A gray border is one component; a negative width writes 0; the list's options.
  FieldProps list = read(*doc, "list");
  list.border_color = Rgb{0.5, 0.5, 0.5};
  list.border_width = -3;
  list.border_style = 'D';
  list.options = {{"A", "Apple"}, {"B", "B"}, {"C", ""}};
  auto after = save(*doc, "list", list);
  ASSERT_TRUE(after.has_value());
  const auto list_fields = forms::fields(*after);
  const forms::Field* f = find(list_fields, "list");
  ASSERT_TRUE(f);
  const Dict d = *after->resolve_dict(f->obj_ref);
  EXPECT_EQ(*d.get("MK")->as_dict()->get("BC"), Object(obj::Array{Object(0.5)}));
  const Dict& bs = *d.get("BS")->as_dict();
  EXPECT_EQ(*bs.get("W"), Object(std::int64_t{0}));
  EXPECT_EQ(bs.get_name("S"), "D");
  EXPECT_EQ(*d.get("Opt"), Object(obj::Array{Object(obj::Array{str("A"), str("Apple")}), str("B"), str("C")}));

  // The push button's old URI action and destination go; none is written.
  FieldProps go = read(*doc, "go");
  EXPECT_TRUE(std::holds_alternative<ButtonAction::GoTo>(go.action.value));
  // A page view is a GoTo action: a widget's own /Dest means nothing to a viewer.
  go.action = ButtonAction{ButtonAction::GoTo{navedit::Target{navedit::Target::Page{0, {}, {}, {}}}}};
  after = save(*doc, "go", go);
  ASSERT_TRUE(after.has_value());
  {
    const auto fs = forms::fields(*after);
    const Dict w = *after->resolve_dict(find(fs, "go")->obj_ref);
    EXPECT_FALSE(w.contains("Dest"));
    ASSERT_TRUE(w.contains("A"));
    const obj::Object av = after->resolve(*w.get("A"));
    const Dict* a = av.as_dict();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->get_name("S"), "GoTo");
    EXPECT_TRUE(a->contains("D"));
  }
  go.action = ButtonAction{};
  after = save(*doc, "go", go);
  ASSERT_TRUE(after.has_value());
  const auto go_fields = forms::fields(*after);
  const Dict g = *after->resolve_dict(find(go_fields, "go")->obj_ref);
  EXPECT_FALSE(g.contains("A"));
  EXPECT_FALSE(g.contains("Dest"));

  // Hidden but printable writes NoView and Print; a text field saved without a format loses
  // F and K, and AA goes when nothing is left in it.
  FieldProps name = read(*doc, "name");
  name.visibility = Visibility::HiddenPrintable;
  name.format = Format{Format::Percent{2, 0}};
  after = save(*doc, "name", name);
  ASSERT_TRUE(after.has_value());
  name.format = Format{};
  const auto again = save(*after, "name", name);
  ASSERT_TRUE(again.has_value());
  const auto name_fields = forms::fields(*again);
  const Dict n = *again->resolve_dict(find(name_fields, "name")->obj_ref);
  EXPECT_EQ(*n.get("F"), Object(std::int64_t{0x24}));
  EXPECT_FALSE(n.contains("AA"));
}

// Other annotation flags stay; a default text fills only an empty value; a list box keeps
// no format or keystroke script but keeps its other actions.
TEST(FieldProperties, KeepsWhatIsNotTheirs) {
  FormFixture ff(1);
  ff.top(ff.add_widget(FormFixture::widget().with("FT", nm("Tx")).with("T", str("locked")).with("F", num(0x84))
                           .with("V", str("kept")), 0));
  const Dict aa = Dict()
                      .with("F", Object(js_action("AFNumber_Format(2, 0, 0, 0, \"\", true);")))
                      .with("K", Object(js_action("AFNumber_Keystroke(2, 0, 0, 0, \"\", true);")))
                      .with("Fo", Object(js_action("app.beep(0);")));
  ff.top(ff.add_widget(FormFixture::widget({10, 100, 110, 160}).with("FT", nm("Ch")).with("T", str("pick"))
                           .with("AA", Object(aa)), 0));
  const auto doc = testing::open_document(ff.finish());
  ASSERT_TRUE(doc);

  FieldProps locked = read(*doc, "locked");
  locked.visibility = Visibility::HiddenPrintable;
  locked.default_text = "dflt";
  auto after = save(*doc, "locked", locked);
  ASSERT_TRUE(after.has_value());
  const auto fields = forms::fields(*after);
  const forms::Field* f = find(fields, "locked");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->widgets.at(0).flags, 0xA4u);
  EXPECT_EQ(f->value, forms::FieldValue::of_text("kept"));
  EXPECT_EQ(f->default_value, forms::FieldValue::of_text("dflt"));

  FieldProps pick = read(*doc, "pick");
  EXPECT_EQ(pick.format, (Format{Format::Number{2, 0, 0, "", true}}));
  after = save(*doc, "pick", pick);
  ASSERT_TRUE(after.has_value());
  const auto list_fields = forms::fields(*after);
  const forms::Field* l = find(list_fields, "pick");
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->scripts.format.has_value());
  EXPECT_FALSE(l->scripts.keystroke.has_value());
  EXPECT_EQ(l->scripts.focus, "app.beep(0);");
}

TEST(FieldProperties, CheckBoxExportDefaultAndValue) {
  const auto doc = open_form();
  ASSERT_TRUE(doc);
  // " Off " cleans to Yes, the current state: nothing about the states changes.
  FieldProps p = read(*doc, "agree");
  p.export_value = " Off ";
  auto after = save(*doc, "agree", p);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(read(*after, "agree").export_value, "Yes");

  // Checked by default on a field whose value is Off: DV, V and AS all take the export value.
  p.export_value = "Agreed";
  p.checked_by_default = true;
  after = save(*doc, "agree", p);
  ASSERT_TRUE(after.has_value());
  const auto agree_fields = forms::fields(*after);
  const forms::Field* f = find(agree_fields, "agree");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->value, forms::FieldValue::of_name("Agreed"));
  EXPECT_EQ(f->default_value, forms::FieldValue::of_name("Agreed"));
  EXPECT_EQ(f->widgets.at(0).on_state, "Agreed");
  const Dict w = *after->resolve_dict(f->obj_ref);
  EXPECT_EQ(w.get_name("AS"), "Agreed");

  // Renamed again while checked: AS and V follow the new name; unticking the default drops DV.
  p.export_value = "Sure";
  p.checked_by_default = false;
  const auto again = save(*after, "agree", p);
  ASSERT_TRUE(again.has_value());
  const auto again_fields = forms::fields(*again);
  const forms::Field* g = find(again_fields, "agree");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->value, forms::FieldValue::of_name("Sure"));
  EXPECT_TRUE(g->default_value.is_none());
  EXPECT_EQ(again->resolve_dict(g->obj_ref)->get_name("AS"), "Sure");

  // A radio widget's new export value renames its state; the group's value follows.
  FieldProps b = read(*doc, "choice", 1);
  EXPECT_EQ(b.export_value, "B");
  b.export_value = "Bee";
  const auto radio = save(*doc, "choice", b, 1);
  ASSERT_TRUE(radio.has_value());
  const auto radio_fields = forms::fields(*radio);
  const forms::Field* r = find(radio_fields, "choice");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, forms::FieldValue::of_name("Bee"));
  EXPECT_EQ(r->widgets.at(1).on_state, "Bee");
  EXPECT_EQ(r->widgets.at(0).on_state, "A");
}

// A field already in the calculation order keeps its place when saved; a field that newly
// calculates is appended once; one whose calculation becomes none leaves the order.
TEST(FieldProperties, CalculationOrderKeepsPlaces) {
  const auto doc = open_form();
  ASSERT_TRUE(doc);
  const auto refs = [](const document::Document& d) {
    std::vector<std::string> names;
    const auto fields = forms::fields(d);
    for (const ObjRef& r : forms::calculation_order(d))
      for (const auto& f : fields)
        if (f.obj_ref == r) names.push_back(f.name);
    return names;
  };
  ASSERT_EQ(refs(*doc), (std::vector<std::string>{"total", "sub"}));

  FieldProps total = read(*doc, "total");
  total.tooltip = "The sum";  // an unrelated property
  auto after = save(*doc, "total", total);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(refs(*after), (std::vector<std::string>{"total", "sub"}));

  FieldProps extra = read(*after, "extra");
  after = save(*after, "extra", extra);
  ASSERT_TRUE(after.has_value());
  after = save(*after, "extra", read(*after, "extra"));  // saved twice: once, at the end
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(refs(*after), (std::vector<std::string>{"total", "sub", "extra"}));

  FieldProps sub = read(*after, "sub");
  sub.calculation = Calculation{};
  after = save(*after, "sub", sub);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(refs(*after), (std::vector<std::string>{"total", "extra"}));
  EXPECT_EQ(read(*after, "sub").calculation, Calculation{});
}

TEST(FieldProperties, NameErrors) {
  const auto doc = open_form();
  ASSERT_TRUE(doc);
  const auto renamed = [&](std::string name) {
    FieldProps p = read(*doc, "name");
    p.name = std::move(name);
    return save(*doc, "name", p);
  };
  ASSERT_TRUE(renamed("person.first").has_value());
  struct Case {
    const char* name;
    Error error;
  };
  const Case cases[] = {
      {" . ", Error::malformed("a field needs a name")},
      {"agree", Error::malformed("\"agree\" is already the name of a field")},
  };
  for (const Case& c : cases) {
    const auto r = renamed(c.name);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
  // An ancestor's name is taken too.
  const auto moved = *renamed("person.first");
  FieldProps p = read(moved, "agree");
  p.name = "person";
  const auto r = save(moved, "agree", p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::malformed("\"person\" is already the name of a field"));
  // Its own name does not rename.
  EXPECT_TRUE(save(*doc, "name", read(*doc, "name")).has_value());
}

// Reading: colours, flags and widths as stored by other writers.
TEST(FieldProperties, ReadsStoredEntries) {
  struct Case {
    const char* da;
    std::optional<std::int64_t> f;
    std::optional<Object> bc;
    double size;
    Rgb colour;
    Visibility visibility;
    std::optional<Rgb> border;
    double width;
  };
  const Case cases[] = {
      {"/Helv 0 Tf 0 g", std::nullopt, std::nullopt, 0, {0, 0, 0}, Visibility::VisibleNoPrint, std::nullopt, 0},
      {"/Helv 9 Tf 0 0 1 rg", 4, Object(obj::Array{num(1), num(0), num(0)}), 9, {0, 0, 1}, Visibility::Visible,
       Rgb{1, 0, 0}, 1},
      {"/Helv 10 Tf 0.2 0.4 0.6 0.1 k", 6, Object(obj::Array{Object(0.5), Object(0.5)}), 10, {0.72, 0.54, 0.36},
       Visibility::Hidden, Rgb{0, 0, 0}, 1},
      {"/Helv 10 Tf 0.5 g", 0x24, Object(obj::Array{}), 10, {0.5, 0.5, 0.5}, Visibility::HiddenPrintable,
       std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.da);
    FormFixture ff(1);
    Dict w = FormFixture::widget().with("FT", nm("Tx")).with("T", str("t")).with("DA", str(c.da));
    if (c.f) w.set("F", num(*c.f));
    if (c.bc) w.set("MK", Object(Dict().with("BC", *c.bc)));
    ff.top(ff.add_widget(w, 0));
    const auto doc = testing::open_document(ff.finish());
    ASSERT_TRUE(doc);
    const FieldProps p = read(*doc, "t");
    EXPECT_EQ(p.font_size, c.size);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.text_color[static_cast<std::size_t>(i)], c.colour[static_cast<std::size_t>(i)], 1e-9);
    EXPECT_EQ(p.visibility, c.visibility);
    EXPECT_EQ(p.border_color, c.border);
    EXPECT_EQ(p.border_width, c.width);
    EXPECT_EQ(p.check_style, U'4');
    EXPECT_EQ(p.export_value, "Yes");
  }
}

}  // namespace
}  // namespace quorsel_core::formedit

namespace quorsel_core::formedit {
namespace {

// The go button given a GoTo action to `view` on page 0 (and no /Dest).
document::Document with_view(const obj::Array& view) {
  const auto doc = open_form();
  EXPECT_TRUE(doc);
  const auto fields = forms::fields(*doc);
  const ObjRef w = find(fields, "go")->widgets.at(0).obj_ref;
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    Dict d = *e.dict(w);
    d.remove("Dest");
    obj::Array dest{Object(doc->page_ref(0).value())};
    dest.insert(dest.end(), view.begin(), view.end());
    d.set("A", Object(Dict::typed("Action").with("S", nm("GoTo")).with("D", Object(std::move(dest)))));
    e.update().set(w, Object(std::move(d)));
    return {};
  });
  EXPECT_TRUE(bytes);
  return testing::must_open(*bytes);
}

// qpdf's reading of the go widget's destination array.
std::string qpdf_dest(const document::Document& doc) {
  const auto fields = forms::fields(doc);
  const ObjRef w = find(fields, "go")->widgets.at(0).obj_ref;
  testing::TempFile file("view.pdf");
  file.write(doc.data()->to_vector());
  const auto shown = testing::program_output({"qpdf", "--show-object=" + std::to_string(w.num), file.path().string()});
  if (!shown) return "<qpdf failed>";
  const auto at = shown->find("/D [");
  return at == std::string::npos ? *shown : shown->substr(at, shown->find(']', at) - at + 1);
}

// OK in the Properties window with the action as read keeps every value of the view; a view
// the user changed is written as XYZ with what was chosen.
TEST(FieldProperties, AButtonsViewStaysAsItWasUnlessChanged) {
  if (!testing::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
  struct Case {
    obj::Array view;
    std::string dest;  // as qpdf shows it, after the page reference
    std::optional<double> zoom;  // as read
  };
  const std::vector<Case> cases{
      {{nm("XYZ"), num(72), num(700), Object(1.5)}, "/XYZ 72 700 1.5 ]", 1.5},
      {{nm("FitH"), num(500)}, "/FitH 500 ]", std::nullopt},
      {{nm("FitR"), num(10), num(20), num(300), num(400)}, "/FitR 10 20 300 400 ]", std::nullopt},
      {{nm("Fit")}, "/Fit ]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const document::Document doc = with_view(c.view);
    FieldProps props = read(doc, "go");
    const auto* go = std::get_if<ButtonAction::GoTo>(&props.action.value);
    ASSERT_TRUE(go);
    const auto* page = std::get_if<navedit::Target::Page>(&go->target.value);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->zoom, c.zoom);
    props.tooltip = "Next";
    const auto kept = save(doc, "go", props);
    ASSERT_TRUE(kept) << kept.error().debug();
    EXPECT_NE(qpdf_dest(*kept).find(c.dest), std::string::npos) << qpdf_dest(*kept);

    auto& chosen = std::get<navedit::Target::Page>(std::get<ButtonAction::GoTo>(props.action.value).target.value);
    chosen.left = 10;
    chosen.top = 20;
    chosen.zoom = 2;
    const auto changed = save(doc, "go", props);
    ASSERT_TRUE(changed);
    EXPECT_NE(qpdf_dest(*changed).find("/XYZ 10 20 2 ]"), std::string::npos) << qpdf_dest(*changed);
  }
}

}  // namespace
}  // namespace quorsel_core::formedit
