#pragma once
// The window's keyboard regions and the order of the controls inside them, as plain rules over
// rectangles, so that F6 and Tab can be tested without a window. The accessibility plug-in
// applies them to the controls each frame drew.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tirven::focus_order {

// The parts of the window that F6 and Shift+F6 move among, in the order F6 visits them.
enum class Region : std::uint8_t {
  TopBar,     // the top bar, or the classic menu bar, tab bar and toolbars
  ModeBar,    // the mode bar with the shared actions
  Tools,      // the tool row, the tool's properties bar, a page-editing mode's bar
  SidePane,   // the pane rail or strip and the side pane
  Page,       // the document area
  RightPane,  // the Tools pane and the form's Fields pane
  FindBar,
  StatusBar,
  Window,  // a dialog or tool window open over the rest
};

// The region a panel of the window belongs to, by the id it is drawn with ("ws_top",
// "findbar"...); Window for any other.
Region region_of_panel(std::string_view panel);

// Whether Tab moves along a region's controls by where they sit rather than by the order they
// were drawn in: the bars, drawn from both ends towards the middle.
bool ordered_by_position(Region region);

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The indices of `boxes` in reading order: rows from the top (a box whose middle lies within a
// row's height joins that row), left to right within a row. Equal boxes keep their order.
std::vector<std::size_t> visual_order(std::span<const Box> boxes);

// One region present in a frame: its kind, and for windows its place in the stacking order
// (0 for the one on top).
struct Present {
  Region region = Region::Window;
  std::size_t stacking = 0;
  Box box;
};

// The order F6 visits `present` in: by region, panels of one region by where they sit, windows
// from the one on top down.
std::vector<std::size_t> region_order(std::span<const Present> present);

// The region F6 (or Shift+F6 when `back`) moves to from `current` (an index into the order
// region_order gives, none when the focus is in no region): the next one round the order.
std::optional<std::size_t> next_region(std::size_t count, std::optional<std::size_t> current, bool back);

}  // namespace tirven::focus_order
