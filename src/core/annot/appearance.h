#pragma once
// Appearance streams of annotations: the content builder and number/colour formatting that
// every generated appearance is written with, default-appearance (DA) strings, generation of
// the normal appearance per annotation kind, and giving a document's annotations that lack an
// appearance one for display.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/metrics.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::unifont {
class LineFont;
}  // namespace quorsel_core::unifont

namespace quorsel_core::appearance {

// One generated appearance's content and the resources it names.
struct Builder {
  std::string content;   // whole lines, each ending in a line feed
  obj::Dict ext_gstates;  // at most GS0
  obj::Dict fonts;        // standard fonts under fixed names, plus embedded fonts

  // Appends the operator text and a line feed.
  void op(std::string_view text);
  // Registers the standard font (Helv, HeBo, TiRo, Cour) and returns its resource name.
  std::string font(metrics::StdFont f);
  // "BT /{name} {size} Tf {x} {y} Td ({escaped}) Tj ET".
  void text(metrics::StdFont f, double size, double x, double y, std::string_view text);
  // The GS0 opacity state (nothing when opacity >= 1 and not multiply).
  void opacity(double opacity, bool multiply);
};

// The number form of appearance streams (writer::write_real as text; non-finite gives "0").
std::string fmt(double v);
// The numbers of an array entry (integers converted, other items skipped); empty when the
// entry is missing, indirect or not an array.
std::vector<double> nums(const obj::Dict& d, std::string_view key);
// The entry decoded as a PDF text string when it is a (direct) string; none otherwise.
std::optional<std::string> text_of(const obj::Dict& d, std::string_view key);
// The dash array of a dashed border style (BS /S /D), or none.
std::optional<std::vector<double>> dash(const obj::Dict& annot);
// "0 g", "1 0.5 0 rg", "0 0 0 1 K"...; empty text for no components. No line feed.
std::string color_op(const std::vector<double>& components, bool stroking);
// Stroke colour line (when any), "{w} w", and "[{dash}] 0 d" when a dash is given.
void set_stroke(Builder& b, const std::vector<double>& color,
                const std::optional<std::vector<double>>& dash_array, double width);

struct DefaultAppearance {
  std::string font = "Helv";
  double size = 12;
  std::vector<double> colour{0.0};

  static DefaultAppearance parse(std::string_view da);
  std::string to_string_da() const;

  friend bool operator==(const DefaultAppearance&, const DefaultAppearance&) = default;
};

// ---- Shape paths and line endings. Each appends one path line (no painting operator) in the
// number form above; line_ending also paints. Points are page coordinates.
using Point = std::pair<double, double>;
void ellipse(Builder& b, double x0, double y0, double x1, double y1);
// The 24-point polygon approximating the ellipse in the box (for cloudy circles).
std::vector<Point> ellipse_points(double x0, double y0, double x1, double y1);
void rounded_rect(Builder& b, double x0, double y0, double x1, double y1, double radius);
// The closed cloudy outline through the points, arcs about 1.6 × size long bulging to the
// right of travel. Nothing for fewer than two points. A size that is not positive, or that
// would give more than 10,000 arcs, is raised until the cloud has at most that many (one arc
// per edge at least), so the work is bounded whatever the outline.
void cloud(Builder& b, const std::vector<Point>& points, double size);
// Butt, Slash, Square, Circle, Diamond, OpenArrow, ClosedArrow, ROpenArrow, RClosedArrow;
// any other name draws nothing.
void line_ending(Builder& b, std::string_view name, double tip_x, double tip_y, double other_x,
                 double other_y, double line_width);

// ---- Note and attachment icons and standard stamp faces. `rect` is normalised.
void note_icon(Builder& out, std::string_view name, const obj::Rect& rect,
               const std::vector<double>& colour);
void attachment_icon(Builder& out, std::string_view name, const obj::Rect& rect,
                     const std::vector<double>& colour);
std::string stamp_label(std::string_view name);
std::array<double, 3> stamp_color(std::string_view name);

// ---- Kind steps of generate that live in their own files. Each draws the annotation into
// `b` (opacity state included) for the normalised rectangle; generate assembles the Form
// XObject from the builder afterwards. False means no appearance for this dictionary.
bool draw_free_text(Builder& b, const obj::Dict& annot, const obj::Rect& rect);
bool draw_note(Builder& b, const obj::Dict& annot, const obj::Rect& rect);

// How a free text sets its contents, for callers that size its box. The font is the one
// draw_free_text picks for `text` under the DA font name `da_font`: the standard font, or an
// installed font (embedded) when the text goes beyond Latin-1. The lines are those it draws
// within `avail` points at `size`: CR and CR LF break like LF, words wrap at spaces, and with
// an embedded font a word still too wide breaks between grapheme clusters. Loads fonts; the
// font choice is cached for the process.
unifont::LineFont free_text_font(std::string_view da_font, std::string_view text);
std::vector<std::string> free_text_lines(const unifont::LineFont& font, std::string_view text, double size,
                                         double avail);
// The font's ascent and descent (negative below the baseline) in em, as draw_free_text
// places the first baseline with the ascent.
std::pair<double, double> free_text_extent(const unifont::LineFont& font);
bool draw_attachment(Builder& b, const obj::Dict& annot, const obj::Rect& rect);
bool draw_stamp(Builder& b, const obj::Dict& annot, const obj::Rect& rect);

// The normal appearance of the annotation as a Form XObject stream (BBox in page coordinates,
// Resources, Flate-compressed content), chosen by /Subtype; nothing for a kind that is not
// drawn or a dictionary that cannot be drawn, including one whose coordinates are not finite.
// Reads the dictionary only, keeps no state. A cloud has at most 10,000 arcs and a zig-zag
// at most 10,000 steps per quad: longer outlines get longer steps, not more of them.
std::optional<obj::Stream> generate(const obj::Dict& annot);

// True when the annotation lacks a normal appearance (AP is not a direct dictionary/stream
// with N) and its subtype is one that generate draws.
bool needs_appearance(const obj::Dict& annot);

// What one pass of synthesize_missing learned of a document, so that the pass over a document
// reloaded from it with its page list kept (Document::lineage) reads only the pages and
// annotations that the appended sections changed. A memo of any other document is ignored:
// that pass reads everything. Each pass leaves the memo describing its own document.
struct SynthesisMemo {
  std::uint64_t doc = 0;                 // the id() of the document read; 0 for none
  std::vector<obj::ObjRef> listed;       // ascending: every annotation reference a page lists
  std::vector<obj::ObjRef> needing;      // ascending: those of them lacking a normal appearance
  // Ascending by number: the /Annots arrays that are objects of their own, with their page.
  std::vector<std::pair<std::uint32_t, obj::ObjRef>> arrays;
  std::vector<obj::ObjRef> direct_pages;  // pages listing a direct annotation that lacks one
};

// The document's bytes with one incremental update that gives every annotation lacking an
// appearance a generated one; nothing when none needed one.
std::expected<std::optional<obj::Bytes>, error::Error> synthesize_missing(const document::Document& doc);
std::expected<std::optional<obj::Bytes>, error::Error> synthesize_missing(const document::Document& doc,
                                                                          SynthesisMemo& memo);
// The same with the appearance maker chosen by the caller.
std::expected<std::optional<obj::Bytes>, error::Error> synthesize_missing_with(
    const document::Document& doc,
    const std::function<std::optional<obj::Stream>(const obj::Dict&)>& make, SynthesisMemo* memo = nullptr);

}  // namespace quorsel_core::appearance
