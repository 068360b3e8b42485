#pragma once
// A bar's controls in groups that are kept whole: a group goes on along the row while the row
// has room for it, else it starts the next row, so that a narrow window makes the bar taller
// instead of cutting its end off. A group's width is the one it took in the last frame (a
// group not drawn before is taken to fit). UI thread only, inside an auto-sizing window.

#include <imgui.h>

namespace tirven::chrome {

class WrapRow {
 public:
  // `separated`: a vertical separator stands between this group and the one before it on
  // its row. `right`, when given, is the row's right end in screen points, for a window that
  // sizes itself to what it holds and so has no edge of its own to wrap at.
  explicit WrapRow(bool separated, float right = 0) : separated_(separated), right_(right) {}

  template <class F>
  void group(const char* id, F&& body) {
    const float width = begin(id);
    place(width);
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    end(id);
  }
  // The same, right-aligned at the end of its row.
  template <class F>
  void group_at_right(const char* id, F&& body) {
    const float width = begin(id);
    place(width);
    const float right = ImGui::GetWindowContentRegionMax().x - width;
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    end(id);
  }

 private:
  float begin(const char* id);
  void place(float width);
  void end(const char* id);

  bool separated_;
  float right_;
  bool any_ = false;
};

}  // namespace tirven::chrome
