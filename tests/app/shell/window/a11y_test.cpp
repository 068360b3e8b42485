#include "app/shell/window/a11y.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "app/shell/chrome/fit_text.h"
#include "app/document/safety/safety.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace a11y = tirven::app_a11y;
namespace fixture = quorsel_core::testing;
using quorsel_core::testing::read_text;

// The fake keyboard's key index of each ImGui key is the key's own number plus one.
constexpr int kDown = ImGuiKey_DownArrow + 1;
constexpr int kUp = ImGuiKey_UpArrow + 1;
constexpr int kA11yTab = ImGuiKey_Tab + 1;
constexpr int kA11ySpace = ImGuiKey_Space + 1;
constexpr int kA11yEnter = ImGuiKey_Enter + 1;

// A headless ImGui context with the plug-in installed as the main window's.
class A11yFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k + 1;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    state = std::make_shared<a11y::A11yState>();
    plugin = &a11y::A11yPlugin::install(ctx, state, true, &kit);
    plugin->set_building(true);
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }

  void frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(ctx);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
  void frames(int n, const std::function<void()>& draw) {
    for (int i = 0; i < n; ++i) frame(draw);
  }

  const a11y::Node& by_label(std::string_view label) {
    for (const a11y::Node& n : plugin->last_tree().nodes)
      if (n.label == label) return n;
    ADD_FAILURE() << "no node labelled " << label;
    static const a11y::Node none;
    return none;
  }

  // Presses and releases the left button over the node's centre, over four frames.
  void click(const a11y::Node& node, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((node.min.x + node.max.x) / 2, (node.min.y + node.max.y) / 2);
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frames(2, draw);
  }

  void press(int key, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame(draw);
    io.KeysDown[key] = false;
    frames(3, draw);
  }

  ImGuiContext* ctx = nullptr;
  fakes::FakeToolkit kit;
  std::shared_ptr<a11y::A11yState> state;
  a11y::A11yPlugin* plugin = nullptr;
};

// ---- label rules -------------------------------------------------------------------------------

TEST(A11yLabels, ShownLabelFollowsImGuiIdRules) {
  struct Case { const char* in; const char* out; };
  for (auto c : {Case{"Open##file", "Open"}, Case{"Save###save-button", "Save"},
                 Case{"##hidden", ""}, Case{"Plain", "Plain"}, Case{"a#b", "a#b"},
                 Case{"Find##1##2", "Find"}})
    EXPECT_EQ(a11y::shown_label(c.in), c.out) << c.in;
}

TEST(A11yLabels, BetterLabelDropsIconGlyphsAndFallsBackToDescription) {
  struct Case { const char* label; const char* description; const char* out; };
  const Case cases[] = {
      {"\uE8FF", "Zoom In", "Zoom In"},           // icon only, described
      {"\uE161 Save", "", "Save"},                // icon, space, word
      {"\uE161 Save", "Store", "Save"},           // a readable label wins over the description
      {"  Open  ", "", "Open"},                   // trimmed
      {"\uE5CD", "", "\uE5CD"},                   // icon only, nothing better: unchanged
      {"", "Close", "Close"},                     // empty label
      {"\u2014", "Dash", "Dash"},                 // punctuation only
      {"\uE161 +", "", "\uE161 +"},              // no letter or digit, no description
      {"\uF8FF\uE000 x", "", "x"},                // both ends of the private use area
      {"\uF900", "", "\uF900"},                   // just above it: a CJK ideograph
      {"\uE000 \u0661\u0662", "", "\u0661\u0662"},  // Arabic-Indic digits
      {"\u00C9t\u00E9", "", "\u00C9t\u00E9"},
      {"\u65E5\u672C \uE8B6", "Search", "\u65E5\u672C"},
      {"Save As\u2026", "", "Save As\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(a11y::better_label(c.label, c.description), c.out) << c.label;
}

// ---- dump text ---------------------------------------------------------------------------------

TEST(A11yDump, WritesOneLinePerNodeThenTheFocus) {
  a11y::Tree t;
  auto add = [&](a11y::NodeId id, a11y::Role role, std::string label, std::string value, std::string desc,
                 std::vector<a11y::NodeId> children) {
    a11y::Node n;
    n.id = id;
    n.role = role;
    n.label = std::move(label);
    n.value = std::move(value);
    n.description = std::move(desc);
    n.children = std::move(children);
    t.nodes.push_back(std::move(n));
  };
  add(1, a11y::Role::Window, "", "", "", {2, 3, 99, 4});
  add(2, a11y::Role::Button, "Open", "", "Open a file", {});
  add(3, a11y::Role::Group, "", "", "", {5, 6});
  add(4, a11y::Role::MultilineTextInput, "Doc, page 1 of 2", "line one\nline two", "", {});
  add(5, a11y::Role::TextInput, "Name", "x", "", {});
  add(6, a11y::Role::Button, "Save", "", "", {});
  t.find(6)->disabled = true;
  t.root = 1;
  t.focus = 5;
  EXPECT_EQ(a11y::dump_text(t),
            "Window\n"
            "  Button \"Open\" [Open a file]\n"
            "  Group\n"
            "    TextInput \"Name\" = \"x\"  <focused>\n"
            "    Button \"Save\"  <disabled>\n"
            "  MultilineTextInput \"Doc, page 1 of 2\" = \"line one line two\"\n"
            "focus: TextInput \"Name\"\n");

  // Without a root the walk starts at the first node; a focus without a label shows its
  // value; a focus outside the tree leaves the line bare.
  t.root = 0;
  t.nodes.erase(t.nodes.begin());
  t.focus = 4;
  t.find(4)->label.clear();
  std::string text = a11y::dump_text(t);
  EXPECT_EQ(text, "Button \"Open\" [Open a file]\nfocus: MultilineTextInput \"line one line two\"\n");
  t.focus = 42;
  EXPECT_TRUE(a11y::dump_text(t).ends_with("\nfocus: \n"));
}

TEST(A11yDump, CutsEachTextAt160Characters) {
  a11y::Tree t;
  a11y::Node n;
  n.id = 7;
  n.role = a11y::Role::Label;
  // Two-byte characters show that the limit counts characters, not bytes.
  for (int i = 0; i < 200; ++i) n.label += "\u00E9";
  t.nodes.push_back(n);
  t.root = 7;
  t.focus = 7;
  std::string expected;
  for (int i = 0; i < 160; ++i) expected += "\u00E9";
  EXPECT_EQ(a11y::dump_text(t), "Label \"" + expected + "\"  <focused>\nfocus: Label \"" + expected + "\"\n");
}

TEST(A11yFind, FirstLabelledFollowsTheDumpOrder) {
  a11y::Tree t;
  auto add = [&](a11y::NodeId id, std::string label, std::vector<a11y::NodeId> children, ImVec2 min = {0, 0},
                 ImVec2 max = {0, 0}) {
    a11y::Node n;
    n.id = id;
    n.role = a11y::Role::Button;
    n.label = std::move(label);
    n.children = std::move(children);
    n.min = min;
    n.max = max;
    t.nodes.push_back(std::move(n));
  };
  // Node 6 comes first in the list but sits after node 3's subtree in the walk; node 8 is
  // not reachable from the root; node 7 points back to its parent.
  add(6, "Post", {});
  add(1, "", {2, 3, 6});
  add(2, "Reply", {});
  add(3, "", {4, 7});
  add(4, "Post", {}, {10, 20}, {30, 40});
  add(7, "", {3});
  add(8, "Orphan", {});
  t.root = 1;
  ASSERT_NE(first_labelled(t, "Post"), nullptr);
  EXPECT_EQ(first_labelled(t, "Post")->id, 4u);
  EXPECT_EQ(first_labelled(t, "Reply")->id, 2u);
  EXPECT_EQ(first_labelled(t, "Orphan"), nullptr);
  EXPECT_EQ(first_labelled(t, "Pos"), nullptr);  // exact labels only
  EXPECT_EQ(first_labelled(t, "post"), nullptr);
  EXPECT_EQ(first_labelled(t, ""), nullptr);  // the root has no label, and is no match
  EXPECT_EQ(first_labelled(a11y::Tree{}, "Post"), nullptr);
}

// ---- what a window lets show ---------------------------------------------------------------------

// A narrow window cuts off a long button (a label that cannot wrap) at its right edge and a scrolling child hides its
// later rows: the nodes say so, and the cut-off report names exactly the control its window
// cuts off (a row scrolled out of a scrolling list is no fault).
TEST_F(A11yFrames, NodesKnowWhatTheirWindowShowsOfThem) {
  bool on = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(220, 200));
    a11y::begin_window("Narrow", nullptr, ImGuiWindowFlags_NoScrollbar);
    a11y::button("Short");
    a11y::button("A button whose label is much too long for this window");
    a11y::begin_child("##rows", ImVec2(0, 60));
    for (int i = 0; i < 20; ++i) a11y::button(("Row " + std::to_string(i)).c_str());
    a11y::end_child();
    a11y::end_window();
    ImGui::SetNextWindowPos(ImVec2(400, 20));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    a11y::begin_window("Roomy", nullptr);
    a11y::checkbox("Fits", &on);
    a11y::end_window();
  };
  frames(3, draw);
  // Whole widgets are clicked whole; one cut off at the edge where it shows; one scrolled out
  // of view nowhere.
  const a11y::Node& short_button = by_label("Short");
  const auto whole = a11y::clickable_part(short_button);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->first.x, short_button.min.x);
  EXPECT_EQ(whole->second.y, short_button.max.y);
  EXPECT_TRUE(a11y::clickable_part(by_label("Row 0")).has_value());
  const a11y::Node& long_box = by_label("A button whose label is much too long for this window");
  EXPECT_LT(long_box.clip_max.x, long_box.max.x);
  const auto cut_part = a11y::clickable_part(long_box);
  ASSERT_TRUE(cut_part.has_value());
  EXPECT_EQ(cut_part->second.x, long_box.clip_max.x);
  const a11y::Node& hidden_row = by_label("Row 19");
  EXPECT_FALSE(a11y::clickable_part(hidden_row).has_value());
  EXPECT_TRUE(hidden_row.scrolls);
  EXPECT_NE(hidden_row.window, by_label("Short").window) << "the row is drawn in the child window";

  const auto cut = a11y::cut_controls(plugin->last_tree(), "Narrow");
  ASSERT_TRUE(cut.has_value());
  ASSERT_EQ(cut->size(), 1u) << ::testing::PrintToString(*cut);
  EXPECT_TRUE(cut->front().starts_with("Button \"A button whose label is much too long for this window\" "))
      << cut->front();
  EXPECT_NE(cut->front().find(" outside Window \"Narrow\" 20,20-240,220"), std::string::npos) << cut->front();
  EXPECT_EQ(a11y::cut_controls(plugin->last_tree(), "Roomy"), std::vector<std::string>{});
  EXPECT_FALSE(a11y::cut_controls(plugin->last_tree(), "Absent").has_value());
}

// A window that sizes its height to a content of fractional height fits it whole; one short of
// its content by a fraction of a point has a scroll bar for nothing, and says so; one with
// more to show than its room scrolls as it should.
TEST_F(A11yFrames, AWindowSizedToItsContentHasNoScrollBarForNothing) {
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(300, 0), ImGuiCond_FirstUseEver);
    // Padding of a fractional height, as a scaled interface gives.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 7.25f));
    a11y::begin_window("Fitted", nullptr);
    ImGui::Dummy(ImVec2(100, 40));
    a11y::button("OK");
    a11y::end_window();
    ImGui::PopStyleVar();
    ImGui::SetNextWindowPos(ImVec2(350, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 120));
    a11y::begin_window("Short", nullptr);
    ImGui::Dummy(ImVec2(100, ImGui::GetContentRegionAvail().y + 1.5f));
    a11y::end_window();
    ImGui::SetNextWindowPos(ImVec2(10, 300));
    ImGui::SetNextWindowSize(ImVec2(300, 120));
    a11y::begin_window("Long", nullptr);
    ImGui::Dummy(ImVec2(100, 400));
    a11y::end_window();
  };
  frames(4, draw);
  EXPECT_EQ(a11y::cut_controls(plugin->last_tree(), "Fitted"), std::vector<std::string>{});
  EXPECT_EQ(ImGui::FindWindowByName("Fitted")->ScrollMax.y, 0.0f);
  const auto short_of = a11y::cut_controls(plugin->last_tree(), "Short");
  ASSERT_TRUE(short_of.has_value()) << ImGui::FindWindowByName("Short")->ScrollMax.y;
  EXPECT_EQ(*short_of, std::vector<std::string>{"Window \"Short\" 350,10-650,130 has a scroll bar for 1.00 points"})
      << ImGui::FindWindowByName("Short")->ScrollMax.y;
  EXPECT_EQ(a11y::cut_controls(plugin->last_tree(), "Long"), std::vector<std::string>{});
}

TEST_F(A11yFrames, AControlDrawnOverPartOfAnotherIsCutButOneUnderAnotherIsNot) {
  const auto at = [](float x, float y, const char* id, ImVec2 size, const char* name) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    a11y::invisible_button(id, size, 0, a11y::Role::Button);
    a11y::name(name);
  };
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    a11y::begin_window("Bar", nullptr, ImGuiWindowFlags_NoScrollbar);
    // A mode, and an action placed from the right edge that ran into it.
    at(20, 40, "##protect", {41, 44}, "Protect");
    at(24, 45, "##undo", {34, 34}, "Undo");
    // A tab drawn after its close button, around it; and two neighbours sharing an edge.
    at(200, 40, "##close", {24, 24}, "Close");
    at(150, 35, "##tab", {90, 34}, "Tab");
    at(300, 40, "##left", {40, 30}, "Left");
    at(340, 40, "##right", {40, 30}, "Right");
    a11y::end_window();
  };
  frames(3, draw);
  const auto cut = a11y::cut_controls(plugin->last_tree(), "Bar");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, std::vector<std::string>{"Button \"Undo\" 24,45-58,79 over Button \"Protect\" 20,40-61,84"});
}

TEST_F(A11yFrames, ControlsWithoutANameAreListedWithTheirWindow) {
  std::string hidden = "1-3", named, spoken;
  bool on = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    a11y::begin_window("Form");
    a11y::text("Range:");
    a11y::input_text("##range", &hidden);
    a11y::input_text("##named", &named);
    a11y::name("Named afterwards");
    a11y::name_next("Named before");
    a11y::input_text("##spoken", &spoken);
    // A name given in advance is for a control whose label shows nothing.
    a11y::name_next("Not used");
    a11y::checkbox("Own label", &on);
    a11y::button("\uE8B6##icon");
    a11y::button("\uE8B7##described");
    a11y::describe("Search");
    a11y::end_window();
  };
  frames(2, draw);
  EXPECT_EQ(by_label("Named before").role, a11y::Role::TextInput);
  EXPECT_EQ(by_label("Own label").role, a11y::Role::CheckBox);
  const auto unnamed = a11y::unnamed_controls(plugin->last_tree(), "Form");
  ASSERT_TRUE(unnamed.has_value());
  ASSERT_EQ(unnamed->size(), 2u) << ::testing::PrintToString(*unnamed);
  EXPECT_TRUE((*unnamed)[0].starts_with("TextInput \"\" = \"1-3\" ")) << (*unnamed)[0];
  EXPECT_TRUE((*unnamed)[0].ends_with(" in Window \"Form\"")) << (*unnamed)[0];
  EXPECT_TRUE((*unnamed)[1].starts_with("Button \"\uE8B6\" ")) << (*unnamed)[1];
  EXPECT_FALSE(a11y::unnamed_controls(plugin->last_tree(), "Absent").has_value());
}

// ---- widgets record their nodes ------------------------------------------------------------------

TEST_F(A11yFrames, WidgetsRecordRolesLabelsValuesAndBounds) {
  bool wrap = true;
  std::string name = "Ada";
  std::string notes = "first\nsecond";
  std::string secret = "hunter2";
  int size = 12;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(500, 520));
    a11y::begin_window("Tools##main", nullptr, ImGuiWindowFlags_MenuBar);
    if (a11y::begin_menu_bar()) {
      if (a11y::begin_menu("File")) a11y::end_menu();
      a11y::end_menu_bar();
    }
    a11y::button("Open##open");
    a11y::button("\uE8FF##zoom");
    a11y::describe("Zoom In");
    a11y::button("\uE161 Save");
    a11y::checkbox("Wrap lines", &wrap);
    a11y::radio_button("Portrait", true);
    a11y::input_text("Name", &name);
    a11y::input_text("Password", &secret, ImGuiInputTextFlags_Password);
    a11y::input_text_with_hint("##find", "Find text", &name);
    a11y::input_text_multiline("Notes", &notes, ImVec2(200, 40), ImGuiInputTextFlags_ReadOnly);
    a11y::slider_int("Size", &size, 1, 72);
    if (a11y::begin_combo("Zoom", "125%")) a11y::end_combo();
    a11y::text("Hello");
    a11y::progress_bar(0.5f);
    if (a11y::begin_list_box("Recent", ImVec2(200, 50))) {
      a11y::selectable("a.pdf", true);
      a11y::selectable("b.pdf");
      a11y::end_list_box();
    }
    if (a11y::begin_tab_bar("tabs")) {
      if (a11y::begin_tab_item("One")) {
        a11y::text("Inside one");
        a11y::end_tab_item();
      }
      if (a11y::begin_tab_item("Two")) a11y::end_tab_item();
      a11y::end_tab_bar();
    }
    if (a11y::tree_node("Chapter", ImGuiTreeNodeFlags_DefaultOpen)) {
      a11y::text("Section");
      a11y::tree_pop();
    }
    a11y::end_window();
  };
  frames(3, draw);

  struct Expect { const char* label; a11y::Role role; const char* value; };
  const Expect expected[] = {
      {"Tools", a11y::Role::Window, ""},      {"File", a11y::Role::MenuItem, ""},
      {"Open", a11y::Role::Button, ""},       {"Zoom In", a11y::Role::Button, ""},
      {"Save", a11y::Role::Button, ""},       {"Wrap lines", a11y::Role::CheckBox, ""},
      {"Portrait", a11y::Role::RadioButton, ""}, {"Name", a11y::Role::TextInput, "Ada"},
      {"Password", a11y::Role::TextInput, ""}, {"Find text", a11y::Role::TextInput, "Ada"},
      {"Notes", a11y::Role::MultilineTextInput, "first\nsecond"},
      {"Size", a11y::Role::Slider, "12"},     {"Zoom", a11y::Role::ComboBox, "125%"},
      {"Hello", a11y::Role::Label, ""},       {"Recent", a11y::Role::List, ""},
      {"a.pdf", a11y::Role::ListItem, ""},    {"One", a11y::Role::Tab, ""},
      {"Two", a11y::Role::Tab, ""},           {"Chapter", a11y::Role::TreeItem, ""},
  };
  const a11y::Node& window = by_label("Tools");
  for (const Expect& e : expected) {
    const a11y::Node& n = by_label(e.label);
    EXPECT_EQ(n.role, e.role) << e.label;
    EXPECT_EQ(n.value, e.value) << e.label;
    EXPECT_LT(n.min.x, n.max.x) << e.label;
    EXPECT_LT(n.min.y, n.max.y) << e.label;
    EXPECT_GE(n.min.x, window.min.x) << e.label;
    EXPECT_GE(n.min.y, window.min.y) << e.label;
    EXPECT_LE(n.max.x, window.max.x + 0.5f) << e.label;
    EXPECT_LE(n.max.y, window.max.y + 0.5f) << e.label;
  }
  EXPECT_EQ(window.min.x, 20);
  EXPECT_EQ(window.max.y, 540);
  EXPECT_EQ(by_label("Wrap lines").checked, std::optional<bool>(true));
  EXPECT_TRUE(by_label("Notes").read_only);
  EXPECT_TRUE(by_label("a.pdf").selected);
  EXPECT_FALSE(by_label("b.pdf").selected);
  EXPECT_TRUE(by_label("One").selected);
  EXPECT_FALSE(by_label("Two").selected);
  EXPECT_LE(by_label("One").max.x, by_label("Two").min.x);  // each tab has its own bounds
  EXPECT_EQ(by_label("Chapter").expanded, std::optional<bool>(true));
  EXPECT_EQ(by_label("Zoom").expanded, std::optional<bool>(false));

  // Structure: what a container draws is its child.
  const a11y::Tree& t = plugin->last_tree();
  auto child_labels = [&](const a11y::Node& n) {
    std::vector<std::string> out;
    for (a11y::NodeId id : n.children)
      if (const a11y::Node* c = t.find(id)) out.push_back(c->label);
    return out;
  };
  ASSERT_NE(t.find(t.root), nullptr);
  EXPECT_EQ(child_labels(*t.find(t.root)), std::vector<std::string>{"Tools"});
  EXPECT_EQ(child_labels(by_label("One")), std::vector<std::string>{"Inside one"});
  EXPECT_EQ(child_labels(by_label("Chapter")), std::vector<std::string>{"Section"});
  EXPECT_EQ(child_labels(by_label("Recent")), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  const a11y::Node* bar = t.find(window.children.front());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role, a11y::Role::MenuBar);
  EXPECT_EQ(child_labels(*bar), std::vector<std::string>{"File"});
  // Node ids are unique.
  std::set<a11y::NodeId> ids;
  for (const a11y::Node& n : t.nodes) EXPECT_TRUE(ids.insert(n.id).second) << n.label;
}

TEST_F(A11yFrames, NameLabelsTheLastWidgetAndItemRecordsRawWidgets) {
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    a11y::begin_window("W");
    a11y::button("\uE8B6##search");
    a11y::name("Search");
    ImGui::Button("raw");
    a11y::item(a11y::Role::Image, "Logo");
    a11y::end_window();
  };
  frames(2, draw);
  EXPECT_EQ(by_label("Search").role, a11y::Role::Button);
  EXPECT_EQ(by_label("Logo").role, a11y::Role::Image);
}

TEST_F(A11yFrames, NothingIsRecordedWhileBuildingIsOff) {
  plugin->set_building(false);
  int clicks = 0;
  frames(2, [&] {
    a11y::begin_window("W");
    if (a11y::button("B")) ++clicks;
    a11y::name("Named");
    a11y::end_window();
  });
  EXPECT_TRUE(plugin->last_tree().nodes.empty());
  EXPECT_FALSE(plugin->building());
}

// ---- focus ---------------------------------------------------------------------------------------

TEST_F(A11yFrames, FocusFollowsClicksAndKeyboardNavigation) {
  std::string field;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    a11y::begin_window("Panel");
    a11y::button("First");
    a11y::button("Second");
    a11y::input_text("Field", &field);
    a11y::end_window();
  };
  frames(2, draw);
  // ImGui gives the keyboard focus to the first widget of the window that takes the focus.
  EXPECT_EQ(plugin->last_tree().focus, by_label("First").id);

  a11y::NodeId second = by_label("Second").id;
  click(by_label("Second"), draw);
  EXPECT_EQ(plugin->last_tree().focus, second);

  press(kDown, draw);
  EXPECT_EQ(plugin->last_tree().focus, by_label("Field").id);
  press(kUp, draw);
  press(kUp, draw);
  EXPECT_EQ(plugin->last_tree().focus, by_label("First").id);

  click(by_label("Field"), draw);
  EXPECT_EQ(plugin->last_tree().focus, by_label("Field").id);
  std::string dump = a11y::dump_text(plugin->last_tree());
  EXPECT_NE(dump.find("  TextInput \"Field\"  <focused>\n"), std::string::npos) << dump;
  EXPECT_TRUE(dump.ends_with("focus: TextInput \"Field\"\n")) << dump;
}

TEST_F(A11yFrames, JumpToMenuBarFocusesTheAnchor) {
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    a11y::begin_window("Main", nullptr, ImGuiWindowFlags_MenuBar);
    if (a11y::begin_menu_bar()) {
      bool open = a11y::begin_menu("File");
      a11y::menu_anchor(ctx, a11y::last_item_id());
      if (open) {
        a11y::menu_item("Open");
        a11y::end_menu();
      }
      if (a11y::begin_menu("Edit")) a11y::end_menu();
      a11y::end_menu_bar();
    }
    a11y::button("Body");
    a11y::end_window();
  };

  // Before any menu bar was drawn only keyboard mode changes.
  frames(2, [&] {
    a11y::begin_window("Main");
    a11y::button("Body");
    a11y::end_window();
  });
  click(by_label("Body"), [&] {
    a11y::begin_window("Main");
    a11y::button("Body");
    a11y::end_window();
  });
  a11y::NodeId body = by_label("Body").id;
  EXPECT_FALSE(plugin->keyboard_mode());
  a11y::focus_menu_bar(ctx);
  EXPECT_TRUE(plugin->keyboard_mode());
  frames(2, draw);
  EXPECT_EQ(plugin->last_tree().focus, body);

  a11y::focus_menu_bar(ctx);
  frames(2, draw);
  EXPECT_EQ(plugin->last_tree().focus, by_label("File").id);
}

// ImGui's own keyboard navigation off, as in the application: Tab is the plug-in's.
class A11yTabbing : public A11yFrames {
 protected:
  void SetUp() override {
    A11yFrames::SetUp();
    ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
  }
  void press_with(int key, bool shift, const std::function<void()>& draw) {
    ImGui::GetIO().KeyShift = shift;
    press(key, draw);
    ImGui::GetIO().KeyShift = false;
  }
  std::string focused() {
    const a11y::Tree& t = plugin->last_tree();
    const a11y::Node* n = t.find(t.focus);
    return n ? n->label : std::string("(none)");
  }
};

TEST_F(A11yTabbing, TabVisitsEveryControlOfTheWindowInDrawingOrder) {
  bool on = false;
  int copies = 1, choice = 0;
  std::string field, other;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 500));
    a11y::begin_window("Panel");
    a11y::button("One");
    a11y::checkbox("Two", &on);
    ImGui::BeginDisabled();
    a11y::button("Greyed out");
    ImGui::EndDisabled();
    if (a11y::radio_button("Three", choice == 3)) choice = 3;
    a11y::input_text("Four", &field);
    a11y::name_next("Five");
    a11y::input_int("##five", &copies);
    if (a11y::begin_combo("Six", "first")) {
      a11y::selectable("first");
      a11y::end_combo();
    }
    a11y::begin_child("##inner", ImVec2(0, 80), true);
    a11y::button("Seven");
    a11y::end_child();
    a11y::end_window();
    ImGui::SetNextWindowPos(ImVec2(420, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    a11y::begin_window("Other");
    a11y::button("Elsewhere");
    a11y::end_window();
  };
  frames(2, draw);
  click(by_label("One"), draw);
  ASSERT_EQ(focused(), "One");
  // The disabled button is passed over, the child window's button is in its place, the
  // other window is never reached, and the last control leads round to the first.
  // A number field's step buttons come after it, named after it.
  for (const char* next : {"Two", "Three", "Four", "Five", "Decrease Five", "Increase Five", "Six", "Seven", "One"}) {
    press(kA11yTab, draw);
    EXPECT_EQ(focused(), next);
  }
  press_with(kA11yTab, true, draw);
  EXPECT_EQ(focused(), "Seven");
  press_with(kA11yTab, true, draw);
  EXPECT_EQ(focused(), "Six");
  press_with(kA11yTab, true, draw);
  EXPECT_EQ(focused(), "Increase Five");
  // The step button Tab reached is pressed by Space.
  press(kA11ySpace, draw);
  EXPECT_EQ(copies, 2);
  press_with(kA11yTab, true, draw);
  press_with(kA11yTab, true, draw);
  EXPECT_EQ(focused(), "Five");
  // A field reached by Tab takes the typing; Tab from it moves on and leaves it.
  EXPECT_EQ(GImGui->ActiveId, by_label("Five").id);
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Decrease Five");
  EXPECT_EQ(GImGui->ActiveId, 0u);
  // The highlight shows on the control reached.
  EXPECT_FALSE(GImGui->NavDisableHighlight);
}

TEST_F(A11yTabbing, SpaceAndEnterPressTheControlThatTabReached) {
  int pressed = 0, default_action = 0;
  bool on = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    a11y::begin_window("Dialog");
    a11y::button("Start");
    if (a11y::button("Count")) ++pressed;
    a11y::checkbox("Box", &on);
    // The window's own Enter, as a dialog's default button reads it.
    if (ImGui::IsKeyPressed(kA11yEnter, false)) ++default_action;
    a11y::end_window();
  };
  frames(2, draw);
  click(by_label("Start"), draw);
  press(kA11yTab, draw);
  ASSERT_EQ(focused(), "Count");
  press(kA11ySpace, draw);
  EXPECT_EQ(pressed, 1);
  press(kA11yEnter, draw);
  EXPECT_EQ(pressed, 2);
  EXPECT_EQ(default_action, 0) << "the focused control took the Enter";
  press(kA11yTab, draw);
  press(kA11ySpace, draw);
  EXPECT_TRUE(on);
  // After a click the keys are the window's again.
  click(by_label("Count"), draw);
  EXPECT_EQ(pressed, 3);
  press(kA11ySpace, draw);
  press(kA11yEnter, draw);
  EXPECT_EQ(pressed, 3);
  EXPECT_EQ(default_action, 1);
}

TEST_F(A11yTabbing, AWidgetThatReadsTabKeepsTheFocus) {
  std::string code = "x", plain;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    a11y::begin_window("Editor");
    a11y::input_text_multiline("Code", &code, ImVec2(200, 60), ImGuiInputTextFlags_AllowTabInput);
    a11y::input_text("Plain", &plain);
    a11y::button("Canvas");
    // A page's own fields, moved between by Tab.
    if (ImGui::IsItemFocused() && ImGui::IsKeyPressed(kA11yTab)) a11y::claim_tab();
    a11y::button("After");
    a11y::end_window();
  };
  frames(2, draw);
  click(by_label("Code"), draw);
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Code");
  EXPECT_NE(code.find('\t'), std::string::npos) << "the field took the Tab as a character";
  click(by_label("Canvas"), draw);
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Canvas");
  click(by_label("Plain"), draw);
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Canvas");
}

constexpr int kF6 = 295;  // GLFW_KEY_F6: the plug-in reads F6 by its key code

// The window's parts as the application draws them: fixed panels that take no focus when they
// appear, named as the regions are.
void panel(const char* name, ImVec2 pos, ImVec2 size) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  a11y::begin_window(name, nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
}

void button_at(const char* label, ImVec2 at) {
  ImGui::SetCursorScreenPos(at);
  a11y::button(label);
}

TEST_F(A11yTabbing, F6MovesAmongRegionsAndTheFirstTabOfAFreshWindowReachesTheTopBar) {
  bool dialog = false;
  auto draw = [&] {
    // The top bar is drawn from its right end: Menu first, Home last.
    panel("ws_top", {0, 0}, {800, 50});
    button_at("Menu", {720, 10});
    button_at("Search", {400, 10});
    button_at("Home", {10, 10});
    a11y::end_window();
    panel("central", {0, 50}, {800, 550});
    button_at("Page", {300, 300});
    a11y::end_window();
    if (!dialog) return;
    // A window of its own, focused when it appears.
    ImGui::SetNextWindowPos({200, 100});
    ImGui::SetNextWindowSize({300, 200});
    a11y::begin_window("Print");
    a11y::button("OK");
    a11y::button("Cancel");
    a11y::end_window();
  };
  frames(3, draw);
  EXPECT_EQ(plugin->last_tree().focus, plugin->last_tree().root) << "nothing has the focus yet";
  // Tab follows where the bar's controls sit, not the order they were drawn in.
  for (const char* next : {"Home", "Search", "Menu", "Home"}) {
    press(kA11yTab, draw);
    EXPECT_EQ(focused(), next);
  }
  press(kA11yTab, draw);
  for (const char* next : {"Page", "Search"}) {
    press(kF6, draw);
    EXPECT_EQ(focused(), next) << "F6 goes on to the next region, back to a region's control of before";
  }
  dialog = true;
  frames(2, draw);
  EXPECT_EQ(focused(), "OK") << "a window takes the focus as it opens";
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Cancel") << "and keeps Tab to itself";
  for (const char* next : {"Search", "Page", "Cancel"}) {
    press(kF6, draw);
    EXPECT_EQ(focused(), next) << "F6 goes on to the next region, back to a region's control of before";
  }
  for (const char* next : {"Page", "Search", "Cancel"}) {
    press_with(kF6, true, draw);
    EXPECT_EQ(focused(), next) << "Shift+F6 goes back";
  }
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "OK") << "Tab stays within the region F6 reached";
}

TEST_F(A11yTabbing, AFreshWindowsShiftTabReachesTheLastRegionsLastControl) {
  auto draw = [&] {
    panel("ws_top", {0, 0}, {800, 50});
    button_at("Home", {10, 10});
    a11y::end_window();
    panel("status", {0, 560}, {800, 40});
    button_at("Zoom", {10, 565});
    button_at("Fit", {100, 565});
    a11y::end_window();
  };
  frames(3, draw);
  press_with(kA11yTab, true, draw);
  EXPECT_EQ(focused(), "Fit");
}

TEST_F(A11yTabbing, UpAndDownMoveAlongTheRowsOfATreeAndRightOpensARow) {
  bool open = false;
  auto draw = [&] {
    panel("navpane", {0, 0}, {300, 600});
    a11y::button("New bookmark");
    for (const char* title : {"Chapter 1", "Chapter 2", "Chapter 3"}) {
      ImGui::PushID(title);
      // The row's own expand button is no Tab stop.
      ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
      a11y::small_button(">");
      ImGui::PopItemFlag();
      ImGui::SameLine();
      a11y::selectable(title);
      const bool has_children = std::string_view(title) == "Chapter 2";
      a11y::row(a11y::Role::TreeItem, has_children ? std::optional<bool>(open) : std::nullopt);
      if (has_children && a11y::focused_key(ImGuiKey_RightArrow)) open = true;
      ImGui::PopID();
    }
    a11y::button("After");
    a11y::end_window();
  };
  frames(2, draw);
  click(by_label("New bookmark"), draw);
  press(kA11yTab, draw);
  ASSERT_EQ(focused(), "Chapter 1") << "one Tab stop a row";
  press(kDown, draw);
  EXPECT_EQ(focused(), "Chapter 2");
  press(ImGuiKey_RightArrow + 1, draw);
  EXPECT_TRUE(open);
  const a11y::Node& row = by_label("Chapter 2");
  EXPECT_EQ(row.role, a11y::Role::TreeItem);
  EXPECT_EQ(row.expanded, std::optional<bool>(true));
  press(kDown, draw);
  press(kDown, draw);
  EXPECT_EQ(focused(), "Chapter 3") << "Down stops at the last row";
  press(kUp, draw);
  EXPECT_EQ(focused(), "Chapter 2");
  press(kA11yTab, draw);
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "After");
}

TEST_F(A11yTabbing, AChoiceListOrTabRowIsOneTabStopAndTheArrowsChoose) {
  std::size_t category = 0, tab = 0;
  auto draw = [&] {
    panel("Preferences", {0, 0}, {600, 500});
    a11y::button("Before");
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name = "Category " + std::to_string(i);
      if (a11y::selectable(name.c_str(), category == i)) category = i;
      a11y::row(a11y::Role::ListItem, std::nullopt, category == i);
      if (a11y::keyboard_focus_on(a11y::last_item_id())) category = i;
    }
    a11y::button("Setting");
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name = "Tab " + std::to_string(i);
      if (i) ImGui::SameLine();
      if (a11y::button(name.c_str())) tab = i;
      a11y::row(a11y::Role::Tab, std::nullopt, tab == i);
      if (a11y::keyboard_focus_on(a11y::last_item_id())) tab = i;
    }
    a11y::button("After");
    a11y::end_window();
  };
  frames(2, draw);
  click(by_label("Before"), draw);
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Category 0");
  press(kDown, draw);
  press(kDown, draw);
  EXPECT_EQ(focused(), "Category 2");
  EXPECT_EQ(category, 2u) << "the category reached is the one shown";
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Setting") << "the other rows are no Tab stops";
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "Tab 0");
  press(ImGuiKey_RightArrow + 1, draw);
  EXPECT_EQ(focused(), "Tab 1");
  EXPECT_EQ(tab, 1u);
  press(kA11yTab, draw);
  EXPECT_EQ(focused(), "After");
  press_with(kA11yTab, true, draw);
  EXPECT_EQ(focused(), "Tab 1") << "back to the chosen tab";
  press_with(kA11yTab, true, draw);
  press_with(kA11yTab, true, draw);
  EXPECT_EQ(focused(), "Category 2");
}

TEST_F(A11yTabbing, AMenuOpenedFromTheKeyboardIsWalkedWithTheArrows) {
  std::string chosen;
  auto draw = [&] {
    panel("ws_top", {0, 0}, {800, 50});
    button_at("Menu", {720, 10});
    if (ImGui::IsItemClicked() || GImGui->NavActivateId == GImGui->LastItemData.ID) ImGui::OpenPopup("menu");
    a11y::menu_anchor(ctx, a11y::last_item_id());
    if (a11y::begin_popup("menu")) {
      for (const char* item : {"Open", "Save", "Quit"})
        if (a11y::menu_item(item)) chosen = item;
      if (a11y::begin_menu("Recent")) {
        if (a11y::menu_item("old.pdf")) chosen = "old.pdf";
        a11y::end_menu();
      }
      a11y::end_popup();
    }
    a11y::end_window();
  };
  frames(2, draw);
  a11y::focus_menu_bar(ctx);
  frames(2, draw);
  ASSERT_EQ(focused(), "Menu");
  press(kA11yEnter, draw);
  EXPECT_EQ(focused(), "Open") << "the menu opens at its first item";
  press(kDown, draw);
  EXPECT_EQ(focused(), "Save");
  press(kUp, draw);
  press(kUp, draw);
  EXPECT_EQ(focused(), "Recent") << "the arrows go round";
  // Right opens a submenu at its first item, Left goes back to the item that opened it.
  press(ImGuiKey_RightArrow + 1, draw);
  EXPECT_EQ(focused(), "old.pdf");
  press(ImGuiKey_LeftArrow + 1, draw);
  EXPECT_EQ(focused(), "Recent");
  press(kUp, draw);
  EXPECT_EQ(focused(), "Quit");
  press(kA11yEnter, draw);
  EXPECT_EQ(chosen, "Quit");
  // Down on the menu button opens the menu too.
  a11y::focus_menu_bar(ctx);
  frames(2, draw);
  press(kDown, draw);
  EXPECT_EQ(focused(), "Open");
}

}  // namespace

namespace {

// ---- the dump request --------------------------------------------------------------------------

TEST_F(A11yFrames, DumpWaitsItsFramesThenWritesTheTree) {
  fixture::TempFile out("tree.txt");
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    a11y::begin_window("Main");
    a11y::button("Go");
    a11y::end_window();
  };
  plugin->set_building(false);
  frame(draw);
  a11y::request_dump(*state, out.path(), 3);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    int repaints = kit.repaints;
    frame(draw);
    EXPECT_FALSE(std::filesystem::exists(out.path())) << "frame " << i;
    EXPECT_GT(kit.repaints, repaints);
  }
  frame(draw);
  std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "automation: accessibility tree " + out.path().string() + "\n");
  EXPECT_EQ(read_text(out.path()),
            "Window\n  Window \"Main\"\n    Button \"Go\"  <focused>\nfocus: Button \"Go\"\n");
  std::lock_guard lock(state->mutex);
  EXPECT_FALSE(state->dump.has_value());
}

TEST_F(A11yFrames, DumpAskedForInAFrameWithoutTreeWaitsForOne) {
  fixture::TempFile out("tree.txt");
  plugin->set_building(false);
  ImGui::NewFrame();
  a11y::request_dump(*state, out.path());
  int repaints = kit.repaints;
  ImGui::Render();
  EXPECT_FALSE(std::filesystem::exists(out.path()));
  EXPECT_GT(kit.repaints, repaints);
  ::testing::internal::CaptureStdout();
  frame([] {});
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_text(out.path()), "Window  <focused>\nfocus: Window \"\"\n");
}

TEST_F(A11yFrames, DumpThatCannotBeWrittenIsReportedAndDropped) {
  fixture::TempFile dir("x");
  auto path = dir.folder() / "missing" / "tree.txt";
  a11y::request_dump(*state, path);
  ::testing::internal::CaptureStderr();
  frame([] {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("automation: ASSERT FAILED: could not write " + path.string() + ": "))
      << err;
  std::lock_guard lock(state->mutex);
  EXPECT_FALSE(state->dump.has_value());
}

TEST_F(A11yFrames, OnlyTheMainWindowWritesTheDump) {
  ImGuiContext* other = ImGui::CreateContext(ImGui::GetIO().Fonts);
  ImGui::SetCurrentContext(other);
  ImGui::GetIO().DisplaySize = ImVec2(100, 100);
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  ImGui::GetIO().IniFilename = nullptr;
  a11y::A11yPlugin::install(other, state, false, &kit).set_building(true);
  fixture::TempFile out("tree.txt");
  a11y::request_dump(*state, out.path());
  ImGui::NewFrame();
  ImGui::Render();
  EXPECT_FALSE(std::filesystem::exists(out.path()));
  EXPECT_TRUE(state->dump.has_value());
  ImGui::DestroyContext(other);
  ::testing::internal::CaptureStdout();
  frame([] {});
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists(out.path()));
}

// ---- the document node ---------------------------------------------------------------------------

class A11yDocument : public A11yFrames {
 protected:
  void open(const fixture::PdfFixture& f) {
    auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
    ASSERT_TRUE(doc.has_value());
    harness.app.tabs.emplace_back(std::move(*doc), harness.app.prefs);
    harness.app.tabs.back().title = "Report";
    harness.app.active = harness.app.tabs.size() - 1;
  }
  // Draws the document area and exposes it; returns its node.
  const a11y::Node& draw_area() {
    frames(2, [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      a11y::begin_window("Doc");
      a11y::invisible_button("##area", ImVec2(400, 300));
      area = a11y::last_item_id();
      a11y::document_node(area, harness.app, ImVec2(5, 6), ImVec2(405, 306));
      a11y::end_window();
    });
    const a11y::Node* n = plugin->last_tree().find(area);
    static const a11y::Node none;
    EXPECT_NE(n, nullptr);
    return n ? *n : none;
  }

  fakes::AppHarness harness;
  ImGuiID area = 0;
};

TEST_F(A11yDocument, ExposesTitlePageAndText) {
  open(fixture::page_document(3));
  harness.app.tabs.back().page = 1;
  const a11y::Node& n = draw_area();
  EXPECT_EQ(n.role, a11y::Role::MultilineTextInput);
  EXPECT_TRUE(n.read_only);
  EXPECT_EQ(n.label, "Report, page 2 of 3");
  EXPECT_EQ(n.value, "Page 2");
  EXPECT_EQ(n.min.x, 5);
  EXPECT_EQ(n.max.y, 306);
  std::string dump = a11y::dump_text(plugin->last_tree());
  EXPECT_NE(dump.find("MultilineTextInput \"Report, page 2 of 3\" = \"Page 2\""), std::string::npos)
      << dump;
}

TEST_F(A11yDocument, BlankPageSaysSo) {
  auto f = fixture::page_document(1);
  f.set_raw(4, "<< /Length 0 >>\nstream\n\nendstream");
  open(f);
  EXPECT_EQ(draw_area().value, "This page has no text.");
}

TEST_F(A11yDocument, LongTextIsCutAndTheCacheServesTheSamePage) {
  open(fixture::page_document(1));
  draw_area();
  // The text of this page and version now comes from the cache; a long text there shows
  // that it is used and cut at 100000 characters.
  a11y::PageTextCache& cache = plugin->page_text_cache();
  ASSERT_TRUE(cache.valid);
  EXPECT_EQ(cache.text, "Page 1");
  cache.text = std::string(200000, 'x');
  EXPECT_EQ(draw_area().value, std::string(100000, 'x'));
  // A new version of the document is read again.
  harness.app.tabs.back().generation += 1;
  EXPECT_EQ(draw_area().value, "Page 1");
}

TEST_F(A11yDocument, NothingWithoutAnActiveTab) {
  open(fixture::page_document(1));
  harness.app.active = 1;
  frames(2, [&] {
    a11y::begin_window("Doc");
    a11y::invisible_button("##area", ImVec2(100, 100));
    area = a11y::last_item_id();
    a11y::document_node(area, harness.app, ImVec2(0, 0), ImVec2(100, 100));
    a11y::end_window();
  });
  const a11y::Node* n = plugin->last_tree().find(area);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->role, a11y::Role::Unknown);
  EXPECT_TRUE(n->label.empty());
}

// ---- high contrast -------------------------------------------------------------------------------

TEST(A11yVisuals, HighContrastColours) {
  a11y::Visuals v = a11y::high_contrast_visuals();
  auto rgb = [](ImVec4 c) {
    return std::array<int, 3>{int(c.x * 255 + 0.5f), int(c.y * 255 + 0.5f), int(c.z * 255 + 0.5f)};
  };
  using C = std::array<int, 3>;
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_TextDisabled]), (C{215, 215, 215}));
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_WindowBg]), (C{0, 0, 0}));
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_FrameBg]), (C{0, 0, 0}));
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_Button]), (C{16, 16, 16}));
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_ButtonHovered]), (C{40, 40, 40}));
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_ButtonActive]), (C{255, 214, 0}));
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_Border]), (C{255, 255, 255}));
  EXPECT_EQ(rgb(v.style.Colors[ImGuiCol_TableRowBgAlt]), (C{24, 24, 24}));
  EXPECT_EQ(rgb(v.hyperlink), (C{0, 230, 255}));
  EXPECT_EQ(rgb(v.error), (C{255, 120, 120}));
  EXPECT_EQ(v.style.WindowBorderSize, 2.0f);
  EXPECT_TRUE(v.striped);
}

}  // namespace

namespace {

TEST_F(A11yFrames, OpenMenusAndCombosHoldTheirItems) {
  int zoom = 0;
  const char* zooms[] = {"100%", "200%"};
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    a11y::begin_window("Main", nullptr, ImGuiWindowFlags_MenuBar);
    if (a11y::begin_menu_bar()) {
      if (a11y::begin_menu("File")) {
        a11y::menu_item("Open", "Ctrl+O");
        a11y::menu_item("Wrap", nullptr, true);
        a11y::end_menu();
      }
      a11y::end_menu_bar();
    }
    if (a11y::begin_combo("Zoom", zooms[zoom])) {
      for (int i = 0; i < 2; ++i)
        if (a11y::selectable(zooms[i], i == zoom)) zoom = i;
      a11y::end_combo();
    }
    a11y::end_window();
  };
  frames(2, draw);
  a11y::NodeId file = by_label("File").id;
  click(by_label("File"), draw);
  const a11y::Node& menu = by_label("File");
  EXPECT_EQ(menu.id, file);  // the same node whether open or closed
  EXPECT_EQ(menu.expanded, std::optional<bool>(true));
  ASSERT_EQ(menu.children.size(), 2u);
  EXPECT_EQ(plugin->last_tree().find(menu.children[0])->label, "Open");
  EXPECT_EQ(plugin->last_tree().find(menu.children[1])->checked, std::optional<bool>(true));
  EXPECT_EQ(by_label("Open").role, a11y::Role::MenuItem);

  a11y::Node empty_spot;  // a click elsewhere closes the menu
  empty_spot.min = empty_spot.max = ImVec2(390, 290);
  click(empty_spot, draw);
  EXPECT_EQ(by_label("File").expanded, std::optional<bool>(false));
  click(by_label("Zoom"), draw);
  const a11y::Node& combo = by_label("Zoom");
  EXPECT_EQ(combo.expanded, std::optional<bool>(true));
  EXPECT_EQ(combo.value, "100%");
  ASSERT_EQ(combo.children.size(), 2u);
  EXPECT_EQ(by_label("200%").role, a11y::Role::ListItem);
  click(by_label("200%"), draw);
  EXPECT_EQ(zoom, 1);
  EXPECT_EQ(by_label("Zoom").value, "200%");
  EXPECT_EQ(by_label("Zoom").expanded, std::optional<bool>(false));
}

// Two dialogs asked for at once (an error and a window, say, from two files given at start):
// the window that appears in the frame the modal first shows waits a frame, then sits behind
// the modal, and the position set for it goes to no other window.
TEST_F(A11yFrames, WindowAppearingWithANewModalWaitsAFrameBehindIt) {
  bool want_dialog = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    a11y::begin_window("Earlier");
    a11y::end_window();
    if (!want_dialog) return;
    if (!ImGui::IsPopupOpen("Error")) ImGui::OpenPopup("Error");
    if (ImGui::BeginPopupModal("Error", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("could not open");
      ImGui::EndPopup();
    }
    ImGui::SetNextWindowPos(ImVec2(300, 200));
    if (a11y::begin_window("Import")) a11y::button("Import now");
    a11y::end_window();
    a11y::begin_window("Later", nullptr, ImGuiWindowFlags_NoFocusOnAppearing);
    a11y::end_window();
  };
  frames(2, draw);
  want_dialog = true;
  frame(draw);
  const ImGuiWindow* import = ImGui::FindWindowByName("Import");
  EXPECT_TRUE(import == nullptr || !import->Active);
  ASSERT_NE(ImGui::FindWindowByName("Later"), nullptr);
  EXPECT_NE(ImGui::FindWindowByName("Later")->Pos.x, 300.0f);

  frame(draw);
  import = ImGui::FindWindowByName("Import");
  ASSERT_NE(import, nullptr);
  EXPECT_TRUE(import->Active);
  EXPECT_EQ(import->Pos.x, 300.0f);
  const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  ASSERT_NE(modal, nullptr);
  const auto& order = ImGui::GetCurrentContext()->Windows;
  auto index = [&](const ImGuiWindow* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(index(import), index(modal));
  EXPECT_EQ(by_label("Import now").role, a11y::Role::Button);
}

}  // namespace

namespace {

// ---- rectangles and what controls need -----------------------------------------------------------

TEST(A11yDump, RectsEndEachNodeLineWithItsRectangle) {
  a11y::Tree t;
  a11y::Node root;
  root.id = 1;
  root.role = a11y::Role::Window;
  root.max = ImVec2(1280, 860);
  root.children = {2};
  a11y::Node field;
  field.id = 2;
  field.role = a11y::Role::TextInput;
  field.label = "Name";
  field.value = "Ada";
  field.min = ImVec2(10.4f, 20.6f);
  field.max = ImVec2(210.5f, 42);
  t.nodes = {root, field};
  t.root = 1;
  t.focus = 2;
  EXPECT_EQ(a11y::dump_text(t, true),
            "Window @ 0,0-1280,860\n"
            "  TextInput \"Name\" = \"Ada\"  <focused> @ 10,21-211,42\n"
            "focus: TextInput \"Name\"\n");
  // The plain dump stays as it was.
  EXPECT_EQ(a11y::dump_text(t), "Window\n  TextInput \"Name\" = \"Ada\"  <focused>\nfocus: TextInput \"Name\"\n");
}

// One window "W" at 100,100-500,400 on a 1280x860 screen holding the given leaves, each shown
// within the window unless it says otherwise.
a11y::Tree window_of(std::vector<a11y::Node> leaves, ImVec2 window_min = {100, 100},
                     ImVec2 window_max = {500, 400}) {
  a11y::Tree t;
  a11y::Node root;
  root.id = 1;
  root.role = a11y::Role::Window;
  root.max = ImVec2(1280, 860);
  root.children = {7};
  a11y::Node w;
  w.id = 7;  // the ImGui window its leaves are drawn in, as the wrappers record it
  w.role = a11y::Role::Window;
  w.label = "W";
  w.min = window_min;
  w.max = window_max;
  a11y::NodeId id = 10;
  for (a11y::Node& leaf : leaves) {
    leaf.id = id++;
    if (leaf.window == 0) leaf.window = 7;
    if (leaf.clip_min.x == -FLT_MAX) {
      leaf.clip_min = window_min;
      leaf.clip_max = window_max;
    }
    w.children.push_back(leaf.id);
  }
  t.nodes = {root, w};
  t.nodes.insert(t.nodes.end(), leaves.begin(), leaves.end());
  t.root = 1;
  return t;
}

a11y::Node leaf(a11y::Role role, std::string label, ImVec2 min, ImVec2 max, float needs = 0,
                std::string description = {}) {
  a11y::Node n;
  n.role = role;
  n.label = std::move(label);
  n.description = std::move(description);
  n.min = min;
  n.max = max;
  n.needs = needs;
  return n;
}

// The node as drawn in a window that scrolls up and down.
a11y::Node scrolled(a11y::Node n) {
  n.scrolls = true;
  return n;
}

TEST(A11yCut, ReportsEachKindOfFaultAndNothingForAWindowThatFits) {
  using R = a11y::Role;
  struct Case {
    const char* what;
    std::vector<a11y::Node> leaves;
    ImVec2 window_max;
    std::vector<std::string> expected;  // each a part of one report line, in order
  };
  a11y::Node clipped = leaf(R::Button, "Change…", {450, 200}, {520, 222}, 60);
  a11y::Node wrapped_text = leaf(R::Label, "A long explanation that wraps", {110, 290}, {300, 340}, 0);
  const std::vector<Case> cases = {
      {"a window that fits", {leaf(R::Button, "OK", {110, 110}, {150, 132}, 36), leaf(R::TextInput, "Name", {110, 140}, {400, 162}, 120),
        leaf(R::ComboBox, "Paper", {110, 170}, {300, 192}, 150), leaf(R::Slider, "Opacity", {110, 200}, {300, 222}, 140),
        leaf(R::Tab, "General", {110, 230}, {180, 250}, 70), leaf(R::Label, "Pages:", {110, 260}, {160, 276}, 50),
        wrapped_text},
       {500, 400}, {}},
      {"a control cut at the edge", {clipped}, {500, 400}, {"Button \"Change…\" 450,200-520,222 outside Window \"W\" 100,100-500,400"}},
      {"a control drawn over another",
       {leaf(R::Button, "Protect", {110, 110}, {160, 140}, 40), leaf(R::Button, "Undo", {120, 115}, {180, 145}, 40)},
       {500, 400}, {"Button \"Undo\" 120,115-180,145 over Button \"Protect\" 110,110-160,140"}},
      {"a window leaving the screen", {}, {1400, 400}, {"Window \"W\" 100,100-1400,400 outside the screen 0,0-1280,860"}},
      {"a text field squeezed to nothing", {leaf(R::TextInput, "Name", {110, 110}, {112, 132}, 58)}, {500, 400},
       {"TextInput \"Name\" 110,110-112,132 squeezed: 2 wide, needs 58 in Window \"W\""}},
      {"a combo narrower than its value", {leaf(R::ComboBox, "Scale", {110, 110}, {145, 132}, 90)}, {500, 400},
       {"ComboBox \"Scale\" 110,110-145,132 squeezed: 35 wide, needs 90"}},
      {"a slider narrower than its value", {leaf(R::Slider, "Overlap", {110, 110}, {145, 132}, 70)}, {500, 400},
       {"Slider \"Overlap\" 110,110-145,132 squeezed: 35 wide, needs 70"}},
      {"a button narrower than its label", {leaf(R::Button, "Remove", {110, 110}, {130, 132}, 60)}, {500, 400},
       {"Button \"Remove\" 110,110-130,132 squeezed: 20 wide, needs 60"}},
      {"a tab narrower than its label", {leaf(R::Tab, "Calculations", {110, 110}, {160, 130}, 95)}, {500, 400},
       {"Tab \"Calculations\" 110,110-160,130 squeezed: 50 wide, needs 95"}},
      {"a text cut without an ellipsis", {leaf(R::Label, "3 Installing R under Windows", {110, 110}, {250, 126}, 190)}, {500, 400},
       {"Label \"3 Installing R under Windows\" 110,110-250,126 squeezed: 140 wide, needs 190"}},
      {"a text shortened with an ellipsis and whole in its tooltip",
       {leaf(R::Label, "3 Installing R und…", {110, 110}, {250, 126}, 260, "3 Installing R under Windows")}, {500, 400}, {}},
      {"an ellipsis whose tooltip does not hold the text",
       {leaf(R::Label, "3 Installing R und…", {110, 110}, {250, 126}, 260, "Chapter")}, {500, 400}, {"squeezed: 140 wide, needs 260"}},
      {"a list row whose half spacing reaches past the window's edges",
       {[] {
         a11y::Node row = leaf(R::ToggleButton, "Sticky note", {96, 108}, {504, 132}, 90);
         row.pad = ImVec2(4, 2);
         return row;
       }()},
       {500, 400}, {}},
      {"a list row whose text reaches past the window's edge",
       {[] {
         a11y::Node row = leaf(R::ToggleButton, "Sticky note", {96, 108}, {520, 132}, 90);
         row.pad = ImVec2(4, 2);
         return row;
       }()},
       {500, 400}, {"ToggleButton \"Sticky note\" 96,108-520,132 outside Window \"W\""}},
      {"the OK Enter presses, below a window that scrolls",
       {[] {
         a11y::Node ok = leaf(R::Button, "OK", {110, 410}, {150, 432}, 30);
         ok.scrolls = true;
         ok.action = true;
         return ok;
       }()},
       {500, 400}, {"Button \"OK\" 110,410-150,432 outside Window \"W\""}},
      {"a lone button at the end of a page that scrolls",
       {scrolled(leaf(R::Button, "Remove all initials", {110, 410}, {230, 432}, 110))}, {500, 400}, {}},
      {"the last row of buttons, all of it, below a window that scrolls",
       {leaf(R::CheckBox, "Match case", {110, 120}, {200, 140}), scrolled(leaf(R::Button, "Create", {110, 410}, {170, 432}, 50)),
        scrolled(leaf(R::Button, "Cancel", {180, 410}, {240, 432}, 50))},
       {500, 400}, {"Button \"Create\" 110,410-170,432 outside", "Button \"Cancel\" 180,410-240,432 outside"}},
      {"a button below the view in a region of the window that scrolls",
       {[] {
         a11y::Node more = leaf(R::Button, "Browse…", {110, 410}, {170, 432}, 50);
         more.scrolls = true;
         more.window = 8;
         return more;
       }()},
       {500, 400}, {}},
      {"a field last, below a window that scrolls: no action row",
       {[] {
         a11y::Node field = leaf(R::TextInput, "Name", {110, 410}, {300, 432}, 58);
         field.scrolls = true;
         return field;
       }()},
       {500, 400}, {}},
      {"a row's button inside its window but below the screen",
       {[] {
         a11y::Node go = leaf(R::Button, "Go To", {110, 870}, {170, 892}, 50);
         go.action = true;
         return go;
       }()},
       {500, 900}, {"outside the screen 0,0-1280,860", "Button \"Go To\" 110,870-170,892 outside the screen 0,0-1280,860"}},
      {"a row's button drawn before a later button, both in view",
       {[] {
         a11y::Node go = leaf(R::Button, "Go To", {110, 370}, {170, 392}, 50);
         go.action = true;
         return go;
       }(),
        [] {
          a11y::Node help = leaf(R::Button, "Help", {110, 410}, {170, 432}, 40);
          help.scrolls = true;
          return help;
        }()},
       {500, 400}, {}},
      {"a button over a heading",
       {leaf(R::Label, "Open a PDF to get started", {170, 126}, {420, 150}, 250),
        leaf(R::Button, "Open file…", {380, 118}, {480, 158}, 90)},
       {500, 400}, {"Button \"Open file…\" 380,118-480,158 over Label \"Open a PDF to get started\" 170,126-420,150"}},
      {"a text drawn over a control",
       {leaf(R::Button, "Combine files", {380, 118}, {480, 158}, 90), leaf(R::Label, "Drop files anywhere", {170, 150}, {420, 166}, 250)},
       {500, 400}, {"Button \"Combine files\" 380,118-480,158 over Label \"Drop files anywhere\""}},
      {"a list row behind the texts of its cells",
       {leaf(R::ListItem, "Figure 1", {104, 110}, {496, 132}, 60), leaf(R::Label, "page 3", {300, 113}, {350, 129}, 50)},
       {500, 400}, {}},
      {"a text beside a button",
       {leaf(R::Label, "Pages:", {110, 113}, {150, 129}, 40), leaf(R::Button, "All", {158, 110}, {190, 132}, 30)},
       {500, 400}, {}},
      {"a control within a point and a half of what it needs", {leaf(R::Button, "Save", {110, 110}, {150, 132}, 41.4f)}, {500, 400}, {}},
      {"a long row scrolled out of view, to be fitted when it shows",
       {[] {
         a11y::Node row = leaf(R::ToggleButton, "tar xf subversion-1.14.0.tar.gz", {110, 420}, {300, 436}, 354);
         row.scrolls = true;
         row.clip_min = ImVec2(100, 100);
         row.clip_max = ImVec2(500, 400);
         return row;
       }()},
       {500, 400}, {}},
      {"the same row in view",
       {[] {
         a11y::Node row = leaf(R::ToggleButton, "tar xf subversion-1.14.0.tar.gz", {110, 380}, {300, 396}, 354);
         row.scrolls = true;
         row.clip_min = ImVec2(100, 100);
         row.clip_max = ImVec2(500, 400);
         return row;
       }()},
       {500, 400}, {"squeezed: 190 wide, needs 354"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = a11y::cut_controls(window_of(c.leaves, {100, 100}, c.window_max), "W");
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), c.expected.size()) << ::testing::PrintToString(*found);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NE((*found)[i].find(c.expected[i]), std::string::npos) << (*found)[i];
  }
}

// Which texts count as a field's label, and how far off its line or column one may be.
TEST(A11yForm, PairsATextWithTheFieldDrawnNextAndJudgesTheirLine) {
  using R = a11y::Role;
  struct Case {
    const char* what;
    std::vector<a11y::Node> leaves;
    std::vector<std::string> expected;  // each a part of one report line, in order
  };
  const auto in_window = [](a11y::Node n, ImGuiID window) {
    n.window = window;
    return n;
  };
  const auto prompt = [](a11y::Node n) {
    n.prompt = true;
    return n;
  };
  const a11y::Node field = leaf(R::TextInput, "Name", {180, 110}, {400, 132}, 58);
  const a11y::Node script = leaf(R::MultilineTextInput, "Script:", {110, 130}, {400, 210}, 58);
  const std::vector<Case> cases = {
      {"a label on its field's line, within a point", {leaf(R::Label, "Name:", {110, 113.8f}, {150, 129.8f}, 40), field}, {}},
      {"a label a point and a half above it",
       {leaf(R::Label, "Name:", {110, 111.5f}, {150, 127.5f}, 40), field},
       {"Label \"Name:\" 110,112-150,128 1.5 above the text line of TextInput \"Name\" 180,110-400,132"}},
      {"a label below it", {leaf(R::Label, "Name:", {110, 116}, {150, 132}, 40), field}, {"3.0 below the text line"}},
      {"a check box as the field", {leaf(R::Label, "Certify:", {110, 110}, {160, 126}, 50), leaf(R::CheckBox, "Certify", {180, 110}, {202, 132})},
       {"3.0 above the text line of CheckBox \"Certify\""}},
      {"a text before a button is no label", {leaf(R::Label, "Image:", {110, 110}, {150, 126}, 40), leaf(R::Button, "Browse…", {180, 110}, {260, 132}, 70)}, {}},
      {"a text and a field of different windows", {leaf(R::Label, "Name:", {110, 110}, {150, 126}, 40), in_window(field, 8)}, {}},
      {"a text, then another before the field", {leaf(R::Label, "Name:", {110, 110}, {150, 126}, 40), leaf(R::Label, "(optional)", {150, 110}, {175, 126}, 25), field},
       {"Label \"(optional)\""}},
      {"a multi-line box with its label on its first line",
       {leaf(R::Label, "Notes:", {110, 113}, {150, 129}, 40), leaf(R::MultilineTextInput, "Notes", {180, 110}, {400, 190}, 58)}, {}},
      {"a multi-line box with its label at its middle",
       {leaf(R::Label, "Notes:", {110, 142}, {150, 158}, 40), leaf(R::MultilineTextInput, "Notes", {180, 110}, {400, 190}, 58)},
       {"29.0 below the text line of MultilineTextInput \"Notes\""}},
      {"a label over its field", {leaf(R::Label, "Location:", {110, 110}, {170, 126}, 60), leaf(R::TextInput, "Location", {110, 130}, {400, 152}, 58)},
       {"Label \"Location:\" 110,110-170,126 on the line above its field TextInput \"Location\""}},
      {"a paragraph over a field", {leaf(R::Label, "Type the password to open it:", {110, 110}, {400, 142}, 0), leaf(R::TextInput, "Password", {110, 146}, {400, 168}, 58)}, {}},
      {"a prompt over a field", {leaf(R::Label, "Choose the Digital ID that you want to use:", {110, 110}, {390, 126}, 280), leaf(R::ComboBox, "Digital ID", {110, 130}, {400, 152}, 58)}, {}},
      {"a heading over a field", {leaf(R::Label, "Appearance", {110, 110}, {190, 126}, 80), leaf(R::TextInput, "Name", {110, 130}, {400, 152}, 58)}, {}},
      {"a text far above a field", {leaf(R::Label, "Name:", {110, 110}, {150, 126}, 40), leaf(R::TextInput, "Name", {110, 160}, {400, 182}, 58)}, {}},
      {"a prompt right above its box", {prompt(leaf(R::Label, "Script:", {110, 110}, {150, 126}, 40)), script}, {}},
      {"a question right above its choices",
       {prompt(leaf(R::Label, "Where would you like to search?", {110, 110}, {330, 126}, 220)),
        leaf(R::RadioButton, "In the current document", {110, 130}, {300, 152})},
       {}},
      {"a prompt set in from its box",
       {prompt(leaf(R::Label, "Script:", {120, 110}, {160, 126}, 40)), script},
       {"Label \"Script:\" 120,110-160,126 not right above MultilineTextInput \"Script:\" 110,130-400,210"}},
      {"a prompt far above its box", {prompt(leaf(R::Label, "Script:", {110, 80}, {150, 96}, 40)), script}, {"not right above"}},
      {"a prompt beside its box", {prompt(leaf(R::Label, "Script:", {110, 133}, {150, 149}, 40)), leaf(R::MultilineTextInput, "Script:", {160, 130}, {400, 210}, 58)},
       {"not right above"}},
      {"a prompt above a button", {prompt(leaf(R::Label, "Script:", {110, 110}, {150, 126}, 40)), leaf(R::Button, "Run", {110, 130}, {150, 152}, 30)},
       {"Label \"Script:\" 110,110-150,126 asks for no field"}},
      {"a prompt drawn last", {field, prompt(leaf(R::Label, "Script:", {110, 140}, {150, 156}, 40))}, {"asks for no field"}},
      {"one field of three out of the column",
       {leaf(R::Label, "Name:", {110, 113}, {150, 129}, 40), field, leaf(R::Label, "Reason:", {110, 143}, {160, 159}, 50),
        leaf(R::TextInput, "Reason", {209.5f, 140}, {400, 162}, 58), leaf(R::Label, "Location:", {110, 173}, {170, 189}, 60),
        leaf(R::ComboBox, "Location", {180.6f, 170}, {400, 192}, 58)},
       {"TextInput \"Reason\" 210,140-400,162 starts at x 209.5, the other fields of Window \"W\" at 180.0"}},
      {"two fields each at its own x: the leftmost is the column",
       {leaf(R::Label, "Reason:", {110, 113}, {160, 129}, 50), leaf(R::TextInput, "Reason", {250, 110}, {400, 132}, 58),
        leaf(R::Label, "Name:", {110, 143}, {150, 159}, 40), leaf(R::TextInput, "Name", {180, 140}, {400, 162}, 58)},
       {"TextInput \"Reason\" 250,110-400,132 starts at x 250.0, the other fields of Window \"W\" at 180.0"}},
      {"a further field wrapped under its row, its label in the column",
       {leaf(R::Label, "Compression:", {110, 113}, {170, 129}, 60), leaf(R::RadioButton, "Retain", {180, 110}, {240, 132}),
        leaf(R::Label, "Quality:", {180, 143}, {225, 159}, 45), leaf(R::Slider, "Quality", {233, 140}, {373, 162}, 58)},
       {}},
      {"a list's rows in a region of their own",
       {leaf(R::Label, "Name:", {110, 113}, {150, 129}, 40), field, in_window(leaf(R::Label, "page 3", {110, 203}, {150, 219}, 40), 8),
        in_window(leaf(R::ComboBox, "Goes to", {300, 200}, {400, 222}, 58), 8)},
       {}},
      {"a second field of a row, its label inside the column",
       {leaf(R::Label, "Before:", {110, 113}, {150, 129}, 40), leaf(R::TextInput, "Before", {180, 110}, {260, 132}, 58),
        leaf(R::Label, "after:", {268, 113}, {300, 129}, 32), leaf(R::TextInput, "after", {308, 110}, {400, 132}, 58),
        leaf(R::Label, "Name:", {110, 143}, {150, 159}, 40), leaf(R::TextInput, "Name", {180, 140}, {400, 162}, 58)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = a11y::misaligned_fields(window_of(c.leaves), "W", 3);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), c.expected.size()) << ::testing::PrintToString(*found);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NE((*found)[i].find(c.expected[i]), std::string::npos) << (*found)[i];
  }
}

// A bar floating over the document keeps off the panes beside it: the bar and a pane are fixed
// windows, and one drawn over part of the other is reported from either side; the document area
// the bar is drawn in holds it.
TEST(A11yCut, FixedBarsOverPanesAreReported) {
  struct Case {
    const char* what;
    ImVec2 bar_min, bar_max;
    bool pane_fixed;
    std::vector<std::string> expected;  // for the pane, then for the bar
  };
  const Case cases[] = {
      {"a bar inside the document area", {300, 800}, {700, 836}, true, {}},
      {"a bar reaching over the pane", {180, 800}, {700, 836}, true,
       {"Window \"ws_pagectl\" 180,800-700,836 over Window \"navpane\" 0,40-240,860"}},
      {"a bar over a window that can be moved", {180, 800}, {700, 836}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a11y::Tree t;
    auto add = [&](a11y::NodeId id, const char* label, ImVec2 min, ImVec2 max, bool fixed, std::vector<a11y::NodeId> children) {
      a11y::Node n;
      n.id = id;
      n.role = a11y::Role::Window;
      n.label = label;
      n.min = min;
      n.max = max;
      n.fixed = fixed;
      n.children = std::move(children);
      t.nodes.push_back(n);
    };
    add(1, "", {0, 0}, {1280, 860}, false, {2, 3});
    add(2, "navpane", {0, 40}, {240, 860}, c.pane_fixed, {});
    add(3, "central", {240, 40}, {1280, 860}, true, {4});
    add(4, "ws_pagectl", c.bar_min, c.bar_max, true, {});
    t.root = 1;
    for (const char* window : {"navpane", "ws_pagectl", "central"}) {
      const auto found = a11y::cut_controls(t, window);
      ASSERT_TRUE(found.has_value());
      const bool central = std::string_view(window) == "central";
      EXPECT_EQ(*found, central ? std::vector<std::string>{} : c.expected) << window;
    }
  }
}

// An action window keeps its row in view: the content scrolls above it when the screen is too
// short, the window grows when its content does, and the check finds the row of a plain window
// drawn the same way below its edge.
TEST_F(A11yFrames, ActionWindowsKeepTheirRowInView) {
  struct Case {
    const char* what;
    bool action_window;
    ImGuiWindowFlags flags;
    int lines;
    bool row_cut;  // the check reports the row
  };
  const Case cases[] = {
      {"a plain window taller than the screen", false, 0, 60, true},
      {"an action window taller than the screen", true, 0, 60, false},
      {"an action window that sizes itself, taller than the screen", true, ImGuiWindowFlags_AlwaysAutoResize, 60, false},
      {"an action window that fits", true, 0, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string title = std::string("Rows ") + c.what;
    int lines = 3;
    auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(100, 40), ImGuiCond_FirstUseEver);
      ImGui::SetNextWindowSize(ImVec2(300, 0), ImGuiCond_FirstUseEver);
      const bool shown = c.action_window ? a11y::begin_action_window(title.c_str(), nullptr, c.flags)
                                         : a11y::begin_window(title.c_str(), nullptr, c.flags);
      if (shown) {
        for (int i = 0; i < lines; ++i) a11y::text("Result " + std::to_string(i));
        a11y::action_row();
        a11y::button("OK");
        ImGui::SameLine();
        a11y::button("Cancel");
      }
      a11y::end_window();
    };
    frames(4, draw);
    // Results arrive: the window grows to show them, up to the screen.
    lines = c.lines;
    frames(4, draw);
    const auto found = a11y::cut_controls(plugin->last_tree(), title);
    ASSERT_TRUE(found.has_value());
    const a11y::Node& window = by_label(title);
    const a11y::Node& ok = by_label("OK");
    EXPECT_EQ(found->size(), c.row_cut ? 2u : 0u) << ::testing::PrintToString(*found);
    if (c.row_cut) continue;
    EXPECT_TRUE(ok.action);
    EXPECT_LE(ok.max.y, window.max.y);
    EXPECT_LE(window.max.y, 600.5f);
    if (c.lines == 5) {
      // All of it shows, with no room to spare beyond a line.
      EXPECT_LE(by_label("Result 4").max.y, ok.min.y);
      EXPECT_LT(window.max.y - ok.max.y, 20.0f);
    } else {
      EXPECT_GE(window.max.y, 590.0f);  // as tall as the screen lets it be
    }
  }
}

// A modal message box whose text runs past the screen keeps its buttons in view on the action
// row, its text scrolling above them; a short one is as tall as its text and row. Opened again
// with a shorter message, it shrinks to it. Drawn plain, the long one's buttons leave the screen.
TEST_F(A11yFrames, ActionDialogsKeepTheirRowInView) {
  struct Case {
    const char* what;
    bool action_dialog;
    int lines;
    bool row_cut;  // the check reports the row
  };
  const Case cases[] = {
      {"a plain dialog with a long message", false, 90, true},
      {"an action dialog with a long message", true, 90, false},
      {"an action dialog with a short message", true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = std::string("Message ") + c.what;
    int lines = c.lines;
    bool wanted = true;
    auto draw = [&] {
      if (!wanted) return;
      if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
      ImGui::SetNextWindowSize(ImVec2(440, 0));
      constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
      const bool shown = c.action_dialog ? a11y::begin_action_popup_modal(id.c_str(), nullptr, kFlags)
                                         : a11y::begin_popup_modal(id.c_str(), nullptr, kFlags);
      if (!shown) return;
      for (int i = 0; i < lines; ++i) a11y::text_wrapped("Line " + std::to_string(i) + " of a message that goes on.");
      a11y::action_row();
      a11y::button("OK");
      ImGui::SameLine();
      a11y::button("Cancel");
      a11y::end_popup();
    };
    frames(4, draw);
    const auto found = a11y::cut_controls(plugin->last_tree(), id);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), c.row_cut ? 2u : 0u) << ::testing::PrintToString(*found);
    if (c.row_cut) continue;
    const a11y::Node& dialog = by_label(id);
    const a11y::Node& ok = by_label("OK");
    EXPECT_TRUE(ok.action);
    EXPECT_LE(ok.max.y, dialog.max.y);
    EXPECT_LE(dialog.max.y, 600.5f);
    if (c.lines > 10) {
      EXPECT_GE(dialog.max.y - dialog.min.y, 590.0f);  // as tall as the screen lets it be
      continue;
    }
    EXPECT_LE(by_label("Line 2 of a message that goes on.").max.y, ok.min.y);
    EXPECT_LT(dialog.max.y - ok.max.y, 20.0f);
    // Closed, then opened with a longer message, then closed and opened with this one again:
    // each time it takes the height of what it shows.
    const float short_high = dialog.max.y - dialog.min.y;
    for (const int again : {12, c.lines}) {
      wanted = false;
      ImGui::ClosePopupToLevel(0, false);
      frames(2, draw);
      wanted = true;
      lines = again;
      frames(4, draw);
      const a11y::Node& shown = by_label(id);
      const float high = shown.max.y - shown.min.y;
      if (again == c.lines) EXPECT_NEAR(high, short_high, 0.5f);
      else EXPECT_GT(high, short_high + 100);
      EXPECT_LE(by_label("Line " + std::to_string(again - 1) + " of a message that goes on.").max.y, by_label("OK").min.y);
    }
  }
}

// Asked to quit with many unsaved documents, the list of them scrolls and the answers stay in view.
TEST_F(A11yFrames, TheQuitQuestionKeepsItsAnswersInViewWithManyDocuments) {
  std::vector<std::string> titles;
  for (int i = 0; i < 60; ++i) titles.push_back("Quarterly report " + std::to_string(i) + ".pdf");
  frames(4, [&] { safety::quit_dialog(titles); });
  const auto cut = a11y::cut_controls(plugin->last_tree(), "quit_unsaved");
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(cut->empty()) << ::testing::PrintToString(*cut);
  const a11y::Node& dialog = by_label("quit_unsaved");
  EXPECT_LE(dialog.max.y, 600.5f);
  for (const char* answer : {"Save All", "Discard Changes and Quit", "Cancel"}) {
    SCOPED_TRACE(answer);
    const a11y::Node& button = by_label(answer);
    EXPECT_TRUE(button.action);
    EXPECT_LE(button.max.y, dialog.max.y);
  }
}

// An action window that fits its height to its content (a report that opens with its results)
// shows at that height from the first frame it is seen in, also when it opens again with other
// content: it never shows first at the height it had, or at none, and then jumps.
TEST_F(A11yFrames, AnActionWindowOpensAtItsHeight) {
  struct Case {
    const char* what;
    ImGuiWindowFlags flags;
    int lines, lines_again;
  };
  const Case cases[] = {
      {"a report of a few lines, then a longer one", ImGuiWindowFlags_NoCollapse, 4, 12},
      {"a report taller than the screen, then a short one", ImGuiWindowFlags_NoCollapse, 80, 3},
      {"a report that sizes itself, then a shorter one", ImGuiWindowFlags_AlwaysAutoResize, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string title = std::string("Report ") + c.what;
    int lines = c.lines;
    bool open = true;
    auto draw = [&] {
      if (!open) return;
      ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_FirstUseEver);
      if (a11y::begin_action_window(title.c_str(), nullptr, c.flags)) {
        for (int i = 0; i < lines; ++i)
          a11y::text_wrapped("Finding " + std::to_string(i) + ": the redacted text was looked for in the page text, "
                             "comments, bookmarks and form fields.");
        ImGui::Separator();
        a11y::text_disabled("State: applied in memory, not saved.");
        a11y::action_row();
        a11y::button("Show in Folder");
        ImGui::SameLine();
        a11y::button("Close");
      }
      a11y::end_window();
    };
    float first_high = 0;
    for (const int shown_lines : {c.lines, c.lines_again}) {
      SCOPED_TRACE(shown_lines);
      open = false;
      frames(2, draw);
      open = true;
      lines = shown_lines;
      std::vector<float> seen;  // the window's height in each frame it was shown in
      for (int i = 0; i < 6; ++i) {
        frame(draw);
        const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
        ASSERT_NE(w, nullptr);
        if (!w->Hidden) seen.push_back(w->Size.y);
      }
      ASSERT_GE(seen.size(), 4u);
      for (const float high : seen) EXPECT_EQ(high, seen.back()) << ::testing::PrintToString(seen);
      const a11y::Node& window = by_label(title);
      EXPECT_LE(by_label("Close").max.y, window.max.y);
      EXPECT_LE(window.max.y, 600.5f);
      EXPECT_LT(window.max.y - by_label("Close").max.y, 20.0f);
      if (first_high == 0) first_high = seen.back();
      else EXPECT_NE(seen.back(), first_high);  // it did take the other content's height
    }
  }
}

// An action window's measures belong to its toolkit context: a same-named window of another
// context (another main window, or one made after the first was gone), even one with the same
// content, is fitted to its content itself rather than taken as fitted already.
TEST_F(A11yFrames, AnActionWindowTakesNoMeasuresFromAnotherContext) {
  const auto draw = [](int lines) {
    ImGui::SetNextWindowPos(ImVec2(100, 40), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(300, 0), ImGuiCond_FirstUseEver);
    if (a11y::begin_action_window("Results", nullptr)) {
      for (int i = 0; i < lines; ++i) a11y::text("Result " + std::to_string(i));
      a11y::action_row();
      a11y::button("OK");
    }
    a11y::end_window();
  };
  ImGuiContext* other = ImGui::CreateContext();
  ImGui::SetCurrentContext(other);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800, 600);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  for (int i = 0; i < 4; ++i) {
    ImGui::NewFrame();
    draw(12);
    ImGui::Render();
  }
  ImGui::DestroyContext(other);

  frames(3, [&] { draw(12); });
  const a11y::Node& window = by_label("Results");
  const a11y::Node& ok = by_label("OK");
  EXPECT_GE(ok.min.y, by_label("Result 11").max.y);
  EXPECT_LE(ok.max.y, window.max.y);
  EXPECT_LT(window.max.y - ok.max.y, 20.0f);
}

// The wrappers measure what each control needs in the font it is drawn in: squeezed ones are
// reported, the same controls at their natural widths are not.
TEST_F(A11yFrames, ControlsSqueezedBelowWhatTheyNeedAreReported) {
  std::string name = "Ada";
  float scale = 0.25f, overlap = 0.25f;
  float width = 12;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 500));
    a11y::begin_window("Form", nullptr, ImGuiWindowFlags_NoScrollbar);
    ImGui::SetNextItemWidth(width);
    a11y::input_text("##name", &name);
    a11y::name("Name");
    ImGui::SetNextItemWidth(width);
    a11y::slider_float("##scale", &scale, 0, 1, "%.2f");
    a11y::name("Tile scale");
    ImGui::SetNextItemWidth(width);
    if (a11y::begin_combo("##paper", "A4 (210 x 297 mm)")) a11y::end_combo();
    a11y::name("Paper");
    a11y::button("Remove", ImVec2(width, 0));
    ImGui::SetNextItemWidth(width);
    a11y::input_float("Overlap", &overlap, 0, 0, "%.2f");
    a11y::text("Pages:");
    a11y::end_window();
  };
  frames(3, draw);
  auto found = a11y::cut_controls(plugin->last_tree(), "Form");
  ASSERT_TRUE(found.has_value());
  std::string all;
  for (const auto& line : *found) all += line + "; ";
  for (const char* squeezed : {"TextInput \"Name\"", "Slider \"Tile scale\"", "ComboBox \"Paper\"", "Button \"Remove\"",
                                "TextInput \"Overlap\""})
    EXPECT_NE(all.find(std::string(squeezed) + " "), std::string::npos) << squeezed << " in " << all;
  EXPECT_EQ(found->size(), 5u) << all;
  width = 240;
  frames(3, draw);
  found = a11y::cut_controls(plugin->last_tree(), "Form");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::vector<std::string>{});
}

// A text cut to its room shows an ellipsis, while its node keeps the whole text as its name (a
// combo box's as its value): a screen reader reads it whole and automation finds it by it.
TEST_F(A11yFrames, ATextCutToItsRoomKeepsItsWholeTextAsItsName) {
  namespace fit = tirven::chrome::fit;
  const std::string whole = "3 Objects, their modes and attributes";
  struct Case {
    float width;
    bool cut;
  };
  for (const Case c : {Case{60, true}, Case{600, false}}) {
    std::vector<std::string> shown;
    auto draw = [&] {
      shown.clear();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 400));
      a11y::begin_window("Fit", nullptr, ImGuiWindowFlags_NoScrollbar);
      fit::text(whole, c.width);
      const fit::Fitted row = fit::fit(whole, c.width);
      a11y::selectable((row.shown + "##row").c_str(), false, 0, {c.width, 0});
      fit::explain(row);
      const fit::Fitted value = fit::fit(whole, c.width);
      ImGui::SetNextItemWidth(c.width + ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().FramePadding.x);
      if (a11y::begin_combo("##mode", value.shown.c_str())) a11y::end_combo();
      a11y::name("Mode");
      fit::explain(value);
      shown = {row.shown, value.shown};
      a11y::end_window();
    };
    frames(3, draw);
    for (const std::string& s : shown) EXPECT_EQ(s.ends_with("\u2026"), c.cut) << c.width << ": " << s;
    int named = 0;
    for (const a11y::Node& n : plugin->last_tree().nodes) {
      if (n.role == a11y::Role::Label || n.role == a11y::Role::ToggleButton) {
        EXPECT_EQ(n.label, whole) << c.width << " " << a11y::role_name(n.role);
        EXPECT_EQ(n.description, "") << c.width;
        ++named;
      }
      if (n.role == a11y::Role::ComboBox) {
        EXPECT_EQ(n.label, "Mode");
        EXPECT_EQ(n.value, whole) << c.width;
        ++named;
      }
    }
    EXPECT_EQ(named, 3) << c.width;
    const auto found = a11y::cut_controls(plugin->last_tree(), "Fit");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<std::string>{}) << c.width;
  }
}

// A form's labels sit on their fields' text line, and its fields start at one x whatever their
// labels' lengths, also across two forms of one window given one label column.
TEST_F(A11yFrames, AFormPutsItsLabelsOnTheirFieldsLinesAndItsFieldsAtOneX) {
  std::string a = "Ada", b, c;
  bool tick = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    a11y::begin_window("Form", nullptr, ImGuiWindowFlags_NoScrollbar);
    const float labels = dialogs::label_column({"Name:", "A much longer label:", "Tick:"});
    if (dialogs::begin_form("one", labels)) {
      dialogs::form_row("Name:");
      a11y::input_text("##name", &a);
      a11y::name("Name");
      dialogs::form_row("A much longer label:");
      a11y::input_text("##long", &b);
      a11y::name("Long");
      dialogs::end_form();
    }
    a11y::text("Between the forms");
    if (dialogs::begin_form("two", labels)) {
      dialogs::form_row("Tick:");
      a11y::checkbox("##tick", &tick);
      a11y::name("Tick");
      dialogs::form_row("Other:");
      a11y::input_text("##other", &c);
      a11y::name("Other");
      dialogs::end_form();
    }
    a11y::end_window();
  };
  frames(3, draw);
  const float pad = ImGui::GetStyle().FramePadding.y;
  struct Row {
    const char* label;
    const char* field;
  };
  std::optional<float> x;
  for (const Row r : {Row{"Name:", "Name"}, Row{"A much longer label:", "Long"}, Row{"Tick:", "Tick"}, Row{"Other:", "Other"}}) {
    const a11y::Node& label = by_label(r.label);
    const a11y::Node& field = by_label(r.field);
    EXPECT_NEAR(label.min.y, field.min.y + pad, 0.5f) << r.label;
    if (!x) x = field.min.x;
    EXPECT_NEAR(field.min.x, *x, 0.5f) << r.field;
    EXPECT_GT(field.min.x, label.max.x) << r.field;
  }
  EXPECT_EQ(a11y::misaligned_fields(plugin->last_tree(), "Form", pad), std::vector<std::string>{});
}

// The ways a window sets labels of its own are found in what ImGui drew: a text put before its
// field with SameLine sits above the field's text line, a label on the line above its field, and
// fields after labels of different lengths start at different x. A multi-line box and a check box
// set in a form line up.
TEST_F(A11yFrames, FieldsOutOfLineAreFoundInWhatWasDrawn) {
  std::string a, b, c, notes;
  bool tick = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 300));
    a11y::begin_window("Own", nullptr, ImGuiWindowFlags_NoScrollbar);
    a11y::text("Reason:");
    ImGui::SameLine();
    a11y::input_text("##reason", &a);
    a11y::name("Reason");
    ImGui::AlignTextToFramePadding();
    a11y::text("A longer label:");
    ImGui::SameLine();
    a11y::input_text("##longer", &b);
    a11y::name("Longer");
    a11y::text("Location:");
    a11y::input_text("##location", &c);
    a11y::name("Location");
    a11y::end_window();
    ImGui::SetNextWindowPos(ImVec2(0, 300));
    ImGui::SetNextWindowSize(ImVec2(500, 300));
    a11y::begin_window("Shared", nullptr, ImGuiWindowFlags_NoScrollbar);
    if (dialogs::begin_form("shared")) {
      dialogs::form_row("Reason:");
      a11y::input_text("##reason", &a);
      a11y::name("Reason");
      dialogs::form_row("Notes:");
      a11y::input_text_multiline("##notes", &notes, {0, 80});
      a11y::name("Notes");
      dialogs::form_row("Certify:");
      a11y::checkbox("##certify", &tick);
      a11y::name("Certify");
      dialogs::end_form();
    }
    a11y::end_window();
  };
  frames(3, draw);
  const float pad = ImGui::GetStyle().FramePadding.y;
  const auto own = a11y::misaligned_fields(plugin->last_tree(), "Own", pad);
  ASSERT_TRUE(own.has_value());
  ASSERT_EQ(own->size(), 3u) << ::testing::PrintToString(*own);
  EXPECT_TRUE((*own)[0].starts_with("Label \"Reason:\" ")) << (*own)[0];
  EXPECT_NE((*own)[0].find(" " + std::to_string(static_cast<int>(pad)) + ".0 above the text line of TextInput \"Reason\""),
            std::string::npos)
      << (*own)[0];
  EXPECT_NE((*own)[1].find("Label \"Location:\" "), std::string::npos) << (*own)[1];
  EXPECT_NE((*own)[1].find(" on the line above its field TextInput \"Location\""), std::string::npos) << (*own)[1];
  // Two fields each at its own x: the first one's is taken as the column.
  EXPECT_TRUE((*own)[2].starts_with("TextInput \"Longer\" ")) << (*own)[2];
  EXPECT_NE((*own)[2].find(", the other fields of Window \"Own\" at "), std::string::npos) << (*own)[2];
  EXPECT_EQ(a11y::misaligned_fields(plugin->last_tree(), "Shared", pad), std::vector<std::string>{});
  EXPECT_FALSE(a11y::misaligned_fields(plugin->last_tree(), "Absent", pad).has_value());
}

// A form's row labels are texts of their own, and looking one up finds the control of its row
// named after it (so clicking the label lands in its field), up to the next row's label. A prompt
// set above its box passes the form check; the same caption drawn as a plain text does not.
TEST_F(A11yFrames, RowLabelsLeadToTheirFieldsAndPromptsSitAboveTheirBoxes) {
  std::string pages, size, other, script, notes;
  bool autosize = false, tick = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 560));
    a11y::begin_window("Rows", nullptr, ImGuiWindowFlags_NoScrollbar);
    if (dialogs::begin_form("rows")) {
      dialogs::form_row("Pages:");
      a11y::input_text("##pages", &pages);
      a11y::name("Pages:");
      dialogs::form_row("Font size:");
      a11y::checkbox("Auto", &autosize);
      ImGui::SameLine();
      a11y::input_text("##size", &size);
      a11y::name("Font size:");
      dialogs::form_row("Include:");
      a11y::radio_button("Odd pages", true);
      dialogs::form_row("Tick:");
      a11y::checkbox("##tick", &tick);
      a11y::name("Ticked");
      dialogs::form_row("Other:");
      a11y::input_text("##other", &other);
      a11y::name("Tick:");  // of the next row: not the one "Tick:" names
      dialogs::end_form();
    }
    dialogs::prompt_above("Script:");
    a11y::input_text_multiline("##script", &script, {-1, 60});
    a11y::name("Script:");
    a11y::text("Notes:");
    a11y::input_text_multiline("##notes", &notes, {-1, 60});
    a11y::name("Notes:");
    a11y::end_window();
  };
  frames(3, draw);
  const a11y::Tree& t = plugin->last_tree();
  struct Lookup {
    const char* label;
    a11y::Role role;
  };
  for (const Lookup l : {Lookup{"Pages:", a11y::Role::TextInput}, Lookup{"Font size:", a11y::Role::TextInput},
                         Lookup{"Include:", a11y::Role::Label}, Lookup{"Tick:", a11y::Role::Label},
                         Lookup{"Rows > Script:", a11y::Role::MultilineTextInput}, Lookup{"Notes:", a11y::Role::Label}}) {
    const a11y::Node* n = a11y::first_labelled(t, l.label);
    ASSERT_NE(n, nullptr) << l.label;
    EXPECT_EQ(a11y::role_name(n->role), a11y::role_name(l.role)) << l.label;
  }
  EXPECT_EQ(std::ranges::count_if(t.nodes, [](const a11y::Node& n) { return n.role == a11y::Role::Label && n.label == "Pages:"; }), 1);
  const auto off = a11y::misaligned_fields(t, "Rows", ImGui::GetStyle().FramePadding.y);
  ASSERT_TRUE(off.has_value());
  ASSERT_EQ(off->size(), 1u) << ::testing::PrintToString(*off);
  EXPECT_TRUE((*off)[0].starts_with("Label \"Notes:\" ")) << (*off)[0];
  EXPECT_NE((*off)[0].find(" on the line above its field MultilineTextInput \"Notes:\""), std::string::npos) << (*off)[0];
}

// Boxes and fields drawn through the wrappers are stroked with the look's field edge, also in a
// look whose frames have no stroke of their own.
TEST_F(A11yFrames, BoxesAndFieldsAreStrokedWithTheFieldEdge) {
  const ImVec4 edge(0.2f, 0.6f, 0.3f, 1.0f);
  const ImU32 edge32 = ImGui::ColorConvertFloat4ToU32(edge);
  ImGui::GetStyle().FrameBorderSize = 0;
  std::string text = "x";
  bool tick = false;
  float level = 0.5f;
  int widget = 0;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    a11y::begin_window("Edges", nullptr, ImGuiWindowFlags_NoScrollbar);
    switch (widget) {
      case 0: a11y::checkbox("Tick", &tick); break;
      case 1: a11y::radio_button("Choose", false); break;
      case 2: a11y::input_text("Text", &text); break;
      case 3: a11y::slider_float("Level", &level, 0, 1); break;
      default:
        if (a11y::begin_combo("Pick", "one")) a11y::end_combo();
        break;
    }
    a11y::end_window();
  };
  // Whether the last frame drew anything in the edge colour.
  auto stroked = [&] {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
        if (v.col == edge32) return true;
    return false;
  };
  for (widget = 0; widget < 5; ++widget) {
    a11y::FIELD_EDGE = ImVec4(0, 0, 0, 0);
    frames(2, draw);
    EXPECT_FALSE(stroked()) << widget;
    a11y::FIELD_EDGE = edge;
    frames(2, draw);
    EXPECT_TRUE(stroked()) << widget;
  }
  a11y::FIELD_EDGE = ImVec4(0, 0, 0, 0);
}

// A field shows only the start of a line longer than itself; hovering it shows the value whole.
TEST_F(A11yFrames, HoveringAFieldWhoseValueDoesNotFitShowsTheWholeValue) {
  struct Case {
    const char* name;
    bool multiline;
    std::string value;
    bool tip;
  };
  for (const Case& c : std::vector<Case>{{"a short value", false, "Ada", false},
                                         {"a long value", false, "Page <<page>> of <<pages>> in the footer", true},
                                         {"short lines", true, "Dear all,\nthanks.", false},
                                         {"a long line", true, "Please add your comments to the attached document, then send them back", true}}) {
    std::string value = c.value;
    auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      a11y::begin_window("Fields", nullptr, ImGuiWindowFlags_NoScrollbar);
      if (c.multiline) {
        a11y::input_text_multiline("##box", &value, ImVec2(120, 60));
      } else {
        ImGui::SetNextItemWidth(120);
        a11y::input_text("##box", &value);
      }
      a11y::name("Box");
      a11y::end_window();
    };
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    frames(2, draw);
    const a11y::Node& box = by_label("Box");
    ImGui::GetIO().MousePos = ImVec2(box.min.x + 10, box.min.y + 8);
    frames(3, draw);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_EQ(tip && tip->Active, c.tip) << c.name;
  }
}

TEST_F(A11yFrames, TabsShrunkBelowTheirLabelsAreReported) {
  float width = 120;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 200));
    a11y::begin_window("Tabs", nullptr, ImGuiWindowFlags_NoScrollbar);
    if (a11y::begin_tab_bar("##tabs", ImGuiTabBarFlags_FittingPolicyResizeDown)) {
      if (a11y::begin_tab_item("Calculations")) a11y::end_tab_item();
      if (a11y::begin_tab_item("Formatting")) a11y::end_tab_item();
      a11y::end_tab_bar();
    }
    a11y::end_window();
  };
  frames(4, draw);
  auto found = a11y::cut_controls(plugin->last_tree(), "Tabs");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u) << ::testing::PrintToString(*found);
  EXPECT_TRUE((*found)[0].starts_with("Tab \"Calculations\" ")) << (*found)[0];
  EXPECT_NE((*found)[0].find(" squeezed: "), std::string::npos) << (*found)[0];
  width = 400;
  frames(4, draw);
  found = a11y::cut_controls(plugin->last_tree(), "Tabs");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::vector<std::string>{});
}

// ---- where windows open --------------------------------------------------------------------------

TEST_F(A11yFrames, WindowsOpenInsideTheScreenAndFitIt) {
  struct Case {
    const char* name;
    ImVec2 pos, pivot, size;
    ImGuiCond cond;
    ImVec2 max_size;  // the caller's own bounds; 0 for none
  };
  const std::vector<Case> cases = {
      {"Right", {700, 100}, {0, 0}, {300, 200}, ImGuiCond_Always, {0, 0}},
      {"Below", {100, 500}, {0, 0}, {300, 200}, ImGuiCond_FirstUseEver, {0, 0}},
      {"Centred", {400, 300}, {0.5f, 0.5f}, {300, 200}, ImGuiCond_Appearing, {0, 0}},
      {"Pinned right", {900, 20}, {1, 0}, {300, 200}, ImGuiCond_Always, {0, 0}},
      {"Too tall", {0, 0}, {0, 0}, {500, 900}, ImGuiCond_FirstUseEver, {0, 0}},
  };
  auto draw = [&] {
    for (const Case& c : cases) {
      ImGui::SetNextWindowPos(c.pos, c.cond, c.pivot);
      ImGui::SetNextWindowSize(c.size, c.cond);
      a11y::begin_window(c.name);
      a11y::text("Held");
      a11y::end_window();
    }
  };
  frames(4, draw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImGuiWindow* w = ImGui::FindWindowByName(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Pos.x, 0);
    EXPECT_GE(w->Pos.y, 0);
    EXPECT_LE(w->Pos.x + w->Size.x, 800);
    EXPECT_LE(w->Pos.y + w->Size.y, 600);
    const auto found = a11y::cut_controls(plugin->last_tree(), c.name);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<std::string>{});
  }
  // A window that fits stays where it was asked to be; a centred one stays centred.
  EXPECT_EQ(ImGui::FindWindowByName("Centred")->Pos.x, 250);
  EXPECT_EQ(ImGui::FindWindowByName("Centred")->Pos.y, 200);
  EXPECT_EQ(ImGui::FindWindowByName("Right")->Pos.x, 500);
  EXPECT_EQ(ImGui::FindWindowByName("Right")->Pos.y, 100);
  EXPECT_EQ(ImGui::FindWindowByName("Too tall")->Size.y, 600);

  // Bounds the caller sets are its own, and the screen growing smaller moves a window in.
  auto own = [&] {
    ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(600, 450), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(2000, 2000));
    a11y::begin_window("Own");
    a11y::end_window();
  };
  frames(3, own);
  EXPECT_EQ(ImGui::FindWindowByName("Own")->Size.x, 600);
  ImGui::GetIO().DisplaySize = ImVec2(640, 420);
  frames(3, own);
  const ImGuiWindow* moved = ImGui::FindWindowByName("Own");
  EXPECT_EQ(moved->Pos.x, 40);
  EXPECT_EQ(moved->Pos.y, 0);
}


// A text or a check box whose label cannot fit on its line in a window of a set width wraps
// there, and clicking the wrapped label presses the box; a window that sizes itself to its
// content keeps them on one line and grows instead.
TEST_F(A11yFrames, TextsAndChoicesThatCannotFitWrap) {
  bool on = false;
  const std::string words = "Objects shared by several kinds of content are counted once, under the first kind that uses them.";
  const std::string choice = "Take the second document's pages in reverse order, last page first";
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 400));
    a11y::begin_window("Set", nullptr, ImGuiWindowFlags_NoScrollbar);
    a11y::text(words);
    a11y::checkbox(choice.c_str(), &on);
    a11y::button("OK");
    a11y::end_window();
    ImGui::SetNextWindowPos(ImVec2(320, 0));
    a11y::begin_window("Grows", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    a11y::text(words);
    a11y::end_window();
  };
  frames(4, draw);
  const auto cut = a11y::cut_controls(plugin->last_tree(), "Set");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, std::vector<std::string>{});
  const float line = ImGui::GetTextLineHeight();
  const a11y::Node text = by_label(words);
  EXPECT_LE(text.max.x, 300);
  EXPECT_GT(text.max.y - text.min.y, 1.5f * line) << "the text takes more than one line";
  const a11y::Node box = by_label(choice);
  EXPECT_EQ(box.role, a11y::Role::CheckBox);
  EXPECT_LE(box.max.x, 300);
  EXPECT_GT(box.max.y - box.min.y, 1.5f * ImGui::GetFrameHeight());
  EXPECT_EQ(box.checked, std::optional<bool>(false));
  // A click on the second line of the label checks the box.
  a11y::Node second_line = box;
  second_line.min = ImVec2(box.min.x + ImGui::GetFrameHeight() + 10, box.max.y - line);
  second_line.max = ImVec2(second_line.min.x + 20, box.max.y - 2);
  click(second_line, draw);
  EXPECT_TRUE(on);
  EXPECT_EQ(by_label(choice).checked, std::optional<bool>(true));
  // The window that fits itself holds the text on one line.
  const a11y::Node* grown = nullptr;
  for (const a11y::Node& n : plugin->last_tree().nodes)
    if (n.label == words && n.window != by_label(words).window) grown = &n;
  ASSERT_NE(grown, nullptr);
  EXPECT_LT(grown->max.y - grown->min.y, 1.5f * line);
}


// A row of controls placed side by side that would run past the window's edge goes on in the
// next line; a row that fits stays one line.
TEST_F(A11yFrames, ControlsBesideOthersThatCannotFitMoveToTheNextLine) {
  bool landscape = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 300));
    a11y::begin_window("Row", nullptr, ImGuiWindowFlags_NoScrollbar);
    a11y::button("Add");
    ImGui::SameLine();
    a11y::button("Add hidden");
    ImGui::SameLine();
    a11y::button("Delete pages");
    ImGui::SameLine();
    a11y::checkbox("Landscape", &landscape);
    a11y::end_window();
  };
  frames(4, draw);
  const auto cut = a11y::cut_controls(plugin->last_tree(), "Row");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, std::vector<std::string>{});
  const a11y::Node add = by_label("Add"), hidden = by_label("Add hidden"), del = by_label("Delete pages"),
                   box = by_label("Landscape");
  EXPECT_EQ(hidden.min.y, add.min.y) << "the second button fits beside the first";
  EXPECT_GT(del.min.y, add.max.y) << "the third goes on in the next line";
  EXPECT_EQ(del.min.x, add.min.x);
  EXPECT_LE(box.max.x, 200);
}

}  // namespace

namespace {

// Check boxes and toggles say whether they are on, in the tree and in its dump.
TEST_F(A11yFrames, DumpShowsWhetherBoxesAndTogglesAreOn) {
  bool wrap = true, fit = false;
  auto draw = [&] {
    a11y::begin_window("Settings");
    a11y::checkbox("Wrap lines", &wrap);
    a11y::checkbox("Fit width", &fit);
    a11y::selectable("Bookmarks", true);
    a11y::selectable("Layers", false);
    a11y::button("Close");
    a11y::end_window();
  };
  frames(3, draw);
  EXPECT_EQ(by_label("Bookmarks").checked, std::optional<bool>(true));
  EXPECT_EQ(by_label("Layers").checked, std::optional<bool>(false));
  const std::string dump = a11y::dump_text(plugin->last_tree());
  // Each control's line, whatever holds the focus.
  for (const auto& [label, end] : std::vector<std::pair<std::string, std::string>>{
           {"CheckBox \"Wrap lines\"", "  <checked>"},
           {"CheckBox \"Fit width\"", "  <unchecked>"},
           {"ToggleButton \"Bookmarks\"", "  <checked>"},
           {"ToggleButton \"Layers\"", "  <unchecked>"},
           {"Button \"Close\"", "\"Close\""}}) {
    const auto at = dump.find(label);
    ASSERT_NE(at, std::string::npos) << label << " in\n" << dump;
    const std::string line = dump.substr(at, dump.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(end)) << line;
  }
}

// A reader's press goes through the control's own activation, one control a frame; a disabled
// one or a node that is no control stays as it is.
TEST_F(A11yFrames, PressFromAReaderActsLikeAKeyPress) {
  bool wrap = false;
  int saved = 0, greyed = 0;
  auto draw = [&] {
    a11y::begin_window("Settings");
    a11y::checkbox("Wrap lines", &wrap);
    if (a11y::button("Save")) ++saved;
    ImGui::BeginDisabled();
    if (a11y::button("Greyed")) ++greyed;
    ImGui::EndDisabled();
    a11y::text("Just words");
    a11y::end_window();
  };
  frames(3, draw);
  plugin->press(by_label("Wrap lines").id);
  plugin->press(by_label("Save").id);
  plugin->press(by_label("Greyed").id);
  plugin->press(by_label("Just words").id);
  frame(draw);
  EXPECT_TRUE(wrap);
  EXPECT_EQ(saved, 0) << "one press a frame";
  frames(4, draw);
  EXPECT_TRUE(wrap) << "pressed once";
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(greyed, 0);
  EXPECT_EQ(by_label("Wrap lines").checked, std::optional<bool>(true));
}

}  // namespace
