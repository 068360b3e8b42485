#pragma once
// A copy of a document for display only, in which every stroke is drawn with line width 0
// (the thinnest line the renderer can draw). The copy is an incremental update of the
// document's bytes, so unchanged objects are shared; it is never saved.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::display {

// Objects already handled in one run (content streams, form XObjects, graphics states), so
// that an object reached from several pages or forms is rewritten once.
using Handled = std::set<obj::ObjRef>;

// Resources nested deeper than this (counted from a page's own at 0) are left alone.
inline constexpr int kMaxResourceDepth = 12;

// The document's bytes with an appended update when anything needed changing; nothing when
// no line width needed changing (no page has content). Fails only as Edit::create does.
// Reads and rewrites every content stream: costly on large files.
std::expected<std::optional<std::vector<std::uint8_t>>, Error> hairlines(const document::Document& doc);

// Rewrites the content stream `ref` with every "w" operand set to 0, and with "0 w" put in
// front when `prefix` is set. False (nothing written) when the reference was handled
// already, or the object is no stream or does not decode.
bool thin_stream(edit::Edit& edit, obj::ObjRef ref, Handled& handled, bool prefix);

// Sets LW to 0 in the graphics states stored as objects of their own and thins the form
// XObjects that `resources` (a dictionary or a reference to one) reaches, recursing into
// the forms' resources. True when anything was written.
bool thin_resources(edit::Edit& edit, const obj::Object& resources, Handled& handled, int depth);

}  // namespace quorsel_core::display
