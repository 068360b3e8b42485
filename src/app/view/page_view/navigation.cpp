// Moving the active tab's view: jumps with a back and forward history, the on-screen place
// as a destination, search hits and article threads.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "app/document/tabs/app.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"

namespace tirven::app {

namespace {

constexpr std::size_t kHistoryLimit = 200;
// Two places on one page closer than this (a fraction of the page) count as the same spot.
constexpr float kSameSpot = 0.02f;
// How far above a search hit the view's top edge lands, in display points.
constexpr double kHitMargin = 40;

// A page as the view turns it, at scale 1 and with its top-left at the origin: where the view
// puts a user-space point on the screen and back. The view scrolls to a jump's position
// through the same mapping, so a target must be chosen through it too: under a /Rotate or a
// turned view the page's top-left is not its user-space top-left.
class Turned {
 public:
  Turned(const quorsel_core::document::Document& doc, std::size_t page, std::uint32_t rotation)
      : m_(geom::to_device(doc, page)) {
    const auto [w, h] = geom::page_size(doc, page);
    w_ = w, h_ = h;
    q_ = rotation % 360;
    if (q_ % 90 != 0) q_ = 0;
  }
  // Display point to the screen, as geom::PageXf turns it.
  geom::DPoint turn(geom::DPoint d) const {
    switch (q_) {
      case 90: return {h_ - d.y, d.x};
      case 180: return {w_ - d.x, h_ - d.y};
      case 270: return {d.y, w_ - d.x};
      default: return d;
    }
  }
  geom::DPoint unturn(geom::DPoint s) const {
    switch (q_) {
      case 90: return {s.y, h_ - s.x};
      case 180: return {w_ - s.x, h_ - s.y};
      case 270: return {w_ - s.y, s.x};
      default: return s;
    }
  }
  geom::DPoint user_to_screen(geom::DPoint u) const { return turn(m_.apply(u)); }
  geom::DPoint screen_to_user(geom::DPoint s) const { return m_.invert(unturn(s)); }
  // Whether the screen's vertical position of a user point depends on its y alone.
  bool upright() const { return q_ % 180 == 0 ? m_.b == 0 : m_.a == 0; }

 private:
  geom::Affine m_;
  double w_ = 0, h_ = 0;
  std::uint32_t q_ = 0;
};

// Bounding box of four screen points: min x, min y, max x, max y.
geom::DRect bounds(std::initializer_list<geom::DPoint> points) {
  geom::DRect out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const geom::DPoint& p : points) {
    out.x0 = std::min(out.x0, p.x), out.y0 = std::min(out.y0, p.y);
    out.x1 = std::max(out.x1, p.x), out.y1 = std::max(out.y1, p.y);
  }
  return out;
}

}  // namespace

void QuorselApp::go_to(std::size_t page, std::optional<std::pair<double, double>> position,
                       std::optional<float> zoom) {
  tab::Tab* t = active_tab();
  if (!t) return;
  const tab::ViewPos here = view::current_pos(*t, prefs.show_gaps);
  auto& history = t->history;
  // A jump always starts a new branch: what lay ahead of the current entry is gone even when
  // the current spot is already recorded. Below the end, history_pos is the index of the entry
  // Back or Forward showed; that entry stays, and a view moved away from it is added after it.
  const std::size_t pos = t->history_pos;
  history.resize(pos < history.size() ? pos + 1 : history.size());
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

  // The point 40 points above the hit's top-left as the reader sees it. Left stays 0 where
  // the screen's vertical axis is the user-space one; where it follows user x (a quarter turn
  // by /Rotate or the view), a left of 0 would pin the jump to one edge whatever the hit, so
  // the target carries both coordinates there.
  const Turned turned(*t->doc, page, t->rotation);
  const geom::DRect on_screen = bounds({turned.turn({r.x0, r.y0}), turned.turn({r.x1, r.y0}),
                                        turned.turn({r.x0, r.y1}), turned.turn({r.x1, r.y1})});
  const geom::DPoint above = turned.screen_to_user({on_screen.x0, on_screen.y0 - kHitMargin});
  const double left = turned.upright() ? 0.0 : above.x;
  t->nav_target = tab::NavTarget{page, std::pair{left, above.y}, std::nullopt};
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
  // Fit the bead's width across the screen to the document area, leaving a margin of 20 points
  // each side, and go to the corner the reader sees as its top-left.
  const Turned turned(*t->doc, b.page, t->rotation);
  const auto& r = b.rect;  // left, bottom, right, top
  const geom::DRect shown = bounds({turned.user_to_screen({r[0], r[1]}), turned.user_to_screen({r[2], r[1]}),
                                    turned.user_to_screen({r[0], r[3]}), turned.user_to_screen({r[2], r[3]})});
  const geom::DPoint corner = turned.screen_to_user({shown.x0, shown.y0});
  const double fit = (std::max(static_cast<double>(doc_area.width()), 200.0) - 40.0) / std::max(shown.x1 - shown.x0, 36.0);
  const float zoom = static_cast<float>(std::clamp(fit, 0.25, 8.0));
  go_to(b.page, std::pair{corner.x, corner.y}, zoom);
}

}  // namespace tirven::app
