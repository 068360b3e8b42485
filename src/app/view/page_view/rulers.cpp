#include "app/view/page_view/rulers.h"

#include <array>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/shell/chrome/status_bar.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"

namespace tirven::viewtools {

namespace a11y = app_a11y;

namespace {

const ImU32 kPointer = IM_COL32(0, 120, 215, 255);
const ImU32 kGuide = IM_COL32(0, 170, 220, 255);

bool inside_views(const geom::Rect& area, geom::Vec2 p) {
  return p.x >= area.x0 + kRulerWidth && p.x <= area.x1 && p.y >= area.y0 + kRulerWidth && p.y <= area.y1;
}

// One ruler: along x for the top strip, along y for the left strip.
void draw_ruler(ImDrawList* dl, double u, const RulerSteps& steps, const geom::Rect& strip, ImU32 colour,
                bool horizontal, float origin, float lo, float hi) {
  for (const Tick& t : ruler_ticks(u, steps, origin, lo, hi)) {
    const float len = t.major ? 12.6f : 5.4f;
    if (horizontal) {
      dl->AddRectFilled({t.at, strip.y1 - len}, {t.at + 1, strip.y1}, colour);
      if (t.major) dl->AddText(ImGui::GetFont(), 9, {t.at + 2, strip.y0 + 1}, colour, fmt_num(t.value).c_str());
    } else {
      dl->AddRectFilled({strip.x1 - len, t.at}, {strip.x1, t.at + 1}, colour);
      if (t.major) dl->AddText(ImGui::GetFont(), 9, {strip.x0 + 1, t.at + 2}, colour, fmt_num(t.value).c_str());
    }
  }
}

}  // namespace

RulerSteps ruler_steps(double u) {
  static constexpr std::array<double, 15> kMajor{0.01, 0.02, 0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};
  RulerSteps s;
  s.major = 1000;
  for (const double m : kMajor) {
    if (u * m >= 60) {
      s.major = m;
      break;
    }
  }
  s.minor = s.major;
  for (const double d : {10.0, 5.0, 4.0, 2.0}) {
    if (u * (s.major / d) >= 6) {
      s.minor = s.major / d;
      break;
    }
  }
  return s;
}

std::vector<Tick> ruler_ticks(double u, const RulerSteps& steps, float origin, float lo, float hi) {
  std::vector<Tick> out;
  const double m = steps.minor;
  const double M = steps.major;
  if (!std::isfinite(u) || !(u > 0) || !(m > 0) || !(M > 0) || !(hi > lo)) return out;
  // Ticks closer than a point apart would be a smear, and a tiny scale would ask for
  // billions of them.
  if (u * m < 1) return out;
  const double first = std::floor((lo - origin) / u / m);
  const double last = std::ceil((hi - origin) / u / m);
  if (!std::isfinite(first) || !std::isfinite(last) || last - first > static_cast<double>(hi - lo) + 2) return out;
  for (double i = first; i <= last; i += 1) {
    const double v = m * i;
    const double at = origin + v * u;
    if (at < lo || at > hi) continue;
    const double q = v / M;
    const bool major = v == M * std::round(q) || std::abs(q - std::round(q)) < 0.000001;
    out.push_back({static_cast<float>(at), v, major});
  }
  return out;
}

std::string fmt_num(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  std::string s = buffer;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::optional<std::size_t> grab_guide(const std::vector<Guide>& guides, bool vertical, float at, float origin,
                                      float scale) {
  for (std::size_t i = 0; i < guides.size(); ++i) {
    if (guides[i].vertical != vertical) continue;
    if (std::abs(origin + guides[i].position * scale - at) <= kGuideGrab) return i;
  }
  return std::nullopt;
}

GuideDrag start_drag(const std::vector<Guide>& guides, bool top_ruler, float at, float origin, float scale) {
  // The top ruler holds the vertical guides' markers and gives out horizontal guides.
  const bool marker_vertical = top_ruler;
  if (auto i = grab_guide(guides, marker_vertical, at, origin, scale))
    return {GuideDrag::Kind::Existing, *i, marker_vertical};
  return {GuideDrag::Kind::New, guides.size(), !marker_vertical};
}

void finish_drag(std::vector<Guide>& guides, const GuideDrag& drag, bool inside, geom::Vec2 pointer,
                 geom::Vec2 origin, float scale) {
  if (drag.kind == GuideDrag::Kind::None) return;
  const bool existing = drag.kind == GuideDrag::Kind::Existing && drag.index < guides.size();
  if (!inside) {
    if (existing) guides.erase(guides.begin() + static_cast<std::ptrdiff_t>(drag.index));
    return;
  }
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const float position = drag.vertical ? (pointer.x - origin.x) / scale : (pointer.y - origin.y) / scale;
  if (existing)
    guides[drag.index].position = position;
  else if (drag.kind == GuideDrag::Kind::New)
    guides.push_back({drag.vertical, position});
}

const geom::PageXf* reference_page(const std::vector<geom::PageXf>& pages, std::optional<geom::Vec2> pointer,
                                   std::size_t current) {
  if (pointer)
    for (const auto& p : pages)
      if (p.rect.contains(*pointer)) return &p;
  for (const auto& p : pages)
    if (p.page == current) return &p;
  return nullptr;
}

void rulers_step(app::QuorselApp& app, const geom::Rect& area, const std::vector<geom::PageXf>& pages) {
  tab::Tab* tab = app.active_tab();
  if (!tab) return;
  const ImGuiIO& io = ImGui::GetIO();
  const std::optional<geom::Vec2> pointer =
      ImGui::IsMousePosValid() ? std::optional(geom::Vec2{io.MousePos.x, io.MousePos.y}) : std::nullopt;
  const geom::Rect top{area.x0 + kRulerWidth, area.y0, area.x1, area.y0 + kRulerWidth};
  const geom::Rect left{area.x0, area.y0 + kRulerWidth, area.x0 + kRulerWidth, area.y1};
  GuideDrag& drag = app.view_tools.guide_drag;

  // The strips sense drags whether or not a page is laid out.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  bool pressed_top = false, pressed_left = false, released = false;
  if (top.width() > 0) {
    ImGui::SetCursorScreenPos({top.x0, top.y0});
    a11y::invisible_button("##ruler_top", {top.width(), kRulerWidth});
    pressed_top = ImGui::IsItemActivated();
    released = released || ImGui::IsItemDeactivated();
  }
  if (left.height() > 0) {
    ImGui::SetCursorScreenPos({left.x0, left.y0});
    a11y::invisible_button("##ruler_left", {kRulerWidth, left.height()});
    pressed_left = ImGui::IsItemActivated();
    released = released || ImGui::IsItemDeactivated();
  }
  ImGui::SetCursorScreenPos(cursor);

  const geom::PageXf* page = reference_page(pages, pointer, tab->page);
  if (!page) {
    // Nothing to measure from: the strips stay reserved and empty, and no drag survives.
    drag = {};
    return;
  }
  const geom::Vec2 o{page->rect.x0, page->rect.y0};
  const float s = page->scale;

  if ((pressed_top || pressed_left) && pointer)
    drag = start_drag(tab->guides, pressed_top, pressed_top ? pointer->x : pointer->y, pressed_top ? o.x : o.y, s);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect({area.x0, area.y0}, {area.x1, area.y1}, false);
  // The installed theme, not the window's background: the document area paints its own.
  const bool dark = style::dark_theme();
  const ImU32 bg = dark ? IM_COL32(48, 48, 48, 255) : IM_COL32(236, 236, 236, 255);
  const ImU32 fg = dark ? IM_COL32(170, 170, 170, 255) : IM_COL32(80, 80, 80, 255);
  dl->AddRectFilled({area.x0, area.y0}, {area.x0 + kRulerWidth, area.y0 + kRulerWidth}, bg);
  dl->AddRectFilled({top.x0, top.y0}, {top.x1, top.y1}, bg);
  dl->AddRectFilled({left.x0, left.y0}, {left.x1, left.y1}, bg);

  const double u = s / chrome::from_points(1, app.prefs.units);
  const RulerSteps steps = ruler_steps(u);
  draw_ruler(dl, u, steps, top, fg, true, o.x, top.x0, top.x1);
  draw_ruler(dl, u, steps, left, fg, false, o.y, left.y0, left.y1);
  dl->AddText(ImGui::GetFont(), 9, {area.x0 + 2, area.y0 + 2}, fg, std::string(chrome::unit_abbreviation(app.prefs.units)).c_str());

  if (pointer && inside_views(area, *pointer)) {
    dl->AddLine({pointer->x, area.y0}, {pointer->x, area.y0 + kRulerWidth}, kPointer);
    dl->AddLine({area.x0, pointer->y}, {area.x0 + kRulerWidth, pointer->y}, kPointer);
  }
  for (const Guide& g : tab->guides) {
    if (g.vertical) {
      const float x = o.x + g.position * s;
      dl->AddTriangleFilled({x - 4, area.y0 + 11}, {x + 4, area.y0 + 11}, {x, area.y0 + kRulerWidth}, kGuide);
    } else {
      const float y = o.y + g.position * s;
      dl->AddTriangleFilled({area.x0 + 11, y - 4}, {area.x0 + 11, y + 4}, {area.x0 + kRulerWidth, y}, kGuide);
    }
  }

  if (drag.kind != GuideDrag::Kind::None && pointer) {
    if (released || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      finish_drag(tab->guides, drag, inside_views(area, *pointer), *pointer, o, s);
      drag = {};
    } else {
      if (drag.vertical)
        dl->AddLine({pointer->x, area.y0 + kRulerWidth}, {pointer->x, area.y1}, kGuide);
      else
        dl->AddLine({area.x0 + kRulerWidth, pointer->y}, {area.x1, pointer->y}, kGuide);
      if (app.toolkit) app.toolkit->request();
    }
  }
  dl->PopClipRect();
}

void guide_lines(const app::QuorselApp& app, const geom::Rect& clip, const std::vector<geom::PageXf>& pages,
                 ImDrawList* dl) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || tab->guides.empty() || !dl) return;
  dl->PushClipRect({clip.x0, clip.y0}, {clip.x1, clip.y1}, true);
  for (const geom::PageXf& p : pages) {
    for (const Guide& g : tab->guides) {
      if (g.vertical) {
        const float x = p.rect.x0 + g.position * p.scale;
        dl->AddLine({x, p.rect.y0}, {x, p.rect.y1}, kGuide);
      } else {
        const float y = p.rect.y0 + g.position * p.scale;
        dl->AddLine({p.rect.x0, y}, {p.rect.x1, y}, kGuide);
      }
    }
  }
  dl->PopClipRect();
}

}  // namespace tirven::viewtools
