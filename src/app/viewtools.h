#pragma once
// The document area (one pane, split panes or one tile per tab, with the loupe marker around
// the views) and the view tool windows: the loupe and the pan and zoom window. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/geom.h"
#include "app/view.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::viewtools {

struct LoupeState {
  std::uint64_t doc = 0;  // the tab's id; 0 without one
  std::size_t page = 0;
  geom::DPoint point;     // display space, at the loupe's centre
  float magnification = 4;
};

struct ViewToolsState {
  std::optional<LoupeState> loupe;
  bool pan_zoom = false;
};

// Draws the area into the space the current ImGui window has left and returns the active
// view's output. Called only while the window has an active tab.
view::ViewOutput document_area(app::QuorselApp& app);

// 0 one pane, 1 two panes one above the other, 2 four panes.
void set_split(tab::Tab& tab, std::uint8_t mode);

// Runs the document view of tab `index` in a child region over `rect` named by (name, number).
view::ViewOutput show_pane(app::QuorselApp& app, std::size_t index, const geom::Rect& rect,
                           const char* name, int number);

// A draggable band; while dragged, the pointer's x (vertical band) or y (horizontal band).
std::optional<float> divider(const geom::Rect& rect, const char* name, bool vertical);

// A pointer button went down this frame with the pointer in the rectangle (edges included).
bool pressed_in(const geom::Rect& rect);

// Opens or moves the loupe (ViewEvent::Loupe): the magnification stays when it was open.
void open_loupe(app::QuorselApp& app, std::uint64_t doc, std::size_t page, geom::DPoint point);

// The "Loupe Tool" and "Pan & Zoom" windows; called every frame, they draw only when open.
void loupe_window(app::QuorselApp& app);
void pan_zoom_window(app::QuorselApp& app);

}  // namespace tirven::viewtools
