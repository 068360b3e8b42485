#pragma once
// The platform content interpreter: runs one page's content (forms and patterns included)
// and reports what it draws to a Device of our own types. Annotations are not drawn.
//
// Threads: run_page may be called from any thread. On the main thread it holds the view's lock
// for the whole interpretation; on any other thread, and on one with an OwnEngine scope
// (render.h), it runs the page on that thread's own copy of the document instead, in parallel
// with other threads. The device is called on the calling thread, possibly under that lock: it
// must not call back into the same view.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/parser.h"

namespace tirven::platform::pdf {

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f), the PDF convention.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The kind of the font as the interpreter sees it. Type3 is exact; the others are read from
// the font program's format, since the engine does not keep the dictionary's Subtype.
enum class FontKind : std::uint8_t { Type1, TrueType, Type0, Type3 };

struct GlyphFont {
  const void* id = nullptr;  // the same value for the same font during one run_page
  std::string_view name;     // the engine's name for it (BaseFont without subset tag, mostly)
  FontKind kind = FontKind::Type1;
  bool bold = false, italic = false, serif = false, monospaced = false;
  // The font program's bytes; empty for Type 3. Valid, and at the same address, for the whole
  // run_page call, so callers may key caches on program.data().
  std::span<const std::uint8_t> program;
  bool has_to_unicode = false;  // the font dictionary has a usable ToUnicode map
  // The advance of its space (the code whose text is U+0020) in thousandths of an em, from the
  // widths or the program; 0 when it has none.
  double space = 0;
  // Every glyph advances alike: the descriptor says so, or all its widths agree.
  bool fixed_pitch = false;
};

struct Glyph {
  int gid = 0;  // glyph id in the font program (the character code for Type 3)
  // The Unicode text of the glyph's character code from the ToUnicode map, the encoding or the
  // glyph names; empty when the font gives none. Several characters for a ligature.
  std::u32string_view text;
  // Thousandths of an em (a Type 3 font's Widths too); 0 when the font gives none. In a
  // vertical run, the distance down the column to the next glyph's pen.
  double advance = 0;
  Matrix transform;    // glyph space (1000 units to the em) into the run's space
  // Vertical runs: where the pen stands in glyph space (the top centre of the glyph's cell,
  // mostly) and the glyph's horizontal width, both in thousandths of an em.
  double pen_x = 0, pen_y = 0, width = 0;
};

enum class TextMode : std::uint8_t { Fill, Stroke, Clip, Invisible };

struct GlyphRun {
  Matrix transform;  // the run's space into the device space given to run_page
  const GlyphFont* font = nullptr;
  TextMode mode = TextMode::Fill;
  std::span<const Glyph> glyphs;  // in drawing order
  // Drawn with a vertical font (WMode 1): each glyph advances down its column.
  bool vertical = false;
  // The paint as red, green, blue bytes: the fill colour, the stroke colour for text only
  // stroked. Absent for a pattern or shading, for text that only clips (the engine paints
  // pattern-filled text through a clip of it) and for invisible text, which has no paint.
  std::optional<std::array<std::uint8_t, 3>> rgb;
};

// One image the interpreter draws (an image XObject or an inline image, never a stencil mask),
// with its pixels decoded (the Decode array and colour key masking applied) and converted.
struct DrawnImage {
  Matrix transform;        // the image's unit square into the device space given to run_page
  std::optional<Ref> ref;  // the image XObject's stream; absent for inline images
  // The stream's filter names in order (a JPEG inline image reports DCTDecode alone).
  std::span<const std::string> filters;
  bool has_decode = false;  // a Decode array other than the default is in effect
  // The stored bytes (decrypted, not decoded), given only when `filters` includes DCTDecode.
  std::span<const std::uint8_t> stored;
  int width = 0, height = 0;
  int components = 1;                    // 1 (gray) or 3 (RGB), 8 bits each
  std::span<const std::uint8_t> samples;  // width * height * components, rows top to bottom
  // The soft mask, an explicit mask or the colour key, as 8-bit alpha with its own size;
  // empty when the image has none.
  int alpha_width = 0, alpha_height = 0;
  std::span<const std::uint8_t> alpha;
};

// One element of a drawn path, in the path's own space. Rectangles arrive as a move, three
// lines and a close; quadratic curves as cubic ones.
enum class PathVerb : std::uint8_t { Move, Line, Curve, Close };

struct PathPoint {
  double x = 0, y = 0;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

struct PathElement {
  PathVerb verb = PathVerb::Move;
  // Move and Line: points[0]. Curve: the two control points, then the end. Close: none.
  std::array<PathPoint, 3> points{};
};

// How a path is painted. Invisible: it only clips (W n, and clipping by a stroke).
enum class PathMode : std::uint8_t { Fill, Stroke, FillStroke, Invisible };

struct DrawnPath {
  Matrix transform;  // the path's space into the device space given to run_page
  PathMode mode = PathMode::Fill;
  bool even_odd = false;  // the fill rule, for Fill, FillStroke and clipping fills
  double line_width = 0;  // Stroke and FillStroke: the line width in the path's own space
  std::span<const PathElement> elements;
};

// What the interpreter reports. Spans and views passed in are valid only during the call.
// Exceptions thrown by a callback stop the run; run_page then returns an error.
class Device {
 public:
  virtual ~Device() = default;
  // Text drawn in any mode; text both filled and stroked is reported once.
  virtual void glyph_run(const GlyphRun& run) = 0;
  // BMC and BDC. `mcid` is present only for a BDC whose property list is an inline dictionary
  // with an integer MCID entry in 0..2^32-1; a named property list gives none.
  virtual void begin_marked_content(std::string_view tag, std::optional<std::uint32_t> mcid) = 0;
  virtual void end_marked_content() = 0;  // EMC, also unbalanced ones
  // Right after begin_marked_content for a BDC whose property list (inline or named) has an
  // ActualText string: its text as UTF-8, which stands for the glyphs drawn until that
  // sequence ends.
  virtual void actual_text(std::string_view) {}
  // Likewise for a Lang string: the language tag (as UTF-8) of the text until that sequence ends.
  virtual void marked_language(std::string_view) {}
  // Images are decoded and reported only to a device that wants them, since decoding costs.
  // Images that do not decode, and images inside a soft mask's definition, are not reported.
  virtual bool wants_images() const { return false; }
  // Asked before an image object is decoded: false reports it undecoded, with empty samples
  // and alpha and the width and height the image declares, for a device that needs only where
  // such an image is drawn. Inline images are always decoded.
  virtual bool wants_pixels(const Ref&) { return true; }
  virtual void image(const DrawnImage&) {}
  // Paths are reported only to a device that wants them. A path both filled and stroked (B,
  // b) is reported once, as FillStroke. Shadings and patterns fill through a clipping path,
  // reported as Invisible.
  virtual bool wants_paths() const { return false; }
  virtual void path(const DrawnPath&) {}

 protected:
  // Only inside glyph_run, for the run it was given: the outline of glyph `i` in the device
  // space given to run_page, in `out`. False (and `out` empty) when the font has no outlines
  // (Type 3 glyphs are drawn by content) or the glyph cannot be read; a glyph that draws
  // nothing, such as a space, has an empty outline. Quadratic curves come as cubic ones.
  bool glyph_outline(const GlyphRun& run, std::size_t i, std::vector<PathElement>& out) const noexcept;
};

// Interprets page `index` with `ctm` mapping default user space into device space. Content
// drawn before an interpreter error has been reported when this fails; the error text is the
// engine's (or says that the device threw). Fails when the index is out of range, and off the
// main thread with kPageNotDrawn (render.h) when the thread's own engine cannot run the page.
std::expected<void, std::string> run_page(const View& view, std::size_t index, const Matrix& ctm,
                                          Device& device);

}  // namespace tirven::platform::pdf
