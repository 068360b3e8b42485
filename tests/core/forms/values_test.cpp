#include "core/forms/values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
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

// The file after one edit step over its fields, reopened.
struct Written {
  obj::Bytes bytes;
  std::optional<document::Document> doc;
  std::vector<Field> before, after;

  Dict dict(ObjRef r) const {
    auto d = doc->resolve_dict(r);
    return d ? *d : Dict();
  }
  const Field& field(std::string_view name) const {
    const Field* f = find(after, name);
    if (!f) ADD_FAILURE() << "no field " << name;
    static const Field none;
    return f ? *f : none;
  }
};

using Step = std::function<std::expected<void, Error>(edit::Edit&, const std::vector<Field>&)>;

Written write(const FormFixture& ff, const Step& step) {
  Written w;
  const auto pdf = ff.finish();
  auto opened = fixture::open_for_edit(pdf);
  if (!opened.doc) return w;
  w.before = fields(*opened.doc);
  auto r = step(*opened.edit, w.before);
  if (!r) {
    ADD_FAILURE() << r.error().debug();
    return w;
  }
  auto bytes = std::move(opened.edit->update()).apply(*opened.doc->data());
  if (!bytes) {
    ADD_FAILURE() << bytes.error().debug();
    return w;
  }
  w.bytes = *bytes;
  auto doc = document::Document::from_bytes(w.bytes);
  if (!doc) {
    ADD_FAILURE() << doc.error().debug();
    return w;
  }
  w.doc = std::move(*doc);
  w.after = fields(*w.doc);
  return w;
}

Step set(std::string name, FieldValue v, std::optional<std::string> display = std::nullopt) {
  return [=](edit::Edit& e, const std::vector<Field>& l) -> std::expected<void, Error> {
    const Field* f = find(l, name);
    if (!f) return std::unexpected(Error::malformed("test: no field " + name));
    return set_value(e, *f, v, display);
  };
}

Object states(FormFixture& ff, std::vector<std::string> keys) {
  Dict n;
  for (const auto& k : keys) n.set(k, Object(ff.add(Object(obj::Stream{Dict(), obj::Bytes{'q'}}))));
  return Object(Dict().with("N", Object(std::move(n))));
}

TEST(FieldValue, AsTextAndToObject) {
  struct Case {
    FieldValue v;
    std::string text;
    Object object;
  };
  const std::vector<Case> cases = {
      {FieldValue{}, "", str("")},
      {FieldValue::of_text("caf\u00e9"), "caf\u00e9", str("caf\xE9")},
      {FieldValue::of_name("Yes"), "Yes", nm("Yes")},
      {FieldValue::of_list({"one"}), "one", str("one")},
      {FieldValue::of_list({"a", "b"}), "a, b", Object(Array{str("a"), str("b")})},
      {FieldValue::of_list({}), "", Object(Array{})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.as_text(), c.text);
    EXPECT_EQ(c.v.to_object(), c.object) << c.text;
  }
}

// Text, choice, check box and radio fields, on one page, with the states the Part's cases use.
FormFixture value_form() {
  FormFixture ff(1);
  ff.form.set("DA", str("/Helv 0 Tf 0 g"));
  auto w = [](double y) { return FormFixture::widget({20, y, 220, y + 20}); };
  ff.top(
      ff.add_widget(w(700).with("T", str("text")).with("FT", nm("Tx")).with("V", str("old")), 0));
  ff.top(
      ff.add_widget(w(670).with("T", str("nodv")).with("FT", nm("Tx")).with("V", str("gone")), 0));
  ff.top(ff.add_widget(w(640)
                           .with("T", str("withdv"))
                           .with("FT", nm("Tx"))
                           .with("V", str("x"))
                           .with("DV", str("default")),
                       0));
  const Array opts{str("one"), str("two"), str("three")};
  ff.top(ff.add_widget(w(610).with("T", str("list")).with("FT", nm("Ch")).with("Opt", Object(opts)),
                       0));
  ff.top(ff.add_widget(w(580)
                           .with("T", str("combo"))
                           .with("FT", nm("Ch"))
                           .with("Ff", num(0x20000))
                           .with("Opt", Object(opts)),
                       0));
  Dict ja =
      w(550).with("T", str("ja")).with("FT", nm("Btn")).with("V", nm("Ja")).with("AS", nm("Ja"));
  ja.set("AP", states(ff, {"Ja", "Off"}));
  ff.top(ff.add_widget(std::move(ja), 0));
  ff.top(ff.add_widget(w(520).with("T", str("bare")).with("FT", nm("Btn")), 0));
  const ObjRef radio = ff.reserve();
  Array kids;
  double x = 20;
  for (const char* s : {"first", "second", "second"}) {
    Dict k = FormFixture::widget({x, 480, x + 20, 500})
                 .with("Parent", Object(radio))
                 .with("AS", nm("Off"));
    k.set("AP", states(ff, {s, "Off"}));
    kids.emplace_back(ff.add_widget(std::move(k), 0));
    x += 30;
  }
  ff.put(radio, Dict()
                    .with("T", str("radio"))
                    .with("FT", nm("Btn"))
                    .with("Ff", num(0x8000))
                    .with("V", nm("first"))
                    .with("Kids", Object(kids)));
  ff.top(radio);
  ff.top(ff.add_widget(w(440)
                           .with("T", str("push"))
                           .with("FT", nm("Btn"))
                           .with("Ff", num(0x10000))
                           .with("V", str("keep")),
                       0));
  ff.top(ff.add_widget(w(410).with("T", str("sig")).with("FT", nm("Sig")), 0));
  ff.top(ff.add_widget(w(380).with("T", str("texts")).with("FT", nm("Tx")).with("V", str("t")), 0));
  const ObjRef grp = ff.reserve();
  const ObjRef inner = ff.add_widget(
      w(350).with("T", str("inner")).with("Parent", Object(grp)).with("V", str("g")), 0);
  ff.put(
      grp,
      Dict().with("T", str("grp")).with("FT", nm("Tx")).with("Kids", Object(Array{Object(inner)})));
  ff.top(grp);
  ff.top(ff.add_widget(w(320).with("T", str("grpx")).with("FT", nm("Tx")).with("V", str("x")), 0));
  return ff;
}

// Only the written field may change between the readings before and after.
void expect_only_changed(const Written& w, const std::vector<std::string>& changed) {
  ASSERT_EQ(w.before.size(), w.after.size());
  for (std::size_t i = 0; i < w.before.size(); ++i) {
    const bool may = std::find(changed.begin(), changed.end(), w.before[i].name) != changed.end();
    if (!may) {
      EXPECT_EQ(w.before[i], w.after[i]) << w.before[i].name;
    }
  }
}

TEST(SetValue, WritesValueStateAndAppearancePerKind) {
  struct Case {
    const char* what;
    std::string field;
    FieldValue value;
    std::function<void(const Written&, const Field&)> check;
  };
  const std::vector<Case> cases = {
      {"None on a text field removes /V and draws an empty appearance", "text", FieldValue{},
       [](const Written& w, const Field& f) {
         EXPECT_FALSE(w.dict(f.obj_ref).contains("V"));
         EXPECT_TRUE(f.value.is_none());
       }},
      {"a one-entry list is a text string", "text", FieldValue::of_list({"solo"}),
       [](const Written& w, const Field& f) {
         EXPECT_EQ(*w.dict(f.obj_ref).get("V"), str("solo"));
       }},
      {"a two-entry list is an array; a list box gets /I", "list",
       FieldValue::of_list({"two", "three"}),
       [](const Written& w, const Field& f) {
         const Dict d = w.dict(f.obj_ref);
         EXPECT_EQ(*d.get("V"), Object(Array{str("two"), str("three")}));
         EXPECT_EQ(*d.get("I"), Object(Array{num(1), num(2)}));
       }},
      {"a combo box set to a list gets no /I", "combo", FieldValue::of_list({"two", "three"}),
       [](const Written& w, const Field& f) {
         EXPECT_FALSE(w.dict(f.obj_ref).contains("I"));
         EXPECT_EQ(f.value, FieldValue::of_list({"two", "three"}));
       }},
      {"a check box whose on state is Ja, set to Ja", "ja", FieldValue::of_name("Ja"),
       [](const Written& w, const Field& f) { EXPECT_EQ(w.dict(f.obj_ref).get_name("AS"), "Ja"); }},
      {"the same check box set to Yes goes off", "ja", FieldValue::of_name("Yes"),
       [](const Written& w, const Field& f) {
         const Dict d = w.dict(f.obj_ref);
         EXPECT_EQ(d.get_name("AS"), "Off");
         EXPECT_EQ(*d.get("V"), nm("Yes"));
       }},
      {"a check box without appearances gets Yes and Off", "bare", FieldValue::of_name("Yes"),
       [](const Written& w, const Field& f) {
         const Dict d = w.dict(f.obj_ref);
         EXPECT_EQ(d.get_name("AS"), "Yes");
         const Dict* ap = d.get("AP") ? d.get("AP")->as_dict() : nullptr;
         ASSERT_NE(ap, nullptr);
         const Dict* n = ap->get("N")->as_dict();
         ASSERT_NE(n, nullptr);
         ASSERT_EQ(n->size(), 2u);
         EXPECT_EQ(n->entries()[0].key, "Yes");
         EXPECT_EQ(n->entries()[1].key, "Off");
         EXPECT_EQ(f.widgets.at(0).on_state, "Yes");
       }},
      {"radio widgets sharing a state turn on together", "radio", FieldValue::of_name("second"),
       [](const Written& w, const Field& f) {
         std::vector<std::string> as;
         for (const Widget& x : f.widgets)
           as.emplace_back(w.dict(x.obj_ref).get_name("AS").value_or("?"));
         EXPECT_EQ(as, (std::vector<std::string>{"Off", "second", "second"}));
         EXPECT_EQ(*w.dict(f.obj_ref).get("V"), nm("second"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written w = write(value_form(), set(c.field, c.value));
    ASSERT_TRUE(w.doc);
    const Field& f = w.field(c.field);
    c.check(w, f);
    expect_only_changed(w, {c.field});
    for (const Widget& x : f.widgets) {
      const Dict d = w.dict(x.obj_ref);
      const Object* ap = d.get("AP");
      ASSERT_NE(ap, nullptr);
      auto apd = w.doc->resolve(*ap);
      ASSERT_TRUE(apd.as_dict() && apd.as_dict()->contains("N"));
    }
    EXPECT_EQ(fixture::qpdf_check(w.bytes), 0);
  }
}

TEST(SetValue, MissingFieldOrWidgetFails) {
  FormFixture ff = value_form();
  const ObjRef missing{900, 0};
  const ObjRef parent = ff.reserve();
  const ObjRef real = ff.add_widget(FormFixture::widget().with("Parent", Object(parent)), 0);
  ff.put(parent, Dict()
                     .with("T", str("broken"))
                     .with("FT", nm("Tx"))
                     .with("Kids", Object(Array{Object(real), Object(missing)})));
  ff.top(parent);
  auto opened = fixture::open_for_edit(ff.finish());
  ASSERT_TRUE(opened.edit);
  const auto list = fields(*opened.doc);
  Field f = *find(list, "broken");
  // The reader drops an unreadable kid; a field record naming one fails when written.
  Widget gone;
  gone.obj_ref = missing;
  f.widgets.push_back(gone);
  auto r = set_value(*opened.edit, f, FieldValue::of_text("v"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "malformed PDF structure: widget not found");
  f.obj_ref = missing;
  r = set_value(*opened.edit, f, FieldValue::of_text("v"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "malformed PDF structure: field not found");
}

// A value or display text with a character no installed face covers is refused before
// anything is stored, naming the character; text every face set covers is written.
TEST(SetValue, RefusesCharactersNoInstalledFontShowsAndStoresNothing) {
  struct Case {
    const char* field;
    FieldValue value;
    std::optional<std::string> display;
    const char* named;  // nothing when the value is written
  };
  const std::vector<Case> cases = {
      {"text", FieldValue::of_text("Καλη\u0378μέρα"), std::nullopt, "U+0378"},
      {"combo", FieldValue::of_list({"two"}), std::string("\u0897"), "U+0897"},
      {"text", FieldValue::of_text("नमस्ते 日本"), std::nullopt, nullptr},
  };
  const auto pdf = value_form().finish();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.as_text());
    auto opened = fixture::open_for_edit(pdf);
    ASSERT_TRUE(opened.edit);
    const auto list = fields(*opened.doc);
    const Field* f = find(list, c.field);
    ASSERT_TRUE(f);
    auto r = set_value(*opened.edit, *f, c.value, c.display);
    if (!c.named) {
      EXPECT_TRUE(r) << (r ? "" : r.error().message());
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
    EXPECT_NE(r.error().message().find(c.named), std::string::npos) << r.error().message();
    EXPECT_EQ(opened.edit->update().pending_count(), 0u);
  }
}

TEST(Reset, SelectsByNameAndDotAndSkipsButtonsAndSignatures) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool exclude;
    std::uint64_t count;
    std::vector<std::string> reset;  // fields whose value changes
  };
  const std::vector<Case> cases = {
      {"everything",
       {},
       false,
       11,
       {"text", "nodv", "withdv", "ja", "bare", "radio", "texts", "grp.inner", "grpx"}},
      {"one name, not one that merely starts the same", {"text"}, false, 1, {"text"}},
      {"a name and what continues it after a dot", {"grp"}, false, 1, {"grp.inner"}},
      {"all but the listed ones",
       {"text", "radio"},
       true,
       9,
       {"nodv", "withdv", "ja", "bare", "texts", "grp.inner", "grpx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t count = 0;
    const Written w = write(
        value_form(), [&](edit::Edit& e, const std::vector<Field>&) -> std::expected<void, Error> {
          auto r = reset(e, c.names, c.exclude);
          if (!r) return std::unexpected(r.error());
          count = *r;
          return {};
        });
    ASSERT_TRUE(w.doc);
    EXPECT_EQ(count, c.count);
    for (std::size_t i = 0; i < w.before.size(); ++i) {
      const bool changed = !(w.before[i].value == w.after[i].value);
      const bool listed =
          std::find(c.reset.begin(), c.reset.end(), w.before[i].name) != c.reset.end();
      EXPECT_EQ(changed, listed) << w.before[i].name;
    }
  }
  // The defaults written: DV, else Off for buttons, else no /V.
  const Written w = write(
      value_form(), [](edit::Edit& e, const std::vector<Field>&) -> std::expected<void, Error> {
        auto r = reset(e, {}, false);
        if (!r) return std::unexpected(r.error());
        return {};
      });
  ASSERT_TRUE(w.doc);
  EXPECT_EQ(w.field("withdv").value, FieldValue::of_text("default"));
  EXPECT_FALSE(w.dict(w.field("nodv").obj_ref).contains("V"));
  EXPECT_EQ(*w.dict(w.field("ja").obj_ref).get("V"), nm("Off"));
  EXPECT_EQ(w.dict(w.field("ja").obj_ref).get_name("AS"), "Off");
  EXPECT_EQ(w.field("push").value, FieldValue::of_text("keep"));
}

TEST(SetHidden, FlagsTable) {
  struct Case {
    std::optional<Object> f;
    bool hide;
    std::int64_t want;
  };
  const std::vector<Case> cases = {
      {num(6), true, 6},        {num(6), false, 4},       {std::nullopt, true, 6},
      {std::nullopt, false, 4}, {Object(38.7), true, 38}, {nm("odd"), true, 6},
  };
  for (const Case& c : cases) {
    FormFixture ff(1);
    Dict wd = FormFixture::widget().with("T", str("h")).with("FT", nm("Tx"));
    if (c.f) wd.set("F", *c.f);
    ff.top(ff.add_widget(std::move(wd), 0));
    const Written w =
        write(ff, [&](edit::Edit& e, const std::vector<Field>& l) -> std::expected<void, Error> {
          set_hidden(e, l.at(0), c.hide);
          return {};
        });
    ASSERT_TRUE(w.doc);
    EXPECT_EQ(*w.dict(w.after.at(0).obj_ref).get("F"), num(c.want));
  }
}

// Decision: a password field's value is drawn masked and never stored, not even by reset.
TEST(SetValue, PasswordValueIsNowhereInTheWrittenBytes) {
  const std::string secret = "Hunter2Secret";
  FormFixture ff(1);
  ff.top(ff.add_widget(FormFixture::widget()
                           .with("T", str("pw"))
                           .with("FT", nm("Tx"))
                           .with("Ff", num(0x2000))
                           .with("V", str("stale"))
                           .with("DV", str("dvalue")),
                       0));
  for (const bool via_reset : {false, true}) {
    SCOPED_TRACE(via_reset ? "reset" : "set_value");
    const Written w =
        write(ff, [&](edit::Edit& e, const std::vector<Field>& l) -> std::expected<void, Error> {
          if (!via_reset) return set_value(e, l.at(0), FieldValue::of_text(secret));
          auto r = reset(e, {}, false);
          if (!r) return std::unexpected(r.error());
          return {};
        });
    ASSERT_TRUE(w.doc);
    const Dict d = w.dict(w.after.at(0).obj_ref);
    EXPECT_FALSE(d.contains("V"));
    const std::string all(w.bytes.begin(), w.bytes.end());
    EXPECT_EQ(all.find(secret), std::string::npos);
    EXPECT_EQ(all.find("Hunter"), std::string::npos);
    // The appearance shows one mask character per character of the value.
    ASSERT_TRUE(d.contains("AP"));
    auto ap = w.doc->resolve(*d.get("AP"));
    const Object* n = ap.as_dict()->get("N");
    ASSERT_TRUE(n && n->as_ref());
    auto content = w.doc->stream_data(*n->as_ref());
    ASSERT_TRUE(content);
    const std::string text(content->begin(), content->end());
    const std::size_t len = via_reset ? std::string("dvalue").size() : secret.size();
    EXPECT_NE(text.find(std::string(len, '*')), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(len + 1, '*')), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorsel_core::forms

namespace quorsel_core::forms {
namespace {

// The page at 72 dpi in grey (one pixel per point, y downward), from pdftoppm.
struct Grey {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;
  bool dark(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(x)] < 128;
  }
  // Dark pixels in a page rectangle given in PDF coordinates of a 792-high page.
  int dark_in(double x0, double y0, double x1, double y1) const {
    int n = 0;
    for (int y = static_cast<int>(792 - y1); y < static_cast<int>(792 - y0); ++y) {
      for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) n += dark(x, y) ? 1 : 0;
    }
    return n;
  }
};

std::optional<Grey> render(const obj::Bytes& pdf, bool hide_annotations) {
  const fixture::TempFile in("page.pdf");
  in.write(pdf);
  const std::string prefix = (in.folder() / "out").string();
  std::vector<std::string> argv = {"pdftoppm", "-r", "72", "-gray", "-singlefile"};
  if (hide_annotations) argv.emplace_back("-hide-annotations");
  argv.push_back(in.path().string());
  argv.push_back(prefix);
  if (fixture::run_program(argv) != 0) return std::nullopt;
  auto img = fixture::read_pnm(fixture::read_file(prefix + ".pgm"));
  if (!img || img->channels != 1) return std::nullopt;
  Grey g;
  g.width = img->width;
  g.height = img->height;
  g.px = std::move(img->samples);
  return g;
}

// Values written by set_value in one edit, read back by other programs from the appearances.
TEST(SetValue, WrittenValuesShowInOtherReaders) {
  for (const char* tool : {"pdftotext", "mutool", "pdftoppm", "qpdf"}) {
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " missing";
  }
  const std::string greek =
      "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5";
  FormFixture ff(1);
  ff.form.set("DA", str("/Helv 0 Tf 0 g"));
  auto w = [](double x0, double y0, double x1, double y1) {
    return FormFixture::widget({x0, y0, x1, y1});
  };
  ff.top(ff.add_widget(w(20, 700, 300, 722)
                           .with("T", str("plain"))
                           .with("FT", nm("Tx"))
                           .with("DA", str("/Helv 12 Tf 0 g")),
                       0));
  ff.top(ff.add_widget(w(20, 660, 300, 682)
                           .with("T", str("greek"))
                           .with("FT", nm("Tx"))
                           .with("DA", str("/Helv 12 Tf 0 g")),
                       0));
  ff.top(ff.add_widget(w(20, 620, 300, 642)
                           .with("T", str("combo"))
                           .with("FT", nm("Ch"))
                           .with("Ff", num(0x20000))
                           .with("DA", str("/Helv 12 Tf 0 g"))
                           .with("Opt", Object(Array{Object(Array{str("x1"), str("Display One")}),
                                                     Object(Array{str("x2"), str("Other")})})),
                       0));
  const obj::Rect on{20, 560, 50, 590}, off{70, 560, 100, 590}, r_on{120, 560, 150, 590},
      r_off{170, 560, 200, 590};
  ff.top(ff.add_widget(FormFixture::widget(on).with("T", str("c_on")).with("FT", nm("Btn")), 0));
  ff.top(ff.add_widget(
      FormFixture::widget(off).with("T", str("c_off")).with("FT", nm("Btn")).with("V", nm("Yes")),
      0));
  const ObjRef radio = ff.reserve();
  Array kids;
  kids.emplace_back(ff.add_widget(FormFixture::widget(r_on).with("Parent", Object(radio)), 0));
  kids.emplace_back(ff.add_widget(FormFixture::widget(r_off).with("Parent", Object(radio)), 0));
  ff.put(radio, Dict()
                    .with("T", str("radio"))
                    .with("FT", nm("Btn"))
                    .with("Ff", num(0x8000))
                    .with("Kids", Object(kids)));
  ff.top(radio);
  // 20 wide and 100 tall; turned 90 degrees the text runs up the page.
  const obj::Rect up{400, 300, 420, 400};
  ff.top(ff.add_widget(FormFixture::widget(up)
                           .with("T", str("up"))
                           .with("FT", nm("Tx"))
                           .with("DA", str("/Helv 10 Tf 0 g"))
                           .with("MK", Object(Dict().with("R", num(90)))),
                       0));

  const Written written =
      write(ff, [&](edit::Edit& e, const std::vector<Field>& l) -> std::expected<void, Error> {
        const std::vector<std::pair<std::string, FieldValue>> values = {
            {"plain", FieldValue::of_text("Plain words here")},
            {"greek", FieldValue::of_text(greek)},
            {"combo", FieldValue::of_list({"x1"})},
            {"c_on", FieldValue::of_name("Yes")},
            {"c_off", FieldValue::of_name("Off")},
            {"up", FieldValue::of_text(std::string(60, 'I'))},
        };
        for (const auto& [n, v] : values) {
          if (auto r = set_value(e, *find(l, n), v); !r) return r;
        }
        // The radio's kids have no states yet, so both would draw "Yes": the second is drawn off
        // first, then the first on, which leaves V at Yes.
        Field second = *find(l, "radio"), first = second;
        second.widgets.erase(second.widgets.begin());
        first.widgets.resize(1);
        if (auto r = set_value(e, second, FieldValue::of_name("Off")); !r) return r;
        return set_value(e, first, FieldValue::of_name("Yes"));
      });
  ASSERT_TRUE(written.doc);
  EXPECT_EQ(fixture::qpdf_check(written.bytes), 0);

  const fixture::TempFile file;
  file.write(written.bytes);
  const auto poppler = fixture::program_output({"pdftotext", file.path().string(), "-"});
  const auto mupdf =
      fixture::program_output({"mutool", "draw", "-q", "-F", "txt", file.path().string()});
  ASSERT_TRUE(poppler && mupdf);
  for (const std::string& want :
       {std::string("Plain words here"), std::string("Display One"), greek}) {
    EXPECT_NE(poppler->find(want), std::string::npos) << want << " in\n" << *poppler;
    EXPECT_NE(mupdf->find(want), std::string::npos) << want << " in\n" << *mupdf;
  }

  const obj::Bytes flat = fixture::qpdf_transform(written.bytes, {"--flatten-annotations=all"});
  ASSERT_FALSE(flat.empty());
  const auto g = render(flat, true);
  ASSERT_TRUE(g);
  auto middle = [&](const obj::Rect& r) {
    const double qw = (r.x1 - r.x0) / 4, qh = (r.y1 - r.y0) / 4;
    return g->dark_in(r.x0 + qw, r.y0 + qh, r.x1 - qw, r.y1 - qh);
  };
  EXPECT_GT(middle(on), 20) << "check box on";
  EXPECT_EQ(middle(off), 0) << "check box off";
  EXPECT_GT(middle(r_on), 20) << "radio on";
  EXPECT_EQ(middle(r_off), 0) << "radio off";

  int x0 = 10000, x1 = -1, y0 = 10000, y1 = -1;
  for (int y = static_cast<int>(792 - up.y1) - 2; y < static_cast<int>(792 - up.y0) + 2; ++y) {
    for (int x = static_cast<int>(up.x0) - 2; x < static_cast<int>(up.x1) + 2; ++x) {
      if (!g->dark(x, y)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  ASSERT_GE(x1, 0) << "nothing drawn";
  EXPECT_GT(y1 - y0, 3 * (x1 - x0)) << "ink box " << x0 << "," << y0 << " - " << x1 << "," << y1;
}

}  // namespace
}  // namespace quorsel_core::forms
