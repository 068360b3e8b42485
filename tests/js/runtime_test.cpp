// The runtime: limits that no script can get past, the state and outcome exchange, console
// evaluation and the syntax check.
#include "js/runtime.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <set>
#include <sstream>

#include "js_rig.h"

namespace {

using namespace std::chrono_literals;
using quorsel_js::Runtime;

struct LimitCase {
  const char* label;
  std::string script;
  std::string_view text;
};

TEST(JsRuntimeLimits, RunawayScriptsEndWithTheirLimitAndTheRuntimeGoesOn) {
  const std::string letters(42, 'a');
  const std::vector<LimitCase> cases = {
      {"bare loop", "while (true) {}", quorsel_js::kTimeLimitText},
      {"loop in try", "try { while (true) {} } catch (e) {}", quorsel_js::kTimeLimitText},
      {"recursion in try", "function f(n) { return 1 + f(n + 1); } try { f(0); } catch (e) {}",
       quorsel_js::kDepthLimitText},
      {"huge string in try", "try { var big = 'x'.repeat(3e8); } catch (e) {}", quorsel_js::kMemoryLimitText},
      {"endless push in try", "(function () { var a = []; try { for (;;) a.push([1]); } catch (e) {} })();",
       quorsel_js::kMemoryLimitText},
      {"backtracking regexp in try", "try { /^(\\w+\\s?)*$/.test('" + letters + "!'); } catch (e) {}",
       quorsel_js::kTimeLimitText},
      {"loop catching its own errors", "for (;;) { try { while (true) {} } catch (e) { continue; } }",
       quorsel_js::kTimeLimitText},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A script meant to reach the heap cap gets time enough for it on a loaded machine, so
    // that only the heap can end it.
    const bool heap_case = c.text == quorsel_js::kMemoryLimitText;
    quorsel_js::Limits limits;
    if (heap_case) limits.budget = 60s;
    Runtime rt(limits);
    const std::vector<quorsel_js::FieldData> fields = {jstest::text_field("a", "0")};
    auto before = rt.run_event({}, fields, jstest::field_event("Keystroke", "a"), "var kept = 41;");
    ASSERT_EQ(before.error, "");

    const auto start = std::chrono::steady_clock::now();
    auto o = rt.run_event({}, fields, jstest::field_event("Keystroke", "a"),
                          "getField('a').value = 'changed'; " + c.script);
    const auto took = std::chrono::steady_clock::now() - start;
    // The limit's own text says which limit ended it; the time is only a bound on a hang, wide
    // enough for a loaded machine (the one-second budget ends these in about 1.1 s).
    EXPECT_LT(took, heap_case ? 90s : 10s);
    EXPECT_EQ(o.error, c.text);
    ASSERT_FALSE(o.console.empty());
    EXPECT_EQ(o.console.back(), c.text);
    EXPECT_EQ(jstest::changed_value(o, "a"), "changed");

    auto after = rt.run_event({}, fields, jstest::field_event("Keystroke", "a"), "getField('a').value = kept + 1;");
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(jstest::changed_value(after, "a"), "42");
  }
}

TEST(JsRuntimeLimits, HeapCapAndBudgetAreTheRuntimesOwn) {
  Runtime small({.budget = 50ms, .heap_bytes = 16u << 20});
  const auto start = std::chrono::steady_clock::now();
  auto o = small.run_event({}, {}, {}, "while (true) {}");
  // Well below the default one-second budget, so the runtime used its own; loose for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
  EXPECT_EQ(o.error, quorsel_js::kTimeLimitText);
  // 8 MB fits 64 MiB but not 16 MiB twice over.
  auto m = small.run_event({}, {}, {}, "var a = 'x'.repeat(8e6); var b = a + 'y'; var c = b + 'z';");
  EXPECT_EQ(m.error, quorsel_js::kMemoryLimitText);
  Runtime big;
  EXPECT_EQ(big.run_event({}, {}, {}, "var a = 'x'.repeat(8e6); var b = a + 'y'; var c = b + 'z';").error, "");
}

std::chrono::nanoseconds test_thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// However dear its steps, a runaway script is stopped by its budget within the fixed slack, as
// processor time: a busy machine spends the wall-clock budget sooner, never later.
TEST(JsRuntimeLimits, RunawayScriptsStopWithinTheirBudgetAndTheSlack) {
  const std::string letters(42, 'a');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"tight loop", "while (true) {}"},
      {"an object a step", "while (true)~{}"},
      {"a megabyte a turn", "while (true) 'x'.repeat(1 << 20);"},
      {"a string that grows", "var s = ''; while (true) s += 'xy';"},
      {"objects kept in an array", "var a = []; while (true) a.push({ n: a.length, s: 'v' + a.length });"},
      {"a built-in that allocates", "var t = '[' + '{},'.repeat(20000) + '{}]'; while (true) JSON.parse(t);"},
      {"a backtracking regexp", "/^(\\w+\\s?)*$/.test('" + letters + "!');"},
      {"a loop catching its stop", "for (;;) { try { while (true) ~{}; } catch (e) { continue; } }"},
  };
  const quorsel_js::Limits limits{.budget = 50ms, .heap_bytes = 64u << 20};
  for (const auto& [label, script] : cases) {
    SCOPED_TRACE(label);
    Runtime rt(limits);
    const auto before = test_thread_cpu();
    const auto o = rt.run_event({}, {}, {}, script);
    const auto spent = test_thread_cpu() - before;
    EXPECT_EQ(o.error, quorsel_js::kTimeLimitText);
    // The runtime's measure is of this thread, part of what the whole run took.
    EXPECT_GT(rt.longest_call(), 0ns);
    EXPECT_LE(rt.longest_call(), spent);
    EXPECT_LE(rt.longest_call(), limits.budget + quorsel_js::kBudgetSlack)
        << std::chrono::duration_cast<std::chrono::milliseconds>(rt.longest_call()).count() << " ms";
    // The next run measures afresh.
    EXPECT_EQ(rt.run_event({}, {}, {}, "1").error, "");
    EXPECT_LT(rt.longest_call(), limits.budget);
  }
}

TEST(JsRuntime, GlobalObjectHoldsOnlyStandardBuiltInsAndThePrelude) {
  const std::set<std::string> allowed = {
      // ECMAScript
      "Object", "Function", "Array", "String", "Boolean", "Number", "Date", "RegExp", "Error", "EvalError",
      "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError", "Math", "JSON", "eval", "parseInt",
      "parseFloat", "isNaN", "isFinite", "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent",
      "escape", "unescape", "NaN", "Infinity", "undefined", "globalThis", "Proxy", "Reflect", "Symbol", "Promise",
      "ArrayBuffer", "DataView", "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array",
      "Int32Array", "Uint32Array", "Float32Array", "Float64Array",
      // the prelude's objects (its helpers all begin with two underscores, its form functions with AF)
      "event", "Field", "app", "console", "color", "display", "border", "style", "highlight", "position",
      "scaleHow", "scaleWhen", "zoomtype", "font", "trans", "global", "util",
      // the document's members as globals
      "getField", "numFields", "getNthFieldName", "numPages", "pageNum", "calculateNow", "resetForm", "submitForm",
      "mailDoc", "mailForm", "print", "info", "path", "documentFileName", "URL", "title", "author", "subject",
      "keywords", "creator", "producer", "dirty", "external", "filesize", "layout", "zoom", "zoomType", "closeDoc",
      "exportAsFDF", "exportAsXFDF", "importAnFDF", "syncAnnotScan", "addScript", "setPageAction", "setAction",
      "bringToFront", "removeField", "gotoNamedDest", "getPageNthWord", "getPageNumWords", "getAnnots", "getOCGs",
      "addField"};
  Runtime rt;
  auto [names, outcome] = rt.console_eval({}, {}, "Object.getOwnPropertyNames(this).join('\\n')");
  std::istringstream in(names);
  std::string extra;
  for (std::string n; std::getline(in, n);)
    if (!allowed.contains(n) && !n.starts_with("__") && !n.starts_with("AF")) extra += n + " ";
  EXPECT_EQ(extra, "");
  for (const char* name : {"getField", "__quorsel_set_state", "__quorsel_take_outcome", "AFNumber_Format", "util"})
    EXPECT_NE(names.find(name), std::string::npos) << name;
  EXPECT_EQ(rt.console_eval({}, {}, "typeof Duktape + typeof CBOR + typeof TextEncoder").first,
            "undefinedundefinedundefined");
}

TEST(JsRuntime, LineSeparatorsInFieldValuesCrossAsData) {
  Runtime rt;
  const std::vector<quorsel_js::FieldData> fields = {jstest::text_field("a", "one\u2028two\u2029three"),
                                                     jstest::text_field("b", "")};
  auto o = rt.run_event({}, fields, jstest::field_event("Validate", "b", "x\u2028y"),
                        "getField('b').value = getField('a').value; event.rc = false;");
  EXPECT_EQ(o.error, "");
  EXPECT_FALSE(o.rc);
  EXPECT_EQ(jstest::changed_value(o, "b"), "one\u2028two\u2029three");
  EXPECT_EQ(o.value, "x\u2028y");
}

struct EventCase {
  const char* label;
  std::string script;
  bool rc;
  std::string value;
  bool failed;  // error set
  std::string console_last;
};

TEST(JsRuntime, RunEventOutcomes) {
  const std::vector<EventCase> cases = {
      {"clean run", "event.value = 'new'; event.change = 'c';", true, "new", false, ""},
      {"rejected", "event.rc = false;", false, "old", false, ""},
      {"syntax error", "event.rc = false; )(", true, "old", true, "SyntaxError"},
      {"thrown after a rejection", "event.rc = false; throw new Error('boom');", false, "old", true, "Error: boom"},
      {"fractional selection", "event.value = 'new'; event.selStart = 1.5;", true, "old", true, ""},
      {"deleted selection", "event.value = 'new'; delete event.selStart;", true, "old", true, ""},
      {"text size not a number", "event.value = 'new'; getField('a').textSize = 'big';", true, "old", true, ""},
      {"outcome function replaced", "__quorsel_take_outcome = function () { return '{}'; };", true, "old", true, ""},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.label);
    Runtime rt;
    auto o = rt.run_event({}, {jstest::text_field("a", "old")}, jstest::field_event("Keystroke", "a", "old"),
                          c.script);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.value, c.value);
    EXPECT_EQ(!o.error.empty(), c.failed) << o.error;
    if (!c.console_last.empty()) {
      ASSERT_FALSE(o.console.empty());
      EXPECT_TRUE(o.console.back().starts_with(c.console_last)) << o.console.back();
      EXPECT_EQ(o.console.back(), o.error);
    }
  }
}

TEST(JsRuntime, BrokenStateFunctionSkipsTheScript) {
  Runtime rt;
  rt.run_event({}, {}, {}, "__quorsel_set_state = function () { throw new Error('no state'); };");
  auto o = rt.run_event({}, {}, jstest::field_event("Keystroke", "", "v"), "event.rc = false;");
  EXPECT_TRUE(o.rc);
  EXPECT_EQ(o.value, "v");
  EXPECT_TRUE(o.error.starts_with("Error: no state")) << o.error;
  auto [text, out] = rt.console_eval({}, {}, "1 + 2");
  EXPECT_TRUE(text.starts_with("Error: no state")) << text;
  EXPECT_FALSE(out.rc);
}

TEST(JsRuntime, ConsoleEvaluationGivesValueOrErrorText) {
  Runtime rt;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 + 2", "3"},
      {"var x = 1", "undefined"},
      {"'a' + 'b'", "ab"},
      {"({ toString: function () { return 'me'; } })", "me"},
  };
  for (const auto& [script, want] : cases) EXPECT_EQ(rt.console_eval({}, {}, script).first, want) << script;
  auto [err, o] = rt.console_eval({}, {}, "console.println('before'); nosuch()");
  EXPECT_TRUE(err.starts_with("ReferenceError")) << err;
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.console, std::vector<std::string>{"before"});
}

TEST(JsRuntime, DocumentStateAsScriptsSeeIt) {
  Runtime rt;
  quorsel_js::DocData doc;
  EXPECT_EQ(rt.console_eval(doc, {}, "JSON.stringify(info) + app.platform + numPages").first, "{}MAC1");
  doc.path = "/tmp/a b.pdf";
  doc.file_name = "a b.pdf";
  doc.info = {{"Title", "T"}, {"Author", "Ann"}};
  doc.num_pages = 3;
  doc.page_num = 2;
  EXPECT_EQ(rt.console_eval(doc, {}, "[title, author, subject, this.numPages, pageNum, documentFileName, URL].join('|')")
                .first,
            "T|Ann||3|2|a b.pdf|file:///tmp/a b.pdf");
  auto o = rt.run_document_script(doc, {}, "console.println(event.name + '/' + event.type + '/' + (event.target === this.getField ? 1 : event.target.numPages))");
  EXPECT_EQ(o.console, std::vector<std::string>{"Open/Doc/3"});
}

TEST(JsRuntime, GlobalsPersistPerRuntimeOnly) {
  Runtime one;
  Runtime two;
  one.run_event({}, {}, {}, "var shared = 7; global.kept = 'g';");
  EXPECT_EQ(one.console_eval({}, {}, "shared + global.kept").first, "7g");
  EXPECT_TRUE(two.console_eval({}, {}, "shared").first.starts_with("ReferenceError"));
}

TEST(JsRuntime, SyntaxCheck) {
  EXPECT_TRUE(quorsel_js::check_syntax("").has_value());
  EXPECT_TRUE(quorsel_js::check_syntax("function f() { return 1; }").has_value());
  auto bad = quorsel_js::check_syntax("return 1;");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("SyntaxError")) << bad.error();
  // Checking runs nothing.
  EXPECT_TRUE(quorsel_js::check_syntax("while (true) {}").has_value());
}

TEST(JsRecords, ValueAsText) {
  using quorsel_js::FieldData;
  FieldData f;
  const std::vector<std::pair<quorsel_js::JsValue, std::string>> cases = {
      {std::monostate{}, ""},
      {std::string("x,y"), "x,y"},
      {std::vector<std::string>{"a", "b"}, "a,b"},
      {quorsel_js::JsonText{"true"}, "true"},
      {quorsel_js::JsonText{"{\"k\":1}"}, "{\"k\":1}"},
  };
  for (const auto& [v, want] : cases) {
    f.value = v;
    EXPECT_EQ(f.value_string(), want);
  }
  // Read from JSON: members that are not texts are skipped.
  auto read = quorsel_js::read_field(R"({"name":"n","kind":"List","value":["a",1,"b"]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->value_string(), "a,b");
  auto flag = quorsel_js::read_field(R"({"name":"n","kind":"Text","value":true})");
  ASSERT_TRUE(flag.has_value());
  EXPECT_EQ(flag->value_string(), "true");
}

TEST(JsRecords, OutcomeReaderIsStrict) {
  const std::string good =
      R"({"rc":true,"value":"v","change":"","sel_start":0,"sel_end":2,"fields":[],"alerts":["hi"],"console":[],)"
      R"("page_request":null,"url_request":"http://x/","print":false,"reset":[],"calculate_now":true})";
  auto o = quorsel_js::read_outcome(good);
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->sel_end, 2);
  EXPECT_EQ(o->url_request, "http://x/");
  EXPECT_EQ(o->reset, std::vector<std::string>{});
  EXPECT_TRUE(o->calculate_now);
  EXPECT_FALSE(o->page_request.has_value());

  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"rc":true})", "missing field"},
      {good.substr(0, good.size() - 1) + R"(,"rc":false})", "duplicate"},
      {good + "x", "line 1"},
      {[&] { std::string s = good; s.replace(s.find("\"sel_end\":2"), 11, "\"sel_end\":2.5"); return s; }(), "integer"},
  };
  for (const auto& [text, part] : bad) {
    auto r = quorsel_js::read_outcome(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_NE(r.error().find(part), std::string::npos) << r.error();
  }
}

TEST(JsRecords, StateTextKeepsKeyOrderAndWritesNulls) {
  quorsel_js::FieldData f = jstest::text_field("n", "v");
  f.rect = {1.5, 2, 0.1, -3};
  f.text_color = R"(["RGB",1,0,0])";
  quorsel_js::EventData e;
  e.name = "Focus";
  e.sel_start = -1;
  const std::string s = quorsel_js::state_json({}, {f}, e);
  EXPECT_EQ(s.substr(0, 52), R"({"fields":[{"name":"n","kind":"Text","value":"v","de)");
  EXPECT_NE(s.find(R"("rect":[1.5,2,0.1,-3],"tooltip":"","text_color":["RGB",1,0,0],"fill_color":null)"),
            std::string::npos);
  EXPECT_NE(s.find(R"("event":{"name":"Focus","type":"Field","target_name":null,)"), std::string::npos);
  EXPECT_NE(s.find(R"("sel_start":-1,)"), std::string::npos);
  EXPECT_TRUE(s.ends_with(R"("info":{},"num_pages":1,"page_num":0,"path":"","file_name":"","platform":"MAC"})")) << s;
  // What the prelude reads back is what was written.
  auto back = quorsel_js::read_field(s.substr(11, s.find("],\"event\"") - 11));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, f);
}

}  // namespace
