#pragma once
// Small helpers for the structure editors: reading and writing back dictionaries reachable
// from the catalog inside one edit, so that a read sees what the edit changed before it looks
// at the file; and mapping rectangles of a page's display space back into user space.
// Missing or mistyped values become empty values; only `catalog` fails.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::docedit {

// The catalog's reference (the update's root) and an editable copy of it. Malformed
// "catalog" when it cannot be read as a dictionary.
std::expected<std::pair<obj::ObjRef, obj::Dict>, Error> catalog(const edit::Edit& edit);

// A copy of the value; a reference is looked up in the edit first, then in the file.
// Nothing when neither has it.
std::optional<obj::Object> resolved(const edit::Edit& edit, const obj::Object& value);

// The dictionary under the key, a reference resolved as in `resolved` (a stream gives its
// dictionary); a new empty dictionary for anything else.
obj::Dict sub_dict(const edit::Edit& edit, const obj::Dict& dict, std::string_view key);

// The array under the key resolved the same way; its elements as they stand (references
// stay references). Empty for anything else.
obj::Array sub_array(const edit::Edit& edit, const obj::Dict& dict, std::string_view key);

// Stores a changed sub-dictionary back where it came from: when the key holds a reference
// the referenced object is replaced in the edit and the key keeps its reference, so objects
// shared by reference stay shared; otherwise the key is set in `dict`.
void put_sub(edit::Edit& edit, obj::Dict& dict, std::string_view key, obj::Dict value);

// A rectangle (x0, y0, x1, y1) of the page's display space (the space of extracted text:
// visible area, rotation applied, y down) mapped into user space, as the bounding box of its
// four mapped corners. A page index past the end maps with the identity.
obj::Rect display_to_user(const document::Document& doc, std::size_t page, const obj::Rect& rect);

}  // namespace quorsel_core::docedit
