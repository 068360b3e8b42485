#pragma once
// Cutting pages into pieces along dividing lines: a scanned spread into its halves, a poster
// into tiles. Each piece is a copy of the whole page cropped to its rectangle, carrying only
// the annotations that reach into it; links, bookmarks and named destinations that aimed at a
// point of a cut page are re-aimed at the piece that now shows the point.

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::docedit::split {

struct SplitOptions {
  // Fractions of the page as displayed (visible box, rotation applied): vertical lines from
  // its left edge, horizontal lines from its top edge.
  std::vector<double> vertical;
  std::vector<double> horizontal;
  bool keep_original = false;  // keep each cut page whole; its pieces are added as new pages
  bool right_to_left = false;  // within a row the rightmost piece comes first
  bool keep_order = false;     // pieces stay in place of their page instead of going to the end
};

// [x0, y0, x1, y1] in fractions of the displayed page, y down.
using Cell = std::array<double, 4>;

// One piece: its page and its rectangle in that page's user space.
struct Piece {
  obj::ObjRef page;
  obj::Rect rect;
};
// Cut page -> its pieces in cell order; the first piece is the cut page itself.
using PieceMap = std::map<obj::ObjRef, std::vector<Piece>>;

// n lines dividing a side into equal parts: i / (n + 1) for i from 1 to n; none for 0.
std::vector<double> even(unsigned n);

// The cells in output order: rows top to bottom, each row left to right (or right to left).
// Lines outside (0.001, 0.999), not finite, or within 0.001 of the previous kept line are
// dropped; with none left the one cell [0 0 1 1].
std::vector<Cell> cells(const SplitOptions& options);

// The whole changed file: the document's bytes with two incremental updates appended (the
// copies, then the cut). Chosen indexes past the end and repeats are dropped. Unsupported
// when there are fewer than two cells or no page to cut; NoSuchPage for a piece page that
// cannot be read; Malformed "catalog" when bookmarks cannot be re-aimed.
std::expected<obj::Bytes, Error> split_pages(const document::Document& doc, std::span<const std::size_t> pages,
                                             const SplitOptions& options);

// The destination aimed at the piece that holds its point (0.5 of tolerance, the first piece
// in cell order wins); nothing when it stays on the cut page itself or has no point (Fit).
std::optional<obj::Array> piece_dest(const obj::Array& dest, const PieceMap& pieces);

// Re-aims the Dest, or the GoTo action, of a bookmark or link dictionary. True when `dict`
// itself changed and must be stored; an action that is an object of its own is stored here.
bool retarget_dict(edit::Edit& edit, obj::Dict& dict, const PieceMap& pieces);

// The annotation entries that stay on a piece with rectangle `piece`: pop-ups, widgets,
// entries that cannot be read or have no usable Rect, and those overlapping the piece.
obj::Array crop_piece(const edit::Edit& edit, const obj::Array& annots, const obj::Rect& piece);

// Re-aims the named destinations; when one changed, all are written back as one flat,
// sorted Dests name tree and the catalog's Dests dictionary is dropped.
std::expected<void, Error> retarget_destinations(edit::Edit& edit, const PieceMap& pieces);

}  // namespace quorsel_core::docedit::split
