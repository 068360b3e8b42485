#include "app/shell/chrome/wrap_row.h"

#include <imgui_internal.h>

namespace tirven::chrome {

float WrapRow::begin(const char* id) { return ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 0); }

void WrapRow::place(float width) {
  if (!any_) {
    any_ = true;
    return;
  }
  const ImGuiStyle& st = ImGui::GetStyle();
  const float right = right_ > 0 ? right_ : ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float gap = separated_ ? 2 * st.ItemSpacing.x + 1 : st.ItemSpacing.x;
  // Otherwise the cursor already stands at the next row's start.
  if (ImGui::GetItemRectMax().x + gap + width > right) return;
  ImGui::SameLine();
  if (separated_) {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
  }
}

void WrapRow::end(const char* id) { ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), ImGui::GetItemRectSize().x); }

}  // namespace tirven::chrome
