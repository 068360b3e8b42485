#pragma once
// The document view: one tab's pages drawn into one rectangle for one frame, from the render
// pool's textures, with its overlays, its own pointer handling and scroll bars; and the zoom
// anchoring and view positions that keep the reader's place. UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/comment/tools/tools.h"
#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/render_pool.h"
#include "core/annot/annot.h"
#include "core/content/render.h"
#include "core/syntax/obj.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
class Clipboard;
}

namespace tirven::view {

// ---- events ------------------------------------------------------------------------------------

namespace ev {
struct Link {
  quorsel_core::annot::LinkTarget target;
};
struct SnapshotCopied {};
struct ContextMenu {};
struct Loupe {
  std::size_t page = 0;
  geom::DPoint point;  // display space
};
struct ReadArticle {
  std::size_t article = 0;
  std::size_t bead = 0;
};
struct PlayMedia {
  quorsel_core::obj::ObjRef ref;
};
struct RecordAudio {
  std::size_t page = 0;
  geom::DPoint point;  // user space
};
struct CreateLink {
  geom::DRect rect;  // user space
  std::size_t page = 0;
};
struct EditLink {
  geom::DRect rect;  // user space
  quorsel_core::obj::ObjRef ref;
  std::size_t page = 0;
};
}  // namespace ev

using ViewEvent = std::variant<ev::Link, ev::SnapshotCopied, ev::ContextMenu, ev::Loupe, ev::ReadArticle,
                               ev::PlayMedia, ev::RecordAudio, ev::CreateLink, ev::EditLink>;

struct ViewOutput {
  std::vector<ViewEvent> events;
  std::vector<geom::PageXf> pages;  // every page laid out this frame, in layout order
  geom::Rect rect;                  // the view on the screen
  // The draw list of the region the view drew into, for canvases drawn over its pages; set
  // by the document area, null elsewhere.
  ImDrawList* painter = nullptr;
};

enum class DragMode { None, Pan, Text, Marquee };

struct LastClick {
  double time = 0;
  geom::Vec2 point;
  std::uint8_t count = 0;
};
struct Hover {
  std::size_t page = 0;
  geom::DPoint user;
};
struct Flash {
  geom::Rect rect;
  double start = 0;
};

// One per window, kept between frames.
struct ViewInteraction {
  std::optional<LastClick> last_click;
  std::optional<Hover> hover;
  int hover_frame = -1;  // the toolkit frame that last emptied `hover`
  std::optional<Flash> flash;
  std::optional<std::string> hover_text;
  std::optional<geom::Vec2> drag_start;
  DragMode drag_mode = DragMode::None;
  // Where Enter places a mark while the page has the keyboard: an offset from the view's
  // centre that the arrows move.
  geom::Vec2 key_point;
};

// ---- painting one page (render pool textures only) -----------------------------------------

// A render scale snapped to powers of 1.06 within 0.02 ..= 64, with its key value (scale × 1000).
struct Snapped {
  float scale = 1;
  std::uint32_t milli = 1000;
};
Snapped snap_scale(float scale);

// The colour replacement and the page fill colour the reading colours ask for.
struct PageColors {
  std::optional<quorsel_core::render::ColorReplacement> replacement;
  prefs::Rgb paper{255, 255, 255};
};
PageColors page_colors(const prefs::Prefs& prefs);
// The canvas behind the pages. The modern palettes have no canvas entry of their own.
std::uint32_t canvas_color();

// Draws one laid-out page from the pool's textures; never renders itself.
void paint_page(ImDrawList* painter, render_pool::RenderPool& pool, const tab::Tab& tab,
                const geom::PageXf& xf, const geom::Rect& clip, prefs::Rgb paper,
                const std::optional<quorsel_core::render::ColorReplacement>& replacement,
                std::uint64_t variant, float scale, int max_texture_side);

// Lays a texture over a display-space rectangle of the page, turned with the view.
void draw_texture_tinted(ImDrawList* painter, const geom::PageXf& xf, const geom::DRect& display,
                         const render_pool::TextureHandle& texture, std::uint32_t tint_rgba);

// Strokes a rectangle with the line centred on its edges. ImDrawList::AddRect moves the path
// half a pixel inwards, which puts outlines meant to lie outside a page onto its pixels.
void stroke_rect(ImDrawList* painter, const geom::Rect& path, std::uint32_t colour, float rounding,
                 float thickness);

// ---- zoom anchoring and view positions -------------------------------------------------------

// Changes zoom (limited to the ladder's bounds) and scroll so that the document point under
// the anchor (the pointer when inside the view, else the view's centre) stays put.
void anchor_zoom(tab::Tab& tab, const geom::Rect& view, std::optional<geom::Vec2> pointer,
                 bool show_gaps, float new_zoom);
tab::ViewPos current_pos(const tab::Tab& tab, bool show_gaps);
void restore_pos(tab::Tab& tab, const geom::Rect& view, const tab::ViewPos& pos, bool show_gaps);

// ---- the view --------------------------------------------------------------------------------

// The layout of a tab at its zoom and the PageXf of its pages at content origin (add the
// view's origin to their rectangles). Kept for the last few views drawn and shared while in
// use: laying out 10,000 pages takes milliseconds, so per-frame callers (the view, zoom
// anchoring) take it from here rather than from geom::layout. UI thread only.
struct LaidOut {
  geom::Layout layout;
  std::vector<geom::PageXf> pages;
};
std::shared_ptr<const LaidOut> laid_out(const tab::Tab& tab, bool show_gaps);

// One frame of the view of `tab` in the current ImGui child region (the view takes all the
// space it offers). `app` is read for the find state's hits. The active tool's canvas runs
// over the painted pages and may switch `tool` back to Select.
ViewOutput show(tab::Tab& tab, render_pool::RenderPool& pool, const prefs::Prefs& prefs,
                const app::QuorselApp& app, tools::Tool& tool, ViewInteraction& interaction,
                tools::ToolState& tool_state);

// The zoom the tab's zoom mode asks for in a view rectangle; none for Custom (and for a row
// without size).
std::optional<float> zoom_for_mode(const tab::Tab& tab, const geom::Rect& view, bool show_gaps);
// The zoom of a fit mode (or Actual Size) for a row of w × h points in a view of that size;
// nothing for Custom or an empty row.
std::optional<float> fit_zoom(prefs::ZoomMode mode, float view_w, float view_h, float w, float h);

// The wheel and pinch of one frame, `delta` in points (positive y moves the content down).
// A zoom factor within 0.0001 of 1 is no zoom; with the command modifier nothing scrolls. The
// page-at-a-time layouts turn to the next or previous row at the ends.
void apply_wheel(tab::Tab& tab, const geom::Rect& view, std::optional<geom::Vec2> pointer,
                 geom::Vec2 delta, float zoom_factor, bool command, bool show_gaps);

// The cursor shapes the view asks for.
enum class Cursor : std::uint8_t {
  Default, PointingHand, Text, Grab, Grabbing, Crosshair, ZoomIn, Move, ResizeNwse, ResizeNesw, ResizeNs, ResizeEw
};

// The cursor the view last asked for while hovered. ImGui has no grab, grabbing, crosshair
// or zoom-in cursor: the window layer takes this (std::exchange) after each frame and sets
// the shape itself.
inline std::optional<Cursor> CURSOR_REQUEST;
// Asks for the shape: the toolkit's nearest cursor now, and CURSOR_REQUEST for the window layer.
void apply_cursor(Cursor cursor);

// The pointer as the mode canvases read it in this frame, called inside the document area's
// own window: where it is (when the toolkit knows), where the left press began, whether a
// floating window or pop-up lies under it, and the left button's press and release.
struct CanvasPointer {
  std::optional<geom::Vec2> at;
  std::optional<geom::Vec2> press_origin;
  bool over_layer = false;
  bool pressed = false, released = false;
};
CanvasPointer canvas_pointer();

// One frame's input as the pointer handling reads it: the view widget's response, the
// pointer and the keys.
struct PointerInput {
  bool hovered = false;
  bool clicked = false;              // primary button, released without a drag
  bool double_clicked = false;       // `clicked`, and the press was the second of a double click
  bool clicked_by_keyboard = false;  // keyboard or accessibility activation
  bool secondary_clicked = false;
  bool long_touched = false;
  bool drag_started = false;
  bool dragged = false;  // also on the frame the drag starts
  bool drag_stopped = false;
  bool middle_drag = false;  // the drag is made with the middle button
  std::optional<geom::Vec2> interact_pos;
  std::optional<geom::Vec2> hover_pos;
  std::optional<geom::Vec2> press_origin;
  geom::Vec2 delta;  // pointer movement since the last frame
  bool alt = false, shift = false, command = false;
  bool space = false;                // the space key is held
  bool text_wants_keyboard = false;  // a text field has the keyboard
  bool enter_pressed = false;        // this frame, and no text field has the keyboard
  bool escape_pressed = false;       // the same for Escape
  double time = 0;                   // input time, seconds
};

// The page has the keyboard focus, put there by the keyboard, and the tool places a mark by a
// click: the arrow keys then move the point Enter places it at, not the pages.
bool arrows_move_point(const app::QuorselApp& app);

// The view's own reaction to the pointer when the tool's canvas did not take it: hovering,
// drags, clicks and the events they make. Draws its marks into `painter` when one is given;
// sets `interaction.hover_text` for the caller's tooltip. `clipboard` takes snapshots (none
// drops them). Returns the cursor while the view is hovered.
std::optional<Cursor> handle_pointer(tab::Tab& tab, const prefs::Prefs& prefs, tools::Tool tool,
                                     ViewInteraction& interaction, const geom::Rect& view,
                                     const std::vector<geom::PageXf>& pages, const PointerInput& input,
                                     ImDrawList* painter, app::Clipboard* clipboard,
                                     std::vector<ViewEvent>& events);

}  // namespace tirven::view

namespace tirven::overlays {
// The layout grid over one page, every `spacing` points (at least 4), in display space.
void draw_grid(ImDrawList* painter, const geom::PageXf& xf, float spacing);
}  // namespace tirven::overlays
