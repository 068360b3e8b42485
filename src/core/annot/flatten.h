#pragma once
// Flattening: the normal appearance of chosen annotations becomes part of the page content
// (a Form XObject drawn on the annotation's rectangle) and the annotation leaves the page's
// /Annots. Flattened widgets also leave the form's field tree. Everything happens inside the
// caller's edit, so one flatten is one incremental update when the caller applies it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::flatten {

// Which annotations a flatten draws into the page:
//   0  every annotation but Link and Popup (pop-ups are dropped, links kept)
//   1  widgets only
//   2  every annotation but Widget, Link and Popup (pop-ups dropped)
//   3+ stamps named FSSignature or FSInitials
// `pages` are processed in order; empty means every page. Indices past the last page are
// skipped. Returns the number of annotations flattened (hidden ones and those without a
// usable appearance are removed and counted but not drawn). The annotations listed in `keep`
// stay on their pages (and in the form) whatever the mode. Never fails.
std::size_t flatten(edit::Edit& e, std::span<const std::size_t> pages, std::uint8_t mode,
                    std::span<const obj::ObjRef> keep = {});

namespace remove_fields {

// The field entries without the fields that lose every widget: an entry that is not a
// reference, is a flattened widget, or cannot be read is dropped, and a field whose Kids all
// go is dropped too. A surviving field whose Kids lose entries is stored with the shorter Kids.
// Each field is examined once per call, so shared or cyclic Kids cost no more than a tree;
// below depth 32 Kids are not examined and the field stays.
obj::Array prune(edit::Edit& e, const obj::Array& fields, std::span<const obj::ObjRef> widgets,
                 unsigned depth);

}  // namespace remove_fields

}  // namespace quorsel_core::flatten
