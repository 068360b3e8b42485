// Moving the active tab's view: jumps with a back and forward history, the on-screen place
// as a destination, search hits and article threads.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/app.h"
#include "app/geom.h"
#include "app/view.h"

namespace tirven::app {

namespace {

constexpr std::size_t kHistoryLimit = 200;
// Two places on one page closer than this (a fraction of the page) count as the same spot.
constexpr float kSameSpot = 0.02f;
// How far above a search hit the view's top edge lands, in display points.
constexpr double kHitMargin = 40;

}  // namespace

void QuorselApp::go_to(std::size_t page, std::optional<std::pair<double, double>> position,
                       std::optional<float> zoom) {
  tab::Tab* t = active_tab();
  if (!t) return;
  const tab::ViewPos here = view::current_pos(*t, prefs.show_gaps);
  auto& history = t->history;
  // A jump always starts a new branch: what lay ahead of the current entry is gone even when
  // the current spot is already recorded.
  history.resize(std::min(t->history_pos, history.size()));
  const bool same_spot = !history.empty() && history.back().page == here.page &&
                         std::fabs(history.back().fraction - here.fraction) < kSameSpot;
  if (!same_spot) {
    history.push_back(here);
    if (history.size() > kHistoryLimit)
      history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - kHistoryLimit));
  }
  t->history_pos = history.size();
  t->nav_target = tab::NavTarget{page, position, zoom};
}

std::optional<QuorselApp::ViewTarget> QuorselApp::current_view_target() const {
  const tab::Tab* t = active_tab();
  if (!t) return std::nullopt;
  ViewTarget out{t->page, std::nullopt, std::nullopt, t->zoom};
  auto xf = std::find_if(visible_pages.begin(), visible_pages.end(),
                         [&](const geom::PageXf& p) { return p.page == t->page; });
  if (xf == visible_pages.end()) return out;
  // The view's top-left corner, or the page's own when the page starts further in.
  const geom::Vec2 corner{std::max(doc_area.x0, xf->rect.x0), std::max(doc_area.y0, xf->rect.y0)};
  const geom::DPoint user = xf->s2u(corner);
  out.left = user.x;
  out.top = user.y;
  return out;
}

void QuorselApp::reveal_hit(std::size_t page, std::size_t first, std::size_t count) {
  tab::Tab* t = active_tab();
  if (!t) return;
  const auto text = t->text_page(page);
  if (!text) return;
  const auto rects = text->rects(first, first + count);
  if (rects.empty()) return;
  const auto& r = rects.front();

  for (const geom::PageXf& xf : visible_pages) {
    if (xf.page != page) continue;
    const geom::Vec2 a = xf.d2s({r.x0, r.y0});
    const geom::Vec2 b = xf.d2s({r.x1, r.y1});
    const geom::Vec2 centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
    if (doc_area.contains(centre)) return;
  }

  const geom::DPoint above = geom::to_device(*t->doc, page).invert({r.x0, r.y0 - kHitMargin});
  t->nav_target = tab::NavTarget{page, std::pair{0.0, above.y}, std::nullopt};
}

void QuorselApp::read_article(std::size_t article, std::size_t bead) {
  tab::Tab* t = active_tab();
  if (!t || article >= t->articles.size()) return;
  const tab::Article& a = t->articles[article];
  if (bead >= a.beads.size()) {
    t->reading.reset();
    set_status("End of article \u201c" + a.title + "\u201d");
    return;
  }
  const tab::Bead& b = a.beads[bead];
  t->reading = tab::ArticleReading{article, bead};
  t->zoom_mode = prefs::ZoomMode::Custom;
  // Fit the bead's width to the document area, leaving a margin of 20 points each side.
  const double width = b.rect[2] - b.rect[0];
  const double fit = (std::max(static_cast<double>(doc_area.width()), 200.0) - 40.0) / std::max(width, 36.0);
  const float zoom = static_cast<float>(std::clamp(fit, 0.25, 8.0));
  go_to(b.page, std::pair{b.rect[0], b.rect[3]}, zoom);
}

}  // namespace tirven::app
