#pragma once
// The shell's own commands, its menu items and its per-frame hook: the live effects of the
// shell preferences (screen quality, high contrast, the focus outline, F10 to the menu bar).
// UI thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "app/comment/tools/tools.h"
#include "app/shell/keys/keys.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::shell {

struct ShellPrefs;

// The shell's state shared by every window of the application.
struct Shell {
  // The user is moving through the controls with the keyboard: the focus outline shows.
  bool keyboard_mode = false;
  // The high contrast last applied: none before the first frame, then off or on.
  std::optional<bool> applied_high_contrast;
};


// Reverse View of the active tab on or off, keeping the current page in view; nothing
// without an active tab.
void toggle_reverse(app::QuorselApp& app);

// The tools a cycle command steps through, in order; empty for any other id.
std::span<const tools::Tool> cycle(std::string_view id);
// The tool after `active` in the cycle, the first after the last or when `active` is not in
// it.
tools::Tool next_in_cycle(std::span<const tools::Tool> cycle, tools::Tool active);

// ---- menu items

// One menu item with the command's effective shortcut at its right; true when it was chosen
// (the menu is closed then). The caller runs the command through ext::run.
bool check_item(const char* label, std::string_view id, bool enabled);
// The View menu's page-display items: Reverse View.
void view_menu_page_items(app::QuorselApp& app);
// The end of the View menu: Customize Toolbar, Keyboard Shortcuts and the classic layout.
void view_menu_end_items(app::QuorselApp& app);
// The end of the display-theme submenu: High Contrast.
void theme_menu_items(app::QuorselApp& app);

// ---- the frame

// The render pool's quality bits: 1 smooths text and line art, 2 interpolates images.
std::uint8_t screen_quality(const ShellPrefs& prefs);

// Brings the high-contrast look of the current context in line with `wanted`: at the first
// frame an off preference keeps the look installed at start-up. Sets style::HIGH_CONTRAST.
void apply_high_contrast(Shell& shell, bool wanted);

// Takes every F10 press without Ctrl out of the frame's keys; true when there was one.
bool take_f10(keys::FrameKeys& keys);
// Any press of an arrow key or Tab, whatever the modifiers.
bool navigation_key(const keys::FrameKeys& keys);
// Keyboard mode after a frame: a navigation key or a request turns it on unless the pointer
// was pressed in the same frame; a pointer press alone turns it off.
bool next_keyboard_mode(bool current, bool requested, bool navigation, bool pointer_pressed);

// The outline around the control with keyboard focus: its rectangle grown by 2 points.
struct FocusRing {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  ImU32 colour = 0;
};
// The outline to draw in the current context now; none outside keyboard mode, with the
// preference off or without a focused control.
std::optional<FocusRing> focus_ring(const Shell& shell, const ShellPrefs& prefs);

// Once per frame for each window: screen quality, high contrast, F10, keyboard mode and the
// focus outline, then the shortcut settings and the Keyboard Shortcuts and Customize Toolbar
// dialogs.
void frame(app::QuorselApp& app);

}  // namespace tirven::shell
