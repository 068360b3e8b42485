#include "app/view/page_view/viewtools.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/organize/portfolio/portfolio_view.h"
#include "app/view/present/article_bar.h"
#include "app/view/present/presentation.h"
#include "app/shell/window/a11y.h"
#include "app/view/page_view/rulers.h"

namespace tirven::viewtools {

namespace a11y = app_a11y;

namespace {

constexpr float kRulerStrip = 18;
constexpr float kBand = 3;  // half the width of a divider band
constexpr float kTileGap = 6;
const ImU32 kAccent = IM_COL32(0, 120, 215, 255);

ImVec2 iv(geom::Vec2 v) { return {v.x, v.y}; }

bool four_panes(std::uint8_t mode) { return mode == 2; }
std::size_t pane_count(std::uint8_t mode) { return four_panes(mode) ? 4 : 2; }

// A pane's view that is about to be drawn, with the draw list of its child region so that
// the area can draw over the view afterwards.
struct Pane {
  view::ViewOutput output;
  ImDrawList* painter = nullptr;
};

Pane run_pane(app::QuorselApp& app, std::size_t index, const geom::Rect& rect, const char* name,
              int number) {
  if (!app.render_pool) app.render_pool = std::make_unique<render_pool::RenderPool>();
  Pane pane;
  ImGui::PushID(name);
  ImGui::PushID(number);
  ImGui::SetCursorScreenPos({rect.x0, rect.y0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoBackground;
  // Whole multiples of 1/32 point, so that the parent's layout does not creep by rounding.
  const auto snap = [](float v) { return std::max(std::round(v * 32.0f) / 32.0f, 1.0f); };
  const bool shown = a11y::begin_child("view", {snap(rect.width()), snap(rect.height())}, false, flags);
  ImGui::PopStyleVar();
  if (shown) {
    pane.output = view::show(app.tabs[index], *app.render_pool, app.prefs, app, app.tool,
                             app.interaction, app.tool_state);
    pane.painter = ImGui::GetWindowDrawList();
  }
  a11y::end_child();
  ImGui::PopID();
  ImGui::PopID();
  return pane;
}

// A rectangle outlined inside its edge.
void outline_inside(ImDrawList* painter, const geom::Rect& r, ImU32 colour, float width) {
  if (!painter) return;
  const float h = width / 2;
  view::stroke_rect(painter, r.expand(-h), colour, 0, width);
}

void exchange(tab::Tab& tab, PaneView& slot) {
  std::swap(tab.nav_target, slot.target);
  std::swap(tab.scroll, slot.scroll);
  std::swap(tab.page, slot.page);
  std::swap(tab.spread, slot.spread);
  std::swap(tab.zoom, slot.zoom);
  std::swap(tab.zoom_mode, slot.zoom_mode);
}

Pane split_panes(app::QuorselApp& app, const geom::Rect& views) {
  const std::size_t index = app.active;
  tab::Tab& tab = app.tabs[index];
  const std::size_t n = pane_count(tab.split_mode);
  // Slots are made by set_split; a tab whose mode was set otherwise gets them now.
  if (tab.panes.size() != n) set_split(tab, tab.split_mode);

  const std::vector<geom::Rect> rects = pane_rects(views, tab.split_mode, tab.split_ratio);
  const bool four = four_panes(tab.split_mode);
  const auto state_of = [&](std::size_t i) {
    return i == tab.active_pane ? live_state(tab) : tab.panes[i];
  };
  std::vector<PaneView> before;
  if (four)
    for (std::size_t i = 0; i < n; ++i) before.push_back(state_of(i));

  std::optional<std::size_t> pressed;
  Pane active;
  for (std::size_t i = 0; i < n; ++i) {
    const bool swapped = i != tab.active_pane && !tab.panes[i].live;
    if (swapped) exchange(tab, tab.panes[i]);
    Pane pane = run_pane(app, index, rects[i], "pane", static_cast<int>(i));
    if (swapped) exchange(tab, tab.panes[i]);
    if (pressed_in(rects[i])) pressed = i;
    if (i == tab.active_pane) outline_inside(pane.painter, rects[i], kAccent, 1.5f);
    if (i == tab.active_pane || (tab.active_pane >= n && i + 1 == n)) active = std::move(pane);
  }

  const float x = views.x0 + tab.split_ratio.first * views.width();
  const float y = views.y0 + tab.split_ratio.second * views.height();
  if (auto moved = divider({views.x0, y - kBand, views.x1, y + kBand}, "hsplit", false))
    tab.split_ratio.second = divider_ratio(*moved, views.y0, views.height());
  if (four)
    if (auto moved = divider({x - kBand, views.y0, x + kBand, views.y1}, "vsplit", true))
      tab.split_ratio.first = divider_ratio(*moved, views.x0, views.width());

  if (four) {
    std::vector<PaneView> after;
    for (std::size_t i = 0; i < n; ++i) after.push_back(state_of(i));
    sync_panes(before, after);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == tab.active_pane) {
        load_state(tab, after[i]);
      } else {
        const bool live = tab.panes[i].live;
        tab.panes[i] = after[i];
        tab.panes[i].live = live;
      }
    }
  }

  if (pressed && *pressed != tab.active_pane) {
    if (tab.active_pane < n) {
      PaneView& old = tab.panes[tab.active_pane];
      old = live_state(tab);
      old.target.reset();
      old.live = false;
    }
    PaneView& next = tab.panes[*pressed];
    if (!next.live) load_state(tab, next);
    next.live = true;
    tab.active_pane = *pressed;
  }
  return active;
}

Pane tiles(app::QuorselApp& app, const geom::Rect& views) {
  const std::vector<geom::Rect> rects = tile_rects(views, app.tabs.size(), app.tile_mode);
  std::optional<std::size_t> pressed;
  Pane active;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    Pane pane = run_pane(app, i, rects[i], "tile", static_cast<int>(i));
    if (pressed_in(rects[i])) pressed = i;
    if (i == app.active) outline_inside(pane.painter, rects[i], kAccent, 2);
    else outline_inside(pane.painter, rects[i], IM_COL32(90, 90, 90, 255), 1);
    if (pane.painter) {
      const std::string& title = app.tabs[i].title;
      pane.painter->AddText(ImGui::GetFont(), 11, {rects[i].x0 + 6, rects[i].y0 + 4},
                            IM_COL32(140, 140, 140, 255), title.data(), title.data() + title.size());
    }
    if (i == app.active) active = std::move(pane);
  }
  if (pressed) app.active = *pressed;
  return active;
}

void draw_loupe_marker(const app::QuorselApp& app, std::uint64_t tab_id, const view::ViewOutput& output,
                       ImDrawList* painter) {
  const auto marker = loupe_marker(app.view_tools.loupe, tab_id, output.pages);
  if (!painter || !marker) return;
  painter->PushClipRect(iv(output.rect.min()), iv(output.rect.max()), true);
  view::stroke_rect(painter, *marker, kAccent, 0, 1.5f);
  painter->PopClipRect();
}

}  // namespace

// ---- geometry and pane state -----------------------------------------------------------------

AreaLayout area_layout(const app::QuorselApp& app) {
  if (app.tile_mode != 2 && app.tabs.size() >= 2 && !app.full_screen) return AreaLayout::Tiles;
  const tab::Tab* tab = app.active_tab();
  const bool split = tab && (tab->split_mode == 1 || tab->split_mode == 2);
  if (!split || app.full_screen) return AreaLayout::Single;
  return AreaLayout::Split;
}

geom::Rect views_rect(const app::QuorselApp& app, const geom::Rect& area) {
  if (!app.prefs.show_rulers || app.full_screen || app.read_mode) return area;
  return {area.x0 + kRulerStrip, area.y0 + kRulerStrip, area.x1, area.y1};
}

std::vector<geom::Rect> pane_rects(const geom::Rect& v, std::uint8_t mode, std::pair<float, float> ratio) {
  const float x = v.x0 + ratio.first * v.width();
  const float y = v.y0 + ratio.second * v.height();
  if (!four_panes(mode)) return {{v.x0, v.y0, v.x1, y - kBand}, {v.x0, y + kBand, v.x1, v.y1}};
  return {{v.x0, v.y0, x - kBand, y - kBand},
          {x + kBand, v.y0, v.x1, y - kBand},
          {v.x0, y + kBand, x - kBand, v.y1},
          {x + kBand, y + kBand, v.x1, v.y1}};
}

std::vector<geom::Rect> tile_rects(const geom::Rect& v, std::size_t count, std::uint8_t tile_mode) {
  std::vector<geom::Rect> out;
  const float n = static_cast<float>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float from = static_cast<float>(i) / n;
    const float to = static_cast<float>(i + 1) / n;
    const float gap = i + 1 == count ? 0.0f : kTileGap;
    if (tile_mode == 1)
      out.push_back({v.x0 + from * v.width(), v.y0, v.x0 + to * v.width() - gap, v.y1});
    else
      out.push_back({v.x0, v.y0 + from * v.height(), v.x1, v.y0 + to * v.height() - gap});
  }
  return out;
}

float divider_ratio(float coord, float start, float length) {
  if (!(length > 0)) return 0.5f;
  return std::clamp((coord - start) / length, 0.1f, 0.9f);
}

std::optional<geom::Rect> loupe_marker(const std::optional<LoupeState>& loupe, std::uint64_t tab_id,
                                       const std::vector<geom::PageXf>& pages) {
  if (!loupe || loupe->doc != tab_id || !(loupe->magnification > 0)) return std::nullopt;
  for (const geom::PageXf& xf : pages) {
    if (xf.page != loupe->page) continue;
    const geom::Vec2 turned = xf.rotate(loupe->point);
    const geom::Vec2 c{xf.rect.x0 + turned.x * xf.scale, xf.rect.y0 + turned.y * xf.scale};
    const float hw = 150 * xf.scale / loupe->magnification;
    const float hh = 110 * xf.scale / loupe->magnification;
    return geom::Rect{c.x - hw, c.y - hh, c.x + hw, c.y + hh};
  }
  return std::nullopt;
}

PaneView live_state(const tab::Tab& tab) {
  PaneView s;
  s.target = tab.nav_target;
  s.scroll = tab.scroll;
  s.page = tab.page;
  s.spread = tab.spread;
  s.zoom = tab.zoom;
  s.zoom_mode = tab.zoom_mode;
  return s;
}

void load_state(tab::Tab& tab, const PaneView& s) {
  tab.nav_target = s.target;
  tab.scroll = s.scroll;
  tab.page = s.page;
  tab.spread = s.spread;
  tab.zoom = s.zoom;
  tab.zoom_mode = s.zoom_mode;
}

void sync_panes(std::span<const PaneView> before, std::span<PaneView> after) {
  const std::size_t n = std::min(before.size(), after.size());
  std::optional<std::size_t> leader;
  for (std::size_t i = 0; i < n && !leader; ++i)
    if (before[i].scroll != after[i].scroll || before[i].zoom != after[i].zoom) leader = i;
  if (!leader) return;
  const PaneView lead = after[*leader];
  for (std::size_t i = 0; i < n; ++i) {
    if (i == *leader) continue;
    PaneView& p = after[i];
    if (std::abs(p.zoom - lead.zoom) > 0.000001f) {
      const float f = p.zoom != 0 ? lead.zoom / p.zoom : 1.0f;
      p.scroll.first *= f;
      p.scroll.second *= f;
      p.zoom = lead.zoom;
      p.zoom_mode = prefs::ZoomMode::Custom;
    }
    if (i / 2 == *leader / 2) p.scroll.second = lead.scroll.second;
    if (i % 2 == *leader % 2) p.scroll.first = lead.scroll.first;
  }
}

// ---- the area ----------------------------------------------------------------------------------

void set_split(tab::Tab& tab, std::uint8_t mode) {
  tab.panes.clear();
  tab.active_pane = 0;
  tab.split_mode = mode;
  if (mode == 1 || mode == 2) {
    if (mode == 2) tab.zoom_mode = prefs::ZoomMode::Custom;
    PaneView live;
    live.live = true;
    tab.panes.push_back(live);
    PaneView copy = live_state(tab);
    copy.target.reset();
    for (std::size_t i = 1; i < pane_count(mode); ++i) tab.panes.push_back(copy);
  }
  tab.split_ratio = {0.5f, 0.5f};
}

view::ViewOutput show_pane(app::QuorselApp& app, std::size_t index, const geom::Rect& rect,
                           const char* name, int number) {
  return run_pane(app, index, rect, name, number).output;
}

std::optional<float> divider(const geom::Rect& rect, const char* name, bool vertical) {
  ImGui::SetCursorScreenPos({rect.x0, rect.y0});
  a11y::invisible_button(name, {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)});
  const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
  ImGui::GetWindowDrawList()->AddRectFilled({rect.x0, rect.y0}, {rect.x1, rect.y1},
                                            hot ? kAccent : ImGui::GetColorU32(ImGuiCol_Separator));
  if (hot) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  if (!ImGui::IsItemActive() || !ImGui::IsMousePosValid()) return std::nullopt;
  const ImVec2 p = ImGui::GetIO().MousePos;
  return vertical ? p.x : p.y;
}

bool pressed_in(const geom::Rect& rect) {
  bool pressed = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) pressed = pressed || ImGui::IsMouseClicked(b);
  if (!pressed || !ImGui::IsMousePosValid()) return false;
  // A press on a window lying over the area (the loupe, a menu) is that window's: it must
  // not move the focus to the pane or tab underneath, where the window would then act.
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
    return false;
  const ImVec2 p = ImGui::GetIO().MousePos;
  return rect.contains({p.x, p.y});
}

void open_loupe(app::QuorselApp& app, std::uint64_t doc, std::size_t page, geom::DPoint point) {
  const float magnification = app.view_tools.loupe ? app.view_tools.loupe->magnification : 4.0f;
  app.view_tools.loupe = LoupeState{doc, page, point, magnification};
}

view::ViewOutput document_area(app::QuorselApp& app) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const geom::Rect area{start.x, start.y, start.x + std::max(avail.x, 1.0f), start.y + std::max(avail.y, 1.0f)};
  if (!app.active_tab()) return {};
  if (app.active_tab()->show_portfolio) return portfolio_view::show(app, area);
  const geom::Rect views = views_rect(app, area);

  tab::Tab& tab = app.tabs[app.active];
  if (tab.hairlines != !app.prefs.line_weights) {
    tab.hairlines = !app.prefs.line_weights;
    tab.rebuild_display();
    tab.generation += 1;
  }

  // The output belongs to the tab that was active while the views were drawn.
  const std::uint64_t shown_id = tab.id;
  Pane pane;
  switch (area_layout(app)) {
    case AreaLayout::Tiles:
      pane = tiles(app, views);
      break;
    case AreaLayout::Split:
      pane = split_panes(app, views);
      break;
    case AreaLayout::Single:
      pane = run_pane(app, app.active, views, "pane", 0);
      break;
  }
  if (app.active_tab()) {
    draw_loupe_marker(app, shown_id, pane.output, pane.painter);
    if (app.prefs.show_guides) guide_lines(app, pane.output.rect, pane.output.pages, pane.painter);
    if (views.x0 != area.x0) rulers_step(app, area, pane.output.pages);
  }
  // The view may have closed the tab or switched to another one; the steps below need the
  // tab it drew.
  if (tab::Tab* t = app.active_tab(); t && t->id == shown_id) {
    article_step(app, *t, pane.output, pane.painter);
    if (app.full_screen) presentation(app, *t, pane.output, pane.painter);
  }
  if (!app.full_screen) leave_presentation(app.view_tools);
  pane.output.painter = pane.painter;
  return std::move(pane.output);
}

}  // namespace tirven::viewtools
