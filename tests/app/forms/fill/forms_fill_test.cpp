#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/forms/fill/form_fill.h"
#include "forms_fill_rig.h"

namespace {

using namespace tirven;
using forms_rig::FieldPlan;
using forms_rig::FormApp;
using forms_rig::form_bytes;
using forms_rig::make_field;
namespace obj = quorsel_core::obj;
using quorsel_core::forms::FieldKind;
using quorsel_core::forms::FieldValue;
using Outcome = quorsel_js::Outcome;

std::vector<FieldPlan> basic_form() {
  return {make_field("Name").rect(obj::Rect{10, 700, 200, 720}),
          make_field("City").rect(obj::Rect{10, 660, 200, 680}),
          make_field("Agree").ft("Btn").rect(obj::Rect{10, 620, 30, 640}).on_state("Yes"),
          make_field("Fruit").ft("Ch").rect(obj::Rect{10, 500, 200, 600}).options({"Apple", "Pear", "Plum"}).da("/Helv 10 Tf 0 g")};
}

TEST(FormsDiff, FindsTheChangedMiddleByCharacters) {
  struct Case {
    std::string before, after;
    form_fill::Diff want;
  };
  const std::vector<Case> cases = {
      {"abc", "abxc", {"", 2, "x"}},
      {"aaa", "aa", {"a", 2, ""}},
      {"same", "same", {"", 4, ""}},
      {"", "Ann", {"", 0, "Ann"}},
      {"Ζωή", "Ζωοή", {"", 2, "ο"}},   // counted in characters, not bytes
      {"Ζωή", "Ζή", {"ω", 1, ""}},
      {"abcd", "aXYd", {"bc", 1, "XY"}},
  };
  for (const Case& c : cases) EXPECT_EQ(form_fill::diff(c.before, c.after), c.want) << c.before << " -> " << c.after;
}

TEST(FormsFields, TheListIsSharedUntilTheDocumentChanges) {
  FormApp h(form_bytes(basic_form()));
  auto first = h.app.forms.fields(h.tab());
  auto again = h.app.forms.fields(h.tab());
  EXPECT_EQ(first.get(), again.get());
  ASSERT_EQ(first->size(), 4u);
  ASSERT_TRUE(form_fill::apply_values(h.app, {{"Name", FieldValue::of_text("Ann")}}, {}));
  auto after = h.app.forms.fields(h.tab());
  EXPECT_NE(after.get(), first.get());
  EXPECT_EQ(forms_rig::fixture::find(*after, "Name")->value, FieldValue::of_text("Ann"));
}

TEST(FormsActivate, ButtonClicksToggleByOnStateAndFlags) {
  quorsel_core::forms::Field f;
  f.widgets.resize(1);
  struct Case {
    FieldKind kind;
    std::optional<std::string> on;
    FieldValue now;
    std::uint32_t flags;
    FieldValue want;
  };
  const auto name = FieldValue::of_name;
  const std::vector<Case> cases = {
      {FieldKind::Checkbox, "Yes", name("Off"), 0, name("Yes")},
      {FieldKind::Checkbox, "Yes", name("Yes"), 0, name("Off")},
      {FieldKind::Checkbox, "On", name("On"), 0x4000, name("Off")},  // the flag is a radio's only
      {FieldKind::Checkbox, std::nullopt, name("Yes"), 0, name("Yes")},
      {FieldKind::Radio, "B", name("A"), 0, name("B")},
      {FieldKind::Radio, "B", name("B"), 0, name("Off")},
      {FieldKind::Radio, "B", name("B"), 0x4000, name("B")},
  };
  for (const Case& c : cases) {
    f.kind = c.kind;
    f.widgets[0].on_state = c.on;
    f.value = c.now;
    f.flags = c.flags;
    EXPECT_EQ(form_fill::toggled(f, 0), c.want) << static_cast<int>(c.kind) << " " << c.now.text;
  }
}

TEST(FormsActivate, ListRowsFollowTheFontSizeAndTheSelectionRule) {
  quorsel_core::forms::Field f;
  f.kind = FieldKind::List;
  f.widgets.resize(1);
  f.widgets[0].rect = {0, 0, 100, 100};
  f.options = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  f.da = "/Helv 10 Tf 0 g";  // rows 11.5 high, from 99 down
  struct Case {
    std::uint32_t flags;
    FieldValue now;
    double y;
    bool add;
    std::optional<FieldValue> want;
  };
  const auto list = FieldValue::of_list;
  const std::vector<Case> cases = {
      {0, FieldValue::none(), 95, false, list({"a"})},
      {0, FieldValue::none(), 120, false, list({"a"})},  // above the top: the first row
      {0, FieldValue::none(), 99 - 11.5 - 0.1, false, list({"b"})},
      {0, FieldValue::none(), 99 - 3 * 11.5 - 0.1, false, std::nullopt},  // past the options
      {0, list({"a"}), 80, true, list({"b"})},                          // not multi-select: replaces
      {0x200000, list({"a"}), 80, true, list({"a", "b"})},
      {0x200000, list({"a", "b"}), 95, true, list({"b"})},
      {0x200000, list({"a", "b"}), 80, false, list({"b"})},
      {0x200000, FieldValue::of_text("c"), 95, true, list({"c", "a"})},
  };
  for (const Case& c : cases) {
    f.flags = c.flags;
    f.value = c.now;
    EXPECT_EQ(form_fill::list_click(f, 0, c.y, c.add), c.want) << c.y;
  }
  f.da = "/Helv 0 Tf 0 g";  // 13.8 high rows
  f.flags = 0;
  EXPECT_EQ(form_fill::list_click(f, 0, 99 - 13.8 - 0.1, false), list({"b"}));
}

TEST(FormsActivate, EditorFontSizeFromTheAppearanceOrTheHeight) {
  quorsel_core::forms::Field f;
  quorsel_core::forms::Widget w;
  struct Case {
    std::string da;
    double height;
    float scale, want;
  };
  const std::vector<Case> cases = {
      {"/Helv 0 Tf 0 g", 30, 1.0f, 14.0f},   // 19.5 cut to 14
      {"/Helv 0 Tf 0 g", 8, 2.0f, 12.0f},    // 5.2 raised to 6, then zoomed
      {"/Helv 10 Tf 0 g", 30, 0.5f, 6.0f},   // 5 on screen is raised to 6
      {"/Helv 10 Tf 0 g", 30, 2.0f, 20.0f},
      {"/Helv 0 Tf 0 g", 20, 1.0f, 13.0f},
  };
  for (const Case& c : cases) {
    f.da = c.da;
    w.rect = {0, 0, 100, c.height};
    EXPECT_FLOAT_EQ(form_fill::editor_font_size(f, w, c.scale), c.want) << c.da << " " << c.height;
  }
}

TEST(FormsActivate, TextOpensTheEditorAndSignatureOpensTheSignWindow) {
  auto specs = basic_form();
  specs.push_back(make_field("Sig").ft("Sig").rect(obj::Rect{300, 700, 400, 740}));
  FormApp h(form_bytes(specs));
  const auto fields = h.fields();
  const auto* name = forms_rig::fixture::find(fields, "Name");
  form_fill::activate(h.app, *name, 0, 0, 0, false);
  ASSERT_TRUE(h.app.forms.edit);
  EXPECT_EQ(h.app.forms.edit->name, "Name");
  EXPECT_EQ(h.app.forms.edit->widget, name->widgets[0].obj_ref);
  EXPECT_FALSE(h.app.forms.edit->list_open);
  form_fill::activate(h.app, *forms_rig::fixture::find(fields, "Sig"), 0, 0, 0, false);
  ASSERT_TRUE(h.app.dialogs.sign_digital);
  EXPECT_EQ(h.app.dialogs.sign_digital->field, "Sig");
  EXPECT_EQ(h.tab().undo_list.size(), 0u);
}

TEST(FormsActivate, CheckBoxClickIsOneUndoStep) {
  FormApp h(form_bytes(basic_form()));
  form_fill::activate(h.app, h.field("Agree"), 0, 0, 0, false);
  EXPECT_EQ(h.value("Agree"), FieldValue::of_name("Yes"));
  EXPECT_EQ(h.tab().undo_list.size(), 1u);
  h.tab().undo();
  EXPECT_EQ(h.value("Agree"), FieldValue::of_name("Off"));
}

// ---- applying values

TEST(FormsApply, WithoutScriptsValuesAreWrittenPlainInOneStep) {
  auto specs = basic_form();
  specs[1].aa({{"F", "AFNumber_Format(2)"}});
  FormApp h(form_bytes(specs));
  h.app.prefs.enable_javascript = true;  // no host: scripts act as if turned off
  ASSERT_TRUE(form_fill::apply_values(h.app,
                                     {{"Name", FieldValue::of_text("Ann")},
                                      {"City", FieldValue::of_text("Athens")},
                                      {"Name", FieldValue::of_text("Zoe")},
                                      {"Nobody", FieldValue::of_text("x")}},
                                     {"first", "second"}));
  EXPECT_EQ(h.value("Name"), FieldValue::of_text("Zoe"));
  EXPECT_EQ(h.value("City"), FieldValue::of_text("Athens"));
  EXPECT_EQ(h.tab().undo_list.size(), 1u);
  EXPECT_EQ(h.app.dialogs.js_alerts, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(h.host.seen.empty());
}

TEST(FormsApply, CalculationsRunInOrderOnceAndFormatsReachTheAppearance) {
  // Total is listed in /CO before A, which it reads; B is not listed and runs after.
  std::vector<FieldPlan> specs = {
      make_field("A").rect(obj::Rect{10, 700, 100, 720}),
      make_field("Total").rect(obj::Rect{10, 660, 100, 680}).aa({{"C", "sum"}, {"F", "fmt"}}),
      make_field("B").rect(obj::Rect{10, 620, 100, 640}).aa({{"C", "copy"}}),
      make_field("Same").rect(obj::Rect{10, 580, 100, 600}).aa({{"C", "keep"}}),
  };
  FormApp h(form_bytes(specs, {"Total", "A"}), true);
  h.host.answer = [](const quorsel_js::EventData& e, const std::string& script,
                     const std::vector<quorsel_js::FieldData>& fields) {
    Outcome o;
    o.value = e.value;
    const auto of = [&](std::string_view n) {
      for (const auto& f : fields)
        if (f.name == n) return f.value_string();
      return std::string();
    };
    if (script == "sum") o.value = "total of " + of("A");
    if (script == "copy") o.value = "saw " + of("Total");
    if (script == "fmt") o.value = "[" + e.value + "]";
    if (script == "sum") o.alerts = {"one", "two", "three"};
    return o;
  };
  ASSERT_TRUE(form_fill::apply_values(h.app, {{"A", FieldValue::of_text("5")}}, {}));
  EXPECT_EQ(h.host.names(), (std::vector<std::string>{"Calculate:Total", "Calculate:B", "Calculate:Same",
                                                       "Format:Total"}));
  EXPECT_EQ(h.value("Total"), FieldValue::of_text("total of 5"));
  EXPECT_EQ(h.value("B"), FieldValue::of_text("saw total of 5"));
  EXPECT_EQ(h.value("Same"), FieldValue::none());  // the same text is not written
  EXPECT_EQ(h.app.dialogs.js_alerts, (std::vector<std::string>{"one", "two", "three"}));
  // The formatted text is what the widget draws.
  const auto& total = h.field("Total");
  const auto widget = h.tab().doc->resolve_dict(total.widgets[0].obj_ref);
  ASSERT_TRUE(widget);
  const auto ap = h.tab().doc->resolve(*widget->get("AP")->as_dict()->get("N"));
  ASSERT_NE(ap.as_stream(), nullptr);
  EXPECT_NE(forms_rig::fixture::content(*ap.as_stream()).find("[total of 5]"), std::string::npos);
  EXPECT_EQ(h.tab().undo_list.size(), 1u);
}

TEST(FormsApply, AutoCalculateOffStillFormatsAndChoicesGetLists) {
  std::vector<FieldPlan> specs = {
      make_field("A").rect(obj::Rect{10, 700, 100, 720}).aa({{"F", "fmt"}}),
      make_field("Pick").ft("Ch").rect(obj::Rect{10, 660, 100, 680}).ff(0x20000).aa({{"C", "calc"}}).options({"x", "y"}),
      make_field("Box").ft("Btn").rect(obj::Rect{10, 620, 30, 640}).aa({{"C", "calc"}}).on_state("Yes"),
  };
  const auto bytes = form_bytes(specs);
  {
    FormApp h(bytes, true);
    h.app.prefs.auto_calculate = false;
    ASSERT_TRUE(form_fill::apply_values(h.app, {{"A", FieldValue::of_text("1")}}, {}));
    EXPECT_EQ(h.host.names(), (std::vector<std::string>{"Format:A"}));
  }
  FormApp h(bytes, true);
  h.host.answer = [](const quorsel_js::EventData& e, const std::string& script, const auto&) {
    Outcome o;
    o.value = script == "calc" ? std::string("y") : e.value;
    return o;
  };
  ASSERT_TRUE(form_fill::apply_values(h.app, {{"A", FieldValue::of_text("1")}}, {}));
  EXPECT_EQ(h.value("Pick"), FieldValue::of_list({"y"}));
  // A check box's calculated result is written as text.
  EXPECT_EQ(h.value("Box").kind, FieldValue::Kind::Text);
}

// ---- keystrokes and commits

TEST(FormsKeystroke, AcceptReplaceAndRevert) {
  auto specs = basic_form();
  specs[0].aa({{"K", "keys"}});
  FormApp h(form_bytes(specs), true);
  h.host.answer = [](const quorsel_js::EventData& e, const std::string&, const auto&) {
    Outcome o;
    o.value = e.value;
    o.change = e.change;
    if (std::any_of(e.change.begin(), e.change.end(), [](char c) { return c >= '0' && c <= '9'; })) o.rc = false;
    std::string up = e.change;
    for (char& c : up)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    o.change = up;
    return o;
  };
  const auto& field = h.field("Name");
  form_fill::FieldEdit edit{.name = "Name", .text = "ab", .accepted = "a", .widget = {}, .page = 0, .focus = false,
                           .list_open = false};
  form_fill::keystroke(h.app, field, edit);
  EXPECT_EQ(edit.text, "aB");  // replaced by the script's change
  EXPECT_EQ(edit.accepted, "aB");
  ASSERT_EQ(h.host.seen.size(), 1u);
  EXPECT_EQ(h.host.seen[0].event.value, "a");
  EXPECT_EQ(h.host.seen[0].event.change, "b");
  EXPECT_EQ(h.host.seen[0].event.sel_start, 1u);
  EXPECT_FALSE(h.host.seen[0].event.will_commit);
  edit.text = "aB7";
  form_fill::keystroke(h.app, field, edit);
  EXPECT_EQ(edit.text, "aB");  // a digit is reverted
  edit.text = "xB";            // replacing a: measured against the upper-cased text
  form_fill::keystroke(h.app, field, edit);
  EXPECT_EQ(h.host.seen.back().event.sel_start, 0u);
  EXPECT_EQ(h.host.seen.back().event.sel_end, 1u);
  EXPECT_EQ(edit.text, "XB");
  // Accepted unchanged: the typed text stays.
  h.host.answer = nullptr;
  edit.text = "XBc";
  form_fill::keystroke(h.app, field, edit);
  EXPECT_EQ(edit.text, "XBc");
  EXPECT_EQ(edit.accepted, "XBc");
}

TEST(FormsCommit, ValidateRefusalKeepsTheEditorAndTheDocument) {
  auto specs = basic_form();
  specs[0].aa({{"V", "check"}});
  FormApp h(form_bytes(specs), true);
  h.host.answer = [](const quorsel_js::EventData& e, const std::string&, const auto&) {
    Outcome o;
    o.value = e.value;
    o.rc = e.value != "bad";
    if (!o.rc) o.alerts = {"Not valid"};
    return o;
  };
  const auto fields = h.fields();
  form_fill::activate(h.app, *forms_rig::fixture::find(fields, "Name"), 0, 0, 0, false);
  ASSERT_TRUE(h.app.forms.edit);
  auto edit = *h.app.forms.edit;
  edit.text = "bad";
  form_fill::handle_editor(h.app, fields, edit, {.cancel = false, .commit = true, .direction = 0, .choice = {}});
  ASSERT_TRUE(h.app.forms.edit);
  EXPECT_EQ(h.app.forms.edit->text, "bad");
  EXPECT_TRUE(h.app.forms.edit->focus);
  EXPECT_EQ(h.app.dialogs.js_alerts, (std::vector<std::string>{"Not valid"}));
  EXPECT_TRUE(h.tab().undo_list.empty());
  edit.text = "good";
  form_fill::handle_editor(h.app, fields, edit, {.cancel = false, .commit = true, .direction = 0, .choice = {}});
  EXPECT_FALSE(h.app.forms.edit);
  EXPECT_EQ(h.value("Name"), FieldValue::of_text("good"));
  EXPECT_EQ(h.app.prefs.form_history.back(), (std::pair<std::string, std::string>{"Name", "good"}));
}

TEST(FormsCommit, UnchangedTextWritesNothingButBlurRuns) {
  auto specs = basic_form();
  specs[0].aa({});
  FormApp h(form_bytes(specs), true);
  const auto fields = h.fields();
  auto field = *forms_rig::fixture::find(fields, "Name");
  field.scripts.blur = "blurred";
  auto list = fields;
  for (auto& f : list)
    if (f.name == "Name") f = field;
  form_fill::FieldEdit edit{.name = "Name", .text = "", .accepted = "", .widget = {}, .page = 0, .focus = false,
                           .list_open = false};
  form_fill::handle_editor(h.app, list, edit, {.cancel = false, .commit = true, .direction = 0, .choice = {}});
  EXPECT_TRUE(h.tab().undo_list.empty());
  EXPECT_EQ(h.host.names(), (std::vector<std::string>{"Blur:Name"}));
}

TEST(FormsCommit, TabMovesOnAndTheChoiceCommitsItsExportText) {
  FormApp h(form_bytes(basic_form()));
  const auto fields = h.fields();
  form_fill::FieldEdit edit{.name = "Name", .text = "Ann", .accepted = "Ann", .widget = {}, .page = 0,
                           .focus = false, .list_open = false};
  form_fill::handle_editor(h.app, fields, edit, {.cancel = false, .commit = true, .direction = 1, .choice = {}});
  EXPECT_EQ(h.app.forms.focus_next, "City");
  edit.name = "City";
  edit.text = "typed";
  form_fill::handle_editor(h.app, fields, edit, {.cancel = false, .commit = false, .direction = 0, .choice = "Athens"});
  EXPECT_EQ(h.value("City"), FieldValue::of_text("Athens"));
  edit.text = "dropped";
  form_fill::handle_editor(h.app, h.fields(), edit, {.cancel = true, .commit = false, .direction = 0, .choice = {}});
  EXPECT_FALSE(h.app.forms.edit);
  EXPECT_EQ(h.value("City"), FieldValue::of_text("Athens"));
  EXPECT_EQ(h.tab().undo_list.size(), 2u);
}

// A click elsewhere or a page mode first commits the open editor; refused, the mode stays off.
TEST(FormsCommit, StartingEditContentCommitsTheOpenEditor) {
  auto specs = basic_form();
  specs[0].aa({{"V", "check"}});
  FormApp h(form_bytes(specs), true);
  h.host.answer = [](const quorsel_js::EventData& e, const std::string&, const auto&) {
    Outcome o;
    o.value = e.value;
    o.rc = e.value != "bad";
    return o;
  };
  const auto fields = h.fields();
  form_fill::activate(h.app, *forms_rig::fixture::find(fields, "Name"), 0, 0, 0, false);
  h.app.forms.edit->text = "bad";
  h.app.forms.focus_next = "City";
  h.app.toggle_edit_content();
  EXPECT_FALSE(h.app.edit_content);
  ASSERT_TRUE(h.app.forms.edit);
  EXPECT_FALSE(h.app.forms.focus_next);
  h.app.forms.edit->text = "Ann";
  h.app.toggle_edit_content();
  EXPECT_TRUE(h.app.edit_content);
  EXPECT_FALSE(h.app.forms.edit);
  EXPECT_EQ(h.value("Name"), FieldValue::of_text("Ann"));
}

// ---- tab order and history

TEST(FormsTabOrder, SkipsWhatCannotBeFilledAndWraps) {
  std::vector<FieldPlan> specs = {
      make_field("P2").rect(obj::Rect{10, 700, 100, 720}).page(1),
      make_field("A").rect(obj::Rect{10, 700, 100, 720}),
      make_field("RO").rect(obj::Rect{10, 660, 100, 680}).ff(1),
      make_field("Push").ft("Btn").rect(obj::Rect{10, 620, 100, 640}).ff(0x10000),
      make_field("B").rect(obj::Rect{10, 580, 100, 600}),
  };
  FormApp h(form_bytes(specs, {}, 2));
  const auto order = form_fill::tab_order(h.fields(), *h.tab().doc);
  std::vector<std::string> names;
  for (const auto& s : order) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "P2"}));
  EXPECT_EQ(order[2].page, 1u);
  EXPECT_EQ(form_fill::next_stop(order, "P2", false), "A");
  EXPECT_EQ(form_fill::next_stop(order, "A", true), "P2");
  EXPECT_EQ(form_fill::next_stop(order, "A", false), "B");
  EXPECT_EQ(form_fill::next_stop(order, "RO", false), std::nullopt);
}

TEST(FormsHistory, BoundedNewestFirstSuggestions) {
  prefs::Prefs p;
  quorsel_core::forms::Field f;
  f.name = "person.Name";
  for (int i = 0; i < 501; ++i) form_fill::remember(p, f, FieldValue::of_text("v" + std::to_string(i)));
  EXPECT_EQ(p.form_history.size(), 500u);
  EXPECT_EQ(p.form_history.front().second, "v1");
  form_fill::remember(p, f, FieldValue::of_text("v1"));  // moved to the newest place
  EXPECT_EQ(p.form_history.back().second, "v1");
  EXPECT_EQ(p.form_history.size(), 500u);
  p.form_history = {{"Name", "Ann"}, {"Other", "Anna"}, {"Name", "Annie"}, {"person.Name", "ANNE"},
                    {"Name", "an"},  {"Name", "Anx1"},  {"Name", "Anx2"},  {"Name", "Anx3"}, {"Name", "Anx4"}};
  EXPECT_EQ(form_fill::suggestions(p, f, "an"),
            (std::vector<std::string>{"Anx4", "Anx3", "Anx2", "Anx1", "ANNE", "Annie"}));
  f.flags = quorsel_core::forms::kFlagPassword;
  EXPECT_TRUE(form_fill::suggestions(p, f, "an").empty());
  form_fill::remember(p, f, FieldValue::of_text("secret"));
  EXPECT_NE(p.form_history.back().second, "secret");
}

// ---- import, reset, hide

TEST(FormsImport, NamesMatchExactlyByPlainNameOrByOneLastPart) {
  std::vector<quorsel_core::forms::Field> fields(4);
  fields[0].name = "form1.Name";
  fields[1].name = "form1.addr.City";
  fields[2].name = "a.Zip";
  fields[3].name = "b.Zip";
  struct Case {
    std::string imported;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"form1.Name", "form1.Name"},
      {"form1[0].#subform[0].Name[0]", "form1.Name"},
      {"City", "form1.addr.City"},
      {"x.addr.City", "form1.addr.City"},
      {"Zip", std::nullopt},  // two fields end with it
      {"Nothing", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto* f = form_fill::match_imported(fields, c.imported);
    EXPECT_EQ(f ? std::optional<std::string>(f->name) : std::nullopt, c.want) << c.imported;
  }
}

TEST(FormsImport, ValuesTakeTheirFieldsKinds) {
  FormApp h(form_bytes(basic_form()));
  auto n = form_fill::import_values_into_active(
      h.app, {{"Agree", FieldValue::of_text("Yes")}, {"Fruit", FieldValue::of_text("Pear")},
              {"Name", FieldValue::of_text("Ann")}});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(h.value("Agree"), FieldValue::of_name("Yes"));
  EXPECT_EQ(h.value("Fruit").as_text(), "Pear");
  EXPECT_EQ(h.tab().undo_list.size(), 1u);
  auto none = form_fill::import_values_into_active(h.app, {{"Unknown", FieldValue::of_text("x")}});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(h.tab().undo_list.size(), 1u);
  h.app.tabs.clear();
  EXPECT_EQ(form_fill::import_values_into_active(h.app, {}).error(), "Open the PDF form first, then import its data.");
}

TEST(FormsReset, ClearFormAndTheResetAndHideActions) {
  FormApp h(form_bytes(basic_form()));
  ASSERT_TRUE(form_fill::apply_values(h.app, {{"Name", FieldValue::of_text("Ann")}, {"City", FieldValue::of_text("X")}}, {}));
  namespace action = quorsel_core::action;
  h.app.perform(action::Action{action::Action::ResetForm{{"City"}, 0}});
  EXPECT_EQ(h.value("City").as_text(), "");
  EXPECT_EQ(h.value("Name").as_text(), "Ann");
  EXPECT_EQ(h.app.status.text, "The form has been cleared");
  fakes::NoWindows windows;
  commands::run(h.app, windows, commands::cmd("forms.clear"));
  EXPECT_EQ(h.value("Name").as_text(), "");
  h.app.perform(action::Action{action::Action::Hide{{"Agree"}, true}});
  EXPECT_NE(h.field("Agree").widgets[0].flags & 0x2, 0u);
  EXPECT_EQ(h.field("Name").widgets[0].flags & 0x2, 0u);
  h.app.perform(action::Action{action::Action::Hide{{"Agree"}, false}});
  EXPECT_EQ(h.field("Agree").widgets[0].flags & 0x2, 0u);
}

// Filling refused by the document's security: nothing changes, the error says why.
TEST(FormsPermission, FillingRefusedEverywhere) {
  const auto locked = forms_rig::no_filling(form_bytes(basic_form()));
  ASSERT_FALSE(locked.empty());
  FormApp h(locked);
  const std::string refused(form_fill::kFillRefused);
  const auto check = [&](const char* what, auto&& act) {
    h.app.dialogs.error.reset();
    act();
    EXPECT_EQ(h.app.dialogs.error, refused) << what;
    EXPECT_TRUE(h.tab().undo_list.empty()) << what;
  };
  check("apply", [&] { form_fill::apply_values(h.app, {{"Name", FieldValue::of_text("x")}}, {"still shown"}); });
  EXPECT_EQ(h.app.dialogs.js_alerts, (std::vector<std::string>{"still shown"}));
  check("reset", [&] { form_fill::reset(h.app, {}, false); });
  check("hide", [&] { form_fill::hide_fields(h.app, {"Name"}, true); });
  EXPECT_EQ(form_fill::import_values_into_active(h.app, {{"Name", FieldValue::of_text("x")}}).error(), refused);
  EXPECT_EQ(tools::refusal(h.tab(), tools::Needs::FillForms), refused);
}

}  // namespace
