#pragma once
// A window's accessibility tree as the application hands it to the desktop's accessibility
// service each frame: plain data, so that the window layer knows nothing of the application.

#include <cstdint>
#include <string>
#include <vector>

namespace tirven::platform::gui::access {

enum class Role : std::uint8_t {
  Unknown,
  Frame,
  Dialog,
  Panel,
  Label,
  PushButton,
  ToggleButton,
  CheckBox,
  RadioButton,
  Entry,     // a one-line field
  Text,      // a multi-line field
  Document,  // the page being read
  ComboBox,
  List,
  ListItem,
  MenuBar,
  Menu,
  MenuItem,
  CheckMenuItem,
  PageTabList,
  PageTab,
  TreeItem,
  Slider,
  ProgressBar,
  Image,
  Link,
};

enum State : std::uint32_t {
  kFocusable = 1u << 0,
  kFocused = 1u << 1,
  kCheckable = 1u << 2,
  kChecked = 1u << 3,
  kSelectable = 1u << 4,
  kSelected = 1u << 5,
  kExpandable = 1u << 6,
  kExpanded = 1u << 7,
  kEnabled = 1u << 8,
  kReadOnly = 1u << 9,
  kMultiLine = 1u << 10,
  kEditable = 1u << 11,
  kShowing = 1u << 12,
  kActive = 1u << 13,  // a window with the desktop's focus
};

// In the window's points; a window's own node spans it.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Node {
  std::uint64_t id = 0;  // the same node keeps its id from frame to frame
  Role role = Role::Unknown;
  std::string name;
  std::string description;
  std::string text;  // a field's, the document's, a combo box's or a slider's text
  // In characters of `text`: where its caret is (-1: none shown) and what of it is selected
  // (start == end: nothing).
  int caret = -1;
  int selection_start = 0, selection_end = 0;
  Rect bounds;
  std::uint32_t states = 0;
  std::vector<std::uint32_t> children;  // indices into the window's nodes, in reading order
};

struct Window {
  std::uint64_t id = 0;  // one per window of the desktop, kept while it is open
  float screen_x = 0, screen_y = 0;  // where the window's point 0,0 lies on the screen
  float scale = 1;                   // screen pixels per point
  std::vector<Node> nodes;           // nodes[0] is the window itself; empty: nothing to show
  std::uint64_t focus = 0;           // the node with the keyboard focus; 0 for none
};

// A reader asked for a control to be pressed or activated, or (focus) to take the keyboard
// focus.
struct Press {
  std::uint64_t window = 0;
  std::uint64_t node = 0;
  bool focus = false;
  friend bool operator==(const Press&, const Press&) = default;
};

}  // namespace tirven::platform::gui::access
