#pragma once
// The document area (one pane, split panes or one tile per tab, with the loupe marker around
// the views) and the view tool windows: the loupe and the pan and zoom window. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/document/properties.h"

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

// A guide being dragged out of a ruler: a new one, or an existing one by its index.
struct GuideDrag {
  enum class Kind : std::uint8_t { None, New, Existing };
  Kind kind = Kind::None;
  std::size_t index = 0;
  bool vertical = false;
};

// The page full screen shows, and since when (input time in seconds).
struct ShownPage {
  std::uint64_t tab_id = 0;
  std::size_t page = 0;
  double since = 0;
  friend bool operator==(const ShownPage&, const ShownPage&) = default;
};

// A page transition being played over the page that replaced `from_page`.
struct RunningTransition {
  quorsel_core::document::Transition transition;
  std::uint64_t tab_id = 0;
  std::size_t from_page = 0;
  double start = 0;
  friend bool operator==(const RunningTransition&, const RunningTransition&) = default;
};

struct ViewToolsState {
  std::optional<LoupeState> loupe;
  bool pan_zoom = false;
  GuideDrag guide_drag;
  // Full screen only; cleared in every frame outside it.
  std::optional<ShownPage> shown_page;
  std::optional<RunningTransition> transition;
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

// ---- the area's geometry and pane state, free of the toolkit ---------------------------

// How the area is divided this frame.
enum class AreaLayout { Single, Split, Tiles };
// Tiles need tiling on, two tabs or more and no full screen; splits need a split tab.
AreaLayout area_layout(const app::QuorselApp& app);

// The views' rectangle: the area less the ruler strips at its left and top when rulers show.
geom::Rect views_rect(const app::QuorselApp& app, const geom::Rect& area);

// The panes of split mode 1 (two) or 2 (four) around the dividers at `ratio` of `views`,
// each leaving a 6-point band for the dividers.
std::vector<geom::Rect> pane_rects(const geom::Rect& views, std::uint8_t mode,
                                   std::pair<float, float> ratio);
// The tiles of `count` tabs: tile mode 0 stacked, 1 side by side; 6 points between tiles.
std::vector<geom::Rect> tile_rects(const geom::Rect& views, std::size_t count, std::uint8_t tile_mode);
// A divider position dragged to `coord` as a fraction of the span, kept within 10 % .. 90 %.
float divider_ratio(float coord, float start, float length);

// The tab's live view state as a pane slot (not marked live), and the reverse.
PaneView live_state(const tab::Tab& tab);
void load_state(tab::Tab& tab, const PaneView& state);

// Four-pane synchronisation: the first pane whose scroll or zoom changed between `before`
// and `after` leads; the others take its zoom (their scroll rescaled), the same row its
// vertical scroll and the same column its horizontal scroll. Panes 0 1 / 2 3.
void sync_panes(std::span<const PaneView> before, std::span<PaneView> after);

// Where the loupe lays its page inside `area`: the loupe's point, turned with the view's
// rotation, lands on the area's centre at the loupe's magnification.
geom::PageXf loupe_xf(const quorsel_core::document::Document& doc, const LoupeState& loupe,
                      std::uint32_t rotation, const geom::Rect& area);

// The frame around the part of the page that the loupe shows, on the page as the view laid
// it out; none unless the loupe is open on `tab_id` and its page is among `pages`.
std::optional<geom::Rect> loupe_marker(const std::optional<LoupeState>& loupe, std::uint64_t tab_id,
                                       const std::vector<geom::PageXf>& pages);

// The Pan & Zoom thumbnail fits a page of the displayed size into 200 × 260 points; its
// scale (thumbnail points per display point).
inline constexpr float kThumbWidth = 200;
inline constexpr float kThumbHeight = 260;
float thumbnail_scale(float width, float height);
// A zoom factor as a percentage in its shortest decimal form: 1.25 → "125%".
std::string zoom_percent(float zoom);

}  // namespace tirven::viewtools
