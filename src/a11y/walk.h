#pragma once
// Object resolution shared by the structure readers: lenient, never failing, and careful with
// numbers from the file (a NaN or huge real never reaches an integer conversion).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_a11y::walk {

namespace obj = quorsel_core::obj;

// An indirect reference read from the document as opened (none when it leads nowhere); any
// other object as a copy.
std::optional<obj::Object> resolve(const quorsel_core::document::Document& doc, const obj::Object& o);
// resolve, then a dictionary, or a stream's dictionary; none for anything else.
std::optional<obj::Dict> resolve_dict(const quorsel_core::document::Document& doc, const obj::Object* o);
// The integers and reals of an array in order; empty for anything but an array.
std::vector<double> nums(const obj::Object* o);
// The bounding box of the unit square under the transform [a b c d e f].
obj::Rect unit_box(const std::array<double, 6>& m);

// An integer, or a real truncated toward zero, that fits the target type; none otherwise
// (a NaN, an infinity, 1e300, an integer out of range, any other object).
std::optional<std::int32_t> to_i32(const obj::Object* o);
std::optional<std::uint32_t> to_u32(const obj::Object* o);

}  // namespace quorsel_a11y::walk
