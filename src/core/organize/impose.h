#pragma once
// Laying the pages of a document out on printer sheets: several pages a sheet (n-up), a
// saddle-stitched booklet, or each page spread over several overlapping sheets (poster). Each
// layout builds a brand-new file whose pages are the sheets; every source page becomes one
// form of that file, drawn scaled and moved on the sheets that show it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::builder {
class PdfBuilder;
}
namespace quorsel_core::organize {
class Copier;
}

namespace quorsel_core::impose {

// a b c d e f of a PDF matrix.
using Transform = std::array<double, 6>;

// One source page made into a form of the new file.
struct Placed {
  obj::ObjRef form;
  // Maps the form's space onto the page as shown (its rotation applied, clockwise), the
  // lower-left corner of the shown page at the origin.
  Transform transform{1, 0, 0, 1, 0, 0};
  double width = 0;   // shown size, points
  double height = 0;
  // Some content stream of the page could not be read and is missing from the form.
  bool content_missing = false;
};

struct PosterOptions {
  double scale = 1;    // 1 is full size
  double overlap = 0;  // points
  bool cut_marks = false;
  bool labels = false;
};

// The new file, and the 1-based numbers (ascending, each once) of the pages drawn without
// some of their content because a content stream could not be read.
struct Imposed {
  obj::Bytes bytes;
  std::vector<std::size_t> incomplete_pages;
};

// Pages per sheet as columns x rows and whether the sheet lies landscape; n = 0 counts as 1.
struct Grid {
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
  bool landscape = false;
};
Grid grid(std::uint64_t n);

// One booklet side: the slots shown on its left and right halves, as indices into the
// listed pages; nothing for an empty slot.
struct Side {
  std::optional<std::size_t> left;
  std::optional<std::size_t> right;
};
// The sides in printing order (front and back of each folded sheet) for `count` pages.
std::vector<Side> booklet_sides(std::size_t count);

// Tiles of one page of the shown size on W x H paper.
struct PosterTiles {
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
};
PosterTiles poster_tiles(double shown_width, double shown_height, const PosterOptions& options, double w,
                         double h);
// "Page 1 - row 1 of 2, column 1 of 2 (100%)": page, row and column 1-based.
std::string poster_label(std::size_t page, std::uint64_t row, std::uint64_t rows, std::uint64_t column,
                         std::uint64_t columns, double scale);

// Each returns the bytes of a new file, or the first error. Pages are 0-based indices in
// the order to use; W x H is the paper in points. No pages give a file without pages.
std::expected<Imposed, Error> n_up(const document::Document& doc, std::span<const std::size_t> pages,
                                   std::uint64_t n, bool borders, double w, double h);
std::expected<Imposed, Error> booklet(const document::Document& doc, std::span<const std::size_t> pages,
                                      double w, double h);
std::expected<Imposed, Error> poster(const document::Document& doc, std::span<const std::size_t> pages,
                                     const PosterOptions& options, double w, double h);

// The page as a form in the new file, its resources copied through the copier. Its box is
// the crop box cut to the media box; a box missing, not finite, or 2^-12 point or less wide
// or high counts as [0 0 612 792]. NoSuchPage for an index outside the document,
// Malformed("page") when its dictionary cannot be read.
std::expected<Placed, Error> place(builder::PdfBuilder& out, const document::Document& doc,
                                   organize::Copier& copier, std::size_t page);

// "q a b c d e f cm /Name Do Q\n" for the transform scaled by s and moved by (x, y).
std::string draw(const Transform& t, std::string_view name, double s, double x, double y);

// Adds a W x H sheet with the content, the Helvetica resources and the named forms.
obj::ObjRef sheet(builder::PdfBuilder& out, std::string_view content,
                  std::span<const std::pair<std::string, obj::ObjRef>> forms, double w, double h);

}  // namespace quorsel_core::impose
