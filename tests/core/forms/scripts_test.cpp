#include "core/forms/scripts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "form_fixture.h"

namespace quorsel_core::forms {
namespace {

using fixture::FormFixture;
using fixture::nm;
using fixture::num;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

using Scripts = std::vector<std::pair<std::string, std::string>>;

Object js_action(FormFixture& ff, Object js) {
  return Object(ff.add(Dict().with("S", nm("JavaScript")).with("JS", std::move(js))));
}

TEST(DocumentScripts, NameTreeEntries) {
  struct Case {
    const char* what;
    std::function<void(FormFixture&, Dict& catalog)> make;
    Scripts want;
  };
  const std::string packed = "function f() { return 1; }";
  const std::vector<Case> cases = {
      {"no Names", [](FormFixture&, Dict&) {}, {}},
      {"Names without a JavaScript tree",
       [](FormFixture& ff, Dict& c) {
         c.set("Names",
               Object(Dict().with("Dests", Object(ff.add(Dict().with("Names", Object(Array{})))))));
       },
       {}},
      {"a Flate /JS stream is inflated; a value that is no dictionary is skipped",
       [&packed](FormFixture& ff, Dict& c) {
         const ObjRef stream = ff.add(
             Object(obj::Stream::deflated(Dict(), obj::Bytes(packed.begin(), packed.end()))));
         Array names{str("a"),     js_action(ff, Object(stream)), str("b"), num(7),
                     str("c\xE9"), js_action(ff, str("go()"))};
         c.set("Names", Object(Dict().with(
                            "JavaScript", Object(Dict().with("Names", Object(std::move(names)))))));
       },
       {{"a", packed}, {"c\u00e9", "go()"}}},
      {"an action without /JS is skipped",
       [](FormFixture& ff, Dict& c) {
         Array names{str("x"), Object(ff.add(Dict().with("S", nm("JavaScript")))), str("y"),
                     js_action(ff, str("y()"))};
         c.set("Names", Object(Dict().with(
                            "JavaScript", Object(Dict().with("Names", Object(std::move(names)))))));
       },
       {{"y", "y()"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture ff;
    c.make(ff, ff.catalog);
    const auto doc = fixture::open_document(ff.finish());
    ASSERT_TRUE(doc);
    EXPECT_EQ(document_scripts(*doc), c.want);
  }
}

TEST(CalculationOrder, ReferencesOfTheCoArray) {
  struct Case {
    const char* what;
    int shape;  // 0 none, 1 inline, 2 through a reference, 3 a number
    Array entries;
    std::vector<ObjRef> want;
  };
  const ObjRef a{40, 0}, b{41, 0}, c{42, 0}, d{3, 0};  // d is a page, not a field
  const std::vector<Case> cases = {
      {"no CO", 0, {}, {}},
      {"four references kept in stored order, fields or not",
       1,
       {Object(c), Object(a), Object(d), Object(b)},
       {c, a, d, b}},
      {"integers mixed in are skipped", 1, {Object(a), num(5), Object(b), Object(2.5)}, {a, b}},
      {"CO held in an object of its own",
       2,
       {Object(c), Object(a), Object(d), Object(b)},
       {c, a, d, b}},
      {"CO of another type", 3, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FormFixture ff;
    switch (k.shape) {
      case 1:
        ff.form.set("CO", Object(k.entries));
        break;
      case 2:
        ff.form.set("CO", Object(ff.add(Object(k.entries))));
        break;
      case 3:
        ff.form.set("CO", num(4));
        break;
      default:
        break;
    }
    const auto doc = fixture::open_document(ff.finish());
    ASSERT_TRUE(doc);
    EXPECT_EQ(calculation_order(*doc), k.want);
  }
}

TEST(CalculationOrder, NoAcroFormGivesNothing) {
  const auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(calculation_order(*doc).empty());
  EXPECT_TRUE(document_scripts(*doc).empty());
}

}  // namespace
}  // namespace quorsel_core::forms
