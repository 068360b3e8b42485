#include "app/shell/keys/keys_input.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

namespace tirven::keys {

namespace {

bool modifier_key(int code) {
  return code == GLFW_KEY_LEFT_SHIFT || code == GLFW_KEY_RIGHT_SHIFT || code == GLFW_KEY_LEFT_CONTROL ||
         code == GLFW_KEY_RIGHT_CONTROL || code == GLFW_KEY_LEFT_ALT || code == GLFW_KEY_RIGHT_ALT ||
         code == GLFW_KEY_LEFT_SUPER || code == GLFW_KEY_RIGHT_SUPER;
}

// The logical key of a physical one, for the keys whose names are characters.
Key logical(int code, bool shift) {
  if (code == GLFW_KEY_EQUAL && shift) return kPlus;
  if (code >= GLFW_KEY_KP_0 && code <= GLFW_KEY_KP_9) return GLFW_KEY_0 + (code - GLFW_KEY_KP_0);
  switch (code) {
    case GLFW_KEY_KP_ADD: return kPlus;
    case GLFW_KEY_KP_SUBTRACT: return GLFW_KEY_MINUS;
    case GLFW_KEY_KP_DIVIDE: return GLFW_KEY_SLASH;
    case GLFW_KEY_KP_DECIMAL: return GLFW_KEY_PERIOD;
    case GLFW_KEY_KP_EQUAL: return GLFW_KEY_EQUAL;
    case GLFW_KEY_KP_ENTER: return GLFW_KEY_ENTER;
    default: return code;
  }
}

}  // namespace

FrameKeys read_frame() {
  const ImGuiIO& io = ImGui::GetIO();
  FrameKeys keys;
  keys.held = Mods{io.KeyAlt, io.KeyCtrl, io.KeyShift, io.KeyCtrl};
  keys.text = !io.InputQueueCharacters.empty();
  constexpr int kCount = static_cast<int>(sizeof io.KeysDown / sizeof io.KeysDown[0]);
  for (int code = 0; code < kCount; ++code) {
    if (!io.KeysDown[code] || io.KeysDownDuration[code] != 0.0f || modifier_key(code)) continue;
    keys.events.push_back(KeyEvent{logical(code, io.KeyShift), true, keys.held, code});
  }
  return keys;
}

void write_back(const FrameKeys& before, const FrameKeys& after) {
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kCount = static_cast<int>(sizeof io.KeysDown / sizeof io.KeysDown[0]);
  for (const auto& e : before.events) {
    if (e.raw < 0 || e.raw >= kCount || std::ranges::find(after.events, e) != after.events.end()) continue;
    // Just above zero: not a press now (ImGui tests for exactly zero) and not yet a repeat,
    // and from the next frame on an ordinary held key.
    io.KeysDownDuration[e.raw] = 1e-6f;
  }
  if (before.text && !after.text) io.InputQueueCharacters.resize(0);
}

}  // namespace tirven::keys
