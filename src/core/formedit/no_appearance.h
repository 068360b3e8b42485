#pragma once
// The appearance the form editor asks for when it adds a widget.

#include <optional>

#include "core/syntax/obj.h"

namespace quorsel_core::formedit::detail {

// Widgets get their looks from refresh once the edit is applied, not from the annotation layer.
inline std::optional<obj::Stream> no_appearance(const obj::Dict&) { return std::nullopt; }

}  // namespace quorsel_core::formedit::detail
