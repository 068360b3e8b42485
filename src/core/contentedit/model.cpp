#include "core/contentedit/model.h"

#include <cmath>

namespace quorsel_core::contentedit {

Box local_box(const Box& box, double angle) noexcept {
  const double c = std::cos(angle), s = std::sin(angle);
  const Point corners[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}};
  Point local[4];
  for (int i = 0; i < 4; ++i)
    local[i] = {corners[i].x * c + corners[i].y * s, corners[i].y * c - corners[i].x * s};
  return *geometry::box_of(local);
}

}  // namespace quorsel_core::contentedit
