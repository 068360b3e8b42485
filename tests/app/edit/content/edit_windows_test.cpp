// The toolbar and the paragraph editor drawn in headless frames, driven through their
// accessible names and injected keys.

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "app/edit/content/content_edit.h"
#include "app/shell/keys/keys_app.h"
#include "content_page.h"
#include "core/contentedit/scan.h"
#include "fakes.h"
#include "headless_gui.h"

namespace tirven::testing {
namespace {

namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace ce = quorsel_core::contentedit;

std::vector<std::uint8_t> windows_page() {
  fixture::ContentPage p;
  p.streams.push_back(
      "BT /F1 12 Tf 72 700 Td (First paragraph words) Tj ET\n"
      "BT /F1 12 Tf 72 600 Td (Second block text) Tj ET\n"
      "q 100 0 0 50 300 300 cm /Im1 Do Q\n");
  p.fonts["F1"] = fixture::standard_font("Helvetica");
  p.xobjects["Im1"] = obj::Object(obj::ObjRef{100, 0});
  p.extra[100] = fixture::tiny_image();
  return p.fixture().bytes();
}

struct WindowsRig {
  HeadlessGui gui;
  fakes::AppHarness h;

  WindowsRig() {
    auto doc = quorsel_core::document::Document::from_bytes(windows_page());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 1;
    h.app.visible_pages = {geom::page_xf(h.app.tabs.back(), geom::LaidPage{0, {0, 0, 612, 792}}, {40, 30})};
    h.app.toggle_edit_content();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    // The canvas fills the page cache, as the document area does before the windows draw.
    content_edit::canvas_frame(h.app, {0, 0, 1280, 860}, h.app.visible_pages, {});
  }
  content_edit::EditMode& mode() { return *h.app.edit_content; }
  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 40});
    ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    content_edit::toolbar(h.app);
    ImGui::End();
    content_edit::editor(h.app);
  }
  void frame() {
    gui.frame([&] { draw(); });
  }
  bool click(std::string_view label) {
    return gui.click(label, [&] { draw(); });
  }
  void key(int code, bool ctrl = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    gui.press_key(code, [&] { draw(); });
    io.KeyCtrl = false;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    const auto content = ce::scan(*h.app.active_tab()->doc, 0);
    if (content)
      for (const auto& b : content->blocks) out.push_back(b.text);
    return out;
  }
};

TEST(EditToolbarWindow, ControlsAreEnabledByTheSelectionAndKeepTheirNames) {
  struct Row {
    content_edit::ItemKind kind;
    bool edit, image, remove;
  };
  for (const Row& row : {Row{content_edit::ItemKind::None, false, false, false},
                         Row{content_edit::ItemKind::Text, true, false, true},
                         Row{content_edit::ItemKind::Image, false, true, true}}) {
    WindowsRig r;
    r.mode().selection = {row.kind, 0, 0};
    r.frame();
    r.frame();
    const auto enabled = [&](std::string_view label) {
      const auto* n = r.gui.find(label);
      EXPECT_NE(n, nullptr) << label;
      return n && !n->disabled;
    };
    EXPECT_TRUE(enabled("T+ Add Text"));
    EXPECT_TRUE(enabled("\U0001F5BC+ Add Image\u2026"));
    EXPECT_TRUE(enabled("Close"));
    EXPECT_EQ(enabled("\u270F Edit"), row.edit);
    // The arrows have no letters: their hover texts name them.
    for (const char* label : {"Rotate counter-clockwise", "Rotate clockwise", "Flip horizontally", "Flip vertically",
                              "\u2702 Crop", "Replace\u2026", "Save Image\u2026"})
      EXPECT_EQ(enabled(label), row.image) << label;
    EXPECT_EQ(enabled("Delete"), row.remove);
  }
}

TEST(EditToolbarWindow, AddTextShowsSelectedAndCloseLeavesTheMode) {
  WindowsRig r;
  r.frame();
  ASSERT_TRUE(r.click("T+ Add Text"));
  EXPECT_EQ(r.mode().pending.kind, content_edit::PendingKind::AddText);
  r.frame();
  EXPECT_TRUE(r.gui.find("T+ Add Text")->selected);
  ASSERT_TRUE(r.click("Close"));
  EXPECT_FALSE(r.h.app.edit_content.has_value());
  r.frame();
  EXPECT_FALSE(r.gui.shows("T+ Add Text"));
}

TEST(EditParagraphWindow, CtrlEnterAppliesAndEscapeDiscards) {
  struct Row {
    const char* what;
    int key;
    bool ctrl;
    std::vector<std::string> after;
  };
  for (const Row& row : {Row{"ctrl+enter", kEnter, true, {"New words", "Second block text"}},
                         Row{"escape", kEscape, false, {"First paragraph words", "Second block text"}}}) {
    SCOPED_TRACE(row.what);
    WindowsRig r;
    content_edit::open_editor(r.h.app, 0, 0);
    r.frame();
    ASSERT_TRUE(r.gui.shows("Apply"));
    r.mode().editor->text = "New words";
    r.key(row.key, row.ctrl);
    EXPECT_FALSE(r.mode().editor.has_value());
    EXPECT_EQ(r.texts(), row.after);
  }
}

TEST(EditParagraphWindow, ApplyAndCancelButtons) {
  WindowsRig r;
  content_edit::open_editor(r.h.app, 0, 1);
  r.frame();
  r.mode().editor->text = "Other text";
  ASSERT_TRUE(r.click("Cancel"));
  EXPECT_FALSE(r.mode().editor.has_value());
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"First paragraph words", "Second block text"}));
  content_edit::open_editor(r.h.app, 0, 1);
  r.frame();
  r.mode().editor->text = "Other text";
  ASSERT_TRUE(r.click("Apply"));
  EXPECT_FALSE(r.mode().editor.has_value());
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"First paragraph words", "Other text"}));
}

TEST(EditParagraphWindow, WaitsWhileItsPageIsNotLaidOut) {
  WindowsRig r;
  content_edit::open_editor(r.h.app, 0, 0);
  const auto pages = r.h.app.visible_pages;
  r.h.app.visible_pages.clear();
  r.frame();
  EXPECT_FALSE(r.gui.shows("Apply"));
  ASSERT_TRUE(r.mode().editor.has_value());
  r.h.app.visible_pages = pages;
  r.frame();
  EXPECT_TRUE(r.gui.shows("Apply"));
}

// The size drag stops at 4 and 144 pt; the field's own type follows the size at the page's
// scale but stays between 8 and 40 points, so a huge or tiny paragraph stays editable.
TEST(EditParagraphWindow, SizeAndFieldTypeStayWithinTheirBounds) {
  WindowsRig r;
  content_edit::open_editor(r.h.app, 0, 0);
  // The editor lays out its bar and its row in its first frames.
  for (int i = 0; i < 3; ++i) r.frame();
  // Each control keeps its own name (a name given to the drag once landed on "I").
  for (const char* label : {"B", "I", "Size", "Colour"}) EXPECT_EQ(r.gui.find_all(label).size(), 1u) << label;
  const auto field_height = [&] {
    for (const auto& n : app_a11y::A11yPlugin::of(ImGui::GetCurrentContext())->last_tree().nodes)
      if (n.role == app_a11y::Role::MultilineTextInput) return n.max.y - n.min.y;
    return 0.0f;
  };
  const auto drag_size = [&](float dx) {
    auto nodes = r.gui.find_all("Size");
    ASSERT_EQ(nodes.size(), 1u);
    r.gui.drag(HeadlessGui::centre(*nodes[0]), {dx, 0}, [&] { r.draw(); });
  };
  const float at_twelve = field_height();
  drag_size(4000);
  EXPECT_DOUBLE_EQ(r.mode().editor->style.size, 144.0);
  r.frame();
  const float at_most = field_height();
  // Past the double-click time, which would turn the drag into typing.
  for (int i = 0; i < 60; ++i) r.frame();
  drag_size(-1000);
  EXPECT_DOUBLE_EQ(r.mode().editor->style.size, 4.0);
  r.frame();
  const float at_least = field_height();
  // Four lines of type plus the frame: 40 pt type is far from 144 pt, 8 pt far from 4 pt.
  EXPECT_GT(at_most, at_twelve);
  EXPECT_LT(at_least, at_twelve);
  EXPECT_NEAR(at_most, 40 * 4 + 8, 12);
  EXPECT_NEAR(at_least, 8 * 4 + 8, 6);
}

TEST(EditKeys, APageEditingModeKeepsTheDeleteKeysAndEscape) {
  // Without the mode the fixed keys take Delete and Escape; with it they are left in the frame.
  for (bool editing : {false, true}) {
    keys::FrameKeys frame;
    for (int code : {GLFW_KEY_DELETE, GLFW_KEY_ESCAPE})
      frame.events.push_back(keys::KeyEvent{code, true, {}, code});
    const auto cmds = keys::fixed_keys(frame, false, editing);
    EXPECT_EQ(cmds.size(), editing ? 0u : 2u);
    EXPECT_EQ(frame.events.size(), editing ? 2u : 0u);
  }
}

}  // namespace
}  // namespace tirven::testing
