// Zoom anchoring and remembered view positions.

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"

namespace tirven::view {

namespace {

// The scroll range of one axis: the part of the content that does not fit in the view.
float clamp_scroll(float offset, float content, float view) {
  return std::clamp(offset, 0.0f, std::max(content - view, 0.0f));
}

float distance(const geom::Rect& r, geom::Vec2 p) {
  if (r.x1 < r.x0 || r.y1 < r.y0) return std::numeric_limits<float>::infinity();
  if (r.contains(p)) return 0;
  const float dx = std::max({r.x0 - p.x, 0.0f, p.x - r.x1});
  const float dy = std::max({r.y0 - p.y, 0.0f, p.y - r.y1});
  return std::hypot(dx, dy);
}

// Where `p` lies across [lo, hi]; a page without extent on the axis pins it to its start.
float fraction_of(float p, float lo, float hi) { return hi > lo ? (p - lo) / (hi - lo) : 0.0f; }

}  // namespace

void anchor_zoom(tab::Tab& tab, const geom::Rect& view, std::optional<geom::Vec2> pointer,
                 bool show_gaps, float new_zoom) {
  const geom::Vec2 anchor = pointer && view.contains(*pointer) ? *pointer : view.center();

  // The view's cached layouts: a zoom step must not lay 10,000 pages out twice more.
  const auto laid_before = laid_out(tab, show_gaps);
  const geom::Layout& before = laid_before->layout;
  const geom::Vec2 origin = geom::content_origin(view, before.size, tab.scroll);
  std::optional<std::size_t> noted;
  geom::Vec2 f;
  float best = std::numeric_limits<float>::infinity();
  for (const geom::LaidPage& laid : before.pages) {
    const geom::Rect r = laid.rect.translate(origin);
    const float d = distance(r, anchor);
    if (d < best) {
      best = d;
      noted = laid.page;
      f = {fraction_of(anchor.x, r.x0, r.x1), fraction_of(anchor.y, r.y0, r.y1)};
    }
  }

  // A NaN request would poison every later layout; keep the zoom the tab has.
  if (!std::isnan(new_zoom)) tab.zoom = std::clamp(new_zoom, geom::kMinZoom, geom::kMaxZoom);

  if (!noted) return;
  const auto laid_after = laid_out(tab, show_gaps);
  const geom::Layout& after = laid_after->layout;
  const geom::Rect* r = after.find(*noted);
  if (!r) return;
  const geom::Vec2 p{r->x0 + f.x * r->width(), r->y0 + f.y * r->height()};
  tab.scroll = {clamp_scroll(p.x - (anchor.x - view.x0), after.size.x, view.width()),
                clamp_scroll(p.y - (anchor.y - view.y0), after.size.y, view.height())};
}

tab::ViewPos current_pos(const tab::Tab& tab, bool show_gaps) {
  const auto cached = laid_out(tab, show_gaps);
  const geom::Layout& laid = cached->layout;
  float fraction = 0;
  if (const geom::Rect* r = laid.find(tab.page))
    fraction = (tab.scroll.second - r->y0) / std::max(r->height(), 1.0f);
  return {tab.page, fraction, tab.zoom};
}

void restore_pos(tab::Tab& tab, const geom::Rect& view, const tab::ViewPos& pos, bool show_gaps) {
  tab.zoom = pos.zoom;
  tab.zoom_mode = prefs::ZoomMode::Custom;
  if (!geom::is_continuous(tab.layout)) tab.spread = geom::layout_kind_spread_start(tab, pos.page);

  const auto cached = laid_out(tab, show_gaps);
  const geom::Layout& laid = cached->layout;
  float y = tab.scroll.second;
  if (const geom::Rect* r = laid.find(pos.page)) y = r->y0 + pos.fraction * r->height();
  tab.scroll = {clamp_scroll(tab.scroll.first, laid.size.x, view.width()),
                clamp_scroll(y, laid.size.y, view.height())};
}

}  // namespace tirven::view
