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

// A caller's marks say which records changed between runs: only those, and what scripts changed,
// are looked at; anything that makes the marks untrustworthy sends every record again.
enum class MarkStep { Marked, Unmarked, Elsewhere, Bare, Rebind };

struct MarkCase {
  const char* label;
  MarkStep step;
  int list;  // which caller's marks (Marked, Bare)
  std::vector<std::size_t> marked;
  std::vector<FieldData> fields;
  std::string script;  // sets event.value, the text compared
  std::string want;
};

TEST(JsRuntimeState, MarkedRunsLookOnlyAtWhatTheCallerMarked) {
  const auto a = [](std::string v) { return boxed_field("a", std::move(v)); };
  const auto b = [](std::string v) { return jstest::text_field("b", std::move(v)); };
  const auto c = [](std::string v) { return jstest::text_field("c", std::move(v)); };
  const std::string ab = "event.value = getField('a').value + '|' + getField('b').value;";
  const std::vector<MarkCase> cases = {
      {"the first marked run reads every record", MarkStep::Marked, 1, {}, {a("1"), b("2")}, ab, "1|2"},
      {"a marked change", MarkStep::Marked, 1, {0}, {a("5"), b("2")}, ab, "5|2"},
      {"an unmarked change is not looked at", MarkStep::Marked, 1, {}, {a("5"), b("9")}, ab, "5|2"},
      {"... until it is marked", MarkStep::Marked, 1, {1}, {a("5"), b("9")}, ab, "5|9"},
      {"a script's change the host did not take", MarkStep::Marked, 1, {}, {a("5"), b("9")},
       "getField('a').value = 'mine'; " + ab, "mine|9"},
      {"... is gone though nothing is marked", MarkStep::Marked, 1, {}, {a("5"), b("9")}, ab, "5|9"},
      {"a run without marks ends the tie", MarkStep::Unmarked, 0, {}, {a("5"), b("3")}, ab, "5|3"},
      {"... so the next marked run compares every record", MarkStep::Marked, 1, {}, {a("6"), b("3")}, ab, "6|3"},
      {"another caller's marks are not trusted", MarkStep::Marked, 2, {}, {a("6"), b("4")}, ab, "6|4"},
      {"the marks given to another runtime", MarkStep::Elsewhere, 2, {1}, {a("6"), b("5")}, ab, "6|5"},
      {"... are not trusted back here", MarkStep::Marked, 2, {}, {a("6"), b("5")}, ab, "6|5"},
      {"a marked position with another name", MarkStep::Marked, 2, {1}, {a("6"), c("7")},
       "event.value = getField('a').value + '|' + getField('b') + '|' + getField('c').value;", "6|null|7"},
      {"a bare script's change", MarkStep::Bare, 2, {}, {a("6"), c("7")}, "getField('a').value = 'bare';", ""},
      {"... is gone at the next marked run", MarkStep::Marked, 2, {}, {a("6"), c("7")},
       "event.value = getField('a').value;", "6"},
      {"a script replaces the records wholesale", MarkStep::Rebind, 2, {}, {a("6"), c("7")},
       "var __keep = __quorsel_set_state; __quorsel_set_state = function (t) {"
       " __quorsel_set_state = __keep; __Q.fields = {}; throw new Error('once'); };",
       ""},
      {"... its failed state is followed by a whole one", MarkStep::Marked, 2, {}, {a("6"), c("7")},
       "event.value = getField('a').value + '|' + getField('c').value;", "6|7"},
      {"a name twice: the last record counts", MarkStep::Marked, 1, {}, {a("1"), a("2")},
       "event.value = getField('a').value;", "2"},
      {"marking the hidden one changes nothing", MarkStep::Marked, 1, {0}, {a("3"), a("2")},
       "event.value = getField('a').value;", "2"},
      {"marking the last one shows", MarkStep::Marked, 1, {1}, {a("3"), a("4")}, "event.value = getField('a').value;",
       "4"},
  };
  quorsel_js::RecordChanges first, second;
  const auto marks = [&](int list) { return list == 1 ? &first : &second; };
  Runtime rt, other;
  for (const MarkCase& m : cases) {
    SCOPED_TRACE(m.label);
    for (std::size_t i : m.marked) marks(m.list)->mark(i);
    const auto event = jstest::field_event("Calculate", "z");
    switch (m.step) {
      case MarkStep::Marked: {
        const auto o = rt.run_event({}, m.fields, event, m.script, marks(m.list));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.value, m.want);
        break;
      }
      case MarkStep::Unmarked: {
        const auto o = rt.run_event({}, m.fields, event, m.script);
        EXPECT_EQ(o.value, m.want);
        break;
      }
      case MarkStep::Elsewhere: {
        const auto o = other.run_event({}, m.fields, event, m.script, marks(m.list));
        EXPECT_EQ(o.value, m.want);
        break;
      }
      case MarkStep::Bare:
        ASSERT_TRUE(rt.set_state({}, m.fields, event, marks(m.list)).has_value());
        ASSERT_TRUE(rt.eval_string(m.script).has_value());
        break;
      case MarkStep::Rebind: {
        // The state after this run fails once; the run after that must hand in everything.
        rt.run_event({}, m.fields, event, m.script, marks(m.list));
        const auto o = rt.run_event({}, m.fields, event, "event.value = 'ran';", marks(m.list));
        EXPECT_TRUE(o.error.starts_with("Error: once")) << o.error;
        break;
      }
    }
  }
}

}  // namespace
