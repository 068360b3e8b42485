// The prelude's object model: fields and groups, values by kind, lists, the document and
// app members, and what reaches the outcome.
#include <gtest/gtest.h>

#include "js_rig.h"

namespace {

using quorsel_js::FieldData;
using quorsel_js::Runtime;

std::vector<FieldData> sample_form() {
  std::vector<FieldData> f;
  f.push_back(jstest::text_field("a.b", "1"));
  f.push_back(jstest::text_field("a.c", "2"));
  FieldData box;
  box.name = "box";
  box.kind = "Checkbox";
  box.value = std::string("Yes");
  box.states = {"Yes"};
  box.export_values = {"1"};
  box.default_value = "Yes";
  f.push_back(box);
  f.push_back(jstest::text_field("zeros", "0042"));
  f.push_back(jstest::text_field("spaced", "4 2"));
  FieldData list;
  list.name = "fruit";
  list.kind = "List";
  list.value = std::vector<std::string>{"b"};
  list.options = {{"a", "Apple"}, {"b", "Banana"}};
  f.push_back(list);
  FieldData plain = jstest::text_field("t", "x");
  plain.multiline = true;
  f.push_back(plain);
  return f;
}

struct Expr {
  std::string script;
  std::string want;
};

TEST(JsPreludeFields, ReadsByKind) {
  const std::vector<Expr> cases = {
      {"getField('a').value === '' && getField('a').name", "a"},
      {"getField('a').getArray().map(function (f) { return f.name; }).join()", "a.b,a.c"},
      {"getField('b')", "null"},
      {"getField('a.b').getArray().length + getField('a.b').getArray()[0].name", "1a.b"},
      {"typeof getField('box').value + getField('box').value", "string1"},
      {"getField('box').type + getField('fruit').type + getField('t').type", "checkboxlistboxtext"},
      {"getField('box').isBoxChecked(0) + ',' + getField('box').isDefaultChecked() + ',' + getField('box').isBoxChecked(3)",
       "true,true,false"},
      {"getField('zeros').value === 42", "true"},
      {"typeof getField('spaced').value", "string"},
      {"[' 12 ', '007', '1e3', '1,000', '0x10', '12 kg', '.5', '-3.'].map(__numOrStr).map(function (v) { return typeof v + v; }).join()",
       "number12,number7,number1000,string1,000,string0x10,string12 kg,number0.5,number-3"},
      {"getField('fruit').currentValueIndices", "1"},
      {"getField('fruit').getItemAt(1) + getField('fruit').getItemAt(1, false) + getField('fruit').getItemAt(-1)",
       "bBananab"},
      {"getField('fruit').numItems + getField('a').numItems", "2"},
      {"getField('fruit').value", "b"},
      {"getField('t').textColor.join() + '|' + getField('t').fillColor.join() + '|' + getField('t').textFont", "G,0|T|Helvetica"},
      {"getField('a.b').valueAsString + getField('a.b').defaultValue", "1"},
      {"String(getField('t')) + getField('a').page + getField('a').rect.join()", "[object Field]-10,0,0,0"},
      {"numFields + getNthFieldName(1) + getNthFieldName(99)", "7a.cnull"},
      {"this.getField('t') !== null && event.target === this.getField", "false"},
  };
  Runtime rt;
  const auto fields = sample_form();
  for (const Expr& c : cases) EXPECT_EQ(rt.console_eval({}, fields, c.script).first, c.want) << c.script;
}

struct WriteCase {
  std::string script;
  std::string field;
  std::string want;  // the changed record's value as text, or "<unchanged>"
};

TEST(JsPreludeFields, WritesByKindAndMarks) {
  const std::vector<WriteCase> cases = {
      {"getField('box').value = '1'", "box", "Yes"},
      {"getField('box').value = 'Yes'", "box", "Yes"},
      {"getField('box').value = 'Off'", "box", "Off"},
      {"getField('a').value = 'x'; getField('a').readonly = true", "a.b", "<unchanged>"},
      {"getField('t').multiline = false", "t", "<unchanged>"},
      {"getField('t').readonly = false", "t", "x"},
      {"getField('t').value = 12.5", "t", "12.5"},
      {"getField('fruit').value = 'a'", "fruit", "a"},
      {"getField('fruit').currentValueIndices = [0, 1, 7]", "fruit", "a,b"},
      {"getField('fruit').clearItems()", "fruit", ""},
      {"getField('box').checkThisBox(0, false)", "box", "Off"},
      // An index without a state changes and marks nothing.
      {"getField('box').checkThisBox(5)", "box", "<unchanged>"},
  };
  for (const WriteCase& c : cases) {
    Runtime rt;
    auto o = rt.run_event({}, sample_form(), {}, c.script);
    EXPECT_EQ(o.error, "") << c.script;
    EXPECT_EQ(jstest::changed_value(o, c.field), c.want) << c.script;
  }
}

TEST(JsPreludeFields, RecordChangesComeBackWhole) {
  Runtime rt;
  auto o = rt.run_event({}, sample_form(), {},
                        "var f = getField('fruit'); f.insertItemAt('Cherry', 'c'); f.insertItemAt('Date', undefined, 9);"
                        " f.deleteItemAt(2); getField('t').display = display.noView; getField('t').textSize = '9';"
                        " getField('t').fillColor = color.red; getField('t').userName = 42;");
  ASSERT_EQ(o.error, "");
  ASSERT_EQ(o.fields.size(), 2u);
  EXPECT_EQ(o.fields[0].name, "fruit");
  const std::vector<std::pair<std::string, std::string>> options = {{"Date", "Date"}, {"c", "Cherry"}, {"b", "Banana"}};
  EXPECT_EQ(o.fields[0].options, options);
  EXPECT_EQ(o.fields[1].name, "t");
  EXPECT_TRUE(o.fields[1].hidden);
  EXPECT_TRUE(o.fields[1].multiline);  // untouched members travel too
  EXPECT_EQ(o.fields[1].text_size, 9);
  EXPECT_EQ(o.fields[1].fill_color, R"(["RGB",1,0,0])");
  EXPECT_EQ(o.fields[1].tooltip, "42");
}

TEST(JsPreludeDoc, PagesResetsAndRequests) {
  quorsel_js::DocData doc;
  doc.num_pages = 10;
  doc.page_num = 9;
  struct Case {
    std::string script;
    std::optional<std::int64_t> page;
  };
  const std::vector<Case> pages = {
      {"pageNum = 99", 9}, {"this.pageNum = -5", 0}, {"app.execMenuItem('NextPage')", 9},
      {"app.execMenuItem('PrevPage')", 8}, {"app.execMenuItem('FirstPage')", 0}, {"app.goBack()", -2},
      {"app.goForward()", -3}, {"app.execMenuItem('Bogus')", std::nullopt}, {"pageNum = 3.7", 3},
  };
  Runtime rt;
  for (const Case& c : pages) EXPECT_EQ(rt.run_event(doc, {}, {}, c.script).page_request, c.page) << c.script;

  EXPECT_EQ(rt.run_event(doc, {}, {}, "resetForm()").reset, std::vector<std::string>{});
  EXPECT_EQ(rt.run_event(doc, {}, {}, "this.resetForm('a')").reset, std::vector<std::string>{"a"});
  EXPECT_EQ(rt.run_event(doc, {}, {}, "resetForm(['a', 1])").reset, (std::vector<std::string>{"a", "1"}));
  EXPECT_FALSE(rt.run_event(doc, {}, {}, "1").reset.has_value());

  auto o = rt.run_event(doc, {}, {}, "app.launchURL('http://a/'); app.launchURL('http://b/'); print(); calculateNow();");
  EXPECT_EQ(o.url_request, "http://b/");
  EXPECT_TRUE(o.print);
  EXPECT_TRUE(o.calculate_now);
  EXPECT_TRUE(rt.run_event(doc, {}, {}, "app.execMenuItem('Print')").print);
  // Copied members are separate from the document's own.
  EXPECT_EQ(rt.console_eval(doc, {}, "zoom = 50; __doc.zoom").first, "100");
}

TEST(JsPreludeApp, AlertsConsoleAndTimers) {
  Runtime rt;
  auto o = rt.run_event({}, {}, {}, "var r = app.alert('one') + app.alert({ cMsg: 'x', nIcon: 1 }); app.alert(r);"
                                    " console.println(null); console.println('two');");
  EXPECT_EQ(o.alerts, (std::vector<std::string>{"one", "x", "2"}));
  EXPECT_EQ(o.console, (std::vector<std::string>{"", "two"}));
  EXPECT_EQ(rt.run_event({}, {}, {}, "console.println('a'); console.clear(); console.println('b');").console,
            std::vector<std::string>{"b"});
  EXPECT_EQ(rt.console_eval({}, {}, "var ran = false; var t = app.setInterval('ran = true', 1); typeof t + t.__timer + ran")
                .first,
            "objecttruefalse");
  EXPECT_EQ(rt.console_eval({}, {}, "ran").first, "false");
  EXPECT_EQ(rt.run_event({}, {}, {}, "submitForm('http://x/')").alerts,
            std::vector<std::string>{"Form submission to a server is not supported by this viewer."});
  EXPECT_EQ(rt.console_eval({}, {}, "app.viewerType + app.viewerVersion + app.response('q') + app.openDoc('/etc/passwd')")
                .first,
            "Reader26nullnull");
}

TEST(JsPreludeColor, ConvertAndCompare) {
  Runtime rt;
  const std::vector<Expr> cases = {
      {"color.convert(color.red, 'G').join()", "G,0.3"},
      {"color.convert(['CMYK', 0, 1, 1, 0], 'RGB').join()", "RGB,1,0,0"},
      {"color.convert(color.black, 'CMYK').join()", "CMYK,0,0,0,1"},
      {"color.convert(['RGB', 0.5, 0.25, 0], 'CMYK').join()", "CMYK,0,0.5,1,0.5"},
      {"color.convert(color.red, 'T').join() + color.convert(color.red, 'XYZ').join()", "TRGB,1,0,0"},
      {"color.equal(['G', 1], color.white) + ',' + color.equal(color.transparent, ['T']) + ',' +"
       " color.equal(color.transparent, color.white) + ',' + color.equal(null, color.white)",
       "true,true,false,false"},
      {"color.equal(['RGB', 1, 0, 0], ['CMYK', 0, 1, 1, 0.0005])", "true"},
  };
  for (const Expr& c : cases) EXPECT_EQ(rt.console_eval({}, {}, c.script).first, c.want) << c.script;
}

TEST(JsPreludeEvent, EventObjectFromTheState) {
  Runtime rt;
  quorsel_js::EventData e = jstest::field_event("Keystroke", "t", "ab");
  e.change = "X";
  e.will_commit = true;
  e.sel_start = 1;
  e.sel_end = 2;
  e.shift = true;
  auto [text, o] = rt.console_eval({}, sample_form(), "1");
  EXPECT_EQ(text, "1");
  auto run = rt.run_event({}, sample_form(), e,
                          "console.println([event.name, event.type, event.value, event.change, event.willCommit,"
                          " event.commitKey, event.selStart, event.selEnd, event.shift, event.modifier, event.target.name,"
                          " event.source === event.target, event.targetName, event.rc].join('|'));"
                          " event.change = 'Y'; event.selStart = 0;");
  EXPECT_EQ(run.console, std::vector<std::string>{"Keystroke|Field|ab|X|true|2|1|2|true|false|t|true|t|true"});
  EXPECT_EQ(run.change, "Y");
  EXPECT_EQ(run.sel_start, 0);
  EXPECT_EQ(run.sel_end, 2);
  EXPECT_EQ(run.value, "ab");
  // A target that names no field: null.
  EXPECT_EQ(rt.run_event({}, {}, jstest::field_event("Calculate", "gone"), "console.println(event.target)").console,
            std::vector<std::string>{""});
}

}  // namespace
