#include "app/view/present/presentation.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

#include "app/document/tabs/app.h"
#include "app/view/page_view/view.h"

namespace tirven::viewtools {

namespace {

struct Named {
  std::string_view name;
  std::string_view style;
  double direction = 0;
  std::string_view dimension = "H";
  std::string_view motion = "I";
};

constexpr std::array kDefaults{
    Named{"Fade", "Fade"},
    Named{"Dissolve", "Dissolve"},
    Named{"Box In", "Box", 0, "H", "I"},
    Named{"Box Out", "Box", 0, "H", "O"},
    Named{"Wipe Right", "Wipe", 0},
    Named{"Wipe Up", "Wipe", 90},
    Named{"Wipe Left", "Wipe", 180},
    Named{"Wipe Down", "Wipe", 270},
    Named{"Push Right", "Push", 0},
    Named{"Push Left", "Push", 180},
    Named{"Cover Left", "Cover", 180},
    Named{"Uncover Left", "Uncover", 180},
    Named{"Glitter Right", "Glitter", 0},
    Named{"Glitter Down", "Glitter", 270},
    Named{"Blinds Horizontal", "Blinds", 0, "H"},
    Named{"Blinds Vertical", "Blinds", 0, "V"},
    Named{"Split Horizontal In", "Split", 0, "H", "I"},
    Named{"Split Horizontal Out", "Split", 0, "H", "O"},
    Named{"Split Vertical In", "Split", 0, "V", "I"},
    Named{"Split Vertical Out", "Split", 0, "V", "O"},
};

// At this progress a transition counts as finished (1 less a float's rounding).
constexpr double kDone = 0.99999997;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Draws the old page inside screen rectangles (left, top, right, bottom).
struct Old {
  TransitionPainter& painter;
  const geom::PageXf& xf;
  const render_pool::TextureHandle& texture;
  void operator()(float x0, float y0, float x1, float y1, std::uint8_t alpha = 255) const {
    painter.texture(texture, xf, {0, 0}, geom::Rect{x0, y0, x1, y1}, alpha);
  }
};

// The cells of a dissolve grid of n × n over P that still show the old page at `t`.
template <typename Shows>
void cells(const Old& old, const geom::Rect& P, std::uint32_t n, Shows shows) {
  const float w = P.width(), h = P.height();
  const float cw = w / static_cast<float>(n) + 0.5f, ch = h / static_cast<float>(n) + 0.5f;
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t c = 0; c < n; ++c) {
      if (!shows(r, c)) continue;
      const float x = P.x0 + w * static_cast<float>(c) / static_cast<float>(n);
      const float y = P.y0 + h * static_cast<float>(r) / static_cast<float>(n);
      old(x, y, x + cw, y + ch);
    }
}

}  // namespace

// ---- the painter over a draw list ------------------------------------------------------------

void DrawListPainter::fill(const geom::Rect& rect, prefs::Rgb colour) {
  if (!list_) return;
  list_->AddRectFilled({rect.x0, rect.y0}, {rect.x1, rect.y1}, IM_COL32(colour[0], colour[1], colour[2], 255));
}

void DrawListPainter::texture(const render_pool::TextureHandle& texture, const geom::PageXf& xf, geom::Vec2 offset,
                              const geom::Rect& clip, std::uint8_t alpha) {
  if (!list_ || !texture || xf.width <= 0 || xf.height <= 0) return;
  geom::PageXf moved = xf;
  moved.rect = xf.rect.translate(offset);
  const geom::Rect c = clip.intersect(moved.rect);
  if (!(c.x0 < c.x1 && c.y0 < c.y1)) return;
  // The texture covers the page's display rectangle; the visible part's corners map back
  // into it through the view's turn.
  const auto uv = [&](geom::Vec2 screen) {
    const geom::DPoint d = moved.s2d(screen);
    return ImVec2{static_cast<float>(d.x / moved.width), static_cast<float>(d.y / moved.height)};
  };
  const geom::Vec2 a{c.x0, c.y0}, b{c.x1, c.y0}, e{c.x1, c.y1}, f{c.x0, c.y1};
  list_->AddImageQuad(texture->im_texture(), {a.x, a.y}, {b.x, b.y}, {e.x, e.y}, {f.x, f.y}, uv(a), uv(b), uv(e),
                      uv(f), IM_COL32(255, 255, 255, alpha));
}

// ---- one frame of a transition ---------------------------------------------------------------

double cell_value(std::uint32_t row, std::uint32_t column) {
  std::uint32_t x = (column * 73856093u) ^ (row * 19349663u);
  x ^= x >> 13;
  x *= 1540483477u;
  return static_cast<double>(x % 1000) / 1000.0;
}

void draw_transition(TransitionPainter& painter, const geom::PageXf& xf, const render_pool::TextureHandle& old_page,
                     const std::optional<render_pool::TextureHandle>& new_page, const Transition& transition,
                     double t, prefs::Rgb background) {
  const geom::Rect P = xf.rect;
  const float left = P.x0, top = P.y0, right = P.x1, bottom = P.y1;
  const float w = P.width(), h = P.height();
  const geom::Vec2 c = P.center();
  const float tf = static_cast<float>(t);
  const double theta = transition.direction.value_or(0.0);
  const std::string& style = transition.style;
  const bool vertical = transition.dimension == "V";
  const bool outward = transition.motion == "O";
  const Old old{painter, xf, old_page};

  if (style == "Split") {
    const float s = vertical ? tf * w / 2 : tf * h / 2;
    if (!outward) {
      if (vertical)
        old(left + s, top, right - s, bottom);
      else
        old(left, top + s, right, bottom - s);
    } else if (vertical) {
      old(left, top, c.x - s, bottom);
      old(c.x + s, top, right, bottom);
    } else {
      old(left, top, right, c.y - s);
      old(left, c.y + s, right, bottom);
    }
  } else if (style == "Blinds") {
    for (int k = 0; k < 8; ++k) {
      const float kf = static_cast<float>(k);
      if (vertical) {
        const float sw = w / 8;
        old(left + kf * sw + tf * sw, top, left + (kf + 1) * sw, bottom);
      } else {
        const float sh = h / 8;
        old(left, top + kf * sh + tf * sh, right, top + (kf + 1) * sh);
      }
    }
  } else if (style == "Box") {
    if (!outward) {
      const float bw = (1 - tf) * w / 2, bh = (1 - tf) * h / 2;
      old(c.x - bw, c.y - bh, c.x + bw, c.y + bh);
    } else {
      const float bw = tf * w / 2, bh = tf * h / 2;
      const float x0 = c.x - bw, y0 = c.y - bh, x1 = c.x + bw, y1 = c.y + bh;
      old(left, top, right, y0);
      old(left, y1, right, bottom);
      old(left, y0, x0, y1);
      old(x1, y0, right, y1);
    }
  } else if (style == "Wipe") {
    double phi = std::fmod(theta, 360.0);
    if (phi < 0) phi += 360.0;
    if (phi < 45 || phi >= 315)
      old(left + tf * w, top, right, bottom);
    else if (phi < 135)
      old(left, top, right, bottom - tf * h);
    else if (phi < 225)
      old(left, top, right - tf * w, bottom);
    else
      old(left, top + tf * h, right, bottom);
  } else if (style == "Dissolve") {
    cells(old, P, 24, [&](std::uint32_t r, std::uint32_t col) { return cell_value(r, col) > t; });
  } else if (style == "Glitter") {
    const bool across = std::abs(std::cos(radians(theta))) > std::abs(std::sin(radians(theta)));
    cells(old, P, 16, [&](std::uint32_t r, std::uint32_t col) {
      const double sweep = static_cast<double>(across ? col : r) / 16.0;
      return 0.6 * sweep + 0.4 * cell_value(r, col) > t;
    });
  } else if (style == "Fade") {
    const double alpha = std::clamp((1.0 - t) * 255.0, 0.0, 255.0);
    old(left, top, right, bottom, static_cast<std::uint8_t>(alpha));
  } else if (style == "Push" || style == "Cover" || style == "Uncover" || style == "Fly") {
    painter.fill(P, background);
    const geom::Vec2 d{static_cast<float>(w * std::cos(radians(theta))),
                       static_cast<float>(-h * std::sin(radians(theta)))};
    const geom::Vec2 gone{tf * d.x, tf * d.y};
    const geom::Vec2 coming{(tf - 1) * d.x, (tf - 1) * d.y};
    const auto draw_new = [&](geom::Vec2 offset) {
      if (new_page) painter.texture(*new_page, xf, offset, P, 255);
    };
    if (style == "Uncover") {
      draw_new({0, 0});
      painter.texture(old_page, xf, gone, P, 255);
    } else if (style == "Push") {
      painter.texture(old_page, xf, gone, P, 255);
      draw_new(coming);
    } else {
      painter.texture(old_page, xf, {0, 0}, P, 255);
      draw_new(coming);
    }
  }
}

// ---- choosing, timing and advancing ----------------------------------------------------------

std::optional<Transition> default_transition(std::string_view name) {
  for (const Named& n : kDefaults) {
    if (n.name != name) continue;
    Transition t;
    t.style = std::string(n.style);
    t.duration = 1.0;
    t.dimension = std::string(n.dimension);
    t.motion = std::string(n.motion);
    t.direction = n.direction;
    t.scale = 1.0;
    return t;
  }
  return std::nullopt;
}

std::optional<Transition> transition_for(const quorsel_core::document::Document& doc, std::size_t page,
                                         const prefs::Prefs& prefs) {
  if (prefs.fs_ignore_transitions) return std::nullopt;
  std::optional<Transition> chosen = quorsel_core::document::page_transition(doc, page);
  if (!chosen) chosen = default_transition(prefs.fs_transition);
  if (!chosen || chosen->style == "R" || !(chosen->duration > 0)) return std::nullopt;
  return chosen;
}

std::optional<double> display_seconds(const quorsel_core::document::Document& doc, std::size_t page,
                                      const prefs::Prefs& prefs) {
  if (const auto dur = quorsel_core::document::page_duration(doc, page); dur && *dur > 0) return *dur;
  if (prefs.fs_advance_seconds) return *prefs.fs_advance_seconds;
  return std::nullopt;
}

std::optional<std::size_t> next_page(std::size_t page, std::size_t count, bool loop) {
  if (page + 1 < count) return page + 1;
  if (loop && count > 0) return 0;
  return std::nullopt;
}

std::optional<std::size_t> next_slide(const tab::Tab& tab, bool loop) {
  // Turning to a page of the same spread would leave the screen as it is, forever.
  std::size_t last = tab.page;
  for (const geom::Row& row : geom::rows(tab))
    if (std::ranges::find(row, tab.page) != row.end()) {
      last = std::ranges::max(row);
      break;
    }
  return next_page(last, tab.doc ? tab.doc->page_count() : 0, loop);
}

PresentStep presentation_step(ViewToolsState& state, const tab::Tab& tab, const prefs::Prefs& prefs, double now) {
  PresentStep out;
  if (!tab.doc) return out;
  const auto& doc = *tab.doc;
  const std::size_t p = tab.page;

  // A new page on screen: a page change of this tab plays a transition; the first page of
  // full screen, or another tab's, starts the record afresh.
  const bool same = state.shown_page && state.shown_page->tab_id == tab.id && state.shown_page->page == p;
  if (!same) {
    if (state.shown_page && state.shown_page->tab_id == tab.id) {
      const std::size_t from = state.shown_page->page;
      if (auto chosen = transition_for(doc, p, prefs))
        state.transition = RunningTransition{std::move(*chosen), tab.id, from, now};
      else
        state.transition.reset();
    }
    state.shown_page = ShownPage{tab.id, p, now};
  }

  if (const auto seconds = display_seconds(doc, p, prefs)) {
    const double elapsed = now - state.shown_page->since;
    if (elapsed >= *seconds)
      out.advance = next_slide(tab, prefs.fs_loop);
    else
      out.repaint_after = std::max(*seconds - elapsed, 0.01);
  }

  if (state.transition) {
    const RunningTransition& run = *state.transition;
    const double t = (now - run.start) / std::max(run.transition.duration, 0.01);
    if (t >= kDone || run.tab_id != tab.id) {
      state.transition.reset();
    } else {
      out.progress = std::max(t, 0.0);
      out.repaint_after = 0;
    }
  }
  return out;
}

void leave_presentation(ViewToolsState& state) {
  state.shown_page.reset();
  state.transition.reset();
}

void presentation(app::QuorselApp& app, tab::Tab& tab, const view::ViewOutput& output, ImDrawList* painter) {
  ViewToolsState& state = app.view_tools;
  const double now = app.toolkit->input_time();
  const PresentStep step = presentation_step(state, tab, app.prefs, now);
  if (step.advance) {
    tab.nav_target = tab::NavTarget{*step.advance, std::nullopt, std::nullopt};
    tab.spread = geom::layout_kind_spread_start(tab, *step.advance);
  }
  if (step.progress) {
    app.toolkit->request();
  } else if (step.repaint_after) {
    app.toolkit->request_after(std::chrono::milliseconds(static_cast<long long>(std::ceil(*step.repaint_after * 1000))));
  }
  if (!step.progress || !state.transition || !app.render_pool) return;

  const auto xf = std::ranges::find_if(output.pages, [&](const geom::PageXf& x) { return x.page == tab.page; });
  if (xf == output.pages.end()) return;
  const std::uint64_t variant = render_pool::variant(1, view::page_colors(app.prefs).replacement);
  const RunningTransition& run = *state.transition;
  const auto old_page = app.render_pool->any_for_page(tab.id, tab.generation, run.from_page, variant);
  if (!old_page) return;
  const auto new_page = app.render_pool->any_for_page(tab.id, tab.generation, tab.page, variant);
  DrawListPainter dl(painter);
  draw_transition(dl, *xf, *old_page, new_page, run.transition, *step.progress, app.prefs.fs_background);
}

}  // namespace tirven::viewtools
