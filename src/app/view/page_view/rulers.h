#pragma once
// The rulers along the document area's top and left edges and the tab's guides: the rulers
// measure from the page under the pointer in the user's unit, mark the pointer and the
// guides, and let guides be dragged out, moved, or dropped back to remove them. The drawing
// is UI thread only; the geometry below is free of the toolkit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/settings/settings.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/viewtools.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::viewtools {

inline constexpr float kRulerWidth = 18;
// A press this close to a guide's marker takes the guide.
inline constexpr float kGuideGrab = 5;

// The major and minor tick steps for `u` screen points per unit.
struct RulerSteps {
  double major = 1000;
  double minor = 1000;
};
RulerSteps ruler_steps(double u);

// One tick of a ruler: its screen coordinate and value; major ticks are labelled.
struct Tick {
  float at = 0;
  double value = 0;
  bool major = false;
};
// The ticks of a ruler from screen coordinate `lo` to `hi` for a page origin at `origin` and
// `u` screen points per unit. None for a scale that is not finite and positive, and never
// more than one per point of ruler length.
std::vector<Tick> ruler_ticks(double u, const RulerSteps& steps, float origin, float lo, float hi);

// The value with two decimals, trailing zeros and point removed: "0.25", "0.5", "2".
std::string fmt_num(double value);

// The first guide of that orientation whose marker lies within kGuideGrab of `at` (screen),
// for a page at `origin` with `scale` screen points per display point.
std::optional<std::size_t> grab_guide(const std::vector<Guide>& guides, bool vertical, float at, float origin,
                                      float scale);
// A press on the top ruler (vertical guides) or the left ruler (horizontal guides).
GuideDrag start_drag(const std::vector<Guide>& guides, bool top_ruler, float at, float origin, float scale);
// The release: inside the views the guide takes (or is added at) the pointer's position;
// outside an existing guide is removed and a new one is dropped.
void finish_drag(std::vector<Guide>& guides, const GuideDrag& drag, bool inside, geom::Vec2 pointer,
                 geom::Vec2 origin, float scale);

// The page the rulers measure from: the first laid-out page under the pointer, else the
// current page when it is laid out.
const geom::PageXf* reference_page(const std::vector<geom::PageXf>& pages, std::optional<geom::Vec2> pointer,
                                   std::size_t current);

// The area's rulers step (`area` before the strips are taken off) and the guide lines.
void rulers_step(app::QuorselApp& app, const geom::Rect& area, const std::vector<geom::PageXf>& pages);
// Guide lines over the view, drawn with the view's own painter so that they lie over its pages.
void guide_lines(const app::QuorselApp& app, const geom::Rect& clip, const std::vector<geom::PageXf>& pages,
                 ImDrawList* painter);

}  // namespace tirven::viewtools
