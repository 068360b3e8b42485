#pragma once
// Object editing mode: select, move, restack, align, shear, clip, restyle and delete what a
// page draws, draw new shapes and gradients, and link, join, split and convert text blocks.
// The mode's record lives in the feature state store; the canvas, the palette and the
// automation words all change the page through `act` and one undoable step per change.
// UI thread only; scans and edits run inside the frame. The toolkit-free halves
// (canvas_frame, palette_view) hold the logic, so tests drive them without a window.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/render_pool.h"
#include "app/view/page_view/view.h"
#include "core/pageobjects/pageobjects.h"
#include "core/pageobjects/paths.h"
#include "core/syntax/error.h"
#include "core/textblocks/chains.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::objects {

using quorsel_core::pageobjects::Kind;
using quorsel_core::pageobjects::Objects;

inline constexpr const char* kRefused = "This document's security settings do not allow changing it.";

enum class ShapeKind : std::uint8_t {
  Line = 0, Rectangle, RoundedRectangle, Ellipse, Polygon, Polyline, Freeform, LinearGradient, RadialGradient
};
enum class ToolKind : std::uint8_t { Select = 0, Shape, Clip, Blocks };
struct ObjectTool {
  ToolKind kind = ToolKind::Select;
  ShapeKind shape = ShapeKind::Rectangle;  // Shape only
  bool ellipse = false;                    // Clip only: an ellipse instead of a rectangle
  friend bool operator==(const ObjectTool&, const ObjectTool&) = default;
};

enum class CommandKind : std::uint8_t {
  Arrange = 0, Align, Shear, Delete, ClearClip, ToShapes, RemoveKerning, Link, Unlink, Join, Split, SelectNone, Restyle
};
struct ObjectCommand {
  CommandKind kind = CommandKind::SelectNone;
  std::uint8_t arg = 0;  // Arrange: 0 front .. 3 back; Align: 0 left .. 7 distribute vertically
  friend bool operator==(const ObjectCommand&, const ObjectCommand&) = default;
};

struct Ref {
  std::size_t page = 0, index = 0;  // an object or a text block of a page
  friend bool operator==(const Ref&, const Ref&) = default;
};
struct Remembered {
  Kind kind = Kind::Path;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Remembered&, const Remembered&) = default;
};
struct Reselect {
  std::size_t page = 0;
  std::vector<Remembered> entries;
};
struct Message {
  std::string text;
  bool error = false;
  friend bool operator==(const Message&, const Message&) = default;
};

enum class DragKind : std::uint8_t { Move, Marquee, Draw, Freeform };
struct Drag {
  DragKind kind = DragKind::Move;
  std::size_t page = 0;
  geom::Vec2 start;                    // screen
  std::vector<geom::DPoint> points;    // Freeform: user space, the first at the press
};

struct Rgb3 {
  float r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb3&, const Rgb3&) = default;
};

struct Stroke {
  geom::Rect rect;
  std::uint32_t colour = 0;  // ImGui's packed RGBA
  float width = 1;
};

// Faint outlines of a page of thousands of objects cost the renderer more than the page: from
// kLayerFrom of them on they are drawn once into a texture of the visible area, and that
// texture is drawn again while they stay the same (a pointer moving over the page changes
// only the hovered outline, drawn on top).
inline constexpr std::size_t kLayerFrom = 1000;
struct OutlinePixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top
};
// The strokes thinner than one point, each a one-pixel border of its rectangle at its colour
// (alpha scaled by its width), over `area` (screen units, whole numbers) at `scale` pixels
// per unit; the rest of the area transparent.
OutlinePixels raster_outlines(const std::vector<Stroke>& strokes, const geom::Rect& area, float scale);
struct OutlineLayer {
  std::vector<Stroke> strokes;  // those in the texture, as drawn
  geom::Rect area;
  float scale = 1;
  std::uint64_t uploads = 0;  // textures made (tests)
  std::shared_ptr<const render_pool::Texture> texture;
};

// The screen rectangles of one page's objects (or, with Blocks, its text blocks) where the
// page last stood: frames that leave the page where it is map none of them again.
struct Placed {
  geom::Rect page_rect;
  float scale = 0;
  std::uint32_t rotation = 0;
  std::uint64_t revision = 0;
  const void* source = nullptr;  // the scanned list the rectangles were made from
  std::size_t count = 0;
  bool blocks = false;
  std::vector<geom::Rect> rects;
};

struct Mode {
  struct Press {
    double time = 0;
    geom::Vec2 pos;
  };
  std::optional<Press> last_press;
  std::vector<Ref> selected;  // the first is the anchor
  std::vector<Ref> blocks;    // in click order
  std::vector<geom::DPoint> points;
  std::size_t points_page = 0;
  std::optional<Message> message;
  std::optional<Reselect> reselect;
  std::optional<Drag> drag;
  std::map<std::size_t, Objects> objects;
  std::map<std::size_t, std::vector<quorsel_core::textblocks::LinkEntry>> links;
  // Pages whose scan failed in this generation: tried again only after the document changes,
  // so a page that is slow to fail costs that once rather than every frame.
  std::set<std::size_t> failed;
  std::uint64_t tab = 0, revision = 0;
  double line_width = 2.0, opacity = 1.0, gradient_angle = 0.0, shear_h = 15.0, shear_v = 0.0;
  unsigned split_line = 1;
  Rgb3 stroke{0.1f, 0.25f, 0.75f}, fill{1.0f, 0.85f, 0.3f};
  bool fill_on = true;
  Rgb3 gradient_from{1.0f, 0.55f, 0.1f}, gradient_to{0.2f, 0.3f, 0.9f};
  ObjectTool tool;
  OutlineLayer outline_layer;
  std::map<std::size_t, Placed> placed;
};

struct ObjectsState {
  std::optional<Mode> mode;
};

// ---- the engine

// One page change as the engine is asked for it.
enum class Op : std::uint8_t {
  Arrange, Align, Shear, Delete, ClearClip, Restyle, ToShapes, RemoveKerning, Link, Unlink, Join, Split,
  Transform, AddPath, AddShading, Clip
};
struct Call {
  Op op = Op::Delete;
  std::size_t page = 0;
  std::vector<std::size_t> targets{};  // object or block indices, in order
  std::size_t anchor = 0;            // Align, ClearClip, Clip
  std::uint8_t mode = 0;             // Arrange direction, Align mode
  double a = 0, b = 0;               // Shear angles, Transform offset
  std::vector<std::size_t> cuts{};   // Split
  quorsel_core::pageobjects::PathStyle style{};               // Restyle, AddPath
  std::optional<quorsel_core::pageobjects::NewShape> shape{};  // AddPath
  quorsel_core::pageobjects::ClipShape clip{};                 // Clip
  // AddShading: the rectangle, radial, colours, angle, opacity
  geom::DRect box{};
  bool radial = false;
  quorsel_core::pageobjects::Rgb from{}, to{};
  double angle = 0, opacity = 1;
};
struct Outcome {
  std::size_t count = 0;              // Restyle, RemoveKerning: parts or runs changed; ToShapes: runs converted
  std::vector<std::string> skipped;   // ToShapes
};
// The library behind the mode, replaceable by a recording fake in tests.
struct Engine {
  std::function<std::expected<Objects, quorsel_core::Error>(const quorsel_core::document::Document&, std::size_t)>
      scan;
  std::function<std::vector<quorsel_core::textblocks::LinkEntry>(const quorsel_core::document::Document&,
                                                                 const quorsel_core::contentedit::PageContent&)>
      links;
  std::function<std::expected<Outcome, quorsel_core::Error>(quorsel_core::edit::Edit&, const Objects&, const Call&)>
      perform;
};
Engine real_engine();
// The engine in use; tests assign a fake and put real_engine() back.
Engine& engine();

// ---- state and commands

Mode* mode(app::QuorselApp& app);
// Ends the mode when it no longer fits the active tab or another page mode took over; empties
// the caches after a document change. True while the mode is on.
bool check(app::QuorselApp& app);
void act(app::QuorselApp& app, const ObjectCommand& command);
// Scans the page, runs the call in one edit and installs the bytes as one undoable step; the
// status and message read `done`. A call whose outcome changes nothing installs nothing.
std::expected<Outcome, std::string> edit_page(app::QuorselApp& app, const Call& call, std::string_view done);
void message(app::QuorselApp& app, std::string text, bool error);
struct TextTargets {
  std::size_t page = 0;
  std::vector<std::size_t> blocks;
};
std::optional<TextTargets> text_blocks(const Mode& mode);
// Removes the mode and clears the page-mode flag (the palette's Close).
void end(app::QuorselApp& app);

// ---- canvas

struct CanvasInput {
  std::optional<geom::Vec2> pointer;  // inside the visible rectangle
  std::optional<geom::Vec2> latest;   // the last known position
  bool shift = false;                 // Shift or Command
  bool pressed = false, released = false;
  double time = 0;
  bool over_layer = false;  // a floating window, pop-up or tooltip lies under the pointer
  bool widget_focus = false;
  bool escape = false, enter = false, delete_key = false, backspace = false;
};
struct CanvasFrame {
  std::vector<Stroke> outlines;
  std::optional<Ref> hovered;  // an object, or with Blocks a block
  std::optional<geom::Rect> marquee, preview;
  bool preview_ellipse = false, preview_line = false;
  geom::Vec2 line_from, line_to;
  std::vector<geom::Vec2> polyline;  // freeform or polygon in progress, screen
  std::optional<view::Cursor> cursor;
  bool acted = false;  // a pending action was carried out
};
// Screen point after the press is mapped with the laid-out page; visible bounds hit testing.
CanvasFrame canvas_frame(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in);
void canvas(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
            ImDrawList* painter = nullptr);
// Scans the page into the caches unless it is there or failed in this generation.
void cache_page(app::QuorselApp& app, Mode& m, std::size_t page);
// Replaces the selection with the remembered objects once their page is cached again.
void resolve_reselect(Mode& m);

// ---- palette

struct PaletteView {
  std::string title;
  std::string selection;  // the Select and Clip section's selection text
  bool any_selected = false, align = false, distribute = false, clip_shapes = false, clear_clip = false;
  bool style_row = false, convert = false, fill_box = false;
};
PaletteView palette_view(const Mode& mode);
// The provider's frame: the palette window.
void frame(app::QuorselApp& app);

// ---- automation

// One `objects:` word; false fails the step.
bool automate(app::QuorselApp& app, std::string_view text);

}  // namespace tirven::objects
