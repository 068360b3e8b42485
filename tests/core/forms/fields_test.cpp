#include "core/forms/fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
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
using testing::find;

std::vector<Field> read(const FormFixture& ff) {
  const auto doc = fixture::open_document(ff.finish());
  if (!doc) return {};
  return fields(*doc);
}

std::vector<std::string> names(const std::vector<Field>& list) {
  std::vector<std::string> out;
  for (const Field& f : list) out.push_back(f.name);
  return out;
}

Object ap_states(FormFixture& ff, std::vector<std::string> keys) {
  Dict n;
  for (const auto& k : keys) n.set(k, Object(ff.add(Object(obj::Stream{Dict(), obj::Bytes{}}))));
  return Object(Dict().with("N", Object(std::move(n))));
}

// One row per edge case: a form built by `make`, then `check` on what was read.
struct EdgeCase {
  const char* what;
  std::function<void(FormFixture&)> make;
  std::function<void(const std::vector<Field>&)> check;
};

TEST(Fields, EdgeCases) {
  const std::vector<EdgeCase> cases = {
      {"no Fields entry", [](FormFixture&) {}, [](const auto& l) { EXPECT_TRUE(l.empty()); }},
      {"33 levels: depth 32 is read, depth 33 is not",
       [](FormFixture& ff) {
         // Two chains from the root: one ending in a terminal at depth 32, one at depth 33.
         for (int deepest : {32, 33}) {
           ObjRef below =
               ff.add_widget(FormFixture::widget().with("T", str("leaf")).with("FT", nm("Tx")), 0);
           for (int d = deepest - 1; d >= 0; --d) {
             const std::string t = d == 0 ? "d" + std::to_string(deepest) : "n";
             below = ff.add(Dict().with("T", str(t)).with("Kids", Object(Array{Object(below)})));
           }
           ff.top(below);
         }
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0].name.substr(0, 4), "d32.");
       }},
      {"radio kids without T: one field, value from the last kid that is on",
       [](FormFixture& ff) {
         const ObjRef parent = ff.reserve();
         Array kids;
         for (const char* as : {"a", "b", "Off"}) {
           Dict w = FormFixture::widget().with("Parent", Object(parent)).with("AS", nm(as));
           w.set("AP", ap_states(ff, {"Off", as == std::string("Off") ? "c" : as}));
           kids.emplace_back(ff.add_widget(std::move(w), 0));
         }
         ff.put(parent, Dict()
                            .with("T", str("r"))
                            .with("FT", nm("Btn"))
                            .with("Ff", num(0x8000))
                            .with("Kids", Object(kids)));
         ff.top(parent);
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0].kind, FieldKind::Radio);
         EXPECT_EQ(l[0].widgets.size(), 3u);
         EXPECT_EQ(l[0].value, FieldValue::of_name("b"));
         EXPECT_EQ(l[0].widgets[2].on_state, "c");  // "Off" listed first is passed over
         EXPECT_TRUE(l[0].default_value.is_none());
       }},
      {"a named kid and a widget kid: two fields",
       [](FormFixture& ff) {
         const ObjRef parent = ff.reserve();
         const ObjRef named = ff.add_widget(
             FormFixture::widget().with("T", str("kid")).with("Parent", Object(parent)), 0);
         const ObjRef bare = ff.add_widget(FormFixture::widget().with("Parent", Object(parent)), 0);
         ff.put(parent, Dict()
                            .with("T", str("p"))
                            .with("FT", nm("Tx"))
                            .with("V", str("pv"))
                            .with("Kids", Object(Array{Object(named), Object(bare)})));
         ff.top(parent);
       },
       [](const auto& l) {
         EXPECT_EQ(names(l), (std::vector<std::string>{"p.kid", "p"}));
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[1].value, FieldValue::of_text("pv"));
         EXPECT_EQ(l[1].obj_ref, l[1].widgets.at(0).obj_ref);
       }},
      {"kinds from FT and Ff; push button wins over radio; unknown FT gives nothing",
       [](FormFixture& ff) {
         const std::vector<std::pair<const char*, std::int64_t>> rows = {
             {"Tx", 0},       {"Btn", 0}, {"Btn", 0x8000}, {"Btn", 0x18000},
             {"Ch", 0x20000}, {"Ch", 0},  {"Sig", 0},      {"Xx", 0}};
         int i = 0;
         for (const auto& [ft, ff_bits] : rows) {
           ff.top(ff.add_widget(FormFixture::widget()
                                    .with("T", str("f" + std::to_string(i++)))
                                    .with("FT", nm(ft))
                                    .with("Ff", num(ff_bits)),
                                0));
         }
         ff.top(ff.add_widget(FormFixture::widget().with("T", str("noft")), 0));
       },
       [](const auto& l) {
         std::vector<FieldKind> kinds;
         for (const auto& f : l) kinds.push_back(f.kind);
         EXPECT_EQ(kinds,
                   (std::vector<FieldKind>{FieldKind::Text, FieldKind::Checkbox, FieldKind::Radio,
                                           FieldKind::PushButton, FieldKind::Combo, FieldKind::List,
                                           FieldKind::Signature}));
       }},
      {"a text string V: a one-entry list for choices, text otherwise",
       [](FormFixture& ff) {
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("c"))
                                  .with("FT", nm("Ch"))
                                  .with("Ff", num(0x20000))
                                  .with("V", str("one")),
                              0));
         ff.top(ff.add_widget(
             FormFixture::widget().with("T", str("t")).with("FT", nm("Tx")).with("V", str("one")),
             0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].value, FieldValue::of_list({"one"}));
         EXPECT_EQ(l[1].value, FieldValue::of_text("one"));
       }},
      {"a Flate stream V is inflated; another filter gives empty text",
       [](FormFixture& ff) {
         const std::string v = "streamed";
         const ObjRef flate =
             ff.add(Object(obj::Stream::deflated(Dict(), obj::Bytes(v.begin(), v.end()))));
         const ObjRef hex = ff.add(Object(
             obj::Stream{Dict().with("Filter", nm("ASCIIHexDecode")), obj::Bytes{'4', '1', '>'}}));
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("flate"))
                                  .with("FT", nm("Tx"))
                                  .with("V", Object(flate)),
                              0));
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("hex"))
                                  .with("FT", nm("Tx"))
                                  .with("V", Object(hex)),
                              0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].value, FieldValue::of_text("streamed"));
         EXPECT_EQ(l[1].value, FieldValue::of_text(""));
       }},
      {"Opt: a text, a pair, a one-entry array",
       [](FormFixture& ff) {
         Array opt{str("plain"), Object(Array{str("ex"), str("Shown")}),
                   Object(Array{str("lonely")})};
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("l"))
                                  .with("FT", nm("Ch"))
                                  .with("Opt", Object(opt)),
                              0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 1u);
         using P = std::pair<std::string, std::string>;
         EXPECT_EQ(l[0].options, (std::vector<P>{{"plain", "plain"}, {"ex", "Shown"}}));
         EXPECT_TRUE(l[0].export_values.empty());
       }},
      {"Rect normalised; three numbers give zeros",
       [](FormFixture& ff) {
         ff.top(ff.add_widget(
             FormFixture::widget({100, 200, 50, 10}).with("T", str("a")).with("FT", nm("Tx")), 0));
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("b"))
                                  .with("FT", nm("Tx"))
                                  .with("Rect", Object(Array{num(1), num(2), num(3)})),
                              0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].widgets.at(0).rect, (std::array<double, 4>{50, 10, 100, 200}));
         EXPECT_EQ(l[1].widgets.at(0).rect, (std::array<double, 4>{0, 0, 0, 0}));
       }},
      {"MaxLen negative is 0, absent is none; DA from the form, else the default",
       [](FormFixture& ff) {
         ff.form.set("DA", str("/Cour 9 Tf 1 0 0 rg"));
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("neg"))
                                  .with("FT", nm("Tx"))
                                  .with("MaxLen", num(-3)),
                              0));
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("none"))
                                  .with("FT", nm("Tx"))
                                  .with("DA", str("/Helv 8 Tf 0 g")),
                              0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].max_len, std::optional<std::uint64_t>(0));
         EXPECT_EQ(l[0].da, "/Cour 9 Tf 1 0 0 rg");
         EXPECT_EQ(l[1].max_len, std::nullopt);
         EXPECT_EQ(l[1].da, "/Helv 8 Tf 0 g");
       }},
      {"no DA anywhere",
       [](FormFixture& ff) {
         ff.top(ff.add_widget(FormFixture::widget().with("T", str("x")).with("FT", nm("Tx")), 0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0].da, "/Helv 0 Tf 0 g");
       }},
      {"scripts: field K F V C, widget Fo Bl D, U from a JavaScript /A",
       [](FormFixture& ff) {
         auto js = [](const char* s) {
           return Object(Dict().with("S", nm("JavaScript")).with("JS", str(s)));
         };
         const std::string flate_js = "app.alert(1)";
         const ObjRef stream = ff.add(
             Object(obj::Stream::deflated(Dict(), obj::Bytes(flate_js.begin(), flate_js.end()))));
         Dict aa =
             Dict()
                 .with("K", js("k"))
                 .with("F", js("f"))
                 .with(
                     "V",
                     Object(ff.add(Dict().with("S", nm("JavaScript")).with("JS", Object(stream)))))
                 .with("C", Object(Dict().with("S", nm("URI")).with("URI", str("http://x"))))
                 .with("Fo", js("fo"))
                 .with("Bl", js("bl"))
                 .with("D", js("d"));
         ff.top(ff.add_widget(FormFixture::widget()
                                  .with("T", str("b"))
                                  .with("FT", nm("Btn"))
                                  .with("Ff", num(0x10000))
                                  .with("AA", Object(std::move(aa)))
                                  .with("A", js("up"))
                                  .with("TU", str("tip"))
                                  .with("TM", str("map")),
                              0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 1u);
         const FieldScripts& s = l[0].scripts;
         EXPECT_EQ(s.keystroke, "k");
         EXPECT_EQ(s.format, "f");
         EXPECT_EQ(s.validate, "app.alert(1)");
         EXPECT_EQ(s.calculate, std::nullopt);
         EXPECT_EQ(s.focus, "fo");
         EXPECT_EQ(s.blur, "bl");
         EXPECT_EQ(s.mouse_down, "d");
         EXPECT_EQ(s.mouse_up, "up");
         EXPECT_EQ(l[0].tooltip, "tip");
         EXPECT_EQ(l[0].mapping_name, "map");
       }},
      {"check box export values from Opt; widget flags and rotation",
       [](FormFixture& ff) {
         Dict w = FormFixture::widget()
                      .with("T", str("cb"))
                      .with("FT", nm("Btn"))
                      .with("V", nm("Off"))
                      .with("Opt", Object(Array{str("Ja"), num(3)}))
                      .with("F", Object(4.9))
                      .with("MK", Object(Dict().with("R", num(90))))
                      .with("Q", num(2));
         ff.top(ff.add_widget(std::move(w), 0));
       },
       [](const auto& l) {
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0].value, FieldValue::of_name("Off"));
         EXPECT_EQ(l[0].export_values, std::vector<std::string>{"Ja"});
         EXPECT_EQ(l[0].widgets.at(0).flags, 4u);
         EXPECT_EQ(l[0].widgets.at(0).rotation, 90);
         EXPECT_EQ(l[0].widgets.at(0).page, std::optional<std::size_t>(0));
         EXPECT_EQ(l[0].quadding, 2);
       }},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture ff(1);
    c.make(ff);
    c.check(read(ff));
  }
}

// A node reached twice is walked once: the Part's plain recursion would list 2^32 fields for
// doubled /Kids and repeat a cycle down to the depth limit.
TEST(Fields, SharedAndCyclicKidsAreListedOnce) {
  {
    SCOPED_TRACE("Kids doubled 32 levels deep");
    FormFixture ff(1);
    ObjRef below = ff.add_widget(FormFixture::widget().with("T", str("leaf")), 0);
    for (int d = 31; d >= 0; --d) {
      Dict n = Dict()
                   .with("T", str("n" + std::to_string(d)))
                   .with("Kids", Object(Array{Object(below), Object(below)}));
      if (d == 0) n.set("FT", nm("Tx"));
      below = ff.add(std::move(n));
    }
    ff.top(below);
    ff.top(below);
    const auto l = read(ff);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].name.substr(0, 6), "n0.n1.");
    EXPECT_EQ(l[0].widgets.size(), 1u);
  }
  {
    SCOPED_TRACE("a Kids cycle");
    FormFixture ff(1);
    const ObjRef a = ff.reserve(), b = ff.reserve();
    const ObjRef w =
        ff.add_widget(FormFixture::widget().with("T", str("w")).with("Parent", Object(b)), 0);
    ff.put(a,
           Dict().with("T", str("a")).with("FT", nm("Tx")).with("Kids", Object(Array{Object(b)})));
    ff.put(b, Dict().with("T", str("b")).with("Kids", Object(Array{Object(a), Object(w)})));
    ff.top(a);
    EXPECT_EQ(names(read(ff)), std::vector<std::string>{"a.b.w"});
  }
}

// Decision: a field value that inflates past the stream limit is damaged, read as empty text.
TEST(Fields, FlateBombValueOverTheStreamLimitReadsAsEmptyText) {
  const fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "1");
  FormFixture ff(1);
  const obj::Bytes zeros(64u << 20, '0');
  const ObjRef bomb = ff.add(Object(obj::Stream::deflated(Dict(), zeros)));
  const obj::Bytes small(1000, 'a');
  const ObjRef fine = ff.add(Object(obj::Stream::deflated(Dict(), small)));
  ff.top(ff.add_widget(
      FormFixture::widget().with("T", str("bomb")).with("FT", nm("Tx")).with("V", Object(bomb)),
      0));
  ff.top(ff.add_widget(
      FormFixture::widget().with("T", str("fine")).with("FT", nm("Tx")).with("V", Object(fine)),
      0));
  const auto l = read(ff);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].value, FieldValue::of_text(""));
  EXPECT_EQ(l[1].value, FieldValue::of_text(std::string(1000, 'a')));
}

// Decision: /Fields, /Kids and /Rect held in objects of their own read like inline ones.
TEST(Fields, IndirectFieldsKidsAndRectReadLikeInlineOnes) {
  std::vector<Field> got[2];
  for (int indirect = 0; indirect < 2; ++indirect) {
    FormFixture ff(1);
    ff.indirect_fields = indirect == 1;
    const ObjRef parent = ff.reserve();
    Array kids;
    for (double x : {10.0, 200.0}) {
      Object rect = Object::rect({x, 10, x + 50, 30});
      if (indirect) rect = Object(ff.add(std::move(rect)));
      kids.emplace_back(ff.add_widget(
          FormFixture::widget().with("Parent", Object(parent)).with("Rect", std::move(rect)), 0));
    }
    Object k(std::move(kids));
    if (indirect) k = Object(ff.add(std::move(k)));
    ff.put(parent, Dict()
                       .with("T", str("p"))
                       .with("FT", nm("Tx"))
                       .with("V", str("v"))
                       .with("Kids", std::move(k)));
    ff.top(parent);
    got[indirect] = read(ff);
  }
  ASSERT_EQ(got[0].size(), 1u);
  EXPECT_EQ(got[0][0].widgets.size(), 2u);
  EXPECT_EQ(got[0][0].widgets[1].rect, (std::array<double, 4>{200, 10, 250, 30}));
  ASSERT_EQ(got[1].size(), 1u);
  // Same records; only the object numbers differ, by the extra array objects.
  EXPECT_EQ(got[1][0].name, got[0][0].name);
  EXPECT_EQ(got[1][0].value, got[0][0].value);
  ASSERT_EQ(got[1][0].widgets.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(got[1][0].widgets[i].rect, got[0][0].widgets[i].rect);
}

// The generated form with every kind, nested dotted names, kids without /T, inherited
// FT/Ff/V/DA and a merged radio. Returns the fixture and the names of the fields in it.
FormFixture every_kind_form() {
  FormFixture ff(2);
  ff.form.set("DA", str("/Helv 10 Tf 0 g"));
  auto w = [](obj::Rect r = {10, 10, 110, 30}) { return FormFixture::widget(r); };
  ff.top(ff.add_widget(w().with("T", str("name")).with("FT", nm("Tx")).with("V", str("Ann")), 0));

  // address (FT Tx, V and DA inherited) › street, city (two widgets on two pages, no /T).
  const ObjRef address = ff.reserve(), city = ff.reserve();
  const ObjRef street = ff.add_widget(
      w().with("T", str("street")).with("Parent", Object(address)).with("V", str("Main St")), 0);
  const ObjRef c0 = ff.add_widget(
      w({10, 50, 110, 70}).with("Parent", Object(city)).with("P", Object(FormFixture::page_ref(0))),
      0);
  const ObjRef c1 = ff.add_widget(w({10, 50, 110, 70}).with("Parent", Object(city)), 1);
  ff.put(city, Dict()
                   .with("T", str("city"))
                   .with("Parent", Object(address))
                   .with("Kids", Object(Array{Object(c0), Object(c1)})));
  ff.put(address, Dict()
                      .with("T", str("address"))
                      .with("FT", nm("Tx"))
                      .with("V", str("Inherited"))
                      .with("DA", str("/Cour 8 Tf 0 g"))
                      .with("Kids", Object(Array{Object(street), Object(city)})));
  ff.top(address);

  Dict cb = w().with("T", str("agree")).with("FT", nm("Btn")).with("AS", nm("Yes"));
  cb.set("AP", ap_states(ff, {"Yes", "Off"}));
  ff.top(ff.add_widget(std::move(cb), 0));

  // Radio group: Ff inherited, kids without /T on two pages.
  const ObjRef radio = ff.reserve();
  Array rkids;
  std::size_t page = 0;
  for (const char* s : {"left", "right"}) {
    Dict k = w().with("Parent", Object(radio))
                 .with("AS", nm(s == std::string("right") ? "right" : "Off"));
    k.set("AP", ap_states(ff, {s, "Off"}));
    rkids.emplace_back(ff.add_widget(std::move(k), page++));
  }
  ff.put(radio, Dict()
                    .with("T", str("side"))
                    .with("FT", nm("Btn"))
                    .with("Ff", num(0x8000))
                    .with("V", nm("right"))
                    .with("Kids", Object(rkids)));
  ff.top(radio);

  Dict solo = w().with("T", str("solo"))
                  .with("FT", nm("Btn"))
                  .with("Ff", num(0x8000))
                  .with("V", nm("on"))
                  .with("AS", nm("on"));
  solo.set("AP", ap_states(ff, {"on", "Off"}));
  ff.top(ff.add_widget(std::move(solo), 1));

  ff.top(ff.add_widget(w().with("T", str("go")).with("FT", nm("Btn")).with("Ff", num(0x10000)), 1));
  ff.top(ff.add_widget(w().with("T", str("pick"))
                           .with("FT", nm("Ch"))
                           .with("Ff", num(0x20000))
                           .with("Opt", Object(Array{str("one"), str("two")}))
                           .with("V", str("two")),
                       1));
  ff.top(ff.add_widget(w().with("T", str("many"))
                           .with("FT", nm("Ch"))
                           .with("Opt", Object(Array{str("a"), str("b"), str("c")}))
                           .with("V", Object(Array{str("a"), str("c")})),
                       1));
  ff.top(ff.add_widget(w().with("T", str("sig")).with("FT", nm("Sig")), 1));

  // group › inner (named) and a widget without /T: "group.inner" and "group".
  const ObjRef group = ff.reserve();
  const ObjRef inner = ff.add_widget(w().with("T", str("inner")).with("Parent", Object(group)), 1);
  const ObjRef bare = ff.add_widget(w().with("Parent", Object(group)), 1);
  ff.put(group, Dict()
                    .with("T", str("group"))
                    .with("FT", nm("Tx"))
                    .with("V", str("G"))
                    .with("Kids", Object(Array{Object(inner), Object(bare)})));
  ff.top(group);
  return ff;
}

TEST(Fields, EveryKindFormReadsAsExpected) {
  const auto l = read(every_kind_form());
  EXPECT_EQ(names(l), (std::vector<std::string>{"name", "address.street", "address.city", "agree",
                                                "side", "solo", "go", "pick", "many", "sig",
                                                "group.inner", "group"}));
  ASSERT_EQ(l.size(), 12u);
  const Field& city = *find(l, "address.city");
  EXPECT_EQ(city.value, FieldValue::of_text("Inherited"));
  EXPECT_EQ(city.da, "/Cour 8 Tf 0 g");
  ASSERT_EQ(city.widgets.size(), 2u);
  EXPECT_EQ(city.widgets[0].page, std::optional<std::size_t>(0));
  EXPECT_EQ(city.widgets[1].page, std::optional<std::size_t>(1));
  EXPECT_EQ(find(l, "name")->da, "/Helv 10 Tf 0 g");
  EXPECT_EQ(find(l, "agree")->value, FieldValue::of_name("Yes"));
  EXPECT_EQ(find(l, "side")->kind, FieldKind::Radio);
  EXPECT_EQ(find(l, "side")->flags, 0x8000u);
  EXPECT_EQ(find(l, "many")->value, FieldValue::of_list({"a", "c"}));
  EXPECT_EQ(find(l, "pick")->value, FieldValue::of_list({"two"}));
}

// What qpdf's JSON gives for a value: strings as "u:text" (or "b:hex"), names as "/Name".
std::optional<FieldValue> qpdf_value(const nlohmann::json& v) {
  if (v.is_null()) return FieldValue{};
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.starts_with("u:")) return FieldValue::of_text(s.substr(2));
    if (s.starts_with("/")) return FieldValue::of_name(s.substr(1));
    return FieldValue::of_text(s);
  }
  if (v.is_array()) {
    std::vector<std::string> list;
    for (const auto& e : v) {
      const std::string s = e.get<std::string>();
      list.push_back(s.starts_with("u:") ? s.substr(2) : s);
    }
    return FieldValue::of_list(std::move(list));
  }
  return std::nullopt;
}

// Every widget qpdf lists belongs to our field of the same full name, page and value.
TEST(Fields, AgreesWithQpdfOnEveryWidget) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  const auto pdf = every_kind_form().finish();
  const fixture::TempFile file;
  file.write(pdf.bytes());
  const auto out =
      fixture::program_output({"qpdf", "--json", "--json-key=acroform", file.path().string()});
  ASSERT_TRUE(out);
  const auto json = nlohmann::json::parse(*out);
  const auto doc = fixture::open_document(pdf);
  ASSERT_TRUE(doc);
  const auto ours = fields(*doc);
  const auto& list = json.at("acroform").at("fields");
  std::size_t widgets = 0;
  for (const Field& f : ours) widgets += f.widgets.size();
  ASSERT_EQ(list.size(), widgets);  // one row per widget
  for (const auto& row : list) {
    const std::string full = row.at("fullname").get<std::string>();
    SCOPED_TRACE(full);
    const Field* f = find(ours, full);
    ASSERT_NE(f, nullptr);
    const std::string obj = row.at("annotation").at("object").get<std::string>();
    const Widget* w = nullptr;
    for (const Widget& x : f->widgets) {
      if (std::to_string(x.obj_ref.num) + " 0 R" == obj) w = &x;
    }
    ASSERT_NE(w, nullptr) << obj;
    ASSERT_TRUE(w->page);
    EXPECT_EQ(*w->page + 1, row.at("pageposfrom1").get<std::size_t>());
    auto value = qpdf_value(row.at("value"));
    ASSERT_TRUE(value);
    const bool button = f->kind == FieldKind::Checkbox || f->kind == FieldKind::Radio;
    if (button && value->is_none()) continue;  // ours comes from /AS
    if (f->kind == FieldKind::Combo || f->kind == FieldKind::List) {
      EXPECT_EQ(f->value.as_text(), value->as_text());
    } else {
      EXPECT_EQ(f->value, *value);
    }
  }
}

TEST(Fields, AnAppearanceStreamHasNoStates) {
  // A text field drawn by a single stream: the stream's own keys are not on states.
  FormFixture ff;
  const ObjRef look = ff.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", nm("Form")).with("BBox", Object(Array{0, 0, 100, 20})), {}}));
  const ObjRef text = ff.add_widget(FormFixture::widget().with("T", str("t")).with("FT", nm("Tx")).with("AP", Object(Dict().with("N", Object(look)))), 0);
  Dict states = Dict().with("On", Object(look)).with("Off", Object(look));
  const ObjRef box = ff.add_widget(FormFixture::widget().with("T", str("b")).with("FT", nm("Btn")).with("AP", Object(Dict().with("N", Object(ff.add(states))))), 0);
  ff.top(text);
  ff.top(box);
  auto doc = fixture::open_document(ff.finish());
  ASSERT_TRUE(doc);
  const auto list = fields(*doc);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].widgets[0].on_state, std::nullopt);
  EXPECT_EQ(list[1].widgets[0].on_state, std::optional<std::string>("On"));
}

}  // namespace
}  // namespace quorsel_core::forms
