#include "export/layout/model.h"

#include <algorithm>

namespace quorsel_export::layout {

Box unite(const Box& a, const Box& b) noexcept {
  return Box{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::string Line::text() const {
  std::string out;
  for (const Span& s : spans) out += s.text;
  return out;
}

}  // namespace quorsel_export::layout
