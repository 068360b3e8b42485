#include "app/forms/prepare_ui.h"

#include <algorithm>

namespace tirven::prepare_ui {

void dialogs(app::QuorselApp&) {}

geom::Rect resized(const geom::Rect& rect, std::uint8_t handle, geom::Vec2 offset) {
  geom::Rect r = rect;
  const bool left = handle == 0 || handle == 6 || handle == 7;
  const bool right = handle == 2 || handle == 3 || handle == 4;
  const bool top = handle == 0 || handle == 1 || handle == 2;
  const bool bottom = handle == 4 || handle == 5 || handle == 6;
  if (left) r.x0 += offset.x;
  if (right) r.x1 += offset.x;
  if (top) r.y0 += offset.y;
  if (bottom) r.y1 += offset.y;
  // Dragged past the opposite edge, the box flips rather than turning inside out.
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

}  // namespace tirven::prepare_ui
