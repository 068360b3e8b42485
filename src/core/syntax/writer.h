#pragma once
// The one place where the object model becomes PDF syntax: a compact, deterministic form
// with fixed spacing, shortest round-trip reals and a fixed literal-or-hex choice for strings.
// Every function appends to the caller's buffer and cannot fail. Nothing here encrypts.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::writer {

using Buffer = std::vector<std::uint8_t>;

// How strings are written: literal or hex by the fixed choice their bytes make, or always hex,
// for binary values (a file identifier) whose written length must not depend on their bytes.
enum class Strings : std::uint8_t { Chosen, Hex };

void write_object(Buffer& out, const obj::Object& o, Strings strings = Strings::Chosen);
void write_dict(Buffer& out, const obj::Dict& d, Strings strings = Strings::Chosen);
void write_name(Buffer& out, std::string_view name);
// The shortest decimal that reads back to the same double, never with an exponent. Whole
// numbers within the signed 32-bit range are integer tokens; every other value carries a
// decimal point. Non-finite values have no PDF form: they are written 0 (see has_non_finite;
// writers of objects and of edited page content refuse them before writing).
void write_real(Buffer& out, double v);
// True when a real anywhere in the object (a stream's dictionary included) is NaN or
// infinite: writers of objects check this and refuse the object.
bool has_non_finite(const obj::Object& o);
// The refusal of object `num` for such a number.
Error non_finite_error(std::uint32_t num);
void write_string(Buffer& out, std::string_view bytes, Strings strings = Strings::Chosen);
void write_indirect(Buffer& out, std::uint32_t num, std::uint16_t generation, const obj::Object& o,
                    Strings strings = Strings::Chosen);

}  // namespace quorsel_core::writer
