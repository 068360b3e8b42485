// Overlays drawn over a painted page in its display space.

#include <imgui.h>

#include "app/view/page_view/view.h"

namespace tirven::overlays {

void draw_grid(ImDrawList* painter, const geom::PageXf& xf, float spacing) {
  if (!painter) return;
  // NaN spacing falls to the smallest step too.
  const double step = spacing >= 4.0f ? spacing : 4.0f;
  // (0, 120, 215) at alpha 70: our renderer blends straight alpha, so the colour is given
  // unmultiplied; on screen it equals the premultiplied (0, 33, 59, 70).
  const ImU32 colour = IM_COL32(0, 120, 215, 70);
  constexpr float kWidth = 0.5f;
  auto segment = [&](geom::DPoint from, geom::DPoint to) {
    // Path calls rather than AddLine, which moves both ends by half a point.
    const geom::Vec2 a = xf.d2s(from), b = xf.d2s(to);
    painter->PathLineTo({a.x, a.y});
    painter->PathLineTo({b.x, b.y});
    painter->PathStroke(colour, ImDrawFlags_None, kWidth);
  };
  const double w = xf.width, h = xf.height;
  // The page's own edges get no line.
  for (int i = 1; i * step < w; ++i) segment({i * step, 0}, {i * step, h});
  for (int i = 1; i * step < h; ++i) segment({0, i * step}, {w, i * step});
}

}  // namespace tirven::overlays
