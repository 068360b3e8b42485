#pragma once
// The form-filling canvas over the pages of the document view: field highlights, the pointer
// shape and tooltip over a field, clicks turned into activations, the in-place editor and tab
// navigation. The frame's logic is kept apart from the toolkit so that tests drive it.

#include <optional>
#include <string>
#include <vector>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}

namespace tirven::form_fill {

struct CanvasInput {
  std::optional<geom::Vec2> pointer;
  bool clicked = false;     // a primary click this frame
  bool over_layer = false;  // a window, menu or pop-up lies over the page under the pointer
  bool add = false;         // Shift or Ctrl held
};

struct Highlight {
  geom::Rect rect;
  bool required = false;
};

struct CanvasFrame {
  std::vector<Highlight> highlights;
  std::optional<view::Cursor> cursor;
  std::optional<std::string> tooltip;  // the text of the field under the pointer
  std::optional<std::string> tooltip_field;
};

// Steps of one frame before the editor: highlights, hover and the click's activation.
CanvasFrame canvas_frame(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in);
// Keys for a focused check box, radio button or list box: Space activates it, Tab and
// Shift+Tab move on, Escape drops the focus.
struct FocusKeys {
  bool space = false, tab = false, shift = false, escape = false;
};
void focus_keys(app::QuorselApp& app, const std::vector<geom::PageXf>& pages, const FocusKeys& keys);

// Moves to the field tab navigation asked for: text fields and combo boxes open their editor,
// other kinds take the focus. Its page is scrolled into view when needed.
void navigate(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages);

// The whole canvas, read from and drawn with the toolkit. Runs while neither Prepare Form nor
// Edit Text & Images is on.
void canvas(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
            ImDrawList* painter = nullptr);

}  // namespace tirven::form_fill
