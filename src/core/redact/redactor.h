#pragma once
// The content redactor of one page: removes from a content stream, and from the forms and
// images it draws, whatever lies under a set of rectangles, and keeps the rest in place.
// Glyphs go one by one (their advance kept by a positioning number), paths by whole
// subpaths, inline images whole, image pixels by covered blocks. What cannot be measured or
// decoded where it meets a rectangle goes whole; content of the page itself that cannot be
// read, or a walk past the budget, is reported through `failure`.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "platform/pdf/interp.h"

namespace quorsel_core::redact {

// a b c d e f; a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using Xform = std::array<double, 6>;
inline constexpr Xform kIdentity{1, 0, 0, 1, 0, 0};

struct FontMetrics;

// A glyph near a rectangle, as the page's interpreter draws it: where its origin lies and its
// outline, both in page space. `outlined` false when the engine has none for it (Type 3 and
// unreadable glyphs): its box then decides; `inked` when the outline encloses an area (a
// space's is empty or a lone point), `ink` then the outline's bounds (control points
// included). `inside` when one rectangle holds all of it; `shown` for glyphs that paint by
// filling (not invisible, clipping or stroked text).
struct CutGlyph {
  double x = 0, y = 0;
  // Where the text matrix stands for the glyph: its origin, or a vertical font's pen, which
  // page text takes as the character's origin too.
  double text_x = 0, text_y = 0;
  std::vector<tirven::platform::pdf::PathElement> outline;
  obj::Rect ink{};
  bool outlined = true;
  bool inked = false;
  bool inside = false;
  bool shown = false;
};

// The glyphs of page `page` of the view within two ems of the rectangles (default user space),
// in drawing order. Empty when the page cannot be interpreted.
std::vector<CutGlyph> cut_glyphs(const tirven::platform::pdf::View& view, std::size_t page,
                                 const std::vector<obj::Rect>& rects);

// Whether a glyph's outline puts it under the rectangles: it does when the outline, grown by
// (grow_x, grow_y) each way (half the line width of stroked text), meets one. Nothing for a
// glyph without an outline or without ink: its box decides. The redactor removes by this, and
// the check of an applied copy calls a glyph left under a mark by it.
std::optional<bool> outline_under(const CutGlyph& glyph, const std::vector<obj::Rect>& rects, double grow_x = 0,
                                  double grow_y = 0);

struct Redactor {
  explicit Redactor(edit::Edit& e) : edit(e) {}

  std::vector<obj::Rect> rects;                      // normalised, page space
  std::vector<std::array<std::uint8_t, 3>> colors;  // one per rectangle, for image pixels
  // The page's glyphs near the rectangles (cut_glyphs). A glyph with an outline goes when the
  // outline (a stroked one grown by half the line width) meets a rectangle, whatever its box
  // does; one whose outline has no ink (such as a space) only when most of its advance
  // box lies under the rectangles; one without an outline, or not found here, by its box: the
  // advance from the font's descent to its ascent. What a removed glyph shows outside the
  // rectangles is drawn again as its outline there. Empty: boxes alone decide.
  std::vector<CutGlyph> cut;
  std::vector<bool> cut_taken;  // per entry of `cut`: matched to a glyph of the walk
  edit::Edit& edit;
  std::uint64_t removed_glyphs = 0;
  std::uint64_t replaced_xobjects = 0;

  // The walk's budget over the page, forms included.
  std::uint64_t max_operations = 4'000'000;
  std::uint64_t max_decoded_bytes = 512ull * 1024 * 1024;
  std::uint64_t operations = 0;
  std::uint64_t decoded_bytes = 0;

  // Set when the page cannot be redacted; `process` then returns nothing useful.
  std::optional<Error> failure;
  // What went whole because it could not be redacted in part, and what overlaps a
  // rectangle but stays (partly covered subpaths, shadings, pattern fills).
  std::vector<std::string> went_whole;
  std::vector<std::string> kept_overlapping;
  // MCIDs of the page's own marked content from which something was removed.
  std::vector<std::int64_t> touched_mcids;
  // The same inside forms: (the form's StructParents, MCID); and the StructParent of forms
  // drawn as one content item whose content changed.
  std::vector<std::pair<std::int64_t, std::int64_t>> touched_form_mcids;
  std::vector<std::int64_t> touched_form_items;
  // The XObjects (by reference) whose drawing this walk replaced or removed.
  std::vector<obj::ObjRef> dropped_xobjects;

  // Form content decoded once per page, however often it is drawn.
  std::map<obj::ObjRef, std::shared_ptr<const obj::Bytes>> form_data;
  // Metrics of fonts named by reference, read once per page: a form drawn many times sets
  // its fonts up again on every draw.
  std::map<obj::ObjRef, std::shared_ptr<const FontMetrics>> font_metrics;

  // Rewrites one content stream drawn with `resources` (whose XObject entry may change)
  // under `ctm`. Depth 0 is the page: there unreadable content sets `failure`.
  obj::Bytes process(std::string_view content, obj::Dict& resources, const Xform& ctm, std::uint32_t depth);

  // A dictionary value, or the dictionary a reference names (a stream's dictionary).
  static std::optional<obj::Dict> resolve_dict(const edit::Edit& edit, const obj::Object* o);
};

}  // namespace quorsel_core::redact
