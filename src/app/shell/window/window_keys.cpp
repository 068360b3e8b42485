#include "app/shell/window/window_keys.h"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "app/shell/keys/keys.h"
#include "app/shell/window/context_owned.h"
#include "app/shell/window/a11y.h"

namespace tirven::window_keys {

namespace {

struct State {
  // The root windows that claimed each key in the frame before, and in this one.
  std::vector<ImGuiID> escape_was, escape_now;
  std::vector<ImGuiID> enter_was, enter_now;
  // The fields drawn that keep Enter (ImGui keeps no flags of the field being typed in).
  std::vector<ImGuiID> keeping_was, keeping_now;
  // The root window this frame's press belongs to; 0 for none.
  ImGuiID escape_for = 0;
  ImGuiID enter_for = 0;
};

// The context's state, freed with it.
State* state_of(ImGuiContext* ctx, bool create) {
  return context_owned::get<State>(ctx, ImHashStr("tirven.window_keys"), create);
}

bool pressed(const ImGuiIO& io, ImGuiKey key) {
  const int code = io.KeyMap[key];
  return code >= 0 && code < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[code] && io.KeysDownDuration[code] == 0.0f;
}

// Just above zero: not a press now and not yet a repeat (as keys_input hides a shortcut's).
void hide(ImGuiIO& io, ImGuiKey key) {
  const int code = io.KeyMap[key];
  if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDownDuration[code] = 1e-6f;
}

// The window that the press goes to: the root of the focused window, unless a pop-up that is
// not a modal lies over it (the pop-up's own keys come first).
ImGuiID focused_root(const ImGuiContext& g) {
  const ImGuiWindow* nav = g.NavWindow;
  if (!nav) return 0;
  if (!g.OpenPopupStack.empty()) {
    const ImGuiWindow* top = g.OpenPopupStack.back().Window;
    if (!top || !(top->Flags & ImGuiWindowFlags_Modal)) return 0;
  }
  return nav->RootWindow ? nav->RootWindow->ID : nav->ID;
}

// A field being typed in that keeps Enter: a multi-line one (a new line) or one that acts on
// Enter itself, as the text entry a drag or slider field turns into does (Enter ends it with
// the typed value). Any other widget held (a slider dragged, a button held down) keeps it too.
bool field_keeps_enter(const ImGuiContext& g, const State& s) {
  if (g.ActiveId == 0) return false;
  if (g.TempInputId == g.ActiveId) return true;
  if (g.InputTextState.ID != g.ActiveId) return true;
  return std::ranges::find(s.keeping_was, g.ActiveId) != s.keeping_was.end();
}

bool claimed(const std::vector<ImGuiID>& roots, ImGuiID root) {
  return root != 0 && std::ranges::find(roots, root) != roots.end();
}

// The current window's root, recorded as claiming the key.
ImGuiID claim(std::vector<ImGuiID> State::*now) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  State* s = state_of(ctx, true);
  const ImGuiWindow* w = ctx ? ctx->CurrentWindow : nullptr;
  if (!s || !w) return 0;
  const ImGuiID root = w->RootWindow ? w->RootWindow->ID : w->ID;
  auto& list = s->*now;
  if (std::ranges::find(list, root) == list.end()) list.push_back(root);
  return root;
}

}  // namespace

void frame_start(ImGuiContext* ctx) {
  State* s = state_of(ctx, true);
  if (!s) return;
  s->escape_was = std::exchange(s->escape_now, {});
  s->enter_was = std::exchange(s->enter_now, {});
  s->keeping_was = std::exchange(s->keeping_now, {});
  s->escape_for = s->enter_for = 0;
  ImGuiContext& g = *ctx;
  ImGuiIO& io = g.IO;
  // The Keyboard Shortcuts dialog waiting for a key takes Escape and Enter as the key.
  if (keys::CAPTURING || io.KeyCtrl || io.KeyAlt || io.KeySuper) return;
  // An open menu, drop-down or combo over everything takes Escape first: the top one closes,
  // and nothing under it sees the press.
  if (pressed(io, ImGuiKey_Escape) && !g.OpenPopupStack.empty()) {
    const ImGuiWindow* top = g.OpenPopupStack.back().Window;
    if (!top || !(top->Flags & ImGuiWindowFlags_Modal)) {
      ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
      hide(io, ImGuiKey_Escape);
      return;
    }
  }
  const ImGuiID root = focused_root(g);
  if (pressed(io, ImGuiKey_Escape) && claimed(s->escape_was, root)) {
    s->escape_for = root;
    hide(io, ImGuiKey_Escape);
  }
  const bool enter = pressed(io, ImGuiKey_Enter) || pressed(io, ImGuiKey_KeyPadEnter);
  if (enter && s->escape_for == 0 && claimed(s->enter_was, root) && !field_keeps_enter(g, *s)) {
    s->enter_for = root;
    hide(io, ImGuiKey_Enter);
    hide(io, ImGuiKey_KeyPadEnter);
  }
}

bool escape() {
  const ImGuiID root = claim(&State::escape_now);
  const State* s = state_of(ImGui::GetCurrentContext(), false);
  return s && root != 0 && s->escape_for == root;
}

bool focus_answers_escape() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const State* s = state_of(ctx, false);
  return ctx && s && claimed(s->escape_was, focused_root(*ctx));
}

void keys_to_page() {
  if (!ImGui::GetCurrentContext()) return;
  ImGui::SetWindowFocus(nullptr);
  // Chosen from the keyboard, the page takes the keyboard focus, so that Enter places the
  // tool's mark and the arrows move where; after a click it only takes the keys.
  const ImGuiIO& io = ImGui::GetIO();
  const auto any = [](const bool (&b)[5]) { return std::ranges::any_of(b, [](bool v) { return v; }); };
  if (any(io.MouseDown) || any(io.MouseReleased) || any(io.MouseClicked)) return;
  if (auto* plugin = app_a11y::A11yPlugin::of()) plugin->focus_page();
}

bool enter() {
  const ImGuiID root = claim(&State::enter_now);
  const State* s = state_of(ImGui::GetCurrentContext(), false);
  return s && root != 0 && s->enter_for == root;
}

void keeps_enter(ImGuiID field) {
  if (State* s = state_of(ImGui::GetCurrentContext(), true); s && field != 0) s->keeping_now.push_back(field);
}

bool default_button(const char* label, ImVec2 size) {
  const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  const bool clicked = app_a11y::button(label, size);
  app_a11y::mark_action();
  const bool entered = enter();
  return clicked || (entered && !disabled);
}

bool cancel_button(const char* label, ImVec2 size) {
  const bool clicked = app_a11y::button(label, size);
  app_a11y::mark_action();
  return escape() || clicked;
}

}  // namespace tirven::window_keys
