#include "app/shell/window/focus_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace fo = tirven::focus_order;
using fo::Box;
using fo::Region;

struct OrderCase {
  const char* what;
  std::vector<Box> boxes;
  std::vector<std::size_t> expected;
};

TEST(FocusOrder, VisualOrderReadsRowsTopDownAndEachRowLeftToRight) {
  const std::vector<OrderCase> cases = {
      // A bar drawn from its right end first: Menu, theme, search, then the tabs.
      {"bar drawn right to left",
       {{1240, 8, 1274, 42}, {1200, 8, 1234, 42}, {900, 10, 1190, 40}, {120, 6, 300, 44}},
       {3, 2, 1, 0}},
      // A tab's close button is drawn before the tab it sits on the right of.
      {"close button after its tab", {{280, 10, 304, 34}, {120, 5, 310, 39}}, {1, 0}},
      // Two rows of a wrapped tool bar; heights differ within a row.
      {"wrapped rows",
       {{10, 50, 60, 80}, {10, 5, 60, 35}, {70, 8, 120, 32}, {70, 52, 100, 78}},
       {1, 2, 0, 3}},
      {"one box", {{0, 0, 10, 10}}, {0}},
      {"none", {}, {}},
      // Boxes at the same place keep the order they were drawn in.
      {"equal boxes", {{5, 5, 15, 15}, {5, 5, 15, 15}}, {0, 1}},
  };
  for (const OrderCase& c : cases) EXPECT_EQ(fo::visual_order(c.boxes), c.expected) << c.what;
}

TEST(FocusOrder, PanelsBelongToTheirRegions) {
  const std::vector<std::pair<const char*, Region>> cases = {
      {"ws_top", Region::TopBar},        {"##MainMenuBar", Region::TopBar},
      {"toolbar", Region::TopBar},       {"ws_modes", Region::ModeBar},
      {"ws_tools", Region::Tools},       {"toolprops", Region::Tools},
      {"navpane", Region::SidePane},     {"ws_rail", Region::SidePane},
      {"central", Region::Page},         {"central##child-2", Region::Page},
      {"toolspane", Region::RightPane},  {"findbar", Region::FindBar},
      {"status", Region::StatusBar},     {"Print", Region::Window},
      {"Keyboard Shortcuts", Region::Window},
  };
  for (const auto& [panel, region] : cases) EXPECT_EQ(fo::region_of_panel(panel), region) << panel;
  EXPECT_TRUE(fo::ordered_by_position(Region::TopBar));
  EXPECT_FALSE(fo::ordered_by_position(Region::Window));
  EXPECT_FALSE(fo::ordered_by_position(Region::SidePane));
}

TEST(FocusOrder, RegionsGoByKindThenPlaceAndWindowsFromTheTop) {
  std::vector<fo::Present> present = {
      {Region::Window, 1, {100, 100, 300, 300}},  // a window under another
      {Region::Page, 0, {50, 140, 1280, 860}},
      {Region::Tools, 0, {0, 140, 1280, 180}},    // the tool's properties bar, below the tool row
      {Region::TopBar, 0, {0, 0, 1280, 50}},
      {Region::Window, 0, {400, 100, 600, 300}},  // the window on top
      {Region::Tools, 0, {0, 94, 1280, 140}},     // the tool row
  };
  EXPECT_EQ(fo::region_order(present), (std::vector<std::size_t>{3, 5, 2, 1, 4, 0}));
}

TEST(FocusOrder, NextRegionGoesRoundBothWays) {
  struct Case {
    std::size_t count;
    std::optional<std::size_t> current;
    bool back;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {4, 0, false, 1}, {4, 3, false, 0}, {4, 0, true, 3}, {4, 2, true, 1},
      // From nowhere F6 starts at the first region, Shift+F6 at the last.
      {4, std::nullopt, false, 0}, {4, std::nullopt, true, 3},
      {1, 0, false, 0}, {0, std::nullopt, false, std::nullopt}, {3, 7, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fo::next_region(c.count, c.current, c.back), c.expected)
        << c.count << " from " << (c.current ? static_cast<long>(*c.current) : -1) << (c.back ? " back" : "");
}

}  // namespace
