// The permission checkbox group on a window-less toolkit context: its order, each box changing
// only its own switch, high-quality printing kept but disabled while printing is off.

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/protect/policies/policy.h"
#include "app/shell/window/a11y.h"
#include "headless_gui.h"

namespace perms_ui_test {

namespace store = tirven::protect::store;

TEST(PermsUi, EachBoxItsOwnSwitch) {
  tirven::testing::HeadlessGui gui;
  store::Perms perms;
  auto draw = [&] {
    ImGui::SetNextWindowPos({10, 10});
    ImGui::SetNextWindowSize({600, 400});
    if (tirven::app_a11y::begin_window("Perms")) perms.ui();
    tirven::app_a11y::end_window();
  };
  gui.frame(draw);
  gui.frame(draw);
  struct Box {
    const char* label;
    bool store::Perms::*field;
  };
  const std::vector<Box> boxes{{"Allow printing", &store::Perms::print},
                               {"High quality printing", &store::Perms::print_high},
                               {"Allow changes to the document", &store::Perms::modify},
                               {"Allow inserting, deleting and rotating pages", &store::Perms::assemble},
                               {"Allow commenting", &store::Perms::annotate},
                               {"Allow filling in form fields and signing", &store::Perms::fill_forms},
                               {"Allow copying text, images and other content", &store::Perms::copy}};
  float last_y = -1;
  for (const Box& box : boxes) {
    const auto* node = gui.find(box.label);
    ASSERT_NE(node, nullptr) << box.label;
    EXPECT_GT(node->min.y, last_y) << box.label << " is out of order";
    last_y = node->min.y;
    const store::Perms before = perms;
    ASSERT_TRUE(gui.click(box.label, draw)) << box.label;
    store::Perms want = before;
    want.*box.field = !(before.*box.field);
    EXPECT_EQ(perms, want) << box.label;
    ASSERT_TRUE(gui.click(box.label, draw));
    EXPECT_EQ(perms, before) << box.label;
  }
  // Printing off: the high-quality box keeps its state and takes no click.
  ASSERT_TRUE(gui.click("Allow printing", draw));
  EXPECT_FALSE(perms.print);
  EXPECT_TRUE(perms.print_high);
  ASSERT_TRUE(gui.click("High quality printing", draw));
  EXPECT_TRUE(perms.print_high);
}

}  // namespace perms_ui_test
