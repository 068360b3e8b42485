#pragma once
// The write side of the structure tree: number trees read and written, and the ParentTree kept
// naming the right elements while elements change. Every edit runs inside the caller's Edit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_a11y::tags {

namespace obj = quorsel_core::obj;
using quorsel_core::Error;

// Number trees nest at most this deep below their root node.
inline constexpr std::size_t kMaxNumberTreeDepth = 32;

// Turns a reference into the object, through the document or an edit.
using Resolver = std::function<std::optional<obj::Object>(obj::ObjRef)>;

// Reads the tree into `out` (a later pair replaces an earlier one of the same key; values are
// not resolved). Each indirect node is entered once, so shared and looping Kids stay linear.
void number_tree(const Resolver& resolve, const obj::Object& node, std::map<std::int64_t, obj::Object>& out);
// One leaf dictionary holding only Nums, keys ascending.
obj::Dict number_tree_dict(const std::map<std::int64_t, obj::Object>& tree);
// The StructTreeRoot's ParentTree as the file was opened; empty without one.
std::map<std::int64_t, obj::Object> parent_tree(const quorsel_core::document::Document& doc);

// The StructTreeRoot's reference: Malformed "catalog" without a Root, "the document has no
// tags" when StructTreeRoot is missing or a direct dictionary.
std::expected<obj::ObjRef, Error> struct_root_ref(const quorsel_core::edit::Edit& edit);

// Every ParentTree reference to `old` names `replacement` instead, or null without one.
std::expected<void, Error> retarget_parent_tree(quorsel_core::edit::Edit& edit, obj::ObjRef old,
                                                std::optional<obj::ObjRef> replacement);

}  // namespace quorsel_a11y::tags
