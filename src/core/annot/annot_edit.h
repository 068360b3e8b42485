#pragma once
// Annotation edits on an Edit: adding, linking, removing, moving and resizing annotations and
// renewing their appearances. Every changed dictionary is stored in the edit's Update; no
// object ever leaves the file (a removed annotation is only unlisted from its page). Reads go
// through the Edit, so changes made earlier in the same edit are seen.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/annot/appearance.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::edit {

// Makes the normal appearance stream of an annotation dictionary, or nothing. The operations
// below take one so that callers (and tests) can choose it; by default appearance::generate.
using AppearanceGenerator = std::function<std::optional<obj::Stream>(const obj::Dict&)>;

// A callout point (x, y) in user space.
using Point = std::pair<double, double>;

// A fresh annotation name (/NM): "quorsel-<ns since 1970, hex>-<counter, hex>". The counter
// is one atomic for the whole process, so names differ between threads and within one
// nanosecond. Thread-safe.
std::string unique_name();
// The same for a given clock reading, with the next counter value.
std::string unique_name_at(std::chrono::system_clock::time_point now);
// The name for a given clock reading and counter value (a time before 1970 counts as 0).
std::string annotation_name(std::chrono::system_clock::time_point now, std::uint64_t counter);

// Adds the dictionary as a new annotation of the page (zero-based index) and lists it last in
// the page's /Annots (made a direct array). Sets /Type and /P; fills /NM, /M, /CreationDate
// (not for widgets) and /F 4 when absent; asks for an appearance when /AP is absent, stored
// under the number right after the annotation's. Errors: those of Edit::page_dict.
std::expected<obj::ObjRef, Error> add_annotation(
    Edit& e, std::size_t page, obj::Dict annot,
    const AppearanceGenerator& generate = appearance::generate);

// Adds a pop-up (/F 28) for `parent` on the page and points the parent's /Popup at it; a
// parent that cannot be read is left alone. Errors: those of Edit::page_dict.
std::expected<obj::ObjRef, Error> add_popup(
    Edit& e, std::size_t page, obj::ObjRef parent, const obj::Rect& rect, bool open,
    const AppearanceGenerator& generate = appearance::generate);

// Unlists the annotation, its pop-up and every reply to them (through /IRT, at any depth and
// on any page, with their pop-ups) from all pages. The objects stay in the file and nothing
// that refers to them changes. An annotation no page lists changes nothing. Reads every page:
// the first page that cannot be read ends it with that page's error.
std::expected<void, Error> delete_annotation(Edit& e, obj::ObjRef annot);
// The same for several annotations at once, reading every page once.
std::expected<void, Error> delete_annotations(Edit& e, std::span<const obj::ObjRef> annots);

// Moves and scales the annotation to `rect` (stored as given, not normalised), mapping its
// /QuadPoints, /L, /Vertices, /CL and /InkList from the old rectangle to the new one, then
// renews the appearance. Malformed "annotation not found", "annotation has no rectangle".
std::expected<void, Error> set_annotation_rect(
    Edit& e, obj::ObjRef annot, const obj::Rect& rect,
    const AppearanceGenerator& generate = appearance::generate);

// Sets the callout line (/CL) from `points` (the first is where the line starts, the last
// touches the text box) and grows /Rect to hold the text box and every point with a margin
// of 4, adjusting /RD so the text box stays in place. Any subtype is accepted.
// Malformed "annotation not found", "annotation has no rectangle".
std::expected<void, Error> set_callout(Edit& e, obj::ObjRef annot, std::span<const Point> points,
                                       const AppearanceGenerator& generate = appearance::generate);

// Moves a callout's text box, and every callout point but the first, by (dx, dy).
// Malformed "annotation not found", "not a callout" (fewer than 4 numbers in /CL or no
// rectangle of four numbers), or the errors of set_callout.
std::expected<void, Error> move_callout_box(
    Edit& e, obj::ObjRef annot, double dx, double dy,
    const AppearanceGenerator& generate = appearance::generate);

// Stores the (changed) annotation dictionary under `annot`, with a new normal appearance when
// one may be made: never for links, pop-ups and widgets, nor for a stamp that has /AP but
// lacks the QuorselStamp key (a stamp made elsewhere keeps its look). A new appearance
// replaces the whole /AP (/D and /R go); when none is made /AP stays as it was.
void refresh_appearance(Edit& e, obj::ObjRef annot, obj::Dict dict,
                        const AppearanceGenerator& generate = appearance::generate);

}  // namespace quorsel_core::edit
