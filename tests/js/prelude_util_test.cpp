// util: printf, printd, printx, scand, crackURL and the date parser, in two time zones.
#include <gtest/gtest.h>

#include "js_rig.h"

namespace {

using quorsel_js::Runtime;

struct UtilExpr {
  std::string script;
  std::string want;
};

void check_all(Runtime& rt, const std::vector<UtilExpr>& cases, const char* zone) {
  for (const UtilExpr& c : cases) EXPECT_EQ(rt.console_eval({}, {}, c.script).first, c.want) << zone << ": " << c.script;
}

TEST(JsUtil, Printf) {
  const std::vector<UtilExpr> cases = {
      {"util.printf('%,010.2f', 1234.5)", "  1,234.50"},
      {"util.printf('%d', -3.9)", "-3"},
      {"util.printf('%x|%x', 255, -1)", "ff|ffffffff"},
      {"util.printf('100%% of %s', 'it')", "100% of it"},
      {"util.printf('%06d', -42)", "-00042"},
      {"util.printf('%-6d|', -42)", "-42   |"},
      {"util.printf('%+d|% d|%+d', 5, 5, -5)", "+5| 5|-5"},
      {"util.printf('%#.0f|%.0f', 3, 3)", "3.|3"},
      {"util.printf('%.2s|%5s|%-5s|%05s', 'abc', 'abc', 'abc', 'abc')", "ab|  abc|abc  |  abc"},
      {"util.printf('%,2.2f|%,4d|%,3.1f|%d', 1234.5, 1234567, 1234.56, 1234567)", "1.234,50|1'234'567|1234,6|1234567"},
      {"util.printf('%d|%x|%f', 'abc', 'z', 'q')", "0|0|0.000000"},
      {"util.printf('%q %s %d', 'a')", "%q a 0"},
      {"util.printf('%.2f', -0.001)", "0.00"},
      {"util.printf('%s', null) + '|' + util.printf('%s', {})", "|[object Object]"},
  };
  Runtime rt;
  check_all(rt, cases, "any");
}

TEST(JsUtil, DatesInEachZone) {
  jstest::in_each_zone([](const char* zone) {
    Runtime rt;
    const std::string year = rt.console_eval({}, {}, "new Date().getFullYear()").first;
    const std::string iso = "util.printd('yyyy-mm-dd HH:MM:ss', ";
    const std::vector<UtilExpr> cases = {
        {"util.printd('mmmm d, yyyy', new Date(2024, 2, 5))", "March 5, 2024"},
        {"util.printd('h:MM tt', new Date(2024, 0, 1, 0, 7))", "12:07 am"},
        {"util.printd('hh:M:s t H', new Date(2024, 0, 1, 13, 5, 9))", "01:5:9 p 13"},
        {"util.printd('j', new Date(2024, 1, 1)) + ',' + util.printd('j', new Date(2024, 11, 31))", "32,366"},
        {"util.printd(0, new Date(2024, 2, 5, 6, 7, 8))", "D:20240305060708"},
        {"util.printd(1, new Date(2024, 2, 5, 6, 7, 8))", "2024.03.05 06:07:08"},
        {"util.printd(2, new Date(2024, 2, 5, 16, 7, 8))", "3/5/24 4:07:08 pm"},
        {"util.printd('ddd dddd mmm \\\\m y yy', new Date(2024, 2, 5))", "Tue Tuesday Mar m y 24"},
        {"util.printd('yyyy', new Date(33, 0, 1)) + '|' + util.printd('mm', new Date('bogus')) + '|' + util.printd('mm', 5)",
         "1933||"},
        {iso + "AFParseDateEx('3/4/05', 'm/d/yy'))", "2005-03-04 00:00:00"},
        {iso + "AFParseDateEx('3/4/75', 'm/d/yy'))", "1975-03-04 00:00:00"},
        {iso + "AFParseDateEx('Mar 4, 2005', 'mmm d, yyyy'))", "2005-03-04 00:00:00"},
        {iso + "AFParseDateEx('mar jan 5, 2001', 'mmm d, yyyy'))", "2001-01-05 00:00:00"},
        {iso + "AFParseDateEx('4 decoy 2001', 'd mmm yyyy'))", "2001-12-04 00:00:00"},
        {"AFParseDateEx('2/30/2005', 'm/d/yyyy') + '|' + AFParseDateEx('13/1/2005', 'm/d/yyyy') + '|' + AFParseDateEx(' ', 'm/d')",
         "null|null|null"},
        {iso + "AFParseDateEx('1/1/2000 10:30 pm', 'm/d/yyyy h:MM tt'))", "2000-01-01 22:30:00"},
        {iso + "AFParseDateEx('1/1/2000 12:15 am', 'm/d/yyyy h:MM tt'))", "2000-01-01 00:15:00"},
        {iso + "AFParseDateEx('1/1/2000 10:30p', 'm/d/yyyy h:MM tt'))", "2000-01-01 22:30:00"},
        {iso + "AFParseDateEx('1/1/2000 10:30pm', 'm/d/yyyy h:MM tt'))", "2000-01-01 10:30:00"},
        {iso + "AFParseDateEx('1/1/2000 10:30 P.M.', 'm/d/yyyy h:MM tt'))", "2000-01-01 22:30:00"},
        {"String(AFParseDateEx('1/1/2000 25:00', 'm/d/yyyy HH:MM'))", "null"},
        {iso + "AFParseDateEx('10:30 pm', 'h:MM tt'))", year + "-10-30 00:00:00"},
        {iso + "AFParseDateEx('2024-07-09', 'yyyy-mm-dd'))", "2024-07-09 00:00:00"},
        {iso + "AFParseDateEx('D:2024', ''))", "2024-01-01 00:00:00"},
        {iso + "AFParseDateEx('D:20240709131415+02', ''))", "2024-07-09 13:14:15"},
        {iso + "util.scand('mm/dd/yyyy', '07/09/2024'))", "2024-07-09 00:00:00"},
        {iso + "util.scand(0, 'D:19991231'))", "1999-12-31 00:00:00"},
        {"util.scand('m/d', null) + '|' + util.scand('m/d', undefined)", "null|null"},
    };
    check_all(rt, cases, zone);
  });
}

TEST(JsUtil, PrintxAndCrackUrl) {
  const std::vector<UtilExpr> cases = {
      {"util.printx('(999) 999-9999', 5551234567)", "(555) 123-4567"},
      {"util.printx('(999) 999-9999', '555')", "(555) -"},
      {"util.printx('>AAA', 'ab1c')", "ABC"},
      {"util.printx('<X=X*', 'A-b?Cd')", "ab?Cd"},
      {"util.printx('\\\\9?9', 'x1')", "9x1"},
      {"JSON.stringify(util.crackURL('http://host.example:8080/a/b?q=1#frag'))",
       R"({"cScheme":"http","cHost":"host.example","nPort":8080,"cPath":"/a/b","cQuery":"q=1","cFragment":"frag"})"},
      {"JSON.stringify(util.crackURL('mailto://x'))", R"({"cScheme":"mailto","cHost":"x","cPath":""})"},
      {"util.crackURL('http:/x') + '|' + util.crackURL('host/path')", "null|null"},
      {"util.stringFromStream(0) + util.streamFromString(12) + util.readFileIntoStream('/etc/passwd')", "12null"},
  };
  Runtime rt;
  check_all(rt, cases, "any");
}

}  // namespace
