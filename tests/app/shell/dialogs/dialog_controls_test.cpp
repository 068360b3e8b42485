#include "app/shell/dialogs/dialog_controls.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <array>

#include "headless_gui.h"

namespace {

using namespace tirven;
namespace a11y = tirven::app_a11y;

TEST(ChoiceButtons, TheChosenOneIsSelectedAndAPressChoosesAnother) {
  tirven::testing::HeadlessGui gui;
  constexpr std::array<const char*, 3> kLabels{"Fit", "Actual size", "Poster##sizing"};
  int chosen = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowPos({20, 20});
    ImGui::SetNextWindowSize({400, 120});
    a11y::begin_window("Choices");
    for (int i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine();
      if (dialogs::choice_button(kLabels[static_cast<std::size_t>(i)], chosen == i)) chosen = i;
    }
    a11y::end_window();
  };
  for (int i = 0; i < 2; ++i) gui.frame(draw);
  const auto selected = [&](std::string_view label) {
    const a11y::Node* n = gui.find(label);
    EXPECT_NE(n, nullptr) << label;
    EXPECT_EQ(n ? n->role : a11y::Role::Unknown, a11y::Role::ToggleButton) << label;
    return n && n->selected;
  };
  EXPECT_TRUE(selected("Fit"));
  EXPECT_FALSE(selected("Actual size"));
  EXPECT_FALSE(selected("Poster"));
  ASSERT_TRUE(gui.click("Poster", draw));
  EXPECT_EQ(chosen, 2);
  EXPECT_FALSE(selected("Fit"));
  EXPECT_TRUE(selected("Poster"));
}

}  // namespace
