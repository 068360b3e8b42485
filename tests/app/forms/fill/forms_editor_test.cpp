#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "app/forms/fill/forms_canvas.h"
#include "forms_fill_rig.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using forms_rig::make_field;
using quorsel_core::forms::FieldValue;
namespace obj = quorsel_core::obj;

constexpr int kTabKey = 258;

// The canvas drawn in a window covering the display, driven by injected input.
struct EditorRig : forms_rig::FormApp {
  tirven::testing::HeadlessGui gui;
  std::vector<geom::PageXf> pages;
  geom::Rect visible{0, 0, 1280, 860};

  EditorRig()
      : FormApp(forms_rig::form_bytes({make_field("Name").rect(obj::Rect{10, 700, 200, 720}),
                                       make_field("City").rect(obj::Rect{10, 660, 200, 680})})) {
    tab().id = 3;
    const auto [w, h] = geom::page_size(*tab().doc, 0);
    pages = {geom::page_xf(tab(), geom::LaidPage{0, {0, 0, w, h}}, {0, 0})};
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
    io.KeyMap[ImGuiKey_Tab] = kTabKey;
  }
  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 860});
    ImGui::Begin("document", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
    form_fill::canvas(app, visible, pages);
    ImGui::End();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) gui.frame([&] { draw(); });
  }
  void click(double x, double y) {
    const geom::Vec2 p = pages[0].u2s({x, y});
    gui.click_at({p.x, p.y}, [&] { draw(); });
    frames(3);
  }
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frames(3);
  }
  void press(int key) {
    gui.press_key(key, [&] { draw(); });
    frames(3);
  }
};

TEST(FormsEditor, TypeTabTypeEnterFillsEachFieldWithItsOwnText) {
  EditorRig r;
  r.click(100, 710);
  ASSERT_TRUE(r.app.forms.edit);
  r.type("Ann");
  EXPECT_EQ(r.app.forms.edit->text, "Ann");
  r.press(kTabKey);
  EXPECT_EQ(r.value("Name"), FieldValue::of_text("Ann"));
  ASSERT_TRUE(r.app.forms.edit);
  EXPECT_EQ(r.app.forms.edit->name, "City");
  EXPECT_EQ(r.app.forms.edit->text, "");
  r.type("Athens");
  r.press(tirven::testing::kEnter);
  EXPECT_FALSE(r.app.forms.edit);
  EXPECT_EQ(r.value("City"), FieldValue::of_text("Athens"));
  EXPECT_EQ(r.value("Name"), FieldValue::of_text("Ann"));
  EXPECT_EQ(r.tab().undo_list.size(), 2u);
}

TEST(FormsEditor, EscapeDropsTheTypedText) {
  EditorRig r;
  r.click(100, 670);
  ASSERT_TRUE(r.app.forms.edit);
  r.type("gone");
  r.press(tirven::testing::kEscape);
  EXPECT_FALSE(r.app.forms.edit);
  EXPECT_EQ(r.value("City").as_text(), "");
  EXPECT_TRUE(r.tab().undo_list.empty());
}

}  // namespace
