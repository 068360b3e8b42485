#include "app/shell/window/temp_memory.h"

#include <imgui_internal.h>

#include <unordered_map>

namespace tirven::temp_memory {

namespace {

using Values = std::unordered_map<ImGuiID, std::any>;

ImGuiID owner_id() { return ImHashStr("tirven.temp_memory"); }

void on_shutdown(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<Values*>(hook->UserData);
  hook->UserData = nullptr;
}

// The context's values, kept in the user data of its shutdown hook so that they are freed
// with it.
Values* values(bool create) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return nullptr;
  for (ImGuiContextHook& hook : ctx->Hooks)
    if (hook.Owner == owner_id() && hook.Type == ImGuiContextHookType_Shutdown)
      return static_cast<Values*>(hook.UserData);
  if (!create) return nullptr;
  auto* made = new Values;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = owner_id();
  hook.Callback = on_shutdown;
  hook.UserData = made;
  ImGui::AddContextHook(ctx, &hook);
  return made;
}

}  // namespace

ImGuiID id(std::string_view literal, std::uint32_t number) {
  return ImHashData(&number, sizeof number, ImHashStr(literal.data(), literal.size()));
}

ImGuiID id(std::string_view literal) { return ImHashStr(literal.data(), literal.size()); }

std::any* find(ImGuiID id) {
  Values* v = values(false);
  if (!v) return nullptr;
  const auto it = v->find(id);
  return it == v->end() ? nullptr : &it->second;
}

void put(ImGuiID id, std::any value) {
  if (Values* v = values(true)) v->insert_or_assign(id, std::move(value));
}

void remove(ImGuiID id) {
  if (Values* v = values(false)) v->erase(id);
}

}  // namespace tirven::temp_memory
