// The form functions through run_event: format, keystroke, validate and calculate events on a
// small generated form, in two time zones where dates are involved.
#include <gtest/gtest.h>

#include "js_rig.h"

namespace {

using quorsel_js::EventData;
using quorsel_js::FieldData;
using quorsel_js::Runtime;

struct AfCase {
  std::string script;
  std::string value;   // the event's value before the script
  bool commit;         // keystrokes: the value is committed
  std::string change;  // keystrokes: the typed text, at the end of the value
  bool rc;
  std::string want;         // the event's value after the script
  std::string alert;        // the one alert, or none
  std::string color;        // the target's changed text colour, or none
  std::string start_color;  // the target's text colour before

  AfCase(std::string s, std::string v, bool c, std::string ch, bool r, std::string w, std::string a = "",
         std::string col = "", std::string start = "")
      : script(std::move(s)), value(std::move(v)), commit(c), change(std::move(ch)), rc(r), want(std::move(w)),
        alert(std::move(a)), color(std::move(col)), start_color(std::move(start)) {}
};

std::vector<FieldData> form(const std::string& start_color) {
  FieldData f = jstest::text_field("f", "");
  f.text_color = start_color;
  std::vector<FieldData> out = {f,
                                jstest::text_field("a", "1.1"),
                                jstest::text_field("b", "2.2"),
                                jstest::text_field("g.x", "1"),
                                jstest::text_field("g.y", "2"),
                                jstest::text_field("t", "text")};
  return out;
}

void run_cases(const std::string& event_name, const std::vector<AfCase>& cases, const char* zone = "") {
  Runtime rt;
  for (const AfCase& c : cases) {
    EventData e = jstest::field_event(event_name, "f", c.value);
    e.will_commit = c.commit;
    e.change = c.change;
    e.sel_start = e.sel_end = static_cast<std::int64_t>(c.value.size());
    auto o = rt.run_event({}, form(c.start_color), e, c.script);
    const std::string where = std::string(zone) + " " + c.script + " on '" + c.value + "'+'" + c.change + "'";
    EXPECT_EQ(o.error, "") << where;
    EXPECT_EQ(o.rc, c.rc) << where;
    EXPECT_EQ(o.value, c.want) << where;
    EXPECT_EQ(o.alerts, c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert}) << where;
    const auto* f = jstest::changed(o, "f");
    EXPECT_EQ(f ? f->text_color : std::string("<unchanged>"), c.color.empty() ? "<unchanged>" : c.color) << where;
  }
}

const std::string kRed = R"(["RGB",1,0,0])";
const std::string kBlack = R"(["G",0])";
const std::string kMismatch = "The value entered does not match the format of the field [ f ]";

TEST(JsFormFunctions, NumberAndPercentFormats) {
  run_cases("Format", {
      {"AFNumber_Format(2, 0, 0, 0, '$', true)", "-1234.5", false, "", true, "-$1,234.50"},
      {"AFNumber_Format(2, 0, 2, 0, '$', true)", "-1234.5", false, "", true, "($1,234.50)"},
      {"AFNumber_Format(2, 0, 1, 0, '$', true)", "-1234.5", false, "", true, "$1,234.50", "", kRed},
      {"AFNumber_Format(2, 0, 3, 0, '$', true)", "-1234.5", false, "", true, "($1,234.50)", "", kRed},
      {"AFNumber_Format(2, 0, 1, 0, '$', true)", "5", false, "", true, "$5.00", "", kBlack, kRed},
      {"AFNumber_Format(2, 0, 0, 0, '$', true)", "5", false, "", true, "$5.00", "", "", kRed},
      {"AFNumber_Format(2, 0, 9, 0, '', true)", "-5", false, "", true, "5.00"},
      {"AFNumber_Format(2, 0, '0', 0, '', true)", "-5", false, "", true, "5.00"},
      {"AFNumber_Format(2, 2, 0, 0, '', false)", "1234567.891", false, "", true, "1.234.567,89"},
      {"AFNumber_Format(2, 4, 0, 0, '', false)", "1234567.891", false, "", true, "1'234'567.89"},
      {"AFNumber_Format(2, 1, 0, 0, '', false)", "1234567.891", false, "", true, "1234567.89"},
      {"AFNumber_Format(2, 3, 0, 0, '', false)", "1234567.891", false, "", true, "1234567,89"},
      {"AFNumber_Format(2, 0, 0, 0, '', false)", "-0.004", false, "", true, "0.00"},
      {"AFNumber_Format(2, 0, 0, 0, '', false)", "0.125", false, "", true, "0.13"},
      {"AFNumber_Format(0, 0, 0, 0, ' EUR', false)", "-999.5", false, "", true, "-1,000 EUR"},
      {"AFNumber_Format(2, 0, 0, 0, '', false)", "abc", false, "", true, "abc"},
      {"AFNumber_Format(2, 0, 0, 0, '', false)", "  ", false, "", true, ""},
      {"AFNumber_Format(2, 0, 0, 0, '', false)", "(1,234.5)", false, "", true, "-1,234.50"},
      {"AFPercent_Format(1, 0, false)", "0.125", false, "", true, "12.5%"},
      {"AFPercent_Format(1, 0, true)", "0.125", false, "", true, "%12.5"},
      {"AFPercent_Format(0, 0, false)", "-12.5", false, "", true, "-1,250%"},
      {"AFPercent_Format(0, 0, false)", "x", false, "", true, "x"},
  });
}

TEST(JsFormFunctions, DateTimeAndSpecialFormats) {
  jstest::in_each_zone([](const char* zone) {
    run_cases("Format", {
        {"AFDate_FormatEx('mm/dd/yy')", "3/4/2024", false, "", true, "03/04/24"},
        {"AFDate_FormatEx('mm/dd/yy')", "13/4/2024", false, "", true, ""},
        {"AFDate_FormatEx('mm/dd/yy')", "  ", false, "", true, "  "},
        {"AFDate_FormatEx('mmmm d')", "sometime in june", false, "", true, "June 1"},
        {"AFDate_Format(2)", "3/4/2024", false, "", true, "03/04/24"},
        {"AFDate_Format(11)", "7/9/2024", false, "", true, "July 9, 2024"},
        {"AFDate_Format(99)", "7/9/2024", false, "", true, "7/9"},
        {"AFTime_Format(1)", "22:05", false, "", true, "10:05 pm"},
        {"AFTime_FormatEx('HH:MM')", "3:07 pm", false, "", true, "15:07"},
        {"AFTime_Format(2)", "99:00", false, "", true, ""},
        {"AFSpecial_Format(2)", "555 123 4567", false, "", true, "(555) 123-4567"},
        {"AFSpecial_Format(2)", "1234567", false, "", true, "123-4567"},
        {"AFSpecial_Format(0)", "123456789", false, "", true, "12345"},
        {"AFSpecial_Format(1)", "123456789", false, "", true, "12345-6789"},
        {"AFSpecial_Format(3)", "123456789", false, "", true, "123-45-6789"},
        {"AFSpecial_Format(9)", "x y", false, "", true, "x y"},
        {"AFSpecial_Format(2)", "", false, "", true, ""},
    }, zone);
  });
}

TEST(JsFormFunctions, Keystrokes) {
  const std::string date_msg =
      "Invalid date/time: please ensure that the date/time exists. Field [ f ] should match format m/d/yyyy";
  run_cases("Keystroke", {
      {"AFNumber_Keystroke(2, 0)", "12", false, "a", false, "12"},
      {"AFNumber_Keystroke(2, 0)", "1,234", false, ".5", true, "1,234"},
      {"AFNumber_Keystroke(2, 0)", "1.2", false, ".", false, "1.2"},
      {"AFNumber_Keystroke(2, 0)", "", false, "-", true, ""},
      {"AFNumber_Keystroke(2, 2)", "1.234", false, ",5", true, "1.234"},
      {"AFNumber_Keystroke(2, 2)", "1,2", false, ",3", false, "1,2"},
      {"AFNumber_Keystroke(2, 0)", "12abc", true, "", false, "12abc", kMismatch},
      {"AFNumber_Keystroke(2, 0)", "12.5", true, "", true, "12.5"},
      {"AFPercent_Keystroke(2, 0)", "5", false, "x", false, "5"},
      {"AFNumber_Keystroke_Legacy(2, 0)", "5", false, "x", false, "5"},
      {"AFDate_KeystrokeEx('m/d/yyyy')", "2/30/2024", true, "", false, "2/30/2024", date_msg},
      {"AFDate_KeystrokeEx('m/d/yyyy')", "2/30/202", false, "4", true, "2/30/202"},
      {"AFDate_KeystrokeEx('m/d/yyyy')", "2/29/2024", true, "", true, "2/29/2024"},
      {"AFDate_KeystrokeEx('m/d/yyyy')", "", true, "", true, ""},
      {"AFTime_KeystrokeEx('HH:MM')", "25:00", true, "", false, "25:00",
       "Invalid time: field [ f ] should match format HH:MM"},
      {"AFTime_Keystroke(0)", "23:59", true, "", true, "23:59"},
      {"AFSpecial_Keystroke(2)", "123456789", true, "", false, "123456789", kMismatch},
      {"AFSpecial_Keystroke(2)", "", true, "", true, ""},
      {"AFSpecial_Keystroke(2)", "abc", true, "", false, "abc", kMismatch},
      {"AFSpecial_Keystroke(2)", "(555) 123-4567", true, "", true, "(555) 123-4567"},
      {"AFSpecial_Keystroke(2)", "1234567890", false, "1", false, "1234567890"},
      {"AFSpecial_Keystroke(0)", "123", false, "4", true, "123"},
      {"AFSpecial_Keystroke(0)", "1234", true, "", false, "1234", kMismatch},
      {"AFSpecial_Keystroke(0)", "12345", false, "6", false, "12345"},
      {"AFSpecial_Keystroke(0)", "12a", false, "", false, "12a"},
      {"AFSpecial_Keystroke(3)", "123-45-6789", true, "", true, "123-45-6789"},
      {"AFSpecial_Keystroke(3)", "123456789", true, "", true, "123456789"},
      {"AFSpecial_Keystroke(1)", "12345-678", false, "9", true, "12345-678"},
      {"AFSpecial_Keystroke(7)", "anything", true, "", true, "anything"},
      {"AFSpecial_KeystrokeEx('AA-99')", "ab-1", false, "x", false, "ab-1"},
      {"AFSpecial_KeystrokeEx('AA-99')", "ab-1", true, "", false, "ab-1", kMismatch},
      {"AFSpecial_KeystrokeEx('AA-99')", "ab-12", true, "", true, "ab-12"},
  });
}

TEST(JsFormFunctions, RangeValidation) {
  run_cases("Validate", {
      {"AFRange_Validate(true, 0, true, 100)", "101", false, "", false, "101",
       "Invalid value: must be greater than or equal to 0 and less than or equal to 100."},
      {"AFRange_Validate(true, 0, true, 100)", "100", false, "", true, "100"},
      {"AFRange_Validate(true, 0, true, 100)", "0", false, "", true, "0"},
      {"AFRange_Validate(true, 0, true, 100)", "", false, "", true, ""},
      {"AFRange_Validate(true, 0, true, 100)", "abc", false, "", true, "abc"},
      {"AFRange_Validate(true, 0.5, false, 0)", "-1", false, "", false, "-1",
       "Invalid value: must be greater than or equal to 0.5."},
      {"AFRange_Validate(false, 0, true, 10)", "11", false, "", false, "11",
       "Invalid value: must be less than or equal to 10."},
      {"AFRange_Validate(false, 0, true, 10)", "-50", false, "", true, "-50"},
  });
}

TEST(JsFormFunctions, SimpleCalculations) {
  run_cases("Calculate", {
      {"AFSimple_Calculate('SUM', 'a, b')", "", false, "", true, "3.3"},
      {"AFSimple_Calculate('sum', ['g'])", "", false, "", true, "3"},
      {"AFSimple_Calculate('SUM', 'a,t,missing')", "", false, "", true, "1.1"},
      {"AFSimple_Calculate('PRD', 'a,b')", "", false, "", true, "2.42"},
      {"AFSimple_Calculate('AVG', 'g')", "", false, "", true, "1.5"},
      {"AFSimple_Calculate('MIN', 'a,b,g')", "", false, "", true, "1"},
      {"AFSimple_Calculate('MAX', 'a,b,g')", "", false, "", true, "2.2"},
      {"AFSimple_Calculate('PRD', 'missing')", "", false, "", true, "0"},
      {"AFSimple_Calculate('AVG', '')", "", false, "", true, "0"},
      {"AFSimple('COUNT', 'a,b')", "", false, "", true, "3.3"},
  });
}

TEST(JsFormFunctions, NumberReading) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AFMakeNumber('( 1,234.50 )')", "-1234.5"}, {"AFMakeNumber('1.234,5')", "1234.5"},
      {"AFMakeNumber('12,5')", "12.5"},            {"AFMakeNumber('1,234')", "1.234"},
      {"AFMakeNumber('50%')", "50"},               {"AFMakeNumber('abc')", "null"},
      {"AFMakeNumber('1,234,567')", "1234567"},   {"AFMakeNumber('$ 5')", "5"},
      {"AFMakeNumber(' ')", "null"},               {"AFMakeNumber(7)", "7"},
      {"AFMakeNumber('-.5')", "-0.5"},             {"AFMakeNumber('1e3')", "null"},
      {"AFExtractNums('a1b22').join()", "1,22"},   {"AFExtractNums('none')", "null"},
      {"AFMergeChange({ value: 'abcd', change: 'X', selStart: 1, selEnd: 3 })", "aXd"},
      {"AFMergeChange({ value: 'abcd', change: 'X', selStart: -4, selEnd: -1 })", "Xabcd"},
      {"AFMergeChange({ value: 'abcd', change: 'X', selStart: 1, selEnd: 3, willCommit: true })", "abcd"},
      {"typeof AFNotThere", "undefined"},
  };
  Runtime rt;
  for (const auto& [script, want] : cases) EXPECT_EQ(rt.console_eval({}, {}, script).first, want) << script;
}

}  // namespace
