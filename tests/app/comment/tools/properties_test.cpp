#include "app/comment/tools/properties.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/comment/tools/editors.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/temp_memory.h"
#include "canvas_rig.h"
#include "certified.h"
#include "core/syntax/textstr.h"
#include "dict_values.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using editors::properties::Edit;
using tirven::testing::add_annot;
using tirven::testing::annot_dict;
using tirven::testing::HeadlessGui;
using tirven::testing::num;
using tirven::testing::numbers;
using tirven::testing::nums;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace textstr = quorsel_core::textstr;
using fakes::certify;
using tirven::testing::text_of;

struct Properties : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;

  tab::Tab& open(const fixture::PdfFixture& f, std::uint64_t id = 1) {
    app.tabs.push_back(tirven::testing::tab_from(f, id));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  // The read model of the annotation on page 0.
  quorsel_core::annot::Annotation read(tab::Tab& t, obj::ObjRef ref) {
    for (const auto& a : *t.annotations(0))
      if (a.reference == ref) return a;
    ADD_FAILURE() << "annotation not listed";
    return {};
  }
  std::optional<obj::Dict> dict(tab::Tab& t, obj::ObjRef ref) {
    auto e = quorsel_core::edit::Edit::create(*t.doc);
    if (!e) return std::nullopt;
    return e->dict(ref);
  }
};

// ---- the buffer ----------------------------------------------------------------------------

TEST_F(Properties, TheBufferStartsFromTheAnnotation) {
  struct Case {
    const char* what;
    obj::Dict annot;
    Edit want;
  };
  const std::vector<Case> cases{
      {"every value present",
       annot_dict("Square", {100, 100, 150, 150})
           .with("C", numbers({0.5, 0.25, 1}))
           .with("IC", numbers({1, 0, 0.2}))
           .with("CA", obj::Object(0.6))
           .with("BS", obj::Object(obj::Dict{}.with("W", obj::Object(3))))
           .with("T", obj::Object::string("amy"))
           .with("Subj", obj::Object::string("Box"))
           .with("F", obj::Object(132)),
       Edit{"amy", "Box", tools::Rgb{255, 0, 51}, 0.6f, 3.0f, true, {127, 63, 255}}},
      {"nothing set: black, the display type, no fill, F missing",
       annot_dict("Text", {100, 100, 120, 120}), Edit{"", "Sticky Note", std::nullopt, 1.0f, 1.0f, false, {0, 0, 0}}},
      {"short arrays: black colour, a black fill",
       annot_dict("Circle", {100, 100, 150, 150}).with("C", numbers({1, 0})).with("IC", numbers({0.5})),
       Edit{"", "Oval", tools::Rgb{0, 0, 0}, 1.0f, 1.0f, false, {0, 0, 0}}},
      {"components outside 0..1 and flags without bit 8",
       annot_dict("Ink", {100, 100, 150, 150}).with("C", numbers({1.2, -0.5, 0.999})).with("F", obj::Object(4)),
       Edit{"", "Pencil", std::nullopt, 1.0f, 1.0f, false, {255, 0, 254}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = tirven::testing::blank_page();
    const auto ref = add_annot(f, c.annot);
    tab::Tab& t = open(f);
    EXPECT_EQ(editors::properties::from_annotation(read(t, ref)), c.want);
  }
}

// ---- the write -----------------------------------------------------------------------------

TEST_F(Properties, OkWritesTheValuesIntoTheDictionary) {
  auto f = tirven::testing::blank_page();
  const auto ref = add_annot(f, annot_dict("Square", {100, 100, 150, 150}).with("IC", numbers({0, 0, 1})));
  tab::Tab& t = open(f);
  const Edit values{"Zoë", "Plan", tools::Rgb{255, 255, 255}, 0.8f, 2.5f, false, {127, 0, 255}};
  ASSERT_TRUE(editors::properties::apply(t, app.tool_state, ref, values));
  EXPECT_EQ(t.undo_list.size(), 1u);
  const auto d = dict(t, ref);
  ASSERT_TRUE(d.has_value());
  // The writer keeps six decimals.
  tirven::testing::expect_near(nums(*d, "C"), {127 / 255.0, 0, 1}, 1e-6);
  tirven::testing::expect_near(nums(*d, "IC"), {1, 1, 1}, 1e-9);
  ASSERT_TRUE(d->get("CA") && d->get("CA")->as_real());
  EXPECT_EQ(*d->get("CA")->as_real(), 0.8);  // the float's shortest decimal, not 0.800000011920929
  EXPECT_EQ(text_of(*d, "T"), "Zoë");
  EXPECT_EQ(text_of(*d, "Subj"), "Plan");
  EXPECT_EQ(num(*d, "F"), 4.0);
  EXPECT_TRUE(textstr::parse_date(text_of(*d, "M")).has_value());
  EXPECT_TRUE(d->contains("AP"));  // the appearance was made anew
}

TEST_F(Properties, TheBorderWidthFollowsTheRulesOfBS) {
  struct Case {
    const char* what;
    const char* subtype;
    std::optional<obj::Object> bs;  // the value of BS; a Dict given here is stored indirectly
    bool by_reference;
    std::optional<double> width;  // BS /W after OK; none: no BS
    std::optional<std::string> style;  // BS /S after OK
  };
  const std::vector<Case> cases{
      {"Square without BS", "Square", std::nullopt, false, 2.5, std::nullopt},
      {"PolyLine without BS", "PolyLine", std::nullopt, false, 2.5, std::nullopt},
      {"Text without BS", "Text", std::nullopt, false, std::nullopt, std::nullopt},
      {"FreeText without BS", "FreeText", std::nullopt, false, std::nullopt, std::nullopt},
      {"FreeText with BS", "FreeText", obj::Object(obj::Dict{}.with("W", obj::Object(1))), false, 2.5, std::nullopt},
      {"BS through a reference", "Circle",
       obj::Object(obj::Dict{}.with("S", obj::Object::name("D")).with("W", obj::Object(1))), true, 2.5, "D"},
      {"BS of the wrong type", "Text", obj::Object(7), false, 2.5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = tirven::testing::blank_page();
    auto d = annot_dict(c.subtype, {100, 100, 150, 150});
    std::optional<obj::ObjRef> bs_ref;
    if (c.bs && c.by_reference) {
      bs_ref = f.add(*c.bs);
      d.set("BS", obj::Object(*bs_ref));
    } else if (c.bs) {
      d.set("BS", *c.bs);
    }
    const auto ref = add_annot(f, std::move(d));
    tab::Tab& t = open(f);
    Edit values = editors::properties::from_annotation(read(t, ref));
    values.width = 2.5f;
    ASSERT_TRUE(editors::properties::apply(t, app.tool_state, ref, values));
    const auto after = dict(t, ref);
    ASSERT_TRUE(after.has_value());
    const obj::Object* bs = after->get("BS");
    if (!c.width) {
      EXPECT_EQ(bs, nullptr);
      continue;
    }
    ASSERT_TRUE(bs && bs->as_dict()) << "BS is written inline";
    EXPECT_EQ(num(*bs->as_dict(), "W"), c.width);
    if (c.style) {
      EXPECT_EQ(tirven::testing::name(*bs->as_dict(), "S"), *c.style);
    }
    // A shared border style is copied, never changed for the others using it.
    if (bs_ref) {
      EXPECT_EQ(num(*dict(t, *bs_ref), "W"), 1.0);
    }
  }
}

TEST_F(Properties, TheLockedBitIsSetOrClearedInTheFlags) {
  struct Case {
    std::optional<obj::Object> f;
    bool locked;
    std::int64_t want;
  };
  const std::vector<Case> cases{
      {std::nullopt, false, 4}, {std::nullopt, true, 132},       {obj::Object(28), true, 156},
      {obj::Object(132), false, 4}, {obj::Object(28.7), false, 28}, {obj::Object::name("x"), true, 132},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto fx = tirven::testing::blank_page();
    auto d = annot_dict("Text", {100, 100, 120, 120});
    if (c.f) d.set("F", *c.f);
    const auto ref = add_annot(fx, std::move(d));
    tab::Tab& t = open(fx);
    Edit values = editors::properties::from_annotation(read(t, ref));
    values.locked = c.locked;
    ASSERT_TRUE(editors::properties::apply(t, app.tool_state, ref, values));
    const auto annot = dict(t, ref);
    const obj::Object* flags = annot->get("F");
    ASSERT_TRUE(flags && flags->as_int());
    EXPECT_EQ(*flags->as_int(), c.want);
  }
}

TEST_F(Properties, TurningTheFillOffRemovesIC) {
  auto f = tirven::testing::blank_page();
  const auto ref = add_annot(f, annot_dict("Circle", {100, 100, 150, 150}).with("IC", numbers({1, 0, 0})));
  tab::Tab& t = open(f);
  Edit values = editors::properties::from_annotation(read(t, ref));
  values.fill.reset();
  ASSERT_TRUE(editors::properties::apply(t, app.tool_state, ref, values));
  EXPECT_FALSE(dict(t, ref)->contains("IC"));
}

TEST_F(Properties, AWriteToAMissingAnnotationLeavesTheMessage) {
  auto f = tirven::testing::blank_page();
  tab::Tab& t = open(f);
  EXPECT_FALSE(editors::properties::apply(t, app.tool_state, obj::ObjRef{99, 0}, Edit{}));
  EXPECT_EQ(app.tool_state.message,
            "Could not change the document: malformed PDF structure: annotation not found");
  EXPECT_TRUE(t.undo_list.empty());
}

// ---- the dialog ----------------------------------------------------------------------------

struct PropertiesDialog : Properties {
  HeadlessGui gui;
  std::function<void()> draw = [this] { editors::show(app); };
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  std::optional<Edit> buffer(obj::ObjRef ref) {
    return temp_memory::get<Edit>(temp_memory::id("props", ref.num));
  }
  void open_dialog(obj::ObjRef ref, std::uint64_t tab = 1) {
    gui.frame([&] { editors::properties::open(app.tool_state, ref, tab); });
    frames();
  }
};

TEST_F(PropertiesDialog, ShowsTheRowsOfTheSubtype) {
  struct Case {
    const char* subtype;
    const char* title;
    bool fill, thickness;
  };
  const Case cases[] = {
      {"Square", "Rectangle Properties", true, true},
      {"Text", "Sticky Note Properties", false, false},
      {"FreeText", "Text Box Properties", false, true},
      {"Ink", "Pencil Properties", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtype);
    app.tabs.clear();
    auto f = tirven::testing::blank_page();
    const auto ref = add_annot(f, annot_dict(c.subtype, {100, 100, 150, 150}));
    open(f);
    open_dialog(ref);
    EXPECT_TRUE(gui.shows(c.title));
    for (const char* row : {"Color:", "Opacity:", "Author:", "Subject:", "Locked", "OK", "Cancel"})
      EXPECT_TRUE(gui.shows(row)) << row;
    EXPECT_EQ(gui.shows("Fill color:"), c.fill);
    EXPECT_EQ(gui.shows("Thickness:"), c.thickness);
    ASSERT_TRUE(gui.click("Cancel", draw));
  }
}

TEST_F(PropertiesDialog, OkWritesTheEditedValuesAndClosesTheDialog) {
  auto f = tirven::testing::blank_page();
  const auto ref = add_annot(f, annot_dict("Circle", {100, 100, 150, 150}).with("F", obj::Object(28)));
  tab::Tab& t = open(f);
  open_dialog(ref);
  // Turning the fill on starts from white.
  ASSERT_TRUE(gui.click("Fill", draw));
  ASSERT_TRUE(buffer(ref).has_value());
  EXPECT_EQ(buffer(ref)->fill, (tools::Rgb{255, 255, 255}));
  ASSERT_TRUE(gui.click("Locked", draw));
  ASSERT_TRUE(gui.click("OK", draw));

  EXPECT_FALSE(app.tool_state.properties_target.has_value());
  EXPECT_FALSE(buffer(ref).has_value());
  EXPECT_FALSE(gui.shows("Oval Properties"));
  ASSERT_EQ(t.undo_list.size(), 1u);
  const auto d = dict(t, ref);
  EXPECT_EQ(num(*d, "F"), 156.0);
  tirven::testing::expect_near(nums(*d, "IC"), {1, 1, 1}, 1e-9);
  EXPECT_EQ(text_of(*d, "Subj"), "Oval");  // the display type stands in for a missing subject
}

TEST_F(PropertiesDialog, CancelDiscardsTheEditsAndTheNextOpeningStartsAfresh) {
  auto f = tirven::testing::blank_page();
  const auto ref = add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  tab::Tab& t = open(f);
  open_dialog(ref);
  ASSERT_TRUE(gui.click("Locked", draw));
  EXPECT_TRUE(buffer(ref)->locked);
  ASSERT_TRUE(gui.click("Cancel", draw));
  EXPECT_FALSE(app.tool_state.properties_target.has_value());
  EXPECT_FALSE(buffer(ref).has_value());
  EXPECT_TRUE(t.undo_list.empty());

  open_dialog(ref);
  ASSERT_TRUE(buffer(ref).has_value());
  EXPECT_FALSE(buffer(ref)->locked);
}

TEST_F(PropertiesDialog, ARefusedWriteStillClosesTheDialog) {
  auto f = tirven::testing::blank_page();
  const auto ref = add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  certify(f, 1);
  tab::Tab& t = open(f);
  open_dialog(ref);
  ASSERT_TRUE(gui.click("OK", draw));
  EXPECT_EQ(app.tool_state.status, "Commenting is not allowed because the document is certified.");
  EXPECT_TRUE(t.undo_list.empty());
  EXPECT_FALSE(app.tool_state.properties_target.has_value());
  EXPECT_FALSE(buffer(ref).has_value());
}

TEST_F(PropertiesDialog, ClosesWhenItsAnnotationDisappears) {
  auto f = tirven::testing::blank_page();
  const auto ref = add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  tab::Tab& t = open(f);
  open_dialog(ref);
  ASSERT_TRUE(gui.shows("Rectangle Properties"));
  ASSERT_TRUE(tools::commit(t, app.tool_state,
                            [&](quorsel_core::edit::Edit& e) { return quorsel_core::edit::delete_annotation(e, ref); }));
  frames(1);
  EXPECT_FALSE(app.tool_state.properties_target.has_value());
  EXPECT_FALSE(buffer(ref).has_value());
  frames(1);
  EXPECT_FALSE(gui.shows("Rectangle Properties"));
}

TEST_F(PropertiesDialog, WaitsWhileAnotherTabIsActiveAndGoesWithItsTab) {
  auto f = tirven::testing::blank_page();
  const auto ref = add_annot(f, annot_dict("Square", {100, 100, 150, 150}));
  open(f, 1);
  open_dialog(ref, 1);
  ASSERT_TRUE(gui.click("Locked", draw));
  open(tirven::testing::blank_page(), 2);
  frames();
  EXPECT_FALSE(gui.shows("Rectangle Properties"));
  ASSERT_TRUE(app.tool_state.properties_target.has_value());

  app.active = 0;
  frames();
  EXPECT_TRUE(gui.shows("Rectangle Properties"));
  EXPECT_TRUE(buffer(ref)->locked);  // the edits made before are still there

  app.tabs.erase(app.tabs.begin());
  app.active = 0;
  frames();
  EXPECT_FALSE(app.tool_state.properties_target.has_value());
  EXPECT_FALSE(buffer(ref).has_value());
}

}  // namespace
