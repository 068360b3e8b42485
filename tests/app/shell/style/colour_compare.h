#pragma once
// A style sets its colours as given, so tests compare them exactly.

#include <imgui.h>

namespace tirven::testing {

inline bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace tirven::testing
