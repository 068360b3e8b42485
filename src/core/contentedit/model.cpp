#include "core/contentedit/model.h"

#include <cmath>

namespace quorsel_core::contentedit {

Box local_box(const Box& box, double angle) noexcept { return local_box(box, std::cos(angle), std::sin(angle)); }

}  // namespace quorsel_core::contentedit
