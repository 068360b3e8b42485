#include "core/formedit/create.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "core/syntax/textstr.h"
#include "formedit_fixture.h"

namespace quorsel_core::formedit {
namespace {

using fixture::FormFixture;
using fixture::nm;
using fixture::num;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

struct Made {
  fixture::Edited result;
  std::vector<ObjRef> refs;
};

// Creates each (kind, name, rect) on page 0 in one form edit.
struct Spec {
  NewKind kind;
  std::string name;
  Rect rect{100, 100, 200, 120};
};
std::expected<Made, Error> make(const document::Document& doc, const std::vector<Spec>& specs) {
  Made m;
  auto r = fixture::form_edit(doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    for (const Spec& s : specs) {
      auto ref = create(e, 0, s.rect, s.kind, s.name);
      if (!ref) return std::unexpected(ref.error());
      m.refs.push_back(*ref);
      touched.push_back(*ref);
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  m.result = std::move(*r);
  return m;
}

std::optional<document::Document> blank() { return fixture::open_document(fixture::page_document(1)); }

std::vector<std::string> keys(const Dict& d) {
  std::vector<std::string> out;
  for (const auto& e : d) out.push_back(e.key);
  return out;
}

TEST(FormEditCreate, EachKindHasItsEntries) {
  auto doc = blank();
  ASSERT_TRUE(doc);
  const Object grey6(Array{Object(0.6)});
  const struct {
    NewKind kind;
    forms::FieldKind field_kind;
    std::vector<std::string> keys;  // in the order written (Type, P, NM, M come from the page layer)
    std::vector<std::pair<std::string, Object>> entries;
  } cases[] = {
      {NewKind::Text, forms::FieldKind::Text,
       {"Subtype", "Rect", "F", "T", "FT", "DA", "MK", "BS", "Q"},
       {{"FT", nm("Tx")}, {"DA", str("/Helv 0 Tf 0 g")}, {"Q", num(0)}, {"F", num(4)}}},
      {NewKind::Date, forms::FieldKind::Text,
       {"Subtype", "Rect", "F", "T", "FT", "DA", "MK", "BS", "Q", "AA"},
       {{"FT", nm("Tx")}}},
      {NewKind::CheckBox, forms::FieldKind::Checkbox,
       {"Subtype", "Rect", "F", "T", "FT", "DA", "MK", "BS", "V", "AS", "AP"},
       {{"FT", nm("Btn")}, {"DA", str("/ZaDb 0 Tf 0 g")}, {"V", nm("Off")}}},
      {NewKind::Dropdown, forms::FieldKind::Combo,
       {"Subtype", "Rect", "F", "T", "FT", "Ff", "Opt", "DA", "MK", "BS"},
       {{"FT", nm("Ch")}, {"Ff", num(131072)}, {"Opt", Object(Array{})}}},
      {NewKind::ListBox, forms::FieldKind::List,
       {"Subtype", "Rect", "F", "T", "FT", "Opt", "DA", "MK", "BS"},
       {{"FT", nm("Ch")}, {"Opt", Object(Array{})}}},
      {NewKind::Button, forms::FieldKind::PushButton,
       {"Subtype", "Rect", "F", "T", "FT", "Ff", "DA", "MK", "BS"},
       {{"FT", nm("Btn")}, {"Ff", num(65536)}}},
      {NewKind::Signature, forms::FieldKind::Signature,
       {"Subtype", "Rect", "F", "T", "FT", "MK", "BS"},
       {{"FT", nm("Sig")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto m = make(*doc, {{c.kind, "Field One"}});
    ASSERT_TRUE(m) << m.error().debug();
    const Dict d = m->result.dict(m->refs[0]);
    std::vector<std::string> got = keys(d);
    std::erase_if(got, [](const std::string& k) {
      return k == "Type" || k == "P" || k == "NM" || k == "M" || (k == "AP");
    });
    std::vector<std::string> want = c.keys;
    std::erase(want, "AP");
    EXPECT_EQ(got, want);
    for (const auto& [k, v] : c.entries) EXPECT_EQ(*d.get(k), v) << k;
    EXPECT_EQ(fixture::rect_of(d), (std::array<double, 4>{100, 100, 200, 120}));
    EXPECT_EQ(fixture::text_of(d, "T"), "Field One");
    const forms::Field* f = m->result.field("Field One");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, c.field_kind);
    ASSERT_EQ(f->widgets.size(), 1u);
    EXPECT_EQ(f->widgets[0].obj_ref, m->refs[0]);
    EXPECT_EQ(f->widgets[0].page, std::optional<std::size_t>(0));
    // Every created kind is drawn once the edit is applied.
    EXPECT_TRUE(fixture::normal_ap(*m->result.doc, d));
    if (c.kind != NewKind::Signature) {
      const Dict* mk = d.get("MK")->as_dict();
      ASSERT_TRUE(mk);
      if (c.kind == NewKind::Button) {
        EXPECT_EQ(*mk->get("BG"), Object(Array{Object(0.85)}));
        EXPECT_EQ(fixture::text_of(*mk, "CA"), "Field One");
        EXPECT_EQ(*d.get("BS")->as_dict()->get_name("S"), "B");
      } else if (c.kind == NewKind::CheckBox) {
        EXPECT_EQ(fixture::text_of(*mk, "CA"), "4");
        EXPECT_EQ(f->widgets[0].on_state, std::optional<std::string>("Yes"));
        EXPECT_EQ(*d.get_name("AS"), "Off");
      } else {
        EXPECT_EQ(*mk->get("BC"), grey6);
      }
    }
  }
}

TEST(FormEditCreate, DateFieldGetsItsFormatAndKeystrokeScripts) {
  auto doc = blank();
  ASSERT_TRUE(doc);
  auto m = make(*doc, {{NewKind::Date, "when"}});
  ASSERT_TRUE(m) << m.error().debug();
  const forms::Field* f = m->result.field("when");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->scripts.format && f->scripts.keystroke);
  EXPECT_EQ(*f->scripts.format, "AFDate_FormatEx(\"mm/dd/yyyy\");");
  EXPECT_EQ(*f->scripts.keystroke, "AFDate_KeystrokeEx(\"mm/dd/yyyy\");");
  EXPECT_FALSE(f->flags & forms::kFlagMultiline);
}

TEST(FormEditCreate, TallTextFieldsAreMultiline) {
  auto doc = blank();
  ASSERT_TRUE(doc);
  const struct {
    double height;
    bool multiline;
  } cases[] = {{36, true}, {35.99, false}, {80, true}, {12, false}};
  for (const auto& c : cases) {
    auto m = make(*doc, {{NewKind::Text, "t", {10, 10, 100, 10 + c.height}}});
    ASSERT_TRUE(m) << m.error().debug();
    EXPECT_EQ((m->result.field("t")->flags & forms::kFlagMultiline) != 0, c.multiline) << c.height;
  }
}

TEST(FormEditCreate, SwappedCornersMakeTheSameField) {
  auto doc = blank();
  ASSERT_TRUE(doc);
  auto a = make(*doc, {{NewKind::Text, "t", {10, 20, 110, 60}}});
  auto b = make(*doc, {{NewKind::Text, "t", {110, 60, 10, 20}}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(fixture::rect_of(a->result.dict(a->refs[0])), fixture::rect_of(b->result.dict(b->refs[0])));
  EXPECT_EQ(a->result.field("t")->flags, b->result.field("t")->flags);
  EXPECT_EQ(a->result.field("t")->widgets[0].rect, (std::array<double, 4>{10, 20, 110, 60}));
}

TEST(FormEditCreate, NamesThatCannotBeUsed) {
  FormFixture ff;
  const ObjRef parent = ff.reserve();
  const ObjRef first = ff.add_widget(FormFixture::widget().with("T", str("first")).with("FT", nm("Tx")).with("Parent", Object(parent)), 0);
  ff.put(parent, Dict().with("T", str("Name")).with("Kids", Object(Array{Object(first)})));
  ff.top(parent);
  ff.top(ff.add_widget(FormFixture::widget().with("T", str("Text")).with("FT", nm("Tx")), 0));
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  const struct {
    NewKind kind;
    std::string name;
    Error error;
  } cases[] = {
      {NewKind::Text, "", Error::malformed("a field needs a name")},
      {NewKind::Text, "   ", Error::malformed("a field needs a name")},
      {NewKind::CheckBox, " . . ", Error::malformed("a field needs a name")},
      {NewKind::RadioButton, " .", Error::malformed("a field needs a name")},
      {NewKind::Text, "Name", Error::malformed("a field named \"Name\" already exists")},
      {NewKind::Dropdown, " Name . first ", Error::malformed("a field named \"Name.first\" already exists")},
      {NewKind::RadioButton, "Text", Error::malformed("a field named \"Text\" already exists")},
      {NewKind::Text, "Text.inner", Error::malformed("\"Text\" is already the name of a field")},
  };
  for (const auto& c : cases) {
    auto m = make(*doc, {{c.kind, c.name}});
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error(), c.error) << c.name;
  }
}

TEST(FormEditCreate, DottedNameBuildsTheParent) {
  auto doc = blank();
  ASSERT_TRUE(doc);
  auto m = make(*doc, {{NewKind::Text, "a.b"}});
  ASSERT_TRUE(m) << m.error().debug();
  const auto& r = m->result;
  const Dict form = r.dict(*r.dict(*r.doc->trailer().root).get("AcroForm")->as_ref());
  const auto top = fixture::refs_in(*r.doc, form, "Fields");
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(fixture::text_of(r.dict(top[0]), "T"), "a");
  EXPECT_EQ(fixture::refs_in(*r.doc, r.dict(top[0]), "Kids"), std::vector<ObjRef>{m->refs[0]});
  EXPECT_EQ(fixture::text_of(r.dict(m->refs[0]), "T"), "b");
  ASSERT_TRUE(r.field("a.b"));
}

std::vector<std::string> states(const forms::Field& f) {
  std::vector<std::string> out;
  for (const auto& w : f.widgets) out.push_back(w.on_state.value_or("?"));
  return out;
}

TEST(FormEditCreate, RadioButtonsTakeTheFirstFreeChoice) {
  auto doc = blank();
  ASSERT_TRUE(doc);
  auto one = make(*doc, {{NewKind::RadioButton, "G"}});
  ASSERT_TRUE(one) << one.error().debug();
  const forms::Field* g = one->result.field("G");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, forms::FieldKind::Radio);
  EXPECT_EQ(states(*g), std::vector<std::string>{"Choice1"});
  EXPECT_EQ(g->value, forms::FieldValue::of_name("Off"));
  EXPECT_EQ(g->flags, 49152u);
  EXPECT_EQ(*one->result.dict(g->widgets[0].obj_ref).get_name("AS"), "Off");
  // Drawn on and off once the edit is applied.
  const auto n = fixture::normal_ap(*one->result.doc, one->result.dict(g->widgets[0].obj_ref));
  ASSERT_TRUE(n && n->as_dict());
  EXPECT_TRUE(n->as_dict()->get("Choice1") && n->as_dict()->get("Choice1")->as_ref());
  EXPECT_TRUE(n->as_dict()->get("Off") && n->as_dict()->get("Off")->as_ref());

  auto two = make(*one->result.doc, {{NewKind::RadioButton, "G", {300, 100, 320, 120}}});
  ASSERT_TRUE(two) << two.error().debug();
  EXPECT_EQ(states(*two->result.field("G")), (std::vector<std::string>{"Choice1", "Choice2"}));

  // With Choice1 and Choice3 present, Choice2 is next.
  FormFixture ff;
  const ObjRef group = ff.reserve();
  const auto button = [&](const char* state) {
    Dict ap = Dict().with("N", Object(Dict().with(state, Object(Dict())).with("Off", Object(Dict()))));
    return ff.add_widget(FormFixture::widget().with("Parent", Object(group)).with("AS", nm("Off")).with("AP", Object(ap)), 0);
  };
  const ObjRef b1 = button("Choice1");
  const ObjRef b3 = button("Choice3");
  ff.put(group, Dict().with("T", str("G")).with("FT", nm("Btn")).with("Ff", num(49152)).with("Kids", Object(Array{Object(b1), Object(b3)})));
  ff.top(group);
  auto gapped = fixture::open_form(ff);
  ASSERT_TRUE(gapped);
  auto three = make(*gapped, {{NewKind::RadioButton, "G"}});
  ASSERT_TRUE(three) << three.error().debug();
  EXPECT_EQ(states(*three->result.field("G")), (std::vector<std::string>{"Choice1", "Choice3", "Choice2"}));
}

TEST(FormEditCreate, RadioButtonSplitsAMergedRadioField) {
  FormFixture ff;
  Dict ap = Dict().with("N", Object(Dict().with("On", Object(Dict())).with("Off", Object(Dict()))));
  const ObjRef js_v = ff.add(Dict().with("S", nm("JavaScript")).with("JS", str("v();")));
  const ObjRef merged = ff.add_widget(FormFixture::widget()
                                          .with("T", str("R"))
                                          .with("TU", str("tip"))
                                          .with("FT", nm("Btn"))
                                          .with("Ff", num(49152))
                                          .with("V", nm("On"))
                                          .with("DA", str("/ZaDb 0 Tf 0 g"))
                                          .with("AS", nm("On"))
                                          .with("AP", Object(ap))
                                          .with("AA", Object(Dict()
                                                                 .with("V", Object(js_v))
                                                                 .with("C", Object(js_v))
                                                                 .with("E", Object(js_v)))),
                                      0);
  const ObjRef other = ff.add_widget(FormFixture::widget().with("T", str("other")).with("FT", nm("Tx")), 0);
  ff.top(other);
  ff.top(merged);
  ff.form.set("CO", Object(Array{Object(merged)}));
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  auto m = make(*doc, {{NewKind::RadioButton, "R", {300, 100, 320, 120}}});
  ASSERT_TRUE(m) << m.error().debug();
  const auto& r = m->result;
  const Dict form = r.dict(*r.dict(*r.doc->trailer().root).get("AcroForm")->as_ref());
  const auto top = fixture::refs_in(*r.doc, form, "Fields");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0], other);
  const ObjRef group = top[1];
  EXPECT_NE(group, merged);
  EXPECT_EQ(fixture::refs_in(*r.doc, form, "CO"), std::vector<ObjRef>{group});
  const Dict p = r.dict(group);
  EXPECT_EQ(fixture::refs_in(*r.doc, p, "Kids"), (std::vector<ObjRef>{merged, m->refs[0]}));
  for (const char* k : {"FT", "Ff", "T", "TU", "V", "DA"}) EXPECT_TRUE(p.contains(k)) << k;
  EXPECT_EQ(keys(*p.get("AA")->as_dict()), (std::vector<std::string>{"V", "C"}));
  const Dict w = r.dict(merged);
  for (const char* k : {"FT", "Ff", "T", "TU", "V"}) EXPECT_FALSE(w.contains(k)) << k;
  for (const char* k : {"Rect", "AS", "AP", "DA"}) EXPECT_TRUE(w.contains(k)) << k;
  EXPECT_EQ(keys(*w.get("AA")->as_dict()), std::vector<std::string>{"E"});
  EXPECT_EQ(*w.get("Parent"), Object(group));
  const forms::Field* f = r.field("R");
  ASSERT_TRUE(f);
  EXPECT_EQ(states(*f), (std::vector<std::string>{"On", "Choice1"}));
  EXPECT_EQ(f->value, forms::FieldValue::of_name("On"));
  EXPECT_EQ(f->tooltip, std::optional<std::string>("tip"));
  EXPECT_EQ(*r.dict(merged).get_name("AS"), "On");
  EXPECT_EQ(*r.dict(m->refs[0]).get_name("AS"), "Off");
}

// The page at 72 dpi in grey (one pixel per point, y downward from the top of a 792-high page).
struct Grey {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;
  bool ink(int x, int y) const {
    return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] < 250;
  }
};

std::optional<Grey> render_hidden_annotations(const obj::Bytes& pdf) {
  const fixture::TempFile in("page.pdf");
  in.write(pdf);
  const std::string prefix = (in.folder() / "out").string();
  if (fixture::run_program({"pdftoppm", "-r", "72", "-gray", "-singlefile", "-hide-annotations", in.path().string(),
                            prefix}) != 0)
    return std::nullopt;
  const obj::Bytes b = fixture::read_file(prefix + ".pgm");
  std::size_t at = 0;
  const auto token = [&] {
    while (at < b.size() && std::isspace(b[at])) ++at;
    std::string t;
    while (at < b.size() && !std::isspace(b[at])) t += static_cast<char>(b[at++]);
    return t;
  };
  if (token() != "P5") return std::nullopt;
  Grey g;
  g.width = std::stoi(token());
  g.height = std::stoi(token());
  if (token() != "255") return std::nullopt;
  ++at;
  g.px.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  if (g.px.size() < static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height)) return std::nullopt;
  return g;
}

// Flattened by another program, every created widget draws inside its rectangle and nowhere
// else: the appearances fit their widgets.
TEST(FormEditCreate, FlattenedWidgetsInkOnlyTheirRectangles) {
  for (const char* tool : {"qpdf", "pdftoppm"}) {
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " missing";
  }
  auto pdf = fixture::page_document(1);
  Dict page = *pdf.objects.at(ObjRef{3, 0}).as_dict();
  page.remove("Contents");
  pdf.set(ObjRef{3, 0}, Object(page));
  auto doc = fixture::open_document(pdf);
  ASSERT_TRUE(doc);
  std::vector<Spec> specs;
  for (int k = 0; k < 8; ++k) {
    const double y = 700 - 80.0 * k;
    const bool small = k == 2 || k == 3;
    specs.push_back({static_cast<NewKind>(k), "k" + std::to_string(k), {100, y, small ? 120.0 : 300.0, y + (small ? 20 : 40)}});
  }
  auto m = make(*doc, specs);
  ASSERT_TRUE(m) << m.error().debug();
  const auto flat = fixture::qpdf_transform(m->result.bytes, {"--flatten-annotations=all"});
  ASSERT_FALSE(flat.empty());
  auto g = render_hidden_annotations(flat);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->height, 792);
  std::vector<bool> allowed(static_cast<std::size_t>(g->width * g->height), false);
  for (const Spec& s : specs) {
    SCOPED_TRACE(s.name);
    const Rect r = s.rect;
    int inside = 0;
    for (int y = static_cast<int>(792 - r[3]); y < static_cast<int>(792 - r[1]); ++y) {
      for (int x = static_cast<int>(r[0]); x < static_cast<int>(r[2]); ++x) inside += g->ink(x, y) ? 1 : 0;
    }
    EXPECT_GT(inside, 0);
    for (int y = static_cast<int>(std::floor(792 - r[3] - 1)); y < static_cast<int>(std::ceil(792 - r[1] + 1)); ++y) {
      for (int x = static_cast<int>(std::floor(r[0] - 1)); x < static_cast<int>(std::ceil(r[2] + 1)); ++x) {
        if (x >= 0 && y >= 0 && x < g->width && y < g->height) allowed[static_cast<std::size_t>(y * g->width + x)] = true;
      }
    }
  }
  int outside = 0;
  for (int y = 0; y < g->height; ++y) {
    for (int x = 0; x < g->width; ++x) outside += (g->ink(x, y) && !allowed[static_cast<std::size_t>(y * g->width + x)]) ? 1 : 0;
  }
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace quorsel_core::formedit
