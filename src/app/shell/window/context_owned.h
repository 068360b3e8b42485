#pragma once
// An object that lives as long as an ImGui context: kept in the user data of the context's
// shutdown hook, so that it is freed with the context.

#include <imgui_internal.h>

namespace tirven::context_owned {

// The context's object of type T that `owner` made; made now when `create` and there is none.
template <class T>
T* get(ImGuiContext* ctx, ImGuiID owner, bool create) {
  if (!ctx) return nullptr;
  for (ImGuiContextHook& hook : ctx->Hooks)
    if (hook.Owner == owner && hook.Type == ImGuiContextHookType_Shutdown) return static_cast<T*>(hook.UserData);
  if (!create) return nullptr;
  auto* made = new T;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = owner;
  hook.Callback = [](ImGuiContext*, ImGuiContextHook* h) {
    delete static_cast<T*>(h->UserData);
    h->UserData = nullptr;
  };
  hook.UserData = made;
  ImGui::AddContextHook(ctx, &hook);
  return made;
}

}  // namespace tirven::context_owned
