#include "platform/gui/occlusion.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tirven::platform::gui {

namespace {

bool cover_meets(const ImVec4& a, const ImVec4& b) { return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w; }
bool cover_empty(const ImVec4& r) { return r.z <= r.x || r.w <= r.y; }

// `r` minus `c`: up to four bands (above, below, left, right).
void cover_subtract(const ImVec4& r, const ImVec4& c, std::vector<ImVec4>& out) {
  if (!cover_meets(r, c)) {
    out.push_back(r);
    return;
  }
  const float top = std::max(r.y, c.y), bottom = std::min(r.w, c.w);
  if (c.y > r.y) out.push_back({r.x, r.y, r.z, c.y});
  if (c.w < r.w) out.push_back({r.x, c.w, r.z, r.w});
  if (c.x > r.x) out.push_back({r.x, top, c.x, bottom});
  if (c.z < r.z) out.push_back({c.z, top, r.z, bottom});
}

// Whether the first thing in the window's list is its background: ImGui draws it before
// anything else, starting at the top-left corner of the area below the title bar (lower by
// the rounding when that corner is rounded).
bool cover_starts_with_background(const ImGuiWindow& w) {
  const ImDrawList& list = *w.DrawList;
  if (list.VtxBuffer.Size < 4) return false;
  const ImDrawVert& v = list.VtxBuffer[0];
  if ((v.col >> IM_COL32_A_SHIFT & 0xFF) != 0xFF) return false;
  const ImVec2 corner{w.Pos.x, w.Pos.y + w.TitleBarHeight()};
  const auto near = [&](ImVec2 p) { return std::abs(v.pos.x - p.x) <= 1.5f && std::abs(v.pos.y - p.y) <= 1.5f; };
  return near(corner) || near({corner.x, corner.y + w.WindowRounding});
}

}  // namespace

std::vector<ImVec4> uncovered(const ImVec4& clip, std::span<const ImVec4> covers) {
  std::vector<ImVec4> pieces{clip}, next;
  for (const ImVec4& c : covers) {
    if (cover_empty(c)) continue;
    next.clear();
    for (const ImVec4& p : pieces) cover_subtract(p, c, next);
    if (next.size() > kMaxPieces) return {clip};
    pieces.swap(next);
    if (pieces.empty()) break;
  }
  return pieces;
}

std::vector<Cover> opaque_windows(const ImDrawData& data) {
  std::vector<Cover> out;
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return out;
  for (const ImGuiWindow* w : g->Windows) {
    if (!w->Active || w->Hidden || w->Collapsed || !w->DrawList) continue;
    if (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoBackground)) continue;
    if (!cover_starts_with_background(*w)) continue;
    int list = -1;
    for (int n = 0; n < data.CmdListsCount; ++n)
      if (data.CmdLists[n] == w->DrawList) list = n;
    if (list < 0) continue;
    // Inside the rounded corners and the anti-aliased edge, on whole units so that the
    // scissor rectangles of the pieces around it leave no pixel out.
    const float inset = w->WindowRounding + 2;
    const ImVec4 rect{std::ceil(w->Pos.x + inset), std::ceil(w->Pos.y + w->TitleBarHeight() + inset),
                      std::floor(w->Pos.x + w->Size.x - inset), std::floor(w->Pos.y + w->Size.y - inset)};
    if (cover_empty(rect)) continue;
    out.push_back({list, rect});
  }
  return out;
}

void skip_covered(ImDrawData& data, std::span<const Cover> covers) {
  if (covers.empty()) return;
  std::vector<ImVec4> above;
  ImVector<ImDrawCmd> kept;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    above.clear();
    for (const Cover& c : covers)
      if (c.list > n) above.push_back(c.rect);
    if (above.empty()) continue;
    ImDrawList& list = *data.CmdLists[n];
    kept.resize(0);
    bool changed = false;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) {
        kept.push_back(cmd);
        continue;
      }
      const std::vector<ImVec4> pieces = uncovered(cmd.ClipRect, above);
      if (pieces.size() == 1 && pieces[0].x == cmd.ClipRect.x && pieces[0].y == cmd.ClipRect.y &&
          pieces[0].z == cmd.ClipRect.z && pieces[0].w == cmd.ClipRect.w) {
        kept.push_back(cmd);
        continue;
      }
      changed = true;
      for (const ImVec4& p : pieces) {
        ImDrawCmd part = cmd;
        part.ClipRect = p;
        kept.push_back(part);
      }
    }
    if (changed) list.CmdBuffer.swap(kept);
  }
}

}  // namespace tirven::platform::gui
