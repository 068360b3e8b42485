#include "app/shell/window/desktop_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace a11y = tirven::app_a11y;
namespace access = tirven::platform::gui::access;

a11y::Node make(a11y::NodeId id, a11y::Role role, std::string label, std::vector<a11y::NodeId> children = {}) {
  a11y::Node n;
  n.id = id;
  n.role = role;
  n.label = std::move(label);
  n.min = ImVec2(10, 10);
  n.max = ImVec2(60, 30);
  n.children = std::move(children);
  return n;
}

TEST(DesktopTree, RolesStatesAndOrderForTheReader) {
  a11y::Tree tree;
  tree.nodes.push_back(make(1, a11y::Role::Window, "", {2, 3, 4, 5, 6, 7, 8}));
  tree.nodes.push_back(make(2, a11y::Role::Button, "Home"));
  auto box = make(3, a11y::Role::CheckBox, "Wrap lines");
  box.checked = true;
  tree.nodes.push_back(box);
  auto doc = make(4, a11y::Role::MultilineTextInput, "tour.pdf, page 1 of 3");
  doc.document = true;
  doc.read_only = true;
  doc.value = "Page one.";
  tree.nodes.push_back(doc);
  auto field = make(5, a11y::Role::TextInput, "Find");
  field.value = "word";
  tree.nodes.push_back(field);
  auto off = make(6, a11y::Role::Button, "Print");
  off.disabled = true;
  // Scrolled out of its window: drawn but not showing.
  off.clip_min = ImVec2(0, 100);
  off.clip_max = ImVec2(200, 200);
  tree.nodes.push_back(off);
  auto item = make(7, a11y::Role::MenuItem, "Dark Theme");
  item.checked = false;
  tree.nodes.push_back(item);
  // A child list that points back up is cut.
  tree.nodes.push_back(make(8, a11y::Role::Group, "", {1, 2}));
  tree.root = 1;
  tree.focus = 2;
  const access::Window w =
      a11y::desktop_tree(tree, {.window = 3, .title = "tour.pdf - Tirven", .screen_x = 40, .screen_y = 50, .active = true});
  EXPECT_EQ(w.id, 3u);
  EXPECT_EQ(w.screen_x, 40);
  EXPECT_EQ(w.focus, 2u);
  struct Want {
    std::uint64_t id;
    access::Role role;
    std::string name;
    std::uint32_t on, off;
  };
  const std::uint32_t e = access::kEnabled, s = access::kShowing;
  const std::vector<Want> want = {
      {1, access::Role::Frame, "tour.pdf - Tirven", e | s | access::kActive, access::kFocused},
      {2, access::Role::PushButton, "Home", e | s | access::kFocusable | access::kFocused, access::kCheckable},
      {3, access::Role::CheckBox, "Wrap lines", access::kCheckable | access::kChecked, 0},
      {4, access::Role::Document, "tour.pdf, page 1 of 3", access::kReadOnly | access::kMultiLine, access::kEditable},
      {5, access::Role::Entry, "Find", access::kEditable | access::kFocusable, access::kReadOnly | access::kMultiLine},
      {6, access::Role::PushButton, "Print", 0, e | s | access::kFocusable},
      {7, access::Role::CheckMenuItem, "Dark Theme", access::kCheckable, access::kChecked},
      {8, access::Role::Panel, "", e, 0},
  };
  ASSERT_EQ(w.nodes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(want[i].id));
    EXPECT_EQ(w.nodes[i].id, want[i].id);
    EXPECT_EQ(w.nodes[i].role, want[i].role);
    EXPECT_EQ(w.nodes[i].name, want[i].name);
    EXPECT_EQ(w.nodes[i].states & want[i].on, want[i].on);
    EXPECT_EQ(w.nodes[i].states & want[i].off, 0u);
  }
  EXPECT_EQ(w.nodes[0].children, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(w.nodes[3].text, "Page one.");
  EXPECT_EQ(w.nodes[4].text, "word");
  // The group's own list named the window and Home again: each is placed once.
  EXPECT_TRUE(w.nodes[7].children.empty());
}

TEST(DesktopTree, EmptyTreeGivesNoNodes) {
  EXPECT_TRUE(a11y::desktop_tree(a11y::Tree{}, {.window = 1, .title = "T", .screen_x = 0, .screen_y = 0, .active = false}).nodes.empty());
}

}  // namespace
