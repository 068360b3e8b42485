#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/forms/fill/forms_canvas.h"
#include "app/forms/fill/form_fill.h"
#include "forms_fill_rig.h"

namespace {

using namespace tirven;
using forms_rig::FormApp;
using forms_rig::form_bytes;
using forms_rig::make_field;
using quorsel_core::forms::FieldValue;
namespace obj = quorsel_core::obj;

struct CanvasRig : FormApp {
  std::vector<geom::PageXf> pages;
  geom::Rect visible{0, 0, 1200, 900};
  explicit CanvasRig(const std::vector<std::uint8_t>& bytes, bool scripts = false) : FormApp(bytes, scripts) {
    tab().id = 7;
    const auto [w, h] = geom::page_size(*tab().doc, 0);
    pages = {geom::page_xf(tab(), geom::LaidPage{0, {0, 0, w, h}}, {0, 0})};
  }
  geom::Vec2 at(double x, double y) const { return pages[0].u2s({x, y}); }
  form_fill::CanvasFrame click(double x, double y, bool over_layer = false) {
    form_fill::CanvasInput in;
    in.pointer = at(x, y);
    in.clicked = true;
    in.over_layer = over_layer;
    return form_fill::canvas_frame(app, visible, pages, in);
  }
  form_fill::CanvasFrame hover(double x, double y) {
    form_fill::CanvasInput in;
    in.pointer = at(x, y);
    return form_fill::canvas_frame(app, visible, pages, in);
  }
};

std::vector<forms_rig::FieldPlan> canvas_form() {
  return {make_field("Name").rect(obj::Rect{10, 700, 200, 720}).ff(0x2),
          make_field("Locked").rect(obj::Rect{10, 660, 200, 680}).ff(0x1),
          make_field("Agree").ft("Btn").rect(obj::Rect{10, 620, 30, 640}).on_state("Yes"),
          // Two boxes over one spot: the later one takes the click.
          make_field("Under").ft("Btn").rect(obj::Rect{300, 600, 340, 640}).on_state("Yes"),
          make_field("Over").ft("Btn").rect(obj::Rect{310, 610, 350, 650}).on_state("Yes"),
          make_field("Push").ft("Btn").rect(obj::Rect{10, 560, 60, 580}).ff(0x10000)};
}

TEST(FormsCanvas, HighlightsHoverAndOneActivationPerClick) {
  CanvasRig r(form_bytes(canvas_form()));
  auto f = r.hover(100, 710);
  // Every field but the read-only one and the push button is highlighted; Name is required.
  ASSERT_EQ(f.highlights.size(), 4u);
  EXPECT_TRUE(f.highlights[0].required);
  EXPECT_FALSE(f.highlights[1].required);
  EXPECT_EQ(f.cursor, view::Cursor::Text);
  EXPECT_EQ(r.hover(100, 670).cursor, view::Cursor::Default);
  EXPECT_EQ(r.hover(20, 630).cursor, view::Cursor::PointingHand);
  r.app.prefs.highlight_fields = false;
  EXPECT_TRUE(r.hover(100, 710).highlights.empty());

  r.click(320, 620);
  EXPECT_EQ(r.value("Over"), FieldValue::of_name("Yes"));
  EXPECT_EQ(r.value("Under"), FieldValue::of_name("Off"));
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  // A click that a pop-up covers, and one on a read-only field, activate nothing.
  r.click(20, 630, true);
  r.click(100, 670);
  EXPECT_EQ(r.value("Agree"), FieldValue::of_name("Off"));
  EXPECT_FALSE(r.app.forms.edit);
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  r.click(100, 710);
  ASSERT_TRUE(r.app.forms.edit);
  EXPECT_EQ(r.app.forms.edit->name, "Name");
}

// A click on another field commits the open editor first, as Enter does.
TEST(FormsCanvas, ClickElsewhereCommitsTheEditor) {
  CanvasRig r(form_bytes(canvas_form()));
  r.click(100, 710);
  ASSERT_TRUE(r.app.forms.edit);
  r.app.forms.edit->text = "Ann";
  r.click(20, 630);
  EXPECT_EQ(r.value("Name"), FieldValue::of_text("Ann"));
  EXPECT_EQ(r.value("Agree"), FieldValue::of_name("Yes"));
  EXPECT_FALSE(r.app.forms.edit);
  EXPECT_EQ(r.tab().undo_list.size(), 2u);
}

TEST(FormsCanvas, RefusedFillingStillPressesButtons) {
  CanvasRig r(forms_rig::no_filling(form_bytes(canvas_form())));
  r.click(20, 630);
  EXPECT_EQ(r.app.dialogs.error, std::string(form_fill::kFillRefused));
  EXPECT_EQ(r.value("Agree"), FieldValue::of_name("Off"));
  r.app.dialogs.error.reset();
  r.click(30, 570);  // no action: nothing happens, and no refusal either
  EXPECT_FALSE(r.app.dialogs.error);
}

// Tabbing onto a check box focuses it and changes nothing; Space toggles it.
TEST(FormsCanvas, TabFocusesButtonsAndSpaceActs) {
  CanvasRig r(form_bytes(canvas_form()));
  r.app.forms.focus_next = "Agree";
  form_fill::navigate(r.app, r.visible, r.pages);
  ASSERT_TRUE(r.app.forms.focus);
  EXPECT_EQ(r.app.forms.focus->name, "Agree");
  EXPECT_EQ(r.value("Agree"), FieldValue::of_name("Off"));
  EXPECT_TRUE(r.tab().undo_list.empty());
  form_fill::focus_keys(r.app, r.pages, {.space = true, .tab = false, .shift = false, .escape = false});
  EXPECT_EQ(r.value("Agree"), FieldValue::of_name("Yes"));
  form_fill::focus_keys(r.app, r.pages, {.space = false, .tab = true, .shift = false, .escape = false});
  EXPECT_FALSE(r.app.forms.focus);
  EXPECT_EQ(r.app.forms.focus_next, "Under");
  r.app.forms.focus_next = "Name";
  form_fill::navigate(r.app, r.visible, r.pages);
  ASSERT_TRUE(r.app.forms.edit);
  EXPECT_EQ(r.app.forms.edit->name, "Name");
  EXPECT_FALSE(r.tab().nav_target);  // on screen: no scrolling
}

TEST(FormsCanvas, NavigationScrollsToAFieldOutOfView) {
  CanvasRig r(form_bytes(canvas_form()));
  r.visible = {0, 0, 1200, 50};  // only the top of the page shows
  r.app.forms.focus_next = "Agree";
  form_fill::navigate(r.app, r.visible, r.pages);
  ASSERT_TRUE(r.tab().nav_target);
  EXPECT_EQ(r.tab().nav_target->page, 0u);
  ASSERT_TRUE(r.tab().nav_target->position);
  EXPECT_DOUBLE_EQ(r.tab().nav_target->position->second, 700.0);
}

// Scripts run now: a form with them says nothing about scripts when the pointer comes.
TEST(FormsCanvas, FormsWithScriptsShowNoNotice) {
  auto specs = canvas_form();
  specs[0].aa({{"K", "AFNumber_Keystroke(2)"}});
  CanvasRig r(form_bytes(specs));
  r.hover(0, 0);
  EXPECT_FALSE(r.app.status.text);
}

}  // namespace
