#pragma once
// The order the form editor sorts coordinates in: total over doubles, so a NaN still sorts.

#include <compare>

namespace quorsel_core::formedit::detail {

inline bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

}  // namespace quorsel_core::formedit::detail
