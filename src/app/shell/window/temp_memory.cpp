#include "app/shell/window/temp_memory.h"

#include <imgui_internal.h>

#include <unordered_map>

#include "app/shell/window/context_owned.h"

namespace tirven::temp_memory {

namespace {

using Values = std::unordered_map<ImGuiID, std::any>;

// The context's values, freed with it.
Values* values(bool create) {
  return context_owned::get<Values>(ImGui::GetCurrentContext(), ImHashStr("tirven.temp_memory"), create);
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
