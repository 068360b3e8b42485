#pragma once
// The write side of the structure tree: number trees read and written, and the ParentTree kept
// naming the right elements while elements change. Every edit runs inside the caller's Edit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <utility>

#include "a11y/tags.h"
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

// The RoleMap as an edit sees it, for display and editing: (type, standard type) pairs sorted by
// bytes; empty without tags (an indirect StructTreeRoot) or a RoleMap.
std::vector<std::pair<std::string, std::string>> role_map(const quorsel_core::document::Document& doc);

// The StructTreeRoot's reference: Malformed "catalog" without a Root, "the document has no
// tags" when StructTreeRoot is missing or a direct dictionary.
std::expected<obj::ObjRef, Error> struct_root_ref(const quorsel_core::edit::Edit& edit);

// K as a list: an array's elements, nothing for no K or null, else the one value.
obj::Array kids_of(const obj::Dict& d);
// A non-empty list always as an array; an empty one removes K.
void set_kids(obj::Dict& d, obj::Array kids);

// The element's dictionary: Malformed "the tag is not an editable structure element" unless it
// exists and has S.
std::expected<obj::Dict, Error> elem_dict(const quorsel_core::edit::Edit& edit, obj::ObjRef elem);
// The element's P: Malformed "the tag has no parent" unless it is a reference.
std::expected<obj::ObjRef, Error> parent_of(const quorsel_core::edit::Edit& edit, obj::ObjRef elem);

// A new element of that type under the parent (the StructTreeRoot when none) at the position,
// or at the end when there is none or it lies past the kids.
std::expected<obj::ObjRef, Error> create_tag(quorsel_core::edit::Edit& edit, std::optional<obj::ObjRef> parent,
                                             const std::string& type, std::optional<std::size_t> position);
// Takes the element out of its parent. With keep_kids its kids take its place (marked content
// keeping its page) and the ParentTree names the parent instead; without, its entries become null.
std::expected<void, Error> delete_tag(quorsel_core::edit::Edit& edit, obj::ObjRef elem, bool keep_kids);
// Moves the element `step` places among its siblings, clamped to the ends.
std::expected<void, Error> move_tag(quorsel_core::edit::Edit& edit, obj::ObjRef elem, std::int32_t step);
// Moves the element under another parent (the StructTreeRoot when none); never into itself.
std::expected<void, Error> reparent_tag(quorsel_core::edit::Edit& edit, obj::ObjRef elem,
                                        std::optional<obj::ObjRef> parent, std::optional<std::size_t> position);
// Alt set to the trimmed text, or removed for none or white space only.
std::expected<void, Error> set_alt(quorsel_core::edit::Edit& edit, obj::ObjRef elem, const std::optional<std::string>& text);
std::expected<void, Error> set_kind(quorsel_core::edit::Edit& edit, obj::ObjRef elem, const std::string& type);
// One RoleMap entry set, or removed without a standard type. Malformed "a tag type is one word".
std::expected<void, Error> set_role(quorsel_core::edit::Edit& edit, const std::string& type,
                                    const std::optional<std::string>& standard);

// The page's content becomes one new compressed stream; a page without Resources of its own gets
// the inherited ones. NoSuchPage without such a page.
std::expected<void, Error> set_page_content(quorsel_core::edit::Edit& edit, std::size_t page,
                                            std::span<const std::uint8_t> bytes);
// The listed elements of `tree` (read from the edit's document) become artifacts: their
// marked content on the pages is re-marked /Artifact, they leave their parents, and the
// ParentTree entries of every element of their subtrees become null. Refused before anything
// is written when an element is not an indirect object or holds content inside a form.
std::expected<void, Error> make_artifacts(quorsel_core::edit::Edit& edit, const Tree& tree,
                                          const std::vector<std::size_t>& nodes);

// Every ParentTree reference to `old` names `replacement` instead, or null without one.
std::expected<void, Error> retarget_parent_tree(quorsel_core::edit::Edit& edit, obj::ObjRef old,
                                                std::optional<obj::ObjRef> replacement);

}  // namespace quorsel_a11y::tags
