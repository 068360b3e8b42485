#include "core/formedit/tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/formedit/create.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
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

TEST(FormEditNames, CleanNameCollapsesSpacesAndDropsEmptyParts) {
  const struct {
    std::string in, out;
  } cases[] = {
      {" Name .. of  field", "Name.of field"},
      {"a.b.c", "a.b.c"},
      {"  ", ""},
      {". . .", ""},
      {"", ""},
      {"x\t\ty\u00a0\u2003z", "x y z"},
      {"\u3000Gr\u00fc\u00dfe ", "Gr\u00fc\u00dfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_name(c.in), c.out) << c.in;
}

TEST(FormEditNames, NextNameFillsTheFirstGap) {
  EXPECT_EQ(next_name({}, "Choice"), "Choice1");
  EXPECT_EQ(next_name({"Choice1", "Choice3"}, "Choice"), "Choice2");
  EXPECT_EQ(next_name({"Text1", "Text2"}, "Text"), "Text3");
}

TEST(FormEditNames, CleanExportTrimsAndDropsControlCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  On ", "On"}, {"", "Yes"}, {"Off", "Yes"}, {" Off ", "Yes"}, {"a\x01" "b\x7f" "c", "abc"},
      {"x\u0085y", "xy"}, {"\u00e9t\u00e9", "\u00e9t\u00e9"}, {"\x02", "Yes"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_export(c.in), c.out) << c.in;
}

TEST(FormEditNames, TakenNamesHoldEveryPrefix) {
  FormFixture ff;
  const ObjRef a = ff.reserve();
  const ObjRef b = ff.reserve();
  const ObjRef c = ff.add_widget(FormFixture::widget().with("T", str("c")).with("FT", nm("Tx")).with("Parent", Object(b)), 0);
  ff.put(a, Dict().with("T", str("a")).with("Kids", Object(Array{Object(b)})));
  ff.put(b, Dict().with("T", str("b")).with("Kids", Object(Array{Object(c)})).with("Parent", Object(a)));
  ff.top(a);
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  const auto taken = taken_names(*doc);
  EXPECT_EQ(taken, (std::unordered_set<std::string>{"a", "a.b", "a.b.c"}));
}

TEST(FormEditRect, NormaliseOrdersCornersAndReplacesNan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(normalise({100, 50, 10, 5}), (Rect{10, 5, 100, 50}));
  EXPECT_EQ(normalise({nan, 5, 10, nan}), (Rect{10, 5, 10, 5}));
}

TEST(FormEditBorder, DashedStyleGetsADash) {
  const Dict s = border_style('S', 2);
  EXPECT_EQ(s.entries().size(), 2u);
  EXPECT_EQ(s.entries()[0].key, "W");
  EXPECT_EQ(*s.get_name("S"), "S");
  const Dict d = border_style('D', 1);
  ASSERT_TRUE(d.get("D"));
  EXPECT_EQ(*d.get("D"), Object(Array{Object(3)}));
}

TEST(FormEditApply, NothingTouchedIsOneIncrementalUpdate) {
  FormFixture ff;
  ff.top(ff.add_widget(FormFixture::widget().with("T", str("t")).with("FT", nm("Tx")), 0));
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  auto mine = formedit::apply(*doc, [](edit::Edit&, std::vector<ObjRef>&) -> std::expected<void, Error> { return {}; });
  auto plain = edit::apply(*doc, [](edit::Edit&) -> std::expected<void, Error> { return {}; });
  ASSERT_TRUE(mine && plain);
  EXPECT_EQ(*mine, *plain);
}

TEST(FormEditApply, AFailingChangeGivesItsError) {
  FormFixture ff;
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  auto r = formedit::apply(*doc, [](edit::Edit&, std::vector<ObjRef>&) -> std::expected<void, Error> {
    return std::unexpected(Error::malformed("x"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::malformed("x"));
}

TEST(FormEditAcroForm, MissingFormIsMadeWithFieldsAndFonts) {
  auto pdf = fixture::page_document(1);
  auto opened = fixture::open_for_edit(pdf);
  ASSERT_TRUE(opened.edit);
  auto ref = acroform_ref(*opened.edit);
  ASSERT_TRUE(ref);
  auto form = opened.edit->dict(*ref);
  ASSERT_TRUE(form);
  EXPECT_EQ(*form->get("Fields"), Object(Array{}));
  EXPECT_EQ(fixture::text_of(*form, "DA"), "/Helv 0 Tf 0 g");
  const Dict* fonts = form->get("DR")->as_dict()->get("Font")->as_dict();
  ASSERT_TRUE(fonts);
  // Font dictionaries are stored as objects of their own.
  const auto base_font = [&](const char* key) {
    const Object* f = fonts->get(key);
    auto d = f && f->as_ref() ? opened.edit->dict(*f->as_ref()) : std::nullopt;
    return d && d->get_name("BaseFont") ? std::string(*d->get_name("BaseFont")) : std::string();
  };
  EXPECT_EQ(base_font("Helv"), "Helvetica");
  EXPECT_EQ(base_font("ZaDb"), "ZapfDingbats");
  EXPECT_EQ(*opened.edit->dict(opened.edit->update().root())->get("AcroForm"), Object(*ref));
}

TEST(FormEditAcroForm, CompleteIndirectFormIsNotRewritten) {
  auto pdf = fixture::page_document(1);
  const Dict fonts = Dict()
                         .with("Helv", Object(Dict::typed("Font").with("BaseFont", nm("Helvetica"))))
                         .with("ZaDb", Object(Dict::typed("Font").with("BaseFont", nm("ZapfDingbats"))));
  const ObjRef form = pdf.add(Object(Dict()
                                         .with("Fields", Object(Array{}))
                                         .with("DA", str("/Helv 0 Tf 0 g"))
                                         .with("DR", Object(Dict().with("Font", Object(fonts))))));
  Dict cat = *pdf.objects.at(pdf.root).as_dict();
  cat.set("AcroForm", Object(form));
  pdf.set(pdf.root, Object(cat));
  auto opened = fixture::open_for_edit(pdf);
  ASSERT_TRUE(opened.edit);
  auto ref = acroform_ref(*opened.edit);
  ASSERT_TRUE(ref);
  EXPECT_EQ(*ref, form);
  EXPECT_EQ(opened.edit->update().pending_count(), 0u);
}

// A small tree: a.b (text, kid of a), x (text, top), y (text, top), g.h (non-terminal, empty
// kids) and g.k (text).
struct Tree {
  FormFixture ff;
  ObjRef a, ab, x, y, g, gh, gk;
  Tree() {
    a = ff.reserve();
    g = ff.reserve();
    gh = ff.reserve();
    ab = ff.add_widget(FormFixture::widget().with("T", str("b")).with("FT", nm("Tx")).with("Parent", Object(a)), 0);
    x = ff.add_widget(FormFixture::widget().with("T", str("x")).with("FT", nm("Tx")).with("V", str("vx")), 0);
    y = ff.add_widget(FormFixture::widget().with("T", str("y")).with("FT", nm("Tx")), 0);
    gk = ff.add_widget(FormFixture::widget().with("T", str("k")).with("FT", nm("Tx")).with("Parent", Object(g)), 0);
    ff.put(a, Dict().with("T", str("a")).with("Kids", Object(Array{Object(ab)})));
    ff.put(g, Dict().with("T", str("g")).with("Kids", Object(Array{Object(gh), Object(gk)})));
    ff.put(gh, Dict().with("T", str("h")).with("Kids", Object(Array{})).with("Parent", Object(g)));
    ff.top(a);
    ff.top(x);
    ff.top(y);
    ff.top(g);
  }
};

std::expected<fixture::Edited, Error> renamed(const Tree& t, ObjRef field, std::string name) {
  auto doc = fixture::open_form(t.ff);
  if (!doc) return std::unexpected(Error::invalid());
  return fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    touched.push_back(field);
    return rename(e, field, name);
  });
}

std::vector<std::string> field_names(const fixture::Edited& r) {
  std::vector<std::string> out;
  for (const auto& f : r.fields) out.push_back(f.name);
  return out;
}

TEST(FormEditRename, SameParentChangesOnlyT) {
  Tree t;
  auto r = renamed(t, t.ab, "a.c");
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(fixture::refs_in(*r->doc, r->dict(t.a), "Kids"), std::vector<ObjRef>{t.ab});
  EXPECT_EQ(fixture::text_of(r->dict(t.ab), "T"), "c");
  EXPECT_EQ(*r->dict(t.ab).get("Parent"), Object(t.a));
  EXPECT_EQ(field_names(*r), (std::vector<std::string>{"a.c", "x", "y", "g.k"}));
  // Nothing else about any field changed.
  auto doc = fixture::open_form(t.ff);
  ASSERT_TRUE(doc);
  auto before = forms::fields(*doc);
  before[0].name = "a.c";
  fixture::expect_same_except(before, r->fields, {});
}

TEST(FormEditRename, NewPathCreatesParentsAndMovesTheField) {
  Tree t;
  auto r = renamed(t, t.x, "p.q.x");
  ASSERT_TRUE(r) << r.error().debug();
  auto form = r->dict(*r->dict(r->doc->trailer().root.value()).get("AcroForm")->as_ref());
  const auto top = fixture::refs_in(*r->doc, form, "Fields");
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ((std::vector<ObjRef>{top[0], top[1], top[2]}), (std::vector<ObjRef>{t.a, t.y, t.g}));
  const ObjRef p = top[3];
  EXPECT_EQ(fixture::text_of(r->dict(p), "T"), "p");
  EXPECT_FALSE(r->dict(p).contains("FT"));
  const auto pk = fixture::refs_in(*r->doc, r->dict(p), "Kids");
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(fixture::text_of(r->dict(pk[0]), "T"), "q");
  EXPECT_EQ(fixture::refs_in(*r->doc, r->dict(pk[0]), "Kids"), std::vector<ObjRef>{t.x});
  EXPECT_EQ(*r->dict(t.x).get("Parent"), Object(pk[0]));
  EXPECT_EQ(fixture::text_of(r->dict(t.x), "T"), "x");
  ASSERT_TRUE(r->field("p.q.x"));
  EXPECT_EQ(r->field("p.q.x")->value, forms::FieldValue::of_text("vx"));
}

TEST(FormEditRename, ExistingPathIsReused) {
  Tree t;
  auto r = renamed(t, t.x, "g.h.z");
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(fixture::refs_in(*r->doc, r->dict(t.gh), "Kids"), std::vector<ObjRef>{t.x});
  EXPECT_EQ(fixture::refs_in(*r->doc, r->dict(t.g), "Kids"), (std::vector<ObjRef>{t.gh, t.gk}));
  EXPECT_EQ(field_names(*r), (std::vector<std::string>{"a.b", "y", "g.h.z", "g.k"}));
}

TEST(FormEditRename, FailuresLeaveTheDocumentAlone) {
  Tree t;
  const struct {
    ObjRef Tree::*field;
    std::string name;
    Error error;
  } cases[] = {
      {&Tree::x, "y.x", Error::malformed("\"y\" is already the name of a field")},
      {&Tree::x, "g.k.x", Error::malformed("\"k\" is already the name of a field")},
      {&Tree::x, " . ", Error::malformed("a field needs a name")},
      {&Tree::x, "", Error::malformed("a field needs a name")},
  };
  for (const auto& c : cases) {
    auto r = renamed(t, t.*c.field, c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(FormEditRename, MovedFieldKeepsWhatItInherits) {
  // The kind, flags, value and looks sit on the parent: moving the kid elsewhere must not
  // turn it into a nameless, kindless node.
  FormFixture ff;
  const ObjRef parent = ff.reserve();
  const ObjRef kid = ff.add_widget(FormFixture::widget().with("T", str("kid")).with("Parent", Object(parent)).with("Q", num(2)), 0);
  const ObjRef other = ff.add_widget(FormFixture::widget().with("T", str("other")).with("Parent", Object(parent)), 0);
  ff.put(parent, Dict()
                     .with("T", str("group"))
                     .with("FT", nm("Ch"))
                     .with("Ff", num(forms::kFlagCombo))
                     .with("V", str("two"))
                     .with("DV", str("one"))
                     .with("Opt", Object(Array{str("one"), str("two")}))
                     .with("DA", str("/Helv 9 Tf 1 0 0 rg"))
                     .with("Q", num(1))
                     .with("MaxLen", num(7))
                     .with("Kids", Object(Array{Object(kid), Object(other)})));
  ff.top(parent);
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  const auto before = forms::fields(*doc);
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) {
    touched.push_back(kid);
    return rename(e, kid, "moved");
  });
  ASSERT_TRUE(r) << r.error().debug();
  const forms::Field* moved = r->field("moved");
  ASSERT_TRUE(moved);
  const forms::Field* old = nullptr;
  for (const auto& f : before) {
    if (f.name == "group.kid") old = &f;
  }
  ASSERT_TRUE(old);
  EXPECT_EQ(moved->kind, old->kind);
  EXPECT_EQ(moved->value, old->value);
  EXPECT_EQ(moved->default_value, old->default_value);
  EXPECT_EQ(moved->options, old->options);
  EXPECT_EQ(moved->da, old->da);
  EXPECT_EQ(moved->max_len, old->max_len);
  EXPECT_EQ(moved->flags, old->flags);
  EXPECT_EQ(moved->quadding, 2);  // its own Q wins over the parent's
  EXPECT_TRUE(r->field("group.other"));
  EXPECT_FALSE(r->dict(kid).contains("Parent"));
}

TEST(FormEditUnlink, StopsAfterThirtyTwoEmptyAncestors) {
  FormFixture ff;
  std::vector<ObjRef> chain(40);
  for (auto& c : chain) c = ff.reserve();
  const ObjRef leaf = ff.add_widget(FormFixture::widget().with("T", str("leaf")).with("FT", nm("Tx")).with("Parent", Object(chain.back())), 0);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    Dict d = Dict().with("T", str("n" + std::to_string(i)));
    d.set("Kids", Object(Array{Object(i + 1 < chain.size() ? chain[i + 1] : leaf)}));
    if (i > 0) d.set("Parent", Object(chain[i - 1]));
    ff.put(chain[i], std::move(d));
  }
  ff.top(chain[0]);
  auto opened = fixture::open_for_edit(ff.finish());
  ASSERT_TRUE(opened.edit);
  auto removed = unlink(*opened.edit, leaf);
  ASSERT_TRUE(removed);
  // The leaf and 32 ancestors counted from it; the next ancestor up keeps an empty /Kids
  // entry for the last one, and nothing above it changes.
  ASSERT_EQ(removed->size(), 33u);
  EXPECT_EQ(removed->front(), leaf);
  EXPECT_EQ(removed->back(), chain[chain.size() - 32]);
  const std::size_t untouched = chain.size() - 33;
  EXPECT_EQ(opened.edit->dict(chain[untouched])->get("Kids")->as_array()->size(), 1u);
  EXPECT_TRUE(opened.edit->dict(chain[untouched + 1])->get("Kids")->as_array()->empty());
}

TEST(FormEditRefresh, ButtonStatesFollowTheValue) {
  FormFixture ff;
  Dict on_ap = Dict().with("N", Object(Dict().with("Yes", Object(Dict())).with("Off", Object(Dict()))));
  const ObjRef box = ff.add_widget(FormFixture::widget().with("T", str("box")).with("FT", nm("Btn")).with("V", nm("Yes")).with("AS", nm("Off")).with("AP", Object(on_ap)), 0);
  const ObjRef group = ff.reserve();
  Dict a_ap = Dict().with("N", Object(Dict().with("A", Object(Dict())).with("Off", Object(Dict()))));
  Dict b_ap = Dict().with("N", Object(Dict().with("B", Object(Dict())).with("Off", Object(Dict()))));
  const ObjRef ra = ff.add_widget(FormFixture::widget().with("Parent", Object(group)).with("AS", nm("A")).with("AP", Object(a_ap)), 0);
  const ObjRef rb = ff.add_widget(FormFixture::widget().with("Parent", Object(group)).with("AS", nm("B")).with("AP", Object(b_ap)), 0);
  ff.put(group, Dict().with("T", str("r")).with("FT", nm("Btn")).with("Ff", num(forms::kFlagRadio)).with("V", nm("A")).with("Kids", Object(Array{Object(ra), Object(rb)})));
  ff.top(box);
  ff.top(group);
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  auto r = fixture::form_edit(*doc, [&](edit::Edit&, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    touched = {box, rb};
    return {};
  });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(*r->dict(box).get_name("AS"), "Yes");
  EXPECT_EQ(*r->dict(ra).get_name("AS"), "A");
  EXPECT_EQ(*r->dict(rb).get_name("AS"), "Off");
  // New appearance streams replace the inline placeholders.
  for (ObjRef w : {box, ra, rb}) {
    const auto n = fixture::normal_ap(*r->doc, r->dict(w));
    ASSERT_TRUE(n && n->as_dict()) << w.num;
    ASSERT_EQ(n->as_dict()->size(), 2u);
    for (const auto& e : *n->as_dict()) EXPECT_TRUE(e.value.as_ref()) << e.key;
  }
}

TEST(FormEditRefresh, SignedSignatureFieldIsLeftAlone) {
  FormFixture ff;
  const ObjRef sig_value = ff.add(Dict::typed("Sig").with("Filter", nm("Adobe.PPKLite")));
  const ObjRef look = ff.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", nm("Form")).with("BBox", Object(Array{0, 0, 100, 20})), obj::Bytes{'q', ' ', 'Q'}}));
  const Dict ap = Dict().with("N", Object(look));
  const ObjRef signed_sig = ff.add_widget(FormFixture::widget().with("T", str("signed")).with("FT", nm("Sig")).with("V", Object(sig_value)).with("AP", Object(ap)), 0);
  const ObjRef empty_sig = ff.add_widget(FormFixture::widget().with("T", str("empty")).with("FT", nm("Sig")), 0);
  ff.top(signed_sig);
  ff.top(empty_sig);
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  auto r = fixture::form_edit(*doc, [&](edit::Edit&, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    touched = {signed_sig, empty_sig};
    return {};
  });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(*r->dict(signed_sig).get("AP"), Object(ap));
  // An unsigned one is drawn as before.
  const auto n = fixture::normal_ap(*r->doc, r->dict(empty_sig));
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->as_ref());
}

}  // namespace
}  // namespace quorsel_core::formedit
