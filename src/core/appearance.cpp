#include "core/appearance.h"

namespace quorsel_core::appearance {

// The least form the contract allows: no appearance is made for any dictionary yet, so every
// caller keeps the annotation's /AP as it is. The per-subtype generators come with the
// annotation model.
std::optional<obj::Stream> generate(const obj::Dict&) {
  return std::nullopt;
}

}  // namespace quorsel_core::appearance
