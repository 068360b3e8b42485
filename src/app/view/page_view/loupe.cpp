// The "Loupe Tool" window: a small area of one page magnified, around the loupe's point.

#include <algorithm>
#include <memory>
#include <tuple>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/view/page_view/viewtools.h"

namespace tirven::viewtools {

namespace a11y = app_a11y;

namespace {

constexpr float kWidth = 300;
constexpr float kHeight = 220;

}  // namespace

geom::PageXf loupe_xf(const quorsel_core::document::Document& doc, const LoupeState& loupe,
                      std::uint32_t rotation, const geom::Rect& area) {
  geom::PageXf xf;
  xf.to_device = geom::to_device(doc, loupe.page);
  xf.page = loupe.page;
  xf.scale = loupe.magnification;
  xf.rotation = rotation;
  std::tie(xf.width, xf.height) = geom::page_size(doc, loupe.page);
  const geom::Vec2 q = xf.rotate(loupe.point);
  const bool across = rotation == 90 || rotation == 270;
  const float shown_w = across ? xf.height : xf.width;
  const float shown_h = across ? xf.width : xf.height;
  const geom::Vec2 c = area.center();
  const float m = loupe.magnification;
  xf.rect = {c.x - m * q.x, c.y - m * q.y, c.x - m * q.x + m * shown_w, c.y - m * q.y + m * shown_h};
  return xf;
}

void loupe_window(app::QuorselApp& app) {
  auto& loupe = app.view_tools.loupe;
  if (!loupe) return;
  tab::Tab* tab = app.tab_by_id(loupe->doc);
  if (!tab || !tab->doc || loupe->page >= tab->doc->page_count()) {
    loupe.reset();
    return;
  }
  if (!app.render_pool) app.render_pool = std::make_unique<render_pool::RenderPool>();

  const view::PageColors colours = view::page_colors(app.prefs);
  const std::uint64_t variant = render_pool::variant(1, colours.replacement);
  float magnification = loupe->magnification;
  bool open = true;
  ImGui::SetNextWindowPos({80, 120}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Loupe Tool", &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({kWidth, kHeight});
    const geom::Rect area{at.x, at.y, at.x + kWidth, at.y + kHeight};
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PushClipRect({area.x0, area.y0}, {area.x1, area.y1}, true);
    painter->AddRectFilled({area.x0, area.y0}, {area.x1, area.y1}, IM_COL32(60, 60, 60, 255));

    const geom::PageXf xf = loupe_xf(*tab->doc, *loupe, tab->rotation, area);
    if (xf.rect.intersects(area)) {
      const geom::Rect paper = xf.rect.intersect(area);
      painter->AddRectFilled({paper.x0, paper.y0}, {paper.x1, paper.y1}, IM_COL32_WHITE);
    }
    const float scale =
        app.prefs.resolution_scale * magnification * ImGui::GetIO().DisplayFramebufferScale.x;
    view::paint_page(painter, *app.render_pool, *tab, xf, area, {255, 255, 255}, colours.replacement,
                     variant, scale, static_cast<int>(app.render_pool->max_texture_side()));
    painter->PopClipRect();

    ImGui::AlignTextToFramePadding();
    a11y::text("Zoom:");
    ImGui::SameLine();
    float percent = magnification * 100;
    if (a11y::slider_float("##magnification", &percent, 100, 6400, "%.0f%%",
                           ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp))
      magnification = percent / 100;
    a11y::name("Zoom");
  }
  a11y::end_window();
  if (loupe && open) loupe->magnification = magnification;
  else loupe.reset();
}

}  // namespace tirven::viewtools
