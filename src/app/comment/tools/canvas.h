#pragma once
// The annotation canvas: once per frame, after the view has painted its pages, the active
// tool reads the pointer over them, draws its feedback and turns finished gestures into
// annotation edits, one undoable step each. UI thread only.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/comment/tools/tools.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/annot/annot.h"

struct ImDrawList;

namespace tirven::tools {

// Where the canvas draws, and what it asks of the toolkit this frame. Without a draw list
// nothing is drawn; the caller applies the cursor and shows the tooltip.
struct Painter {
  ImDrawList* draw = nullptr;
  std::optional<view::Cursor> cursor;
  std::optional<std::string> tooltip;
};

// The active tool's handling of this frame. `area` is the document area on the screen;
// `pages` the view's laid-out pages in view order. May switch `tool` back to Select after a
// placed mark and add to `events`. True when it consumed the frame's pointer input; false
// leaves the pointer to the view.
bool canvas(tab::Tab& tab, const prefs::Prefs& prefs, Tool& tool, ToolState& state,
            const std::vector<geom::PageXf>& pages, const view::PointerInput& input, Painter& painter,
            const geom::Rect& area, std::vector<view::ViewEvent>& events);

// The topmost visible markup annotation of the page under the screen point (replies never),
// as a copy: within 2 pixels of one of its quads, else within 3 pixels of its rectangle (icons
// at least 16 × 16 pixels).
std::optional<quorsel_core::annot::Annotation> annot_at(tab::Tab& tab, const geom::PageXf& page, geom::Vec2 at);
// Whether the canvas offers resize handles for the subtype.
bool resizable(std::string_view subtype);
// The annotation on the screen; notes and attachments at least 16 × 16 pixels from their
// top-left corner.
geom::Rect annot_screen_rect(const geom::PageXf& page, const quorsel_core::annot::Annotation& annot);
// Where the gesture of this frame began: the press when a drag starts, else the pointer.
std::optional<geom::Vec2> press_point(const view::PointerInput& input);

// The eight handle points on the selection frame (`rect` grown by 2), clockwise from the
// top-left corner.
std::array<geom::Vec2, 8> handle_points(const geom::Rect& rect);
// The rectangle a move or resize shows after the pointer moved by `delta`: ordered again, so
// a handle dragged past the opposite edge flips it.
geom::Rect dragged_rect(const MoveDrag& drag, geom::Vec2 delta);

}  // namespace tirven::tools
