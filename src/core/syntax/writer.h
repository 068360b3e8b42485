#pragma once
// The one place where the object model becomes PDF syntax: a compact, deterministic form
// with fixed spacing, six-decimal reals and a fixed literal-or-hex choice for strings.
// Every function appends to the caller's buffer and cannot fail. Nothing here encrypts.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::writer {

using Buffer = std::vector<std::uint8_t>;

void write_object(Buffer& out, const obj::Object& o);
void write_dict(Buffer& out, const obj::Dict& d);
void write_name(Buffer& out, std::string_view name);
// Non-finite → 0; integral below 1e15 in magnitude → integer; else six decimals, trimmed.
void write_real(Buffer& out, double v);
void write_string(Buffer& out, std::string_view bytes);
void write_indirect(Buffer& out, std::uint32_t num, std::uint16_t generation, const obj::Object& o);

}  // namespace quorsel_core::writer
