#include "core/formedit/scripts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/syntax/textstr.h"

extern "C" {
#include <duktape.h>
}

// g++ 12 reports variant members of the case tables below as maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorsel_core::formedit {
namespace {

// A JavaScript engine heap for checking that written scripts are valid JavaScript.
struct Duk {
  duk_context* ctx = duk_create_heap_default();
  ~Duk() { duk_destroy_heap(ctx); }

  // Empty when the program compiles, else the engine's message.
  std::string compile_error(const std::string& program) {
    const bool failed = duk_pcompile_lstring(ctx, 0, program.data(), program.size()) != 0;
    std::string message = failed ? duk_safe_to_string(ctx, -1) : "";
    duk_pop(ctx);
    return message;
  }
  // The value of a string expression, or nothing when it does not evaluate to a string.
  std::optional<std::string> eval_string(const std::string& expression) {
    std::optional<std::string> out;
    if (duk_peval_lstring(ctx, expression.data(), expression.size()) == 0 && duk_is_string(ctx, -1)) {
      duk_size_t n = 0;
      const char* s = duk_get_lstring(ctx, -1, &n);
      out = std::string(s, n);
    }
    duk_pop(ctx);
    return out;
  }
};

// Texts that a naive writer breaks: quotes, backslashes, line terminators, non-ASCII.
const std::vector<std::string> kHardTexts = {
    "",
    "plain",
    "say \"hi\" and 'bye'",
    "back\\slash\\\\double",
    "line\nfeed",
    "carriage\rreturn\r\n",
    "tab\there",
    "sep\u2028line\u2029para",
    "\u20ac 12 \u00e9t\u00e9 \u65e5\u672c",
    "trailing backslash\\",
    "\\u2028 literally",
};

TEST(FormScripts, JsStrEvaluatesBackToTheText) {
  Duk duk;
  for (const std::string& text : kHardTexts) {
    const std::string lit = js_str(text);
    EXPECT_EQ(duk.eval_string(lit), text) << lit;
    // The literal contains no raw line terminator of any kind.
    for (std::string_view t : {"\n", "\r", "\u2028", "\u2029"})
      EXPECT_EQ(lit.find(t), std::string::npos) << lit;
  }
}

// Carriage returns and the two Unicode separators are escaped, so the written call still
// compiles; the reader decodes them back.
TEST(FormScripts, LineTerminatorsAreEscapedAndReadBack) {
  EXPECT_EQ(js_str("a\rb"), "\"a\\rb\"");
  EXPECT_EQ(js_str("a\u2028b\u2029c"), "\"a\\u2028b\\u2029c\"");
  EXPECT_EQ(js_str("a\tb"), "\"a\tb\"");  // a tab stays raw
  Duk duk;
  const auto scripts = format_scripts(Format{Format::Date{"dd\rmm\u2028yy"}});
  ASSERT_TRUE(scripts.format);
  EXPECT_EQ(duk.compile_error(*scripts.format), "");
  const auto call = parse_call(*scripts.format);
  ASSERT_TRUE(call);
  ASSERT_EQ(call->args.size(), 1u);
  EXPECT_EQ(std::get<Arg::Text>(call->args[0].value).text, "dd\rmm\u2028yy");
  const std::u32string chars = U"'\\u00e9\\ud83d\\ude00\\uZZ'";
  const auto s = read_js_string(chars, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, "\u00e9\U0001F600uZZ");
  EXPECT_EQ(s->second, chars.size());
}

TEST(FormScripts, EveryWrittenScriptCompilesAndReadsBack) {
  std::vector<Format> formats = {
      Format{}, Format{Format::Percent{2, 0}}, Format{Format::Percent{255, 4}},
      Format{Format::Time{3}}, Format{Format::Special{2}}, Format{Format::Number{0, 4, 3, "", false}},
  };
  std::vector<Validation> validations = {
      Validation{}, Validation{Validation::Range{}}, Validation{Validation::Range{0.0, std::nullopt}},
      Validation{Validation::Range{std::nullopt, 10.0}}, Validation{Validation::Range{-2.5, 1e6}},
      Validation{Validation::Range{0.125, 0.000001}},
  };
  std::vector<Calculation> calculations = {Calculation{}, Calculation{Calculation::Simple{"SUM", {}}}};
  for (const std::string& t : kHardTexts) {
    formats.push_back(Format{Format::Number{2, 1, 2, t, true}});
    formats.push_back(Format{Format::Date{t}});
    calculations.push_back(Calculation{Calculation::Simple{"AVG", {t, "b.c", t}}});
    calculations.push_back(Calculation{Calculation::Simple{t, {"a"}}});
    if (!t.empty()) {
      formats.push_back(Format{Format::Custom{"event.value = " + js_str(t) + ";", ""}});
      validations.push_back(Validation{Validation::Custom{"event.rc = " + js_str(t) + " != '';"}});
      calculations.push_back(Calculation{Calculation::Custom{"event.value = " + js_str(t) + ";"}});
    }
  }
  Duk duk;
  for (const Format& f : formats) {
    const FormatScripts s = format_scripts(f);
    if (s.format) {
      EXPECT_EQ(duk.compile_error(*s.format), "") << *s.format;
    }
    if (s.keystroke) {
      EXPECT_EQ(duk.compile_error(*s.keystroke), "") << *s.keystroke;
    }
    const bool none = std::holds_alternative<Format::None>(f.value);
    EXPECT_EQ(s.format.has_value(), !none);
    EXPECT_EQ(format_of(s.format, s.keystroke), f) << s.format.value_or("(none)");
  }
  for (const Validation& v : validations) {
    const auto s = validate_script(v);
    if (s) {
      EXPECT_EQ(duk.compile_error(*s), "") << *s;
    }
    EXPECT_EQ(validate_of(s), v) << s.value_or("(none)");
  }
  for (const Calculation& c : calculations) {
    const auto s = calculate_script(c);
    if (s) {
      EXPECT_EQ(duk.compile_error(*s), "") << *s;
    }
    EXPECT_EQ(calculate_of(s), c) << s.value_or("(none)");
  }
}

TEST(FormScripts, ExactWrittenText) {
  struct Case {
    Format format;
    const char* f;
    const char* k;
  };
  const Case cases[] = {
      {Format{Format::Percent{2, 0}}, "AFPercent_Format(2, 0);", "AFPercent_Keystroke(2, 0);"},
      {Format{Format::Number{2, 0, 0, "", true}}, "AFNumber_Format(2, 0, 0, 0, \"\", true);",
       "AFNumber_Keystroke(2, 0, 0, 0, \"\", true);"},
      {Format{Format::Date{"mm/dd/yyyy"}}, "AFDate_FormatEx(\"mm/dd/yyyy\");", "AFDate_KeystrokeEx(\"mm/dd/yyyy\");"},
      {Format{Format::Time{1}}, "AFTime_Format(1);", "AFTime_Keystroke(1);"},
      {Format{Format::Special{3}}, "AFSpecial_Format(3);", "AFSpecial_Keystroke(3);"},
  };
  for (const Case& c : cases) {
    const FormatScripts s = format_scripts(c.format);
    EXPECT_EQ(s.format, c.f);
    EXPECT_EQ(s.keystroke, c.k);
  }
  // Custom scripts are written untrimmed; blank ones are none.
  EXPECT_EQ(format_scripts(Format{Format::Custom{"  x(); ", " \n "}}),
            (FormatScripts{"  x(); ", std::nullopt}));
  EXPECT_EQ(validate_script(Validation{Validation::Range{0.0, std::nullopt}}), "AFRange_Validate(true, 0, false, 0);");
  EXPECT_EQ(validate_script(Validation{Validation::Range{2.5, 10.0}}), "AFRange_Validate(true, 2.5, true, 10);");
  EXPECT_EQ(validate_script(Validation{Validation::Custom{" \t"}}), std::nullopt);
  EXPECT_EQ(calculate_script(Calculation{Calculation::Simple{"SUM", {"a", "b"}}}),
            "AFSimple_Calculate(\"SUM\", new Array (\"a\", \"b\"));");
  EXPECT_EQ(calculate_script(Calculation{}), std::nullopt);

  const obj::Dict action = js_action("app.alert(\"\u20ac\");");
  EXPECT_EQ(action.get_name("Type"), "Action");
  EXPECT_EQ(action.get_name("S"), "JavaScript");
  ASSERT_TRUE(action.get("JS") && action.get("JS")->as_string());
  EXPECT_EQ(textstr::decode(*action.get("JS")->as_string()), "app.alert(\"\u20ac\");");
}

TEST(FormScripts, ReadingFormats) {
  using N = Format::Number;
  struct Case {
    std::optional<std::string> f, k;
    Format expected;
  };
  const Case cases[] = {
      {"AFNumber_Format(2, 0, 0, 0, \"\u20ac\", true);", std::nullopt, Format{N{2, 0, 0, "\u20ac", true}}},
      {"AFNumber_Format(1, 1)", std::nullopt, Format{N{1, 1, 0, "", true}}},
      {"AFNumber_Format(-3, 300, 2.9)", std::nullopt, Format{N{0, 255, 2, "", true}}},
      {"AFNumber_Format(2,0,0,0,'$',false)", std::nullopt, Format{N{2, 0, 0, "$", false}}},
      {"AFNumber_Format(2,0,0,0,'$',0)", std::nullopt, Format{N{2, 0, 0, "$", false}}},
      {"AFNumber_Format(2,0,0,0,'$','no')", std::nullopt, Format{N{2, 0, 0, "$", true}}},
      {"AFNumber_Format(2,0,0,0,5,1)", std::nullopt, Format{N{2, 0, 0, "", true}}},
      {"  AFPercent_Format(2, 0) ;;  ", std::nullopt, Format{Format::Percent{2, 0}}},
      {"AFPercent_Format()", std::nullopt, Format{Format::Percent{0, 0}}},
      {"AFDate_FormatEx(\"mm/dd/yyyy\")", std::nullopt, Format{Format::Date{"mm/dd/yyyy"}}},
      {"AFDate_FormatEx(3)", std::nullopt, Format{Format::Date{""}}},
      {"AFTime_Format(true)", std::nullopt, Format{Format::Time{1}}},
      {"AFSpecial_Format(2,)", "anything", Format{Format::Special{2}}},
      // Not a recognised call: custom, with both scripts as given.
      {"AFDate_Format(2)", "k()", Format{Format::Custom{"AFDate_Format(2)", "k()"}}},
      {"this.AFNumber_Format(2,0,0,0,'',true);", std::nullopt,
       Format{Format::Custom{"this.AFNumber_Format(2,0,0,0,'',true);", ""}}},
      {"AFPercent_Format(2,0); AFPercent_Format(1,0);", std::nullopt,
       Format{Format::Custom{"AFPercent_Format(2,0); AFPercent_Format(1,0);", ""}}},
      {"AFPercent_Format(2,0);;;\n", std::nullopt, Format{Format::Percent{2, 0}}},
      {"AFPercent_Format(2,0); ;", std::nullopt, Format{Format::Custom{"AFPercent_Format(2,0); ;", ""}}},
      {std::nullopt, "AFNumber_Keystroke(2)", Format{Format::Custom{"", "AFNumber_Keystroke(2)"}}},
      {" \n", std::nullopt, Format{}},
      {std::nullopt, "  ", Format{}},
  };
  for (const Case& c : cases) EXPECT_EQ(format_of(c.f, c.k), c.expected) << c.f.value_or("(none)");

  // Only a keystroke script: writing back drops F and keeps K.
  const auto s = format_scripts(format_of(std::nullopt, "K(1);"));
  EXPECT_EQ(s, (FormatScripts{std::nullopt, "K(1);"}));
}

TEST(FormScripts, ReadingValidationsAndCalculations) {
  using R = Validation::Range;
  EXPECT_EQ(validate_of("AFRange_Validate(true, 0, false, 0)"), (Validation{R{0.0, std::nullopt}}));
  EXPECT_EQ(validate_of("AFRange_Validate()"), (Validation{R{}}));
  EXPECT_EQ(validate_script(validate_of("AFRange_Validate()")), "AFRange_Validate(false, 0, false, 0);");
  EXPECT_EQ(validate_of("AFRange_Validate(1, -1e3, true)"), (Validation{R{-1000.0, 0.0}}));
  EXPECT_EQ(validate_of("AFRange_Validate(true, x)"), (Validation{Validation::Custom{"AFRange_Validate(true, x)"}}));
  EXPECT_EQ(validate_of(""), Validation{});

  using S = Calculation::Simple;
  const Calculation ab{S{"SUM", {"a", "b"}}};
  EXPECT_EQ(calculate_of("AFSimple_Calculate(\"SUM\", new Array (\"a\", \"b\"));"), ab);
  EXPECT_EQ(calculate_of("AFSimple_Calculate('SUM', new Array('a' 'b'))"), ab);
  EXPECT_EQ(calculate_of("AFSimple_Calculate(\"SUM\", [\"a\", , \"b\"])"), ab);
  EXPECT_EQ(calculate_script(calculate_of("AFSimple_Calculate(\"SUM\", [\"a\", \"b\"])")),
            "AFSimple_Calculate(\"SUM\", new Array (\"a\", \"b\"));");
  EXPECT_EQ(calculate_of("AFSimple_Calculate(\"SUM\", \"a, b,\")"), (Calculation{S{"SUM", {"a", "b", ""}}}));
  EXPECT_EQ(calculate_of("AFSimple_Calculate(\"MAX\", \"\")"), (Calculation{S{"MAX", {""}}}));
  for (const char* custom : {"AFSimple_Calculate(\"SUM\")", "AFSimple_Calculate(1, [\"a\"])",
                             "AFSimple_Calculate(\"SUM\", 3)", "event.value = 1"}) {
    EXPECT_EQ(calculate_of(custom), (Calculation{Calculation::Custom{custom}})) << custom;
  }
}

TEST(FormScripts, ParseCallGrammar) {
  // Strings with escapes and a real line break.
  const auto call = parse_call("f('a\\'b\\nc\nd', \"\\\\\", [ 'x' \"y\" ], new Array ( ), true, false, -0.5, 1e3, .5)");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "f");
  const std::vector<Arg> expected = {
      Arg{Arg::Text{"a'b\nc\nd"}}, Arg{Arg::Text{"\\"}}, Arg{Arg::List{{"x", "y"}}}, Arg{Arg::List{}},
      Arg{Arg::Bool{true}},        Arg{Arg::Bool{false}}, Arg{Arg::Number{-0.5}},   Arg{Arg::Number{1000}},
      Arg{Arg::Number{0.5}},
  };
  EXPECT_EQ(call->args, expected);
  EXPECT_EQ(parse_call("  g  (  )  ;"), (Call{"g", {}}));
  EXPECT_EQ(parse_call("h(1,)"), (Call{"h", {Arg{Arg::Number{1}}}}));
  EXPECT_EQ(parse_call("h(1e400, -1e400, 1e-400)"),
            (Call{"h", {Arg{Arg::Number{HUGE_VAL}}, Arg{Arg::Number{-HUGE_VAL}}, Arg{Arg::Number{0}}}}));

  for (const char* bad : {"f('abc)", "f(['a', 'b')", "f(1", "f(price)", "a.b(1)", "(1)", "f 1)", "f(1,,2)",
                          "f(new Array 'a')", "f([1])", "f(NaN)", "f(Infinity)", "f(0x10)", "f(1 2)",
                          "f('a' 'b')", "f(truex)", "f(\u00e9)", "f\u00e9(1)", "f(1)(2)x", "", ";;"}) {
    EXPECT_EQ(parse_call(bad), std::nullopt) << bad;
    const Format expected = std::string_view(bad).empty() ? Format{} : Format{Format::Custom{bad, ""}};
    EXPECT_EQ(format_of(std::string(bad), std::nullopt), expected);
  }
}

}  // namespace
}  // namespace quorsel_core::formedit
