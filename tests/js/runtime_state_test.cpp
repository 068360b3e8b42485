// The form state a runtime keeps between runs: each run hands in only what differs from what the
// prelude holds, and scripts must still see exactly the records the host gave last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "js_rig.h"

namespace {

using quorsel_js::FieldData;
using quorsel_js::Runtime;

FieldData boxed_field(std::string name, std::string value) {
  FieldData f = jstest::text_field(std::move(name), std::move(value));
  f.rect = {10, 20, 30, 40};
  f.text_color = R"(["RGB",1,1,1])";
  return f;
}

enum class Step { Read, Run, Bare };

struct StateCase {
  const char* label;
  Step step;
  std::vector<FieldData> fields;
  std::string script;
  std::string want;  // Read: the console text
};

TEST(JsRuntimeState, ScriptsSeeTheRecordsTheHostGaveLast) {
  const auto a = [](std::string v) { return boxed_field("a", std::move(v)); };
  const auto b = [](std::string v) { return jstest::text_field("b", std::move(v)); };
  const std::string ab = "getField('a').value + '|' + getField('b').value";
  const std::vector<StateCase> cases = {
      {"first state", Step::Read, {a("1"), b("2")}, ab, "1|2"},
      {"one value changed", Step::Read, {a("5"), b("2")}, ab, "5|2"},
      {"a script's change the host did not take", Step::Run, {a("5"), b("2")}, "getField('b').value = 'mine';", ""},
      {"... is gone at the next run", Step::Read, {a("5"), b("2")}, ab, "5|2"},
      {"a getter's arrays are copies", Step::Run, {a("5"), b("2")},
       "var r = getField('a').rect; r[0] = 99; var c = getField('a').textColor; c[1] = 0.5;", ""},
      {"... so the record is as given", Step::Read, {a("5"), b("2")},
       "getField('a').rect[0] + '|' + getField('a').textColor[1]", "10|1"},
      {"a record cannot be changed past its setters", Step::Run, {a("5"), b("2")},
       "try { __Q.fields.a.value = 'x'; __Q.fields.a.rect[0] = 1; } catch (e) {}", ""},
      {"... not even in place", Step::Read, {a("5"), b("2")}, ab + " + '|' + getField('a').rect[0]", "5|2|10"},
      {"a bare script's change", Step::Bare, {a("5"), b("2")}, "getField('a').value = 'bare';", ""},
      {"... is gone too", Step::Read, {a("5"), b("2")}, ab, "5|2"},
      {"the host took a script's change", Step::Run, {a("5"), b("2")}, "getField('a').value = 7;", ""},
      {"... and hands it in", Step::Read, {a("7"), b("2")}, ab + " + typeof getField('a').value", "7|2number"},
      {"another order", Step::Read, {b("2"), a("7")}, "numFields + getNthFieldName(0) + getNthFieldName(1)", "2ba"},
      {"a field less", Step::Read, {a("7")}, "numFields + String(getField('b'))", "1null"},
      {"a name twice: the last record counts", Step::Read, {a("1"), a("2")}, "getField('a').value", "2"},
      {"the shadowed one changes", Step::Read, {a("3"), a("2")}, "getField('a').value", "2"},
      {"the last one changes", Step::Read, {a("3"), a("4")}, "getField('a').value", "4"},
  };
  Runtime rt;
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.label);
    switch (c.step) {
      case Step::Read: EXPECT_EQ(rt.console_eval({}, c.fields, c.script).first, c.want); break;
      case Step::Run: {
        const auto o = rt.run_event({}, c.fields, jstest::field_event("Keystroke", "a"), c.script);
        EXPECT_EQ(o.error, "");
        break;
      }
      case Step::Bare:
        ASSERT_TRUE(rt.set_state({}, c.fields, jstest::field_event("Keystroke", "a")).has_value());
        ASSERT_TRUE(rt.eval_string(c.script).has_value());
        break;
    }
  }
}

// A state the prelude could not take leaves it holding nothing the host can count on: the next
// run hands in everything again.
TEST(JsRuntimeState, AFailedStateIsHandedInWholeNextTime) {
  Runtime rt;
  const std::vector<FieldData> one = {jstest::text_field("a", "1")};
  EXPECT_EQ(rt.console_eval({}, one, "getField('a').value").first, "1");
  rt.run_event({}, one, {},
               "var __keep = __quorsel_set_state; __quorsel_set_state = function (t) {"
               " __quorsel_set_state = __keep; __Q.fields = {}; throw new Error('once'); };");
  EXPECT_TRUE(rt.console_eval({}, one, "1").first.starts_with("Error: once"));
  EXPECT_EQ(rt.console_eval({}, one, "getField('a').value").first, "1");
}

}  // namespace
