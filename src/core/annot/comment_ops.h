#pragma once
// The library half of the comment tools: pasting comments with their pop-ups and replies
// (also from another document), moving them, arranging them, image comments, tick marks,
// pages placed as stamps and area highlights. Operations that change a document work inside
// the caller's edit, so one user action is one incremental update; none writes a file.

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

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::comment_ops {

// ---- copying and moving ----

// Copies the annotations and every pop-up and reply hanging on them from `source` (the edited
// document or another one) onto the page, moved by (dx, dy), with fresh /NM and /M (pop-ups
// keep theirs). Links among the copies point to the copies; a link to an annotation that is
// not copied keeps its reference within one document and is removed across documents.
// Returns the new references of `refs`, in order; one whose object cannot be read has none.
// NoSuchPage (the index); Malformed "page is not a dictionary".
std::expected<std::vector<obj::ObjRef>, Error> paste(edit::Edit& e, const document::Document& source,
                                                     std::span<const obj::ObjRef> refs, std::size_t page,
                                                     double dx, double dy);

// The references followed by every pop-up and reply hanging on them, at any depth, breadth
// first. Reads every annotation of the document once.
std::vector<obj::ObjRef> with_dependents(const document::Document& doc, std::span<const obj::ObjRef> refs);

// Moves the annotation and its pop-up by (dx, dy) and stamps the annotation's /M.
// Malformed "annotation not found".
std::expected<void, Error> translate_annotation(edit::Edit& e, obj::ObjRef annot, double dx, double dy);

// Moves Rect, QuadPoints, L, Vertices, CL and InkList in place. Non-numbers and an unpaired
// last number are dropped; a key whose value is not a direct array stays as it is.
void translate_dict(obj::Dict& d, double dx, double dy);

// Lists the references last in the page's /Annots (made a direct array).
// NoSuchPage (the index); Malformed "page is not a dictionary".
std::expected<void, Error> append_annots(edit::Edit& e, std::size_t page, std::span<const obj::ObjRef> refs);

// The union of the rectangles of the listed annotations on the page; nothing when none is there.
std::optional<obj::Rect> bounds(const document::Document& doc, std::size_t page, std::span<const obj::ObjRef> refs);

// The dictionary's direct four-number /Rect, normalised.
std::optional<obj::Rect> rect_of(const obj::Dict& d);

// ---- arranging ----

enum class ArrangeMode {
  AlignLeft,
  AlignRight,
  AlignTop,
  AlignBottom,
  AlignVertical,
  AlignHorizontal,
  CenterHorizontal,
  CenterVertical,
  CenterBoth,
  DistributeHorizontal,
  DistributeVertical,
};

using Offset = std::pair<double, double>;  // dx, dy

// One offset per rectangle, in input order. `anchor` (clamped to the last rectangle) is used
// by the align modes, `page` by the centring modes. Rectangles need not be normalised.
std::vector<Offset> arrange_deltas(std::span<const obj::Rect> rects, std::size_t anchor, const obj::Rect& page,
                                   ArrangeMode mode);

// ---- image comments ----

struct ImageStyle {
  double opacity = 1;
  double border_width = 0;  // points; 0 draws no border
  std::array<double, 3> border_color{0, 0, 0};
  bool locked = false;
  bool hidden = false;
};

// A Stamp whose intent is StampImage.
bool is_image_annotation(const annot::Annotation& a);
ImageStyle image_style(const obj::Dict& annot);
// Writes CA, BS, C and F (other flag bits kept).
void apply_image_style(obj::Dict& annot, const ImageStyle& style);
// The appearance form drawing the image /Im0 over the rectangle, with the style's opacity
// and border; not stored.
obj::Stream image_appearance(const obj::Rect& rect, obj::ObjRef image, const ImageStyle& style);
// Adds an image comment from RGBA pixels (rows top to bottom). With `keep_proportions` the
// picture is centred in the rectangle at its own aspect ratio. Errors of add_annotation.
std::expected<obj::ObjRef, Error> add_image_annotation(edit::Edit& e, std::size_t page, const obj::Rect& rect,
                                                       std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height, bool keep_proportions,
                                                       const ImageStyle& style, std::string_view author,
                                                       std::string_view contents);
// Redraws the image comment with the style, reusing its picture. Malformed "annotation not
// found", "annotation has no rectangle"; Unsupported "this annotation's image cannot be found".
std::expected<void, Error> set_image_style(edit::Edit& e, obj::ObjRef annot, const ImageStyle& style);

// ---- tick marks ----

enum class TickGlyph { Check, Cross, Dot, Asterisk, Question, Text };
enum class Enclosure { None, Circle, Square };

struct TickMark {
  TickGlyph glyph = TickGlyph::Check;
  Enclosure enclosure = Enclosure::None;
  std::string custom;  // the text of a Text glyph (UTF-8)

  // The mark as one line of text: the glyph's character or text, "(…)" or "[…]" around it.
  std::string label() const;
  // What is drawn as text: "?" for Question; for Text at most four printable ASCII
  // characters of the text; empty for the other glyphs.
  std::string text() const;
};

using Color = std::array<double, 3>;

// The mark's rectangle centred on (x, y): size high, size wide, wider for text of two or more
// characters.
obj::Rect tick_mark_rect(const TickMark& mark, const Color& color, double x, double y, double size);
// The Stamp dictionary (Name TickMark) with its appearance, not yet on a page. An opacity
// below 1 goes into CA and into the appearance's GS0: with CA alone viewers draw it opaque.
obj::Dict tick_mark(const TickMark& mark, const Color& color, std::string_view author, double x, double y,
                    double size, double opacity = 1);
obj::Stream tick_mark_appearance(const TickMark& mark, const obj::Rect& rect, const Color& color,
                                 double opacity = 1);

// ---- pages placed as stamps ----

struct ImportedForm {
  obj::ObjRef ref;
  obj::Rect box;  // the page as shown: turned by its Rotate, starting at 0 0 when turned
};

// Stores page `index` of `source` in the edit as a Form XObject (its Rotate applied through
// the form's Matrix). NoSuchPage (the index); Malformed "page"; Malformed "page content is
// too large" when the decoded content passes the stream limit (nothing is stored then).
std::expected<ImportedForm, Error> import_page_as_form(edit::Edit& e, const document::Document& source,
                                                       std::size_t index);
// The appearance form that draws the imported form (as /S0) scaled onto the rectangle.
obj::Stream placed_form(const obj::Rect& rect, obj::ObjRef form, const obj::Rect& box);

// ---- area highlights ----

// A Highlight dictionary whose quadrilateral is the rectangle; no appearance yet.
obj::Dict area_highlight(const obj::Rect& rect, const Color& color, std::string_view author, double opacity);

}  // namespace quorsel_core::comment_ops
