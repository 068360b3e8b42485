// The window's script host on generated forms: document-level scripts, open actions, button
// actions as one undoable step, the write-back rules, the fill permission, requests kept with
// their tab, scripts turned off, and the console.
#include "app/forms/scripts/script_host.h"

#include <gtest/gtest.h>

#include "app/forms/fill/form_fill.h"
#include "pdf_fixture.h"
#include "forms/fill/forms_fill_rig.h"

namespace tirven {
namespace {

namespace obj = quorsel_core::obj;
using forms_rig::make_field;

obj::Object names_tree(const std::vector<std::pair<std::string, std::string>>& scripts) {
  obj::Array names;
  for (const auto& [name, js] : scripts) {
    names.emplace_back(obj::Object::string(name));
    names.emplace_back(obj::Object(forms_rig::js_action(js)));
  }
  return obj::Object(obj::Dict{}.with("JavaScript", obj::Object(obj::Dict{}.with("Names", obj::Object(std::move(names))))));
}

struct HostRig : fakes::AppHarness {
  js_host::ScriptHost host{app};
  std::vector<std::string> urls;

  explicit HostRig(const std::vector<std::uint8_t>& bytes, std::size_t tabs = 1) {
    for (std::size_t i = 0; i < tabs; ++i) {
      auto doc = quorsel_core::document::Document::from_bytes(bytes);
      EXPECT_TRUE(doc);
      if (doc) app.tabs.emplace_back(std::move(*doc), app.prefs);
    }
    app.active = 0;
    app.js_host = &host;
    app.open_url = [this](const std::string& u) -> std::expected<void, std::string> {
      urls.push_back(u);
      return {};
    };
  }
  tab::Tab& tab(std::size_t i = 0) { return app.tabs.at(i); }
  std::vector<quorsel_core::forms::Field> fields(std::size_t i = 0) { return quorsel_core::forms::fields(*tab(i).doc); }
  std::string text(const std::string& name, std::size_t i = 0) {
    for (const auto& f : fields(i))
      if (f.name == name) return f.value.is_none() ? "<none>" : f.value.as_text();
    return "<no field>";
  }
  const quorsel_core::forms::Field* field(const std::string& name) {
    static std::vector<quorsel_core::forms::Field> kept;
    kept = fields();
    for (const auto& f : kept)
      if (f.name == name) return &f;
    return nullptr;
  }
};

std::vector<forms_rig::FieldPlan> abc() { return {make_field("a"), make_field("b"), make_field("c")}; }

TEST(ScriptHost, DocumentScriptsDefineFunctionsAndChangeNothingElse) {
  auto bytes = forms_rig::form_bytes(
      abc(), {}, 1,
      {{"Names", names_tree({{"lib", "function twice(x) { return 2 * x; } app.alert('hidden'); getField('a').value = '9';"}})}});
  HostRig r(bytes);
  const auto generation = r.tab().generation;
  auto records = js_host::field_data(r.fields());
  records[0].value = std::string("21");
  quorsel_js::EventData e;
  e.name = "Calculate";
  e.target_name = "b";
  auto o = r.host.field_event(r.tab(), records, e, "event.value = twice(getField('a').value);");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.value, "42");
  EXPECT_TRUE(o.alerts.empty());
  EXPECT_EQ(r.tab().generation, generation);
  EXPECT_EQ(r.text("a"), "<none>");
}

TEST(ScriptHost, OpenActionChangesTheFormAsOneEditAndAlerts) {
  auto bytes = forms_rig::form_bytes(
      abc(), {}, 1,
      {{"OpenAction", obj::Object(forms_rig::js_action("getField('a').value = 'opened'; app.alert('Welcome');"))}});
  HostRig r(bytes);
  js_host::run_open_scripts(r.app);
  EXPECT_EQ(r.app.dialogs.js_alerts, std::vector<std::string>{"Welcome"});
  EXPECT_EQ(r.text("a"), "opened");
  EXPECT_TRUE(r.tab().modified);
  r.tab().undo();
  EXPECT_EQ(r.text("a"), "<none>");
}

TEST(ScriptHost, ButtonSetsTwoFieldsAndResetsAThirdInOneUndoStep) {
  HostRig r(forms_rig::form_bytes(abc()));
  r.host.run_action(r.tab(), "getField('c').value = 'x';");
  ASSERT_EQ(r.text("c"), "x");
  auto alerts = r.host.run_action(r.tab(), "getField('a').value = '1'; getField('b').value = '2'; resetForm(['c']); app.alert('done');");
  EXPECT_EQ(alerts, std::vector<std::string>{"done"});
  EXPECT_EQ(r.text("a"), "1");
  EXPECT_EQ(r.text("b"), "2");
  EXPECT_NE(r.text("c"), "x");
  r.tab().undo();
  EXPECT_EQ(r.text("a"), "<none>");
  EXPECT_EQ(r.text("b"), "<none>");
  EXPECT_EQ(r.text("c"), "x");
}

// Each calculation sees what the ones before it wrote: their results and the fields their
// scripts set, in one batch and in the next.
TEST(ScriptHost, CalculationsSeeEarlierResultsOfTheSameBatch) {
  const std::vector<forms_rig::FieldPlan> plan = {
      make_field("a"),
      make_field("c"),
      make_field("t1").aa({{"C", "AFSimple_Calculate('SUM', ['a']);"}}),
      make_field("t2").aa({{"C", "event.value = getField('t1').value * 2; getField('c').value = 'seen ' + event.value;"}}),
      make_field("t3").aa({{"C", "event.value = getField('c').value + '!';"}}),
  };
  HostRig r(forms_rig::form_bytes(plan, {"t1", "t2", "t3"}));
  for (const auto& [in, t1, t2, t3] : {std::tuple{"4", "4", "8", "seen 8!"}, std::tuple{"5", "5", "10", "seen 10!"}}) {
    SCOPED_TRACE(in);
    ASSERT_TRUE(form_fill::apply_values(r.app, {{"a", quorsel_core::forms::FieldValue::of_text(in)}}, {}));
    EXPECT_EQ(r.text("t1"), t1);
    EXPECT_EQ(r.text("t2"), t2);
    EXPECT_EQ(r.text("c"), std::string("seen ") + t2);
    EXPECT_EQ(r.text("t3"), t3);
  }
}

TEST(ScriptHost, RefusedWithoutTheFillRight) {
  HostRig r(forms_rig::no_filling(forms_rig::form_bytes(abc())));
  const auto generation = r.tab().generation;
  r.host.run_action(r.tab(), "getField('a').value = 'x';");
  EXPECT_EQ(r.tab().generation, generation);
  EXPECT_EQ(r.text("a"), "<none>");
  EXPECT_EQ(r.app.status.text, std::string(form_fill::kFillRefused));
}

// A change the file cannot take is reported, and the form stays as it was. The file's
// encryption entry sits in a cross-reference stream that a lost startxref hides: written, the
// change would leave the file decrypted, so the writer refuses it.
TEST(ScriptHost, ChangesTheFileCannotTakeAreReported) {
  if (!quorsel_core::fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto encrypted = quorsel_core::fixture::qpdf_transform(
      forms_rig::form_bytes(abc()), {"--object-streams=generate", "--encrypt", "", "owner", "128", "--use-aes=y", "--"});
  std::string text(encrypted.begin(), encrypted.end());
  const std::size_t at = text.rfind("startxref");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 10, text.find('\n', at + 10) - (at + 10), "12");
  HostRig r(std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_FALSE(r.app.tabs.empty());
  const auto generation = r.tab().generation;
  r.host.run_action(r.tab(), "getField('a').value = 'x';");
  EXPECT_EQ(r.tab().generation, generation);
  EXPECT_EQ(r.text("a"), "<none>");
  EXPECT_EQ(r.app.status.text, std::string(js_host::kApplyFailed) + "the file is damaged: the change would be lost");
}

// Items a script gives a list become the field's /Opt, an item shown as its export value as one
// text and any other as a pair; the value is written against the new items.
TEST(ScriptHost, ListItemsFromAScriptAreWrittenToTheField) {
  using Items = std::vector<std::pair<std::string, std::string>>;
  struct ItemsCase {
    const char* label;
    std::string script;
    Items items;
    std::string value;
    std::vector<bool> pairs;  // which /Opt entries are two-element arrays
  };
  const std::vector<ItemsCase> cases = {
      {"setItems and a value among them", "var f = getField('c'); f.setItems(['One', ['Two', 'two-x']]); f.value = 'two-x';",
       {{"One", "One"}, {"two-x", "Two"}}, "two-x", {false, true}},
      {"insertItemAt, value kept", "getField('c').insertItemAt('Blue', 'b', 0);",
       {{"b", "Blue"}, {"Red", "Red"}, {"Green", "Green"}}, "Green", {true, false, false}},
      {"clearItems", "getField('c').clearItems();", {}, "", {}},
  };
  for (const ItemsCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto plan = make_field("c").ft("Ch").ff(1 << 17).options({"Red", "Green"});
    HostRig r(forms_rig::form_bytes({plan}));
    r.host.run_action(r.tab(), "getField('c').value = 'Green';");
    ASSERT_EQ(r.text("c"), "Green");
    r.host.run_action(r.tab(), c.script);
    const auto* f = r.field("c");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->options, c.items);
    EXPECT_EQ(r.text("c"), c.value);
    const auto dict = r.tab().doc->resolve_dict(f->obj_ref);
    ASSERT_TRUE(dict);
    const auto* opt = dict->get("Opt") ? dict->get("Opt")->as_array() : nullptr;
    ASSERT_NE(opt, nullptr);
    std::vector<bool> pairs;
    for (const auto& o : *opt) pairs.push_back(o.as_array() != nullptr);
    EXPECT_EQ(pairs, c.pairs);
    r.tab().undo();
    EXPECT_EQ(r.field("c")->options, (Items{{"Red", "Red"}, {"Green", "Green"}}));
    EXPECT_EQ(r.text("c"), "Green");
  }
}

TEST(ScriptHost, WriteBackKeepsButtonAndSignatureValuesAndRewritesFlags) {
  HostRig r(forms_rig::form_bytes({make_field("sig").ft("Sig"), make_field("btn").ft("Btn").ff(1 << 16),
                                   make_field("notes").ff(4096), make_field("t")}));
  r.host.run_action(r.tab(),
                    "getField('sig').display = display.hidden; getField('btn').hidden = true;"
                    " getField('notes').readonly = true; getField('t').value = ''; getField('t').required = true;");
  const auto* sig = r.field("sig");
  ASSERT_NE(sig, nullptr);
  EXPECT_TRUE(sig->value.is_none());
  EXPECT_TRUE(js_host::field_data(*sig).hidden);
  const auto* btn = r.field("btn");
  ASSERT_NE(btn, nullptr);
  EXPECT_TRUE(btn->value.is_none());
  EXPECT_TRUE(js_host::field_data(*btn).hidden);
  EXPECT_EQ(r.field("notes")->flags, 4097u);
  EXPECT_EQ(r.field("t")->flags, 2u);
  // No value and the empty text are the same: none was written.
  EXPECT_TRUE(r.field("t")->value.is_none());
}

TEST(ScriptHost, RequestsWaitForTheirOwnTab) {
  HostRig r(forms_rig::form_bytes(abc(), {}, 3), 2);
  quorsel_js::Outcome asks;
  asks.page_request = 2;
  asks.url_request = "https://example.org/";
  r.app.active = 1;
  r.host.apply(r.tab(0), asks);
  js_host::apply_js_navigation(r.app);  // the other tab's view does not act on them
  EXPECT_FALSE(r.tab(1).nav_target);
  EXPECT_TRUE(r.urls.empty());
  r.app.active = 0;
  js_host::apply_js_navigation(r.app);
  ASSERT_TRUE(r.tab(0).nav_target);
  EXPECT_EQ(r.tab(0).nav_target->page, 2u);
  // Going back is no page to show.
  quorsel_js::Outcome back;
  back.page_request = -2;
  r.host.apply(r.tab(0), back);
  EXPECT_FALSE(r.host.take_pending(r.tab(0).id).page);
}

TEST(ScriptHost, ConsoleWithScriptsOffLeavesTheDocumentsCodeForLater) {
  auto bytes = forms_rig::form_bytes(abc(), {}, 1, {{"Names", names_tree({{"lib", "var fromDoc = 1;"}})}});
  HostRig r(bytes);
  r.app.prefs.enable_javascript = false;
  EXPECT_EQ(r.host.console_eval(r.tab(), "typeof fromDoc"), "undefined");
  r.app.prefs.enable_javascript = true;
  EXPECT_EQ(r.host.console_eval(r.tab(), "typeof fromDoc"), "number");
}

TEST(ScriptHost, ConsoleChangesNothingAndKeepsTheNewestLines) {
  HostRig r(forms_rig::form_bytes(abc()), 2);
  const auto generation = r.tab().generation;
  EXPECT_EQ(r.host.console_eval(r.tab(), "getField('a').value = 'x'; resetForm(); var mine = 1; 1 + 2"), "3");
  EXPECT_EQ(r.tab().generation, generation);
  EXPECT_TRUE(r.host.console_eval(r.tab(1), "mine").starts_with("ReferenceError"));
  r.host.run_action(r.tab(), "for (var i = 0; i < 10005; i++) console.println(i);");
  ASSERT_EQ(r.host.console_lines().size(), js_host::kConsoleLineLimit);
  EXPECT_EQ(r.host.console_lines().front(), "5");
  EXPECT_EQ(r.host.console_lines().back(), "10004");
}

TEST(ScriptHost, FieldStateFromThePdf) {
  HostRig r(forms_rig::form_bytes({make_field("box").ft("Btn").on_state("Yes").page(1).rect({20, 30, 40, 50}),
                                   make_field("pick").ft("Ch").options({"x", "y"}).ff((1 << 17) | (1 << 18))},
                                  {}, 2));
  const auto box = js_host::field_data(*r.field("box"));
  EXPECT_EQ(box.kind, "Checkbox");
  EXPECT_EQ(box.states, std::vector<std::string>{"Yes"});
  EXPECT_EQ(box.page, 1);
  EXPECT_EQ(box.rect, (std::vector<double>{20, 30, 40, 50}));
  const auto pick = js_host::field_data(*r.field("pick"));
  EXPECT_EQ(pick.kind, "Combo");
  EXPECT_TRUE(pick.editable);
  EXPECT_EQ(pick.options.size(), 2u);
  // A check box set to its on state through a script.
  r.host.run_action(r.tab(), "getField('box').checkThisBox(0);");
  EXPECT_EQ(r.text("box"), "Yes");
}

}  // namespace
}  // namespace tirven
