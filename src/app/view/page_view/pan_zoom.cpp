// The "Pan & Zoom" window: a thumbnail of the current page with the part the view shows, and
// buttons that step the zoom and the page.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/view/page_view/viewtools.h"

namespace tirven::viewtools {

namespace a11y = app_a11y;

float thumbnail_scale(float width, float height) {
  if (!(width > 0) || !(height > 0)) return 1;
  return std::min(kThumbWidth / width, kThumbHeight / height);
}

std::string zoom_percent(float zoom) {
  // Whole percents, as the zoom box shows them; a fit zoom is rarely one.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.0f%%", std::round(static_cast<double>(zoom) * 100.0));
  return buffer;
}

void pan_zoom_window(app::QuorselApp& app) {
  if (!app.view_tools.pan_zoom || app.tabs.empty()) return;
  tab::Tab* tab = app.active_tab();
  if (!tab) return;
  if (!app.render_pool) app.render_pool = std::make_unique<render_pool::RenderPool>();
  const std::size_t p = tab->page;
  const std::size_t count = tab->doc ? tab->doc->page_count() : 0;

  const view::PageColors colours = view::page_colors(app.prefs);
  const std::uint64_t variant = render_pool::variant(1, colours.replacement);
  const geom::PageXf* shown = nullptr;
  for (const geom::PageXf& xf : app.visible_pages)
    if (xf.page == p) {
      shown = &xf;
      break;
    }

  geom::Vec2 pan;
  std::optional<float> new_zoom;
  std::optional<std::size_t> go_page;
  bool open = true;
  // At the right, clear of the loupe's default place.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos({std::max(0.0f, display.x - 280), 120}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize({220, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Pan & Zoom", &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
    // The thumbnail.
    geom::PageXf xf;
    float w = geom::kLetterWidth, h = geom::kLetterHeight;
    if (tab->doc) {
      std::tie(w, h) = geom::displayed_size(*tab->doc, p, tab->rotation);
      std::tie(xf.width, xf.height) = geom::page_size(*tab->doc, p);
      xf.to_device = geom::to_device(*tab->doc, p);
    }
    const float t = thumbnail_scale(w, h);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = a11y::invisible_button("##thumbnail", {w * t, h * t}, 0, a11y::Role::Image);
    a11y::name("Page thumbnail");
    const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    const float threshold = ImGui::GetIO().MouseDragThreshold;
    const bool was_drag = ImGui::GetIO().MouseDragMaxDistanceSqr[0] >= threshold * threshold;
    xf.rect = {at.x, at.y, at.x + w * t, at.y + h * t};
    xf.page = p;
    xf.scale = t;
    xf.rotation = tab->rotation;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled({xf.rect.x0, xf.rect.y0}, {xf.rect.x1, xf.rect.y1}, IM_COL32_WHITE);

    const view::Snapped snapped =
        view::snap_scale(std::clamp(t * ImGui::GetIO().DisplayFramebufferScale.x, 0.02f, 64.0f));
    const render_pool::Key key{tab->id, tab->generation, p, variant, snapped.milli, std::nullopt};
    const auto make_options = [&] {
      quorsel_core::render::RenderOptions o;
      o.scale = snapped.scale;
      o.background = {255, 255, 255, 255};
      o.color_replacement = colours.replacement;
      return o;
    };
    if (tab->display)
      if (auto texture = app.render_pool->get(key, tab->display, make_options))
        view::draw_texture_tinted(painter, xf, {0, 0, xf.width, xf.height}, *texture, 0xFFFFFFFFu);

    // The part the view shows.
    if (shown) {
      const geom::Rect s = shown->rect.intersect(app.doc_area);
      if (s.x1 > s.x0 && s.y1 > s.y0 && shown->scale > 0) {
        const float r = t / shown->scale;
        const ImVec2 t0{at.x + (s.x0 - shown->rect.x0) * r, at.y + (s.y0 - shown->rect.y0) * r};
        const ImVec2 t1{at.x + (s.x1 - shown->rect.x0) * r, at.y + (s.y1 - shown->rect.y0) * r};
        // Premultiplied (26, 4, 4, 30) in the toolkit's straight alpha.
        painter->AddRectFilled(t0, t1, IM_COL32(221, 34, 34, 30));
        view::stroke_rect(painter, {t0.x, t0.y, t1.x, t1.y}, IM_COL32(220, 30, 30, 255), 0, 1.5f);
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (dragging) {
          const ImVec2 d = ImGui::GetIO().MouseDelta;
          pan = {d.x / r, d.y / r};
        } else if (clicked && !was_drag) {
          pan = {(mouse.x - (t0.x + t1.x) / 2) / r, (mouse.y - (t0.y + t1.y) / 2) / r};
        }
      }
    }

    // The controls.
    if (a11y::button("\u2212")) new_zoom = geom::zoom_out(tab->zoom);
    a11y::name("Zoom out");
    ImGui::SameLine();
    a11y::text(zoom_percent(tab->zoom));
    ImGui::SameLine();
    if (a11y::button("+")) new_zoom = geom::zoom_in(tab->zoom);
    a11y::name("Zoom in");
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::BeginDisabled(p == 0);
    if (a11y::button("\u25C0")) go_page = p - 1;
    a11y::name("Previous page");
    ImGui::EndDisabled();
    ImGui::SameLine();
    const std::string label = p < tab->page_labels.size() ? tab->page_labels[p] : std::string();
    a11y::text(label + " / " + std::to_string(count));
    ImGui::SameLine();
    ImGui::BeginDisabled(p + 1 >= count);
    if (a11y::button("\u25B6")) go_page = p + 1;
    a11y::name("Next page");
    ImGui::EndDisabled();
  }
  a11y::end_window();

  if (pan.x != 0 || pan.y != 0) {
    tab->scroll.first += pan.x;
    tab->scroll.second += pan.y;
  }
  if (new_zoom) {
    tab->zoom_mode = prefs::ZoomMode::Custom;
    view::anchor_zoom(*tab, app.doc_area, app.doc_area.center(), app.prefs.show_gaps, *new_zoom);
  }
  if (go_page) tab->nav_target = tab::NavTarget{*go_page, std::nullopt, std::nullopt};
  if (!open) app.view_tools.pan_zoom = false;
}

}  // namespace tirven::viewtools
