#pragma once
// Page tools beyond moving pages around: duplicating pages with annotations of their own,
// resizing pages with their content fitted and centred, and building new documents from
// pages of several (assemble, interleave); with the small page-dictionary helpers they use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::pagetools {

// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using Matrix = std::array<double, 6>;

// The box under `key` when it is a direct array of exactly four numbers (other elements
// ignored), normalised so that x0 <= x1 and y0 <= y1; nothing otherwise.
std::optional<obj::Rect> page_box(const obj::Dict& dict, std::string_view key);
// The elements of an array, or of the array a reference names (pending version first);
// empty for anything else.
std::vector<obj::Object> resolve_array(const edit::Edit& edit, const obj::Object& value);
// The references in the page's Annots, in order (direct annotation dictionaries skipped).
std::vector<obj::ObjRef> current_annots(const edit::Edit& edit, obj::ObjRef page);
// A number for a content stream: four decimals, trailing zeros and point dropped (-0.00001
// gives "-0"). A value that is not finite is written as 0, which a content stream can carry.
std::string num(double value);

// Splits an object that is both a field and its widget into the field (keeping its number,
// in the field tree where it was) and a new widget, its one kid, at the same place on the
// page. Returns the new widget's reference.
obj::ObjRef split_merged_widget(edit::Edit& edit, obj::ObjRef merged, const obj::Dict& dict, obj::ObjRef page);
// Splits every merged field-widget on the page (its Annots then name the new widgets), so
// that a copy of the page can add further widgets to the same fields.
void split_merged_widgets(edit::Edit& edit, obj::ObjRef page);

// Inserts `copies` copies (0 counts as 1) of each page right after it, and returns the new
// pages' indices, ascending. Indices outside the document and repeats are dropped. Copies
// share contents, resources and form fields with their page but get annotations of their
// own (fresh NM, new pop-ups); a widget merged with its field is split first, so the copy's
// widget becomes another kid of the same field. Malformed "page" for an unreadable page.
std::expected<std::vector<std::size_t>, Error> duplicate_pages(edit::Edit& edit, std::span<const std::size_t> pages,
                                                               std::size_t copies);

// Gives each page the size width x height as displayed (swapped for a page turned by 90 or
// 270), the content scaled to fit (or kept at its size) and centred, annotations moved along.
// A source box of no size or with numbers that are not finite keeps scale 1. NoSuchPage with
// the first bad index.
std::expected<void, Error> resize_pages(edit::Edit& edit, std::span<const std::size_t> pages, bool keep_size,
                                        double width, double height);

// Maps Rect, QuadPoints, Vertices, L, CL and InkList through the matrix and scales the BS
// width by the square root of the determinant. Rect maps only two corners, which is exact
// for scale-and-shift matrices only.
void transform_annotation(obj::Dict& annot, const Matrix& m);

// A new document of the listed (document position, page index) pages, copied with everything
// they reach; outlines, fields and document information stay behind. Unsupported "no such
// document" for a bad position; NoSuchPage with the page index for a missing page.
std::expected<obj::Bytes, Error> assemble(std::span<const document::Document> documents,
                                          std::span<const std::pair<std::size_t, std::size_t>> order);

// Front pages alternating with back pages (the back read last to first when `reverse`, as a
// stack scanned the other way round); the longer document's remaining pages follow.
std::expected<obj::Bytes, Error> interleave(const document::Document& front, const document::Document& back,
                                            bool reverse);

// One part of a split by size: the pages [first, end) as a file of their own.
struct SizePart {
  std::size_t first = 0;
  std::size_t end = 0;  // exclusive
  obj::Bytes bytes;
};

struct SizeSplitHooks {
  // After each part: the pages done so far and the page count.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Asked before every extraction; true ends the search with the parts completed so far.
  std::function<bool()> cancelled;
  // Told of every run [first, end) just before it is extracted.
  std::function<void(std::size_t first, std::size_t end)> extraction;
};

// Consecutive parts, each the longest run from its first page whose extraction (no bookmarks,
// no form fields) is at most `limit` bytes; a page over the limit on its own is a part alone.
// Runs double in length until one does not fit, then the end is found by halving, so a part of
// k pages costs about 2·log2(k) extractions. The sizes compared are those of the bytes
// returned. Empty for no pages; the first extraction error ends the search.
std::expected<std::vector<SizePart>, Error> split_by_size(const document::Document& doc, std::uint64_t limit,
                                                          const SizeSplitHooks& hooks = {});

}  // namespace quorsel_core::pagetools
