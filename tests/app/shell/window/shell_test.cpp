#include "app/shell/window/shell.h"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/shell_prefs.h"
#include "app/shell/style/style.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/render_pool.h"
#include "shell/style/colour_compare.h"
#include "core/document/crypt.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;
using tools::Tool;
using fakes::pages;
using tirven::testing::same;

void open_tab(app::QuorselApp& app, std::size_t n = 5) {
  app.tabs.emplace_back(pages(n), app.prefs, fs::path("/nowhere/Report.pdf"));
  app.active = app.tabs.size() - 1;
}

// One page encrypted with an empty user password whose flags forbid comments.
std::vector<std::uint8_t> comments_forbidden() {
  const auto doc = quorsel_core::testing::open_document(fixture::page_document(1));
  if (!doc) return {};
  const std::int32_t p = static_cast<std::int32_t>(0xFFFFFFC4u);
  namespace crypt = quorsel_core::crypt;
  auto bytes = quorsel_core::save::protect(*doc, crypt::bytes_view(""), crypt::bytes_view("owner"), p);
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

// Puts the process-wide values back whatever a test did to them.
struct Globals {
  Globals() { style::HIGH_CONTRAST = false; }
  ~Globals() {
    style::HIGH_CONTRAST = false;
    style::MODERN = true;
    shell::SCREEN_QUALITY.store(3);
  }
};

TEST(ShellToolCycles, NextToolFollowsTheCycleAndWrapsOrStartsOver) {
  struct Case {
    std::string_view id;
    Tool active;
    Tool next;
  };
  for (const Case& c : {Case{"tool.cycle_highlight", Tool::Underline, Tool::Strikethrough},
                        Case{"tool.cycle_highlight", Tool::Strikethrough, Tool::Highlight},
                        Case{"tool.cycle_highlight", Tool::Highlight, Tool::Underline},
                        Case{"tool.cycle_highlight", Tool::Select, Tool::Highlight},
                        Case{"tool.cycle_drawing", Tool::Eraser, Tool::Cloud},
                        Case{"tool.cycle_drawing", Tool::Oval, Tool::ConnectedLines},
                        Case{"tool.cycle_drawing", Tool::ConnectedLines, Tool::Polygon},
                        Case{"tool.cycle_drawing", Tool::Polygon, Tool::Draw},
                        Case{"tool.cycle_drawing", Tool::Draw, Tool::Eraser},
                        Case{"tool.cycle_drawing", Tool::Select, Tool::Cloud},
                        Case{"tool.cycle_drawing", Tool::Highlight, Tool::Cloud},
                        Case{"tool.cycle_zoom", Tool::MarqueeZoom, Tool::Loupe},
                        Case{"tool.cycle_zoom", Tool::Loupe, Tool::MarqueeZoom},
                        Case{"tool.cycle_zoom", Tool::Hand, Tool::MarqueeZoom}}) {
    fakes::AppHarness h;
    open_tab(h.app);
    h.app.tool = c.active;
    ext::run(h.app, c.id);
    EXPECT_EQ(h.app.tool, c.next) << c.id << " from " << tools::word(c.active);
    EXPECT_FALSE(h.app.dialogs.error) << c.id;
  }
  EXPECT_TRUE(shell::cycle("tool.cycle_nothing").empty());
}

TEST(ShellToolCycles, NeedADocumentAndRespectItsPermissions) {
  fakes::AppHarness h;
  h.app.tool = Tool::Underline;
  ext::run(h.app, "tool.cycle_highlight");
  EXPECT_EQ(h.app.tool, Tool::Underline);
  EXPECT_EQ(h.app.dialogs.notice, "Open a document first.");

  // The cycle picks its tool as a tool button does: a document that forbids comments refuses.
  fakes::AppHarness locked;
  auto opened = Document::from_bytes(comments_forbidden());
  ASSERT_TRUE(opened.has_value());
  locked.app.tabs.emplace_back(std::move(*opened), locked.app.prefs, fs::path("/nowhere/locked.pdf"));
  locked.app.active = 0;
  ext::run(locked.app, "tool.cycle_drawing");
  EXPECT_EQ(locked.app.tool, Tool::Select);
  EXPECT_TRUE(locked.app.visible_status().has_value());
}

TEST(ShellReverseView, TogglingTwiceKeepsTheCurrentPageAndSaysSo) {
  fakes::AppHarness h;
  open_tab(h.app, 5);
  tab::Tab& t = h.app.tabs[0];
  t.layout = prefs::PageLayout::TwoPage;
  t.page = 1;
  t.spread = geom::layout_kind_spread_start(t, 1);
  const std::size_t spread_before = t.spread;

  ext::run(h.app, "view.reverse");
  EXPECT_TRUE(t.reverse);
  EXPECT_EQ(t.page, 1u);
  // Reversed, page 2 of 5 shares its spread with page 1 under the new order.
  EXPECT_EQ(t.spread, geom::layout_kind_spread_start(t, 1));
  ASSERT_TRUE(t.nav_target.has_value());
  EXPECT_EQ(*t.nav_target, (tab::NavTarget{1, std::nullopt, std::nullopt}));
  EXPECT_EQ(h.app.visible_status(), "Reverse View: pages are shown last to first");

  t.nav_target.reset();
  ext::run(h.app, "view.reverse");
  EXPECT_FALSE(t.reverse);
  EXPECT_EQ(t.page, 1u);
  EXPECT_EQ(t.spread, spread_before);
  EXPECT_EQ(*t.nav_target, (tab::NavTarget{1, std::nullopt, std::nullopt}));
  EXPECT_EQ(h.app.visible_status(), "Pages are shown in document order");
}

TEST(ShellReverseView, WithoutATabNothingHappens) {
  fakes::AppHarness h;
  shell::toggle_reverse(h.app);
  EXPECT_FALSE(h.app.visible_status().has_value());
  // Through the command the missing document is the refusal's reason.
  ext::run(h.app, "view.reverse");
  EXPECT_EQ(h.app.dialogs.notice, "Open a document first.");
}

TEST(ShellCommands, HighContrastFlipsThePreferenceAndSavesItAtOnce) {
  fakes::AppHarness h;
  std::vector<bool> saved;
  h.app.store_prefs = [&](const prefs::Prefs& p) -> std::expected<void, std::string> {
    saved.push_back(p.shell.high_contrast);
    return std::unexpected(std::string("disk full"));
  };
  ext::run(h.app, "view.high_contrast");
  ext::run(h.app, "view.high_contrast");
  ext::run(h.app, "view.high_contrast");
  EXPECT_TRUE(h.app.prefs.shell.high_contrast);
  EXPECT_EQ(saved, (std::vector<bool>{true, false, true}));
  // A failed save is not reported; the value stays in force.
  EXPECT_FALSE(h.app.dialogs.error);
}

TEST(ShellScreenQuality, BitsFollowTheTwoPreferencesWithinAFrame) {
  Globals globals;
  struct Case {
    bool text;
    bool images;
    std::uint8_t bits;
  };
  HeadlessGui gui;
  fakes::AppHarness h;
  for (const Case& c : {Case{true, true, 3}, Case{true, false, 1}, Case{false, true, 2}, Case{false, false, 0}}) {
    h.app.prefs.shell.smooth_text_and_line_art = c.text;
    h.app.prefs.shell.smooth_images = c.images;
    EXPECT_EQ(shell::screen_quality(h.app.prefs.shell), c.bits);
    gui.frame([&] { shell::frame(h.app); });
    EXPECT_EQ(shell::SCREEN_QUALITY.load(), c.bits) << int(c.bits);
  }
}

TEST(ShellHighContrast, FirstFrameOffKeepsTheStartUpLookThenEachChangeRestyles) {
  Globals globals;
  HeadlessGui gui;
  style::set_theme(false);
  // A colour no look has: untouched while nothing is applied.
  const ImVec4 marker{0.25f, 0.5f, 0.75f, 1};
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = marker;
  const ImVec4 hc_bg = a11y::high_contrast_visuals().style.Colors[ImGuiCol_WindowBg];
  const ImVec4 hc_hover = a11y::high_contrast_visuals().style.Colors[ImGuiCol_ButtonActive];

  struct Step {
    bool modern;
    bool wanted;
    std::optional<bool> applied;  // after the step
    bool flag;                    // style::HIGH_CONTRAST after the step
    const char* look;             // "marker", "high", "modern", "stock"
  };
  shell::Shell s;
  for (const Step& step : {Step{true, false, false, false, "marker"}, Step{true, true, true, true, "high"},
                           Step{true, true, true, true, "high"}, Step{true, false, false, false, "modern"},
                           Step{false, true, true, true, "high"}, Step{false, false, false, false, "stock"}}) {
    style::MODERN = step.modern;
    shell::apply_high_contrast(s, step.wanted);
    EXPECT_EQ(s.applied_high_contrast, step.applied);
    EXPECT_EQ(style::HIGH_CONTRAST, step.flag);
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const std::string look = step.look;
    ImGuiStyle stock;
    ImGui::StyleColorsLight(&stock);
    const ImVec4 want = look == "marker"   ? marker
                        : look == "high"   ? hc_bg
                        : look == "modern" ? style::visuals(false).style.Colors[ImGuiCol_WindowBg]
                                           : stock.Colors[ImGuiCol_WindowBg];
    EXPECT_TRUE(same(bg, want)) << look;
    if (look == "high") {
      EXPECT_TRUE(same(ImGui::GetStyle().Colors[ImGuiCol_ButtonActive], hc_hover));
    }
  }

  // Starting with the preference on installs the high-contrast look on the first frame.
  shell::Shell fresh;
  style::MODERN = true;
  shell::apply_high_contrast(fresh, true);
  EXPECT_EQ(fresh.applied_high_contrast, true);
  EXPECT_TRUE(style::HIGH_CONTRAST);
  EXPECT_TRUE(same(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], hc_bg));
}

keys::KeyEvent press(int key, keys::Mods mods) { return keys::KeyEvent{key, true, mods, key}; }

TEST(ShellF10, PlainShiftAndAltF10AreTakenCtrlF10IsLeft) {
  struct Case {
    keys::Mods mods;
    bool taken;
  };
  for (const Case& c : {Case{{}, true}, Case{{.shift = true}, true}, Case{{.alt = true}, true},
                        Case{{.ctrl = true, .command = true}, false},
                        Case{{.ctrl = true, .shift = true, .command = true}, false},
                        Case{{.command = true}, false}}) {
    keys::FrameKeys keys;
    keys.events = {press(GLFW_KEY_F10, c.mods), press(GLFW_KEY_F9, {})};
    EXPECT_EQ(shell::take_f10(keys), c.taken) << c.mods.shift << c.mods.alt << c.mods.ctrl;
    // Other keys always stay.
    EXPECT_EQ(keys.events.size(), c.taken ? 1u : 2u);
    EXPECT_EQ(keys.events.back().key, GLFW_KEY_F9);
  }
}

TEST(ShellKeyboardMode, NavigationKeysTurnItOnUnlessThePointerWasPressedToo) {
  struct Case {
    bool current, requested, navigation, pointer;
    bool next;
  };
  for (const Case& c : {Case{false, false, true, false, true}, Case{false, false, true, true, false},
                        Case{false, true, false, false, true}, Case{false, true, false, true, false},
                        Case{true, false, false, false, true}, Case{true, false, false, true, false},
                        Case{false, false, false, false, false}, Case{true, true, true, false, true}}) {
    EXPECT_EQ(shell::next_keyboard_mode(c.current, c.requested, c.navigation, c.pointer), c.next)
        << c.current << c.requested << c.navigation << c.pointer;
  }
  struct Key {
    int key;
    keys::Mods mods;
    bool navigation;
  };
  for (const Key& k : {Key{GLFW_KEY_TAB, {}, true}, Key{GLFW_KEY_TAB, {.shift = true}, true},
                       Key{GLFW_KEY_DOWN, {}, true}, Key{GLFW_KEY_LEFT, {.ctrl = true, .command = true}, true},
                       Key{GLFW_KEY_ESCAPE, {}, false}, Key{GLFW_KEY_A, {}, false}}) {
    keys::FrameKeys keys;
    keys.events = {press(k.key, k.mods)};
    EXPECT_EQ(shell::navigation_key(keys), k.navigation) << k.key;
  }
}

// A window with one button, drawn by the shell's frame like a window of the application.
struct FocusWindow : ::testing::Test {
  Globals globals;
  HeadlessGui gui;
  fakes::AppHarness h;
  ImGuiID button = 0;
  ImRect button_rect;
  bool anchor = true;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({40, 60});
    ImGui::SetNextWindowSize({300, 200});
    a11y::begin_window("Panel");
    // The toolkit's own focus goes to the first control; the anchor is the second.
    a11y::button("First");
    a11y::button("Go");
    button = a11y::last_item_id();
    button_rect = GImGui->LastItemData.NavRect;
    if (anchor) a11y::menu_anchor(ImGui::GetCurrentContext(), button);
    a11y::end_window();
    shell::frame(h.app);
  };
  FocusWindow() { style::set_theme(false); }
};

TEST_F(FocusWindow, F10FocusesTheAnchorAndTheOutlineSurroundsIt) {
  gui.frame(draw);
  EXPECT_FALSE(h.app.shell_state.keyboard_mode);
  EXPECT_FALSE(shell::focus_ring(h.app.shell_state, h.app.prefs.shell));

  // F10 is taken by the shell: drawn after it, nothing sees the press.
  bool seen_after = true;
  ImGui::GetIO().KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  ImGui::GetIO().KeysDown[GLFW_KEY_F10] = true;
  gui.frame([&] {
    draw();
    seen_after = ImGui::IsKeyPressed(GLFW_KEY_F10, false);
  });
  ImGui::GetIO().KeysDown[GLFW_KEY_F10] = false;
  EXPECT_FALSE(seen_after);
  EXPECT_EQ(GImGui->NavId, button);
  // Right after the jump the outline stands on the rectangle the anchor remembered, and on
  // the control itself once it is drawn again.
  for (int frame = 0; frame < 2; ++frame) {
    if (frame == 1) gui.frame(draw);
    EXPECT_EQ(GImGui->NavId, button);
    EXPECT_TRUE(h.app.shell_state.keyboard_mode);
    const auto ring = shell::focus_ring(h.app.shell_state, h.app.prefs.shell);
    ASSERT_TRUE(ring.has_value());
    EXPECT_FLOAT_EQ(ring->min.x, button_rect.Min.x - 2) << frame;
    EXPECT_FLOAT_EQ(ring->min.y, button_rect.Min.y - 2) << frame;
    EXPECT_FLOAT_EQ(ring->max.x, button_rect.Max.x + 2) << frame;
    EXPECT_FLOAT_EQ(ring->max.y, button_rect.Max.y + 2) << frame;
    EXPECT_EQ(ring->colour, IM_COL32(0, 84, 200, 255));
  }
  style::set_theme(true);
  EXPECT_EQ(shell::focus_ring(h.app.shell_state, h.app.prefs.shell)->colour, IM_COL32(110, 180, 255, 255));
  style::HIGH_CONTRAST = true;
  EXPECT_EQ(shell::focus_ring(h.app.shell_state, h.app.prefs.shell)->colour, IM_COL32(255, 214, 0, 255));

  // With the preference off there is no outline, whatever the mode.
  h.app.prefs.shell.focus_indicators = false;
  EXPECT_FALSE(shell::focus_ring(h.app.shell_state, h.app.prefs.shell));
  h.app.prefs.shell.focus_indicators = true;

  // A click ends keyboard mode and with it the outline.
  gui.click_at({20, 20}, draw);
  EXPECT_FALSE(h.app.shell_state.keyboard_mode);
  EXPECT_FALSE(shell::focus_ring(h.app.shell_state, h.app.prefs.shell));
}

TEST_F(FocusWindow, CtrlF10IsLeftForOthers) {
  gui.frame(draw);
  ImGuiIO& io = ImGui::GetIO();
  bool seen_after = false;
  io.KeyCtrl = true;
  io.KeysDown[GLFW_KEY_F10] = true;
  gui.frame([&] {
    draw();
    seen_after = ImGui::IsKeyPressed(GLFW_KEY_F10, false);
  });
  io.KeysDown[GLFW_KEY_F10] = false;
  io.KeyCtrl = false;
  gui.frame(draw);
  EXPECT_TRUE(seen_after);
  EXPECT_NE(GImGui->NavId, button);
  EXPECT_FALSE(h.app.shell_state.keyboard_mode);
}

TEST_F(FocusWindow, TabTurnsKeyboardModeOnOnlyWithoutAPointerPress) {
  ImGuiIO& io = ImGui::GetIO();
  gui.frame(draw);
  // Tab and a press in the same frame.
  io.MousePos = {20, 20};
  io.MouseDown[0] = true;
  io.KeysDown[GLFW_KEY_TAB] = true;
  gui.frame(draw);
  EXPECT_FALSE(h.app.shell_state.keyboard_mode);
  io.MouseDown[0] = false;
  io.KeysDown[GLFW_KEY_TAB] = false;
  gui.frame(draw);
  EXPECT_FALSE(h.app.shell_state.keyboard_mode);
  // Tab alone.
  gui.press_key(GLFW_KEY_TAB, draw);
  EXPECT_TRUE(h.app.shell_state.keyboard_mode);
  // Keys that do not navigate leave it as it is.
  gui.press_key(GLFW_KEY_A, draw);
  EXPECT_TRUE(h.app.shell_state.keyboard_mode);
  gui.click_at({20, 20}, draw);
  EXPECT_FALSE(h.app.shell_state.keyboard_mode);
}

TEST_F(FocusWindow, FocusCommandWorksFromAShortcutWithoutAnyAnchorToo) {
  anchor = false;
  gui.frame(draw);
  gui.frame([&] {
    draw();
    ext::run(h.app, "view.focus_menu");
  });
  gui.frame(draw);
  // No anchor to focus, but the user is working with the keyboard now.
  EXPECT_TRUE(h.app.shell_state.keyboard_mode);
  EXPECT_NE(GImGui->NavId, button);
}

// The View menu's shell items in an open pop-up.
struct MenuItems : ::testing::Test {
  Globals globals;
  HeadlessGui gui;
  fakes::AppHarness h;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({10, 10});
    ImGui::OpenPopup("menu");
    if (a11y::begin_popup("menu")) {
      shell::view_menu_page_items(h.app);
      shell::view_menu_end_items(h.app);
      shell::theme_menu_items(h.app);
      a11y::end_popup();
    }
  };
};

TEST_F(MenuItems, CheckItemsShowTheirStateAndRunTheirCommands) {
  keys::forget_settings();
  gui.frame(draw);
  gui.frame(draw);
  // Unchecked labels begin with spaces, which the tree trims.
  const auto* contrast = gui.find("High Contrast");
  ASSERT_NE(contrast, nullptr);
  EXPECT_EQ(contrast->checked, false);
  EXPECT_FALSE(contrast->disabled);
  ASSERT_TRUE(gui.shows("Classic Menus and Toolbar"));
  const auto* reverse = gui.find("Reverse View");
  ASSERT_NE(reverse, nullptr);
  EXPECT_TRUE(reverse->disabled);  // no document
  EXPECT_EQ(reverse->checked, false);

  ASSERT_TRUE(gui.click("High Contrast", draw));
  EXPECT_TRUE(h.app.prefs.shell.high_contrast);
  gui.frame(draw);
  gui.frame(draw);
  const auto* checked = gui.find("\u2714 High Contrast");
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->checked, true);

  open_tab(h.app, 3);
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_FALSE(gui.find("Reverse View")->disabled);
  ASSERT_TRUE(gui.click("Reverse View", draw));
  EXPECT_TRUE(h.app.tabs[0].reverse);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("\u2714 Reverse View"));

  ASSERT_TRUE(gui.click("Classic Menus and Toolbar", draw));
  EXPECT_TRUE(h.app.prefs.shell.classic_layout);
  ASSERT_TRUE(gui.click("Keyboard Shortcuts\u2026", draw));
  EXPECT_TRUE(h.app.keys.dialog.visible);
}

TEST_F(MenuItems, ItemsShowTheUsersShortcutUntilItIsCleared) {
  keys::set_change(h.app.prefs.shell, "view.high_contrast", "ctrl+shift+H");
  gui.frame(draw);
  gui.frame(draw);
  const auto* item = gui.find("High Contrast");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->description, "Ctrl+Shift+H");
  keys::set_change(h.app.prefs.shell, "view.high_contrast", std::string());
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_NE(gui.find("High Contrast"), nullptr);
  EXPECT_EQ(gui.find("High Contrast")->description, "");
  keys::forget_settings();
}

}  // namespace
