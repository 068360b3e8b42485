#include "platform/gui/input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <bitset>
#include <cfloat>
#include <cmath>
#include <utility>

#include "platform/gui/glyph_slots.h"

namespace tirven::platform::gui {
namespace {

// Key slots 0..511 are io.KeysDown; the four modifiers are tracked as slots above them.
constexpr std::size_t kKeySlots = 512;
constexpr std::size_t kModSlot = kKeySlots;

bool is_modifier_key(int key) {
  switch (key) {
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER: case GLFW_KEY_RIGHT_SUPER:
      return true;
    default:
      return false;
  }
}

unsigned current_mods(const ImGuiIO& io) {
  return (io.KeyShift ? kModShift : 0u) | (io.KeyCtrl ? kModCtrl : 0u) | (io.KeyAlt ? kModAlt : 0u) |
         (io.KeySuper ? kModSuper : 0u);
}

void set_mods(ImGuiIO& io, unsigned mods) {
  io.KeyShift = (mods & kModShift) != 0;
  io.KeyCtrl = (mods & kModCtrl) != 0;
  io.KeyAlt = (mods & kModAlt) != 0;
  io.KeySuper = (mods & kModSuper) != 0;
}

// The modifier state once a modifier key's event is in io.KeysDown: GLFW's own mods describe
// the moment before the event, so the key pairs decide.
unsigned mods_from_keys(const ImGuiIO& io) {
  auto down = [&](int a, int b) { return io.KeysDown[a] || io.KeysDown[b]; };
  return (down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT) ? kModShift : 0u) |
         (down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL) ? kModCtrl : 0u) |
         (down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT) ? kModAlt : 0u) |
         (down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER) ? kModSuper : 0u);
}

struct FrameChanges {
  bool moved = false, wheeled = false, key_changed = false, text = false;
  // The window lost the focus in this frame: its keys are released for the whole frame.
  bool focus_lost = false;
  unsigned buttons = 0;
  std::bitset<kKeySlots + 4> keys;
};

// Whether changing the modifiers from `before` to `after` is allowed in this frame.
bool mods_may_change(const FrameChanges& c, unsigned before, unsigned after) {
  unsigned diff = before ^ after;
  if (diff == 0) return true;
  if (c.text || c.buttons != 0) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((diff & (1u << i)) && c.keys.test(kModSlot + i)) return false;
  return true;
}

void note_mods(FrameChanges& c, unsigned before, unsigned after) {
  unsigned diff = before ^ after;
  for (std::size_t i = 0; i < 4; ++i)
    if (diff & (1u << i)) c.keys.set(kModSlot + i);
  if (diff) c.key_changed = true;
}

// Applies one event, or returns false when it must wait for the next frame.
bool apply_one(ImGuiIO& io, FrameChanges& c, const RawEvent& event) {
  struct Visitor {
    ImGuiIO& io;
    FrameChanges& c;

    bool move_to(ImVec2 pos) {
      if (pos.x == io.MousePos.x && pos.y == io.MousePos.y) return true;
      if (c.buttons != 0 || c.wheeled || c.key_changed || c.text) return false;
      io.MousePos = pos;
      c.moved = true;
      return true;
    }
    bool operator()(const PointerMoved& e) {
      // NewFrame floors the position too; comparing floored values keeps sub-pixel jitter
      // from counting as a move.
      return move_to(ImVec2(std::floor(e.x), std::floor(e.y)));
    }
    bool operator()(const PointerGone&) { return move_to(ImVec2(-FLT_MAX, -FLT_MAX)); }
    bool operator()(const ButtonChanged& e) {
      if (e.button < 0 || e.button >= IM_ARRAYSIZE(io.MouseDown)) return true;
      if (io.MouseDown[e.button] == e.down) return true;
      if ((c.buttons & (1u << e.button)) || c.wheeled) return false;
      io.MouseDown[e.button] = e.down;
      c.buttons |= 1u << e.button;
      return true;
    }
    bool operator()(const WheelMoved& e) {
      if (e.dx == 0 && e.dy == 0) return true;
      if (c.wheeled || c.buttons != 0) return false;
      io.MouseWheelH += e.dx;
      io.MouseWheel += e.dy;
      c.wheeled = true;
      return true;
    }
    bool operator()(const KeyChanged& e) {
      if (e.key < 0 || e.key >= static_cast<int>(kKeySlots)) return true;
      const bool key_changes = io.KeysDown[e.key] != e.down;
      if (key_changes && (c.keys.test(static_cast<std::size_t>(e.key)) || c.text || c.buttons != 0))
        return false;
      const unsigned before = current_mods(io);
      unsigned after = before;
      if (is_modifier_key(e.key)) {
        const bool old = io.KeysDown[e.key];
        io.KeysDown[e.key] = e.down;
        after = mods_from_keys(io);
        io.KeysDown[e.key] = old;
      } else {
        after = e.mods & 0xF;
      }
      if (!mods_may_change(c, before, after)) return false;
      // A key pressed after the focus went comes in the next frame, which still sees it.
      if (c.focus_lost && (key_changes || after != before)) return false;
      if (key_changes) {
        io.KeysDown[e.key] = e.down;
        c.keys.set(static_cast<std::size_t>(e.key));
        c.key_changed = true;
      }
      set_mods(io, after);
      note_mods(c, before, after);
      return true;
    }
    bool operator()(const ModifiersChanged& e) {
      const unsigned before = current_mods(io), after = e.mods & 0xF;
      if (!mods_may_change(c, before, after)) return false;
      if (c.focus_lost && after != before) return false;
      set_mods(io, after);
      note_mods(c, before, after);
      return true;
    }
    bool operator()(const TextTyped& e) {
      if (e.utf8.empty()) return true;
      if (c.key_changed || c.buttons != 0 || c.moved || c.wheeled) return false;
      if (!glyph_slots::has_astral(e.utf8)) {
        io.AddInputCharactersUTF8(e.utf8.c_str());
      } else {
        // Characters above U+FFFF go into the toolkit's fields as their slots' carriers.
        std::size_t plain = 0;
        for (std::size_t i = 0; i < e.utf8.size();) {
          const char32_t c = glyph_slots::decode_astral(e.utf8.data() + i, e.utf8.size() - i);
          const char32_t carrier = c ? glyph_slots::carrier_of(glyph_slots::slot_for(c)) : 0;
          if (!carrier) {
            ++i;
            continue;
          }
          if (plain < i) io.AddInputCharactersUTF8(e.utf8.substr(plain, i - plain).c_str());
          io.AddInputCharacter(carrier);
          i += 4;
          plain = i;
        }
        if (plain < e.utf8.size()) io.AddInputCharactersUTF8(e.utf8.substr(plain).c_str());
      }
      c.text = true;
      return true;
    }
    bool operator()(const FocusChanged& e) {
      if (!e.focused) {
        // The keys are released for the frame that the focus goes in, which ImGui then sees
        // as focus lost too: a key pressed before that (another program's window opening
        // just after Enter, say) keeps its own frame instead of being lost unseen.
        if (c.key_changed) return false;
        c.focus_lost = true;
      }
      io.AddFocusEvent(e.focused);
      // Key releases that happen while another window has the focus never arrive here.
      if (!e.focused) io.ClearInputKeys();
      return true;
    }
  };
  return std::visit(Visitor{io, c}, event);
}

}  // namespace

std::size_t apply_events(ImGuiIO& io, std::span<const RawEvent> events) {
  FrameChanges changes;
  std::size_t taken = 0;
  while (taken < events.size() && apply_one(io, changes, events[taken])) ++taken;
  return taken;
}

std::optional<int> key_from_name(std::string_view name) {
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return GLFW_KEY_A + (name[0] - 'A');
  if (name.size() == 4 && name.starts_with("Num") && name[3] >= '0' && name[3] <= '9')
    return GLFW_KEY_0 + (name[3] - '0');
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    int n = name[1] - '0';
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      n = n * 10 + (name[2] - '0');
    }
    if (n >= 1 && n <= 20) return GLFW_KEY_F1 + (n - 1);
    return std::nullopt;
  }
  static constexpr std::pair<std::string_view, int> kNamed[] = {
      {"ArrowDown", GLFW_KEY_DOWN}, {"ArrowLeft", GLFW_KEY_LEFT}, {"ArrowRight", GLFW_KEY_RIGHT},
      {"ArrowUp", GLFW_KEY_UP},     {"Escape", GLFW_KEY_ESCAPE},  {"Tab", GLFW_KEY_TAB},
      {"Backspace", GLFW_KEY_BACKSPACE}, {"Enter", GLFW_KEY_ENTER}, {"Space", GLFW_KEY_SPACE},
      {"Insert", GLFW_KEY_INSERT},  {"Delete", GLFW_KEY_DELETE},  {"Home", GLFW_KEY_HOME},
      {"End", GLFW_KEY_END},        {"PageUp", GLFW_KEY_PAGE_UP}, {"PageDown", GLFW_KEY_PAGE_DOWN},
      {"Minus", GLFW_KEY_MINUS},    {"PlusEquals", GLFW_KEY_EQUAL},
  };
  for (const auto& [n, key] : kNamed)
    if (n == name) return key;
  return std::nullopt;
}

void install_key_map(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

}  // namespace tirven::platform::gui
