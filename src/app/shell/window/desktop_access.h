#pragma once
// The window's accessibility tree in the form the desktop's accessibility service takes.

#include <cstdint>
#include <string_view>

#include "app/shell/window/a11y.h"
#include "platform/gui/access_tree.h"

namespace tirven::app_a11y {

struct DesktopPlace {
  std::uint64_t window = 0;  // the window's id for the service
  std::string_view title;    // its name there
  float screen_x = 0, screen_y = 0;
  bool active = false;  // it has the keyboard focus of the desktop
};

// One node per node reachable from the tree's root, in the dump's order; the root becomes the
// window. Empty for an empty tree.
platform::gui::access::Window desktop_tree(const Tree& tree, const DesktopPlace& place);

}  // namespace tirven::app_a11y
