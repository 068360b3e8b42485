#include "core/formedit/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formedit/create.h"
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
using testing::find;

std::vector<std::string> names_of(const std::vector<forms::Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name);
  return out;
}

Dict acroform(const fixture::Edited& r) {
  return r.dict(*r.dict(*r.doc->trailer().root).get("AcroForm")->as_ref());
}

// top.mid.leaf (only kid of mid), top.sib, lone; /CO [leaf, mid, lone].
struct Nested {
  FormFixture ff;
  ObjRef top, mid, leaf, sib, lone;
  Nested() {
    top = ff.reserve();
    mid = ff.reserve();
    leaf = ff.add_widget(FormFixture::widget().with("T", str("leaf")).with("FT", nm("Tx")).with("Parent", Object(mid)), 0);
    sib = ff.add_widget(FormFixture::widget().with("T", str("sib")).with("FT", nm("Tx")).with("Parent", Object(top)), 0);
    lone = ff.add_widget(FormFixture::widget().with("T", str("lone")).with("FT", nm("Tx")), 0);
    ff.put(top, Dict().with("T", str("top")).with("Kids", Object(Array{Object(mid), Object(sib)})));
    ff.put(mid, Dict().with("T", str("mid")).with("Kids", Object(Array{Object(leaf)})).with("Parent", Object(top)));
    ff.top(top);
    ff.top(lone);
    ff.form.set("CO", Object(Array{Object(leaf), Object(mid), Object(lone)}));
  }
};

TEST(FormEditDelete, EmptiedParentsLeaveTheTreeAndTheCalculationOrder) {
  Nested n;
  auto doc = fixture::open_form(n.ff);
  ASSERT_TRUE(doc);
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) { return delete_widget(e, n.leaf); });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(names_of(r->fields), (std::vector<std::string>{"top.sib", "lone"}));
  fixture::expect_same_except(forms::fields(*doc), r->fields, {});
  EXPECT_EQ(fixture::refs_in(*r->doc, r->dict(n.top), "Kids"), std::vector<ObjRef>{n.sib});
  EXPECT_EQ(fixture::refs_in(*r->doc, acroform(*r), "CO"), std::vector<ObjRef>{n.lone});
  const auto annots = fixture::refs_in(*r->doc, *r->doc->page_dict(0), "Annots");
  EXPECT_EQ(annots, (std::vector<ObjRef>{n.sib, n.lone}));
}

TEST(FormEditDelete, LastTopLevelFieldLeavesFields) {
  Nested n;
  auto doc = fixture::open_form(n.ff);
  ASSERT_TRUE(doc);
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) { return delete_widget(e, n.lone); });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(fixture::refs_in(*r->doc, acroform(*r), "Fields"), std::vector<ObjRef>{n.top});
  EXPECT_EQ(fixture::refs_in(*r->doc, acroform(*r), "CO"), (std::vector<ObjRef>{n.leaf, n.mid}));
}

TEST(FormEditDuplicate, TextKidTakesWhatItInheritsAndNoValue) {
  FormFixture ff;
  const ObjRef grand = ff.reserve();
  const ObjRef field = ff.reserve();
  const ObjRef w1 = ff.add_widget(FormFixture::widget().with("Parent", Object(field)).with("MK", Object(Dict().with("BC", Object(Array{Object(1)})))).with("StructParent", num(3)), 0);
  const ObjRef w2 = ff.add_widget(FormFixture::widget().with("Parent", Object(field)), 0);
  const Dict aa = Dict().with("K", Object(Dict().with("S", nm("JavaScript")).with("JS", str("k();"))));
  ff.put(field, Dict()
                    .with("T", str("f"))
                    .with("Parent", Object(grand))
                    .with("V", str("typed"))
                    .with("DA", str("/Helv 12 Tf 0 0 1 rg"))
                    .with("AA", Object(aa))
                    .with("Kids", Object(Array{Object(w1), Object(w2)})));
  ff.put(grand, Dict()
                    .with("T", str("g"))
                    .with("FT", nm("Tx"))
                    .with("Ff", num(forms::kFlagMultiline))
                    .with("MaxLen", num(20))
                    .with("Kids", Object(Array{Object(field)})));
  ff.top(grand);
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  const auto before = forms::fields(*doc);
  const forms::Field* src = find(before, "g.f");
  ASSERT_TRUE(src);
  ObjRef copy;
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    auto ref = duplicate(e, *src, w1, 0, {300, 400, 200, 380}, "copy");
    if (!ref) return std::unexpected(ref.error());
    copy = *ref;
    touched.push_back(copy);
    return {};
  });
  ASSERT_TRUE(r) << r.error().debug();
  const forms::Field* c = r->field("copy");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, forms::FieldKind::Text);
  EXPECT_EQ(c->flags, forms::kFlagMultiline);
  EXPECT_EQ(c->max_len, std::optional<std::uint64_t>(20));
  EXPECT_EQ(c->da, "/Helv 12 Tf 0 0 1 rg");
  EXPECT_EQ(c->scripts.keystroke, std::optional<std::string>("k();"));
  EXPECT_TRUE(c->value.is_none());
  ASSERT_EQ(c->widgets.size(), 1u);
  EXPECT_EQ(c->widgets[0].rect, (std::array<double, 4>{200, 380, 300, 400}));
  const Dict d = r->dict(copy);
  EXPECT_FALSE(d.contains("V"));
  EXPECT_FALSE(d.contains("StructParent"));
  EXPECT_FALSE(d.contains("Parent"));
  EXPECT_EQ(*d.get("MK"), Object(Dict().with("BC", Object(Array{Object(1)}))));
  EXPECT_TRUE(fixture::normal_ap(*r->doc, d));
  // The source is untouched.
  EXPECT_EQ(find(r->fields, "g.f")->value, forms::FieldValue::of_text("typed"));
  EXPECT_EQ(r->dict(w1).get("StructParent") ? *r->dict(w1).get("StructParent") : Object(), num(3));
}

TEST(FormEditDuplicate, KidWithoutParentLinkStaysAField) {
  // The parent lists the kid, but the kid does not point back: the kind comes from the field.
  FormFixture ff;
  const ObjRef kid = ff.add_widget(FormFixture::widget().with("T", str("kid")), 0);
  const ObjRef parent = ff.add(Dict().with("T", str("p")).with("FT", nm("Ch")).with("Ff", num(forms::kFlagCombo)).with("Kids", Object(Array{Object(kid)})));
  ff.top(parent);
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  const auto before = forms::fields(*doc);
  ASSERT_EQ(before.size(), 1u);
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    auto ref = duplicate(e, before[0], kid, 0, {0, 0, 50, 20}, "copy");
    if (!ref) return std::unexpected(ref.error());
    touched.push_back(*ref);
    return {};
  });
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_TRUE(r->field("copy"));
  EXPECT_EQ(r->field("copy")->kind, forms::FieldKind::Combo);
}

TEST(FormEditDuplicate, CheckBoxCopyIsOffWithTheSourceState) {
  FormFixture ff;
  Dict ap = Dict().with("N", Object(Dict().with("Agree", Object(Dict())).with("Off", Object(Dict()))));
  const ObjRef box = ff.add_widget(FormFixture::widget({10, 10, 24, 24}).with("T", str("box")).with("FT", nm("Btn")).with("V", nm("Agree")).with("AS", nm("Agree")).with("AP", Object(ap)), 0);
  ff.top(box);
  auto doc = fixture::open_form(ff);
  ASSERT_TRUE(doc);
  const auto before = forms::fields(*doc);
  ObjRef copy;
  auto opened = fixture::open_for_edit(ff.finish());
  ASSERT_TRUE(opened.edit);
  auto ref = duplicate(*opened.edit, before[0], box, 0, {40, 10, 54, 24}, "box2");
  ASSERT_TRUE(ref) << ref.error().debug();
  const Dict d = *opened.edit->dict(*ref);
  EXPECT_EQ(*d.get_name("V"), "Off");
  EXPECT_EQ(*d.get_name("AS"), "Off");
  const Dict* n = d.get("AP")->as_dict()->get("N")->as_dict();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->entries()[0].key, "Agree");
  EXPECT_EQ(n->entries()[1].key, "Off");
}

TEST(FormEditDuplicate, RadioCopyIsAFurtherButtonOfTheGroup) {
  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  // Buttons Choice1 and Choice3, each added in an edit of its own.
  std::optional<fixture::Edited> made;
  const document::Document* base = &*doc;
  for (int i = 0; i < 2; ++i) {
    auto step = fixture::form_edit(*base, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
      auto ref = create_radio(e, 0, {10.0 + 30 * i, 10, 24.0 + 30 * i, 24}, "R", "Choice" + std::to_string(2 * i + 1));
      if (!ref) return std::unexpected(ref.error());
      touched.push_back(*ref);
      return {};
    });
    ASSERT_TRUE(step) << step.error().debug();
    made = std::move(*step);
    base = &*made->doc;
  }
  const forms::Field* r = made->field("R");
  ASSERT_TRUE(r);
  ObjRef copy;
  auto dup = fixture::form_edit(*made->doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
    auto ref = duplicate(e, *r, r->widgets[0].obj_ref, 0, {100, 10, 114, 24}, "ignored");
    if (!ref) return std::unexpected(ref.error());
    copy = *ref;
    touched.push_back(copy);
    return {};
  });
  ASSERT_TRUE(dup) << dup.error().debug();
  EXPECT_FALSE(dup->field("ignored"));
  const forms::Field* after = dup->field("R");
  ASSERT_TRUE(after);
  ASSERT_EQ(after->widgets.size(), r->widgets.size() + 1);
  EXPECT_EQ(after->widgets.back().obj_ref, copy);
  EXPECT_EQ(after->widgets.back().on_state, std::optional<std::string>("Choice2"));
}

TEST(FormEditDuplicate, FailuresLeaveTheDocumentAlone) {
  Nested n;
  auto doc = fixture::open_form(n.ff);
  ASSERT_TRUE(doc);
  const auto fields = forms::fields(*doc);
  const forms::Field* lone = find(fields, "lone");
  ASSERT_TRUE(lone);
  const struct {
    ObjRef widget;
    std::string name;
    Error error;
  } cases[] = {
      {n.lone, "top.sib", Error::malformed("a field named \"top.sib\" already exists")},
      {n.lone, " top ", Error::malformed("a field named \"top\" already exists")},
      {n.lone, "", Error::malformed("a field needs a name")},
      {ObjRef{999, 0}, "fresh", Error::malformed("widget")},
  };
  for (const auto& c : cases) {
    auto r = formedit::apply(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) -> std::expected<void, Error> {
      auto ref = duplicate(e, *lone, c.widget, 0, {0, 0, 10, 10}, c.name);
      if (!ref) return std::unexpected(ref.error());
      return {};
    });
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(FormEditSetRect, StoresTheNormalisedRectangle) {
  Nested n;
  auto doc = fixture::open_form(n.ff);
  ASSERT_TRUE(doc);
  auto r = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) {
    touched.push_back(n.lone);
    return set_rect(e, n.lone, {300, 500, 100, 450});
  });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(fixture::rect_of(r->dict(n.lone)), (std::array<double, 4>{100, 450, 300, 500}));
  fixture::expect_same_except(forms::fields(*doc), r->fields, {"lone"});
  EXPECT_EQ(find(r->fields, "lone")->widgets[0].rect, (std::array<double, 4>{100, 450, 300, 500}));
  EXPECT_TRUE(fixture::normal_ap(*r->doc, r->dict(n.lone)));
  auto bad = formedit::apply(*doc, [&](edit::Edit& e, std::vector<ObjRef>&) { return set_rect(e, ObjRef{999, 0}, {0, 0, 1, 1}); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::malformed("widget"));
}

}  // namespace
}  // namespace quorsel_core::formedit
