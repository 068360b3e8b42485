#pragma once
// Raw input events of one window, as the window system or the automation harness delivers
// them, and their application to the window's ImGui context before its NewFrame.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct ImGuiIO;

namespace tirven::platform::gui {

// Modifier bits, equal to GLFW's GLFW_MOD_* values.
enum Mods : unsigned { kModShift = 1, kModCtrl = 2, kModAlt = 4, kModSuper = 8 };

// Pointer position in window coordinates (screen coordinates of the window, not pixels).
struct PointerMoved {
  float x = 0, y = 0;
};
// The pointer left the window.
struct PointerGone {};
// Button 0 primary, 1 secondary, 2 middle, 3 and 4 extra.
struct ButtonChanged {
  int button = 0;
  bool down = false;
};
// In wheel steps (a mouse notch is 1); positive y scrolls towards the top of the content.
struct WheelMoved {
  float dx = 0, dy = 0;
};
// A key given by its GLFW key code. For a modifier key's own event the modifier state follows
// from the key itself (GLFW reports the state before the event); for every other key `mods`
// is the modifier state that holds from this event on.
struct KeyChanged {
  int key = 0;
  bool down = false;
  unsigned mods = 0;
};
// The modifier state from now on, without a key event (the harness sets it around clicks).
struct ModifiersChanged {
  unsigned mods = 0;
};
// Typed text, UTF-8; characters above U+FFFF arrive as U+FFFD.
struct TextTyped {
  std::string utf8;
};
// The window gained or lost the keyboard focus; losing it releases every key.
struct FocusChanged {
  bool focused = false;
};

using RawEvent = std::variant<PointerMoved, PointerGone, ButtonChanged, WheelMoved, KeyChanged,
                              ModifiersChanged, TextTyped, FocusChanged>;

// Applies events from the front of `events` to `io` in order and returns how many were taken.
// Dear ImGui 1.86 reads input as per-frame state, so a press and its release in one frame
// would never count as a click; the rest is left for the next frame when a position change
// follows a button, wheel, key or text change; a button changes twice or after a wheel; a
// wheel follows a wheel or a button change; a key (or modifier) changes twice or after text
// or a button change; text follows any key or pointer change; or the focus is lost after a
// key or modifier change, or a key or modifier changes after the focus was lost (losing it
// releases every key for its frame). At least one event is taken when `events` is not
// empty. The context owning `io` must be current.
std::size_t apply_events(ImGuiIO& io, std::span<const RawEvent> events);

// The GLFW key code of a key name, as scripts spell them: "A".."Z", "Num0".."Num9", "F1".."F20",
// "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab", "Backspace", "Enter",
// "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "Minus", "PlusEquals".
// Exact spelling only; none for an unknown name.
std::optional<int> key_from_name(std::string_view name);

// Fills io.KeyMap with GLFW key codes, which is what KeyChanged carries.
void install_key_map(ImGuiIO& io);

}  // namespace tirven::platform::gui
