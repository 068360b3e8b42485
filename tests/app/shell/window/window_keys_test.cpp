#include "app/shell/window/window_keys.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "app/shell/window/a11y.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace a11y = tirven::app_a11y;
using tirven::testing::HeadlessGui;
using tirven::testing::kEnter;
using tirven::testing::kEscape;

// What one run of frames saw: how often each thing happened.
struct Seen {
  int escape_elsewhere = 0;  // the raw Escape test of a handler drawn outside the windows
  int enter_elsewhere = 0;
  int pressed_default = 0;
  int pressed_cancel = 0;
};

bool raw(int key) { return ImGui::IsKeyPressed(key, false); }

class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override { ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter; }
  HeadlessGui gui;
  Seen seen;
  bool open_a = true;
  bool open_b = true;
  bool default_disabled = false;
  int count = 3;

  // A handler before the windows (as full screen and the tool keys are), window A with a close
  // button, a default button and a field of each kind (a drag field too), and window B with a
  // close button.
  void draw() {
    if (raw(kEscape)) ++seen.escape_elsewhere;
    if (raw(kEnter)) ++seen.enter_elsewhere;
    static std::string line = "one", lines = "one\ntwo", acting = "x";
    if (open_a) {
      ImGui::SetNextWindowPos({20, 20});
      ImGui::SetNextWindowSize({300, 260});
      if (a11y::begin_window("A", &open_a)) {
        a11y::input_text("line", &line);
        a11y::input_text_multiline("lines", &lines, {200, 60});
        a11y::input_text("acting", &acting, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::DragInt("count", &count);
        a11y::item(a11y::Role::Slider, "count", std::to_string(count));
        ImGui::BeginDisabled(default_disabled);
        if (window_keys::default_button("Go")) ++seen.pressed_default;
        ImGui::EndDisabled();
      }
      a11y::end_window();
    }
    if (open_b) {
      ImGui::SetNextWindowPos({400, 20});
      ImGui::SetNextWindowSize({200, 120});
      a11y::begin_window("B", &open_b);
      a11y::end_window();
    }
  }
  HeadlessGui::Draw drawer() {
    return [this] { draw(); };
  }
  void settle() {
    for (int i = 0; i < 3; ++i) gui.frame(drawer());
  }
  void focus(std::string_view window) {
    const auto* node = gui.find(window);
    ASSERT_NE(node, nullptr) << window;
    // The window's title bar: a click there focuses it without pressing a control.
    gui.click_at({node->min.x + 60, node->min.y + 8}, drawer());
  }
  void click(std::string_view label) { ASSERT_TRUE(gui.click(label, drawer())) << label; }
};

TEST_F(WindowKeys, EscapeClosesOnlyTheFocusedWindowAndNoOtherHandlerSeesIt) {
  settle();
  focus("A");
  gui.press_key(kEscape, drawer());
  EXPECT_FALSE(open_a);
  EXPECT_TRUE(open_b);
  EXPECT_EQ(seen.escape_elsewhere, 0);
  EXPECT_EQ(seen.pressed_default, 0);
  // Then B has the focus only once clicked; its Escape closes it.
  focus("B");
  gui.press_key(kEscape, drawer());
  EXPECT_FALSE(open_b);
  EXPECT_EQ(seen.escape_elsewhere, 0);
  // With no window left, Escape reaches the handler as before.
  gui.press_key(kEscape, drawer());
  EXPECT_EQ(seen.escape_elsewhere, 1);
}

TEST_F(WindowKeys, EscapeWithTheFocusOutsideEveryWindowIsLeftAlone) {
  settle();
  // A press on the empty screen takes the focus from the windows.
  gui.click_at({700, 500}, drawer());
  gui.press_key(kEscape, drawer());
  EXPECT_TRUE(open_a);
  EXPECT_TRUE(open_b);
  EXPECT_EQ(seen.escape_elsewhere, 1);
}

// Enter presses the default button of the focused window unless a field that keeps Enter is
// being typed in or the button is disabled; the press never also reaches other handlers once
// taken.
struct EnterCase {
  const char* name;
  const char* field;  // clicked first: none for the window's title bar
  bool disabled;
  int pressed;    // times Go ran
  int elsewhere;  // times the outside handler saw Enter
};

class WindowKeysEnter : public WindowKeys, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(WindowKeysEnter, RunsTheDefaultButtonWhereItMay) {
  const EnterCase& c = GetParam();
  default_disabled = c.disabled;
  settle();
  focus("A");
  if (c.field) click(c.field);
  gui.press_key(kEnter, drawer());
  EXPECT_EQ(seen.pressed_default, c.pressed);
  EXPECT_EQ(seen.enter_elsewhere, c.elsewhere);
  EXPECT_TRUE(open_a);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowKeysEnter,
    ::testing::Values(EnterCase{"NoField", nullptr, false, 1, 0}, EnterCase{"SingleLineField", "line", false, 1, 0},
                      EnterCase{"MultiLineField", "lines", false, 0, 1},
                      EnterCase{"FieldActingOnEnter", "acting", false, 0, 1},
                      EnterCase{"DisabledDefault", nullptr, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A double click turns a drag field into a text entry; Enter ends the entry with the typed value,
// and only the next Enter presses the default button.
TEST_F(WindowKeys, EnterEndsADragFieldsTextEntryFirst) {
  settle();
  focus("A");
  const auto* field = gui.find("count");
  ASSERT_NE(field, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = HeadlessGui::centre(*field);
  for (int i = 0; i < 2; ++i) {
    io.MouseDown[0] = true;
    gui.frame(drawer());
    io.MouseDown[0] = false;
    gui.frame(drawer());
  }
  io.AddInputCharactersUTF8("7");
  gui.frame(drawer());
  gui.press_key(kEnter, drawer());
  EXPECT_EQ(count, 7);
  EXPECT_EQ(seen.pressed_default, 0);
  gui.press_key(kEnter, drawer());
  EXPECT_EQ(seen.pressed_default, 1);
  EXPECT_EQ(count, 7);
}

TEST_F(WindowKeys, EnterGoesToTheWindowWithTheFocusOnly) {
  settle();
  focus("B");
  gui.press_key(kEnter, drawer());
  EXPECT_EQ(seen.pressed_default, 0);
  EXPECT_EQ(seen.enter_elsewhere, 1);
}

TEST(WindowKeysModal, EscapePressesTheModalsCancelAndNotTheWindowUnderIt) {
  HeadlessGui gui;
  bool open = true;
  int cancelled = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowPos({20, 20});
    ImGui::SetNextWindowSize({300, 200});
    a11y::begin_window("Under", &open);
    if (!ImGui::IsPopupOpen("ask")) ImGui::OpenPopup("ask");
    if (a11y::begin_popup_modal("ask", nullptr, ImGuiWindowFlags_NoTitleBar)) {
      a11y::text("Sure?");
      if (window_keys::cancel_button("Cancel")) {
        ++cancelled;
        ImGui::CloseCurrentPopup();
      }
      a11y::end_popup();
    }
    a11y::end_window();
  };
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  gui.press_key(kEscape, draw);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(open);
}

// Escape with a combo's list open closes the list only, and nothing drawn sees the press (the
// list's own items neither); the next Escape is the window's.
TEST(WindowKeysPopup, EscapeWithAComboOpenClosesTheListOnly) {
  HeadlessGui gui;
  bool open = true;
  int escapes = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowPos({20, 20});
    ImGui::SetNextWindowSize({300, 200});
    if (a11y::begin_window("Owner", &open)) {
      if (a11y::begin_combo("choice", "one")) {
        a11y::selectable("one", true);
        a11y::selectable("two", false);
        if (raw(kEscape)) ++escapes;
        a11y::end_combo();
      }
    }
    a11y::end_window();
  };
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  ASSERT_TRUE(gui.click("choice", draw));
  ASSERT_NE(gui.find("two"), nullptr);
  gui.press_key(kEscape, draw);
  EXPECT_TRUE(open);
  EXPECT_EQ(escapes, 0);
  gui.frame(draw);
  EXPECT_EQ(gui.find("two"), nullptr);
  gui.press_key(kEscape, draw);
  EXPECT_FALSE(open);
}

}  // namespace
