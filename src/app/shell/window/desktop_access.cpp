#include "app/shell/window/desktop_access.h"

#include <unordered_map>

namespace tirven::app_a11y {

namespace {

namespace access = platform::gui::access;

access::Role desktop_role(const Node& n, bool root) {
  using R = access::Role;
  switch (n.role) {
    case Role::Unknown: return R::Unknown;
    case Role::Window: return root ? R::Frame : R::Panel;
    case Role::Dialog: return R::Dialog;
    case Role::Group: return R::Panel;
    case Role::Label: return R::Label;
    case Role::Button: return R::PushButton;
    case Role::ToggleButton: return R::ToggleButton;
    case Role::CheckBox: return R::CheckBox;
    case Role::RadioButton: return R::RadioButton;
    case Role::TextInput: return R::Entry;
    case Role::MultilineTextInput: return n.document ? R::Document : R::Text;
    case Role::ComboBox: return R::ComboBox;
    case Role::List: return R::List;
    case Role::ListItem: return R::ListItem;
    case Role::MenuBar: return R::MenuBar;
    case Role::Menu: return R::Menu;
    case Role::MenuItem: return n.checked ? R::CheckMenuItem : R::MenuItem;
    case Role::TabList: return R::PageTabList;
    case Role::Tab: return R::PageTab;
    case Role::TreeItem: return R::TreeItem;
    case Role::Slider: return R::Slider;
    case Role::ProgressIndicator: return R::ProgressBar;
    case Role::Image: return R::Image;
    case Role::Link: return R::Link;
  }
  return R::Unknown;
}

std::uint32_t desktop_states(const Node& n, const Tree& tree, bool root, bool active) {
  std::uint32_t s = 0;
  if (!n.disabled) s |= access::kEnabled;
  if (is_control(n.role) && !n.disabled) s |= access::kFocusable;
  if (n.id == tree.focus && !root) s |= access::kFocused;
  if (n.checked) s |= access::kCheckable | (*n.checked ? access::kChecked : 0u);
  if (n.role == Role::ListItem || n.role == Role::Tab || n.role == Role::TreeItem) s |= access::kSelectable;
  if (n.selected) s |= access::kSelected;
  if (n.expanded) s |= access::kExpandable | (*n.expanded ? access::kExpanded : 0u);
  if (n.read_only) s |= access::kReadOnly;
  if (n.role == Role::MultilineTextInput) s |= access::kMultiLine;
  if ((n.role == Role::TextInput || n.role == Role::MultilineTextInput) && !n.read_only && !n.disabled)
    s |= access::kEditable;
  // Scrolled out of view or cut away whole: drawn, but not showing.
  const ImVec2 lo = ImMax(n.min, n.clip_min), hi = ImMin(n.max, n.clip_max);
  if (hi.x > lo.x && hi.y > lo.y) s |= access::kShowing;
  if (root && active) s |= access::kActive;
  return s;
}

}  // namespace

access::Window desktop_tree(const Tree& tree, const DesktopPlace& place) {
  access::Window out;
  out.id = place.window;
  out.screen_x = place.screen_x;
  out.screen_y = place.screen_y;
  const Node* start = tree.root ? tree.find(tree.root) : (tree.nodes.empty() ? nullptr : &tree.nodes.front());
  if (!start) return out;
  std::unordered_map<NodeId, const Node*> by_id;
  by_id.reserve(tree.nodes.size());
  for (const Node& n : tree.nodes) by_id.emplace(n.id, &n);
  // Depth first from the root, each node once (a child list that points back up is cut).
  std::unordered_map<NodeId, std::uint32_t> placed;
  struct Item {
    const Node* node;
    std::uint32_t parent;
  };
  std::vector<Item> stack{{start, UINT32_MAX}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const Node& n = *item.node;
    if (placed.contains(n.id)) continue;
    const auto index = static_cast<std::uint32_t>(out.nodes.size());
    placed.emplace(n.id, index);
    const bool root = item.parent == UINT32_MAX;
    access::Node& d = out.nodes.emplace_back();
    d.id = n.id;
    d.role = desktop_role(n, root);
    d.name = root && n.label.empty() ? std::string(place.title) : n.label;
    d.description = n.description;
    d.text = n.value;
    d.caret = n.caret.value_or(-1);
    d.selection_start = n.selection_start;
    d.selection_end = n.selection_end;
    d.bounds = {n.min.x, n.min.y, n.max.x, n.max.y};
    d.states = desktop_states(n, tree, root, place.active);
    if (n.id == tree.focus && !root) out.focus = n.id;
    if (!root) out.nodes[item.parent].children.push_back(index);
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
      if (auto c = by_id.find(*it); c != by_id.end() && !placed.contains(*it)) stack.push_back({c->second, index});
  }
  return out;
}

}  // namespace tirven::app_a11y
