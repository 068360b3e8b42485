#include "app/shell/page_controls.h"

#include <string>

#include <imgui.h>

#include "app/chrome/glyphs.h"
#include "app/chrome/run.h"
#include "app/chrome/zoom_page_box.h"
#include "app/core/app.h"
#include "app/shell/a11y.h"
#include "app/shell/workspace_home.h"

namespace tirven::workspace {

namespace a11y = app_a11y;
using Kind = commands::Cmd::Kind;

namespace {

constexpr float kButton = 32;

ImU32 col(style::Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

// A square glyph button named by its hover text.
bool square_button(const Colours& c, char32_t glyph, const char* label, bool selected) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = a11y::invisible_button(label, {kButton, kButton}, 0, a11y::Role::Button);
  a11y::tooltip(label);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end{pos.x + kButton, pos.y + kButton};
  style::Rgb text = c.text_muted;
  if (selected) {
    dl->AddRectFilled(pos, end, col(c.selected_fill), 8);
    text = c.selected_text;
  } else if (ImGui::IsItemHovered()) {
    dl->AddRectFilled(pos, end, col(c.hover), 8);
  }
  const std::string g = chrome::utf8(glyph);
  const ImVec2 gs = ImGui::GetFont()->CalcTextSizeA(20, FLT_MAX, 0, g.c_str());
  dl->AddText(ImGui::GetFont(), 20, {pos.x + (kButton - gs.x) / 2, pos.y + (kButton - gs.y) / 2}, col(text),
              g.c_str());
  return clicked;
}

void separator(const Colours& c) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy({13, 20});
  ImGui::GetWindowDrawList()->AddLine({pos.x + 6.5f, pos.y}, {pos.x + 6.5f, pos.y + 20}, col(c.border_strong));
}

}  // namespace

bool page_controls_shown(const geom::Rect& area, bool has_document, bool portfolio) {
  if (!(area.x0 < area.x1 && area.y0 < area.y1)) return false;
  return area.y1 - area.y0 >= 160 && has_document && !portfolio;
}

PageToggles page_toggles(prefs::ZoomMode zoom_mode, prefs::PageLayout layout) {
  PageToggles t;
  t.fit_width = zoom_mode == prefs::ZoomMode::FitWidth;
  t.fit_page = zoom_mode == prefs::ZoomMode::FitPage;
  t.two_pages = layout == prefs::PageLayout::TwoPage || layout == prefs::PageLayout::TwoContinuous;
  const auto next = t.two_pages ? prefs::PageLayout::SingleContinuous : prefs::PageLayout::TwoContinuous;
  t.two_pages_cmd = commands::Cmd{.kind = Kind::Layout, .path = {}, .value = static_cast<std::uint8_t>(next)};
  return t;
}

void page_controls(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!page_controls_shown(app.doc_area, t != nullptr, t && t->show_portfolio)) return;
  const Colours c = colours();
  const geom::Rect& area = app.doc_area;
  ImGui::SetNextWindowPos({(area.x0 + area.x1) / 2, area.y1 - 18}, ImGuiCond_Always, {0.5f, 1.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4, 4});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, 2});
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style::to_color(c.raised));
  ImGui::PushStyleColor(ImGuiCol_Border, style::to_color(c.border));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  std::optional<commands::Cmd> run;
  const PageToggles toggles = page_toggles(t->zoom_mode, t->layout);
  if (a11y::begin_window("ws_pagectl", nullptr, kFlags)) {
    auto next_item = [] { ImGui::SameLine(0, 2); };
    if (square_button(c, glyph::kPrevious, "Previous page", false)) run = commands::Cmd{Kind::PrevPage, {}};
    next_item();
    ImGui::Dummy({2, kButton});
    next_item();
    const float box_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(box_y + (kButton - ImGui::GetFrameHeight()) / 2);
    chrome::page_box(app, "of ");
    next_item();
    ImGui::SetCursorPosY(box_y);
    ImGui::Dummy({2, kButton});
    next_item();
    if (square_button(c, glyph::kNext, "Next page", false)) run = commands::Cmd{Kind::NextPage, {}};
    next_item();
    ImGui::SetCursorPosY(box_y + (kButton - 20) / 2);
    separator(c);
    next_item();
    ImGui::SetCursorPosY(box_y);
    if (square_button(c, glyph::kRemove, "Zoom out", false)) run = commands::Cmd{Kind::ZoomOut, {}};
    next_item();
    ImGui::SetCursorPosY(box_y + (kButton - ImGui::GetFrameHeight()) / 2);
    chrome::zoom_combo(app, 70);
    next_item();
    ImGui::SetCursorPosY(box_y);
    if (square_button(c, glyph::kAdd, "Zoom in", false)) run = commands::Cmd{Kind::ZoomIn, {}};
    next_item();
    ImGui::SetCursorPosY(box_y + (kButton - 20) / 2);
    separator(c);
    next_item();
    ImGui::SetCursorPosY(box_y);
    if (square_button(c, glyph::kFitWidth, "Fit width", toggles.fit_width))
      run = commands::Cmd{.kind = Kind::ZoomMode, .path = {}, .value = static_cast<std::uint8_t>(prefs::ZoomMode::FitWidth)};
    next_item();
    if (square_button(c, glyph::kFitPage, "Fit page", toggles.fit_page))
      run = commands::Cmd{.kind = Kind::ZoomMode, .path = {}, .value = static_cast<std::uint8_t>(prefs::ZoomMode::FitPage)};
    next_item();
    if (square_button(c, glyph::kTwoPages, "Two pages side by side", toggles.two_pages)) run = toggles.two_pages_cmd;
  }
  a11y::end_window();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  if (run) chrome::run(app, *run);
}

}  // namespace tirven::workspace
