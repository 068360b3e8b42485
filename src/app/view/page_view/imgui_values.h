#pragma once
// The view's points and colours as ImGui takes them.

#include <imgui.h>

#include "app/view/page_view/geom.h"

namespace tirven::view::detail {

inline ImVec2 iv(geom::Vec2 v) { return {v.x, v.y}; }

inline ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

}  // namespace tirven::view::detail
