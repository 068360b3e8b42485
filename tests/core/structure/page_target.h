#pragma once
// Bookmark targets for the navigation editing tests.

#include <cstddef>
#include <optional>

#include "core/structure/navedit.h"

namespace quorsel_core::testing {

// Page p (0-based), with the view's left, top and zoom when given.
inline navedit::Target page_target(std::size_t p, std::optional<double> left = {}, std::optional<double> top = {},
                                   std::optional<double> zoom = {}) {
  return navedit::Target{navedit::Target::Page{p, left, top, zoom}};
}

}  // namespace quorsel_core::testing
