#pragma once
// The editable view of one page's content: its content streams as parsed operations, every
// text-showing operation as a run with its glyphs and text, every image XObject drawn, and
// the paragraphs the runs form. Plain values owned by the caller; built by scan (scan.h),
// read by every content edit. Positions (stream index, operation index) go stale after any
// write-back: scan the page again before the next edit.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/content/content.h"
#include "core/contentedit/geometry.h"
#include "core/syntax/obj.h"

namespace quorsel_core::contentedit {

using geometry::Box;
using geometry::Matrix;
using geometry::Point;

// (index into PageContent::streams, index into that stream's ops).
struct Position {
  std::size_t stream = 0;
  std::size_t op = 0;
  friend auto operator<=>(const Position&, const Position&) = default;
};

enum class Family : std::uint8_t { Sans = 0, Serif = 1, Mono = 2 };
enum class Align : std::uint8_t { Left = 0, Center = 1, Right = 2 };

// Non-stroking colour as red, green, blue (nominally 0..1, not clamped).
struct Rgb {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct StreamInfo {
  std::vector<content::Op> ops;
  // The first 24 decoded bytes (all when shorter), for the "% quorsel-…" markers.
  std::string head;
  obj::ObjRef id;
};

// The innermost /QuorselBlock marked-content sequence open at a show operation.
struct BlockMark {
  std::size_t stream = 0, op = 0;  // its BDC
  std::int64_t id = 0;             // the /B number
  Position position() const noexcept { return {stream, op}; }
  friend bool operator==(const BlockMark&, const BlockMark&) = default;
};

// One character code shown.
struct RunGlyph {
  double x = 0, y = 0;       // page-space origin (text-space (0, rise) at the glyph's start)
  std::size_t item = 0;      // index into TextRun::items of its string
  std::size_t offset = 0;    // byte offset of the code within that string
  std::size_t len = 1;       // 1 or 2; up to 4 under a CMap with longer codes
  double advance = 0;        // text-space displacement after it, spacing and h_scale included
  std::uint32_t code = 0;
};

// One Tj, TJ, ' or " that showed at least one glyph.
struct TextRun {
  std::optional<BlockMark> mark;
  std::string font;       // resource name of the last Tf; empty when none
  std::string base_font;  // /BaseFont without a subset prefix; empty when absent
  std::string text;       // UTF-8, filled by scan from the page's text extraction
  // One per character of `text`: the character and the glyph it came from, none when it was
  // placed by its box only.
  std::vector<std::pair<char32_t, std::optional<std::size_t>>> chars;
  std::vector<RunGlyph> glyphs;
  // What the operator implies before showing: T* for ', then Tw Tc T* for " (reals).
  std::vector<content::Op> prefix;
  // The show operands as TJ elements: the array's elements, or the one string of Tj, ', ".
  std::vector<obj::Object> items;
  std::size_t stream = 0, op = 0;  // the show operation
  double size = 0;                 // page-space font size
  double font_size = 0;            // the Tf operand
  double h_scale = 1;
  double char_spacing = 0, word_spacing = 0;
  std::int32_t render_mode = 0;
  Rgb colour;
  Box bbox;           // page space, all glyph boxes
  double angle = 0;   // of the text x axis in page space (a vertical run: of text space's -y)
  // Shown with a vertical font (WMode 1): glyphs advance down text space's y axis, and
  // RunGlyph::advance is the distance down (h_scale not applied).
  bool vertical = false;
  Point origin;       // page space, at the run's start
  Matrix ctm;
  Matrix tm, tlm;     // at the start, after `prefix`
  Matrix end_tm;      // after the last item
  Family family = Family::Sans;
  bool bold = false, italic = false;
  // A simple, non-embedded, non-symbolic font in WinAnsi or standard encoding that new text
  // may be written with directly.
  bool reusable = false;

  Position position() const noexcept { return {stream, op}; }
};

// One paragraph.
struct TextBlock {
  std::optional<std::int64_t> mark;  // block number of its first line
  std::vector<std::size_t> runs;     // line after line
  std::vector<std::vector<std::size_t>> lines;  // top line first
  std::string text;
  double size = 0;
  Rgb colour;
  Family family = Family::Sans;
  bool bold = false, italic = false;
  double angle = 0;
  Align align = Align::Left;
  Box bbox;      // page space
  Box frame;     // (u0, v0, u1, v1) in the rotated frame of `angle`
  double baseline = 0;  // v of the first line in the first run's rotated frame
  double leading = 0;
};

// One Do of an image XObject.
struct ImagePlacement {
  std::string name;
  std::size_t stream = 0, op = 0;
  Matrix matrix;  // the CTM at the Do: the unit square onto the image's place
  Box bbox;       // page space
  std::optional<obj::ObjRef> xobject;  // absent only for placements not yet written

  Position position() const noexcept { return {stream, op}; }
};

// The first Do of a form XObject in the page's own content.
struct FormPlacement {
  std::string name;
  obj::ObjRef xobject;
  Matrix matrix;  // the CTM at the Do with the form's /Matrix: form space onto page space
  // The glyph origins the form drew, as indices into the scan's list of foreign glyphs.
  std::size_t foreign_from = 0, foreign_to = 0;
};

struct PageContent {
  std::vector<StreamInfo> streams;  // the referenced /Contents entries, in order
  std::vector<TextRun> runs;        // in content order
  std::vector<TextBlock> blocks;
  std::vector<ImagePlacement> images;  // in content order
  std::vector<std::string> fonts;      // keys of /Resources /Font, in dictionary order
  std::vector<std::string> xobjects;   // keys of /Resources /XObject
  std::size_t page = 0;
  // Set when this is the content of a form XObject the page draws (scan_parts): its one stream
  // is the form's, `fonts` and `xobjects` are the form's resources, and runs and blocks are in
  // page space through `form_matrix`.
  std::optional<obj::ObjRef> form;
  Matrix form_matrix;
  std::vector<FormPlacement> forms;  // page content only: the forms its own content draws
};

// (min u, min v, max u, max v) of the box's corners in the rotated frame of `angle`:
// u = x cos θ + y sin θ, v = y cos θ − x sin θ.
Box local_box(const Box& box, double angle) noexcept;
// The same with cos θ and sin θ given (as std::cos and std::sin give them).
inline Box local_box(const Box& box, double c, double s) noexcept {
  const Point corners[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}};
  Box b{corners[0].x * c + corners[0].y * s, corners[0].y * c - corners[0].x * s, 0, 0};
  b.x1 = b.x0;
  b.y1 = b.y0;
  for (int i = 1; i < 4; ++i) {
    const double u = corners[i].x * c + corners[i].y * s, v = corners[i].y * c - corners[i].x * s;
    b.x0 = std::min(b.x0, u);
    b.y0 = std::min(b.y0, v);
    b.x1 = std::max(b.x1, u);
    b.y1 = std::max(b.y1, v);
  }
  return b;
}

}  // namespace quorsel_core::contentedit
