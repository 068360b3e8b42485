#pragma once
// Confidences are 32-bit: a number read as a double narrows to the float nearest it, and one
// that would round to infinity is refused (it could not be written back as a number).

#include <cmath>
#include <limits>
#include <optional>

namespace quorsel_ocr::detail {

inline std::optional<float> narrow_confidence(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Half a unit in the last place above the largest float: from there on, rounding gives infinity.
  constexpr double kOverflow = kMax + 0x1p103;
  if (!std::isfinite(d) || std::fabs(d) >= kOverflow) return std::nullopt;
  if (std::fabs(d) > kMax) return static_cast<float>(std::copysign(kMax, d));
  return static_cast<float>(d);
}

}  // namespace quorsel_ocr::detail
