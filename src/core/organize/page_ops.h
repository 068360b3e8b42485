#pragma once
// Operations that change which pages a document has, in which order and with which crop and
// rotation. Each works inside the caller's edit and leaves pending objects there; a failure
// leaves the edit to be discarded. Those that change the set or order of pages end with
// organize::rewrite_page_tree. Bookmarks, destinations, links on other pages and the form's
// field list are not touched: after a delete or replace they still name the old page objects.
//
// Page indices are 0-based. An insertion point `after` of nothing means before the first
// page; k means after page k, that is position min(k + 1, page count).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::organize {

// Sets CropBox to the four numbers as given (not normalised, not clipped to the media box).
// NoSuchPage with the first bad index.
std::expected<void, Error> crop_pages(edit::Edit& edit, std::span<const std::size_t> pages, const obj::Rect& box);

// Turns each page by `degrees` from the rotation it has as opened (inherited included; an
// earlier change in the same edit is not seen). Unsupported for an angle that is not a
// multiple of 90, which PDF forbids; NoSuchPage with the first bad index.
std::expected<void, Error> rotate_pages(edit::Edit& edit, std::span<const std::size_t> pages, std::int64_t degrees);

// Indices outside the document and repeats have no effect. Unsupported "a document must keep
// at least one page" when nothing would be left.
std::expected<void, Error> delete_pages(edit::Edit& edit, std::span<const std::size_t> pages);

// The pages in the given order; the first mention of an index counts, repeats and indices
// outside the document are dropped. Unsupported "the new order must contain every page
// exactly once" when a page is left out.
std::expected<void, Error> reorder_pages(edit::Edit& edit, std::span<const std::size_t> order);

// Moves the pages, as one block in document order, before position `target` counted among
// the pages that stay; a target beyond them appends the block.
std::expected<void, Error> move_pages(edit::Edit& edit, std::span<const std::size_t> pages, std::size_t target);

// `count` new pages of width x height points, each with an empty content stream and empty
// Resources. A count of 0 only rewrites the page tree.
std::expected<void, Error> insert_blank(edit::Edit& edit, std::optional<std::size_t> after, std::size_t count,
                                        double width, double height);

// Copies the source pages, in the given order (repeats give further copies), with everything
// they reach; links between inserted pages keep working, references to other source pages
// become null. The source's outline, names, structure and field list stay behind.
// NoSuchPage with the bad source index.
std::expected<void, Error> insert_from(edit::Edit& edit, const document::Document& source,
                                       std::span<const std::size_t> source_pages, std::optional<std::size_t> after);

// Puts a copy of source page sources[i] in place of page targets[i]; a target outside the
// document is copied but placed nowhere. Each source page is registered just before its copy,
// so a link from an earlier replacement to a later one becomes null. Unsupported "replace
// needs the same number of pages" when the lists differ in length; NoSuchPage with a bad
// source index.
std::expected<void, Error> replace_pages(edit::Edit& edit, std::span<const std::size_t> targets,
                                         const document::Document& source, std::span<const std::size_t> sources);

}  // namespace quorsel_core::organize

namespace quorsel_core::pagetools {

// Exchanges two pages (i == j rewrites the unchanged order). NoSuchPage with the larger index
// when either is outside the document.
std::expected<void, Error> swap_pages(edit::Edit& edit, std::size_t i, std::size_t j);

// Reverses the pages at the given positions among themselves (sorted, repeats and indices
// outside the document dropped); an empty list reverses the whole document.
std::expected<void, Error> reverse_pages(edit::Edit& edit, std::span<const std::size_t> pages);

}  // namespace quorsel_core::pagetools
