#pragma once
// Short-lived values kept beside the current ImGui context under toolkit ids, for UI buffers
// that must outlive a frame but not the window (an edit buffer with texts, a remembered
// position). Like ImGui's own state storage, but for any copyable value; everything goes with
// the context. UI thread only, always for the current context.

#include <any>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <imgui.h>

namespace tirven::temp_memory {

// The id made from a literal and a number, e.g. ("props", 12).
ImGuiID id(std::string_view literal, std::uint32_t number);
// The id made from a literal alone.
ImGuiID id(std::string_view literal);

// The value under `id`, null when there is none (or without a current context).
std::any* find(ImGuiID id);
// Stores the value, replacing any under the same id; nothing without a current context.
void put(ImGuiID id, std::any value);
void remove(ImGuiID id);

// A copy of the value under `id` when it holds a T.
template <class T>
std::optional<T> get(ImGuiID id) {
  if (std::any* a = find(id))
    if (T* v = std::any_cast<T>(a)) return *v;
  return std::nullopt;
}

template <class T>
void insert(ImGuiID id, T value) {
  put(id, std::any(std::move(value)));
}

}  // namespace tirven::temp_memory
