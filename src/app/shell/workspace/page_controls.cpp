#include "app/shell/workspace/page_controls.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/chrome/run.h"
#include "app/shell/chrome/zoom_page_box.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/workspace/workspace_widgets.h"
#include "core/syntax/utf8.h"

namespace tirven::workspace {

namespace a11y = app_a11y;

namespace {

constexpr float kButton = 32;

// A square glyph button named by its hover text.
bool square(std::string_view glyph, std::string_view label, bool selected) {
  return icon_button(glyph, label, selected, kButton).clicked;
}

void separator(const Palette& p) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy({13, 20});
  ImGui::GetWindowDrawList()->AddLine({pos.x + 6.5f, pos.y}, {pos.x + 6.5f, pos.y + 20}, p.border_strong);
}

// The bar's glyphs: previous, next, zoom out, zoom in, fit width, fit page, two pages.
constexpr std::array<std::string_view, 7> kGlyphs{icon<0xE5CB>(), icon<0xE5CC>(), icon<0xE15B>(), icon<0xE145>(),
                                                  icon<0xF779>(), icon<0xF77A>(), icon<0xE666>()};

}  // namespace

std::vector<char32_t> page_control_glyphs() {
  std::vector<char32_t> out;
  for (const std::string_view g : kGlyphs) {
    std::size_t pos = 0;
    out.push_back(quorsel_core::utf8::next(g, pos));
  }
  return out;
}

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
  t.two_pages_cmd = commands::of("view.layout_single", static_cast<std::uint8_t>(next));
  return t;
}

void page_controls(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!page_controls_shown(app.doc_area, t != nullptr, t && t->show_portfolio)) return;
  const Palette p = palette();
  const geom::Rect& area = app.doc_area;
  // The bar keeps inside the document area between the panes: where it is wider than the area
  // it drops its view buttons, then its zoom buttons, then its page buttons, and last leaves the
  // area to the page (the keys still turn pages); each step's width is kept once drawn, so that
  // it grows back when the area widens again.
  constexpr float kSideMargin = 8;
  constexpr int kHidden = 4;
  const float room = area.x1 - area.x0 - 2 * kSideMargin;
  int level = 0;
  if (ImGuiWindow* last = ImGui::FindWindowByName("ws_pagectl")) {
    ImGuiStorage& kept = last->StateStorage;
    const ImGuiID level_key = ImHashStr("bar_level");
    level = kept.GetInt(level_key, 0);
    if (level < kHidden && last->WasActive) {
      // What the last frame drew, measured from its content (its size follows a frame late).
      const float drawn = last->DC.CursorMaxPos.x - last->DC.CursorStartPos.x + 2 * last->WindowPadding.x;
      kept.SetFloat(level_key + 1 + static_cast<ImGuiID>(level), drawn);
      if (drawn > room) ++level;
    }
    if (level > 0) {
      const float wider = kept.GetFloat(level_key + static_cast<ImGuiID>(level), 0);
      if (wider > 0 && wider <= room) --level;
    }
    kept.SetInt(level_key, level);
  }
  if (level >= kHidden) return;
  ImGui::SetNextWindowPos({(area.x0 + area.x1) / 2, area.y1 - 18}, ImGuiCond_Always, {0.5f, 1.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4, 4});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, 2});
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.raised);
  ImGui::PushStyleColor(ImGuiCol_Border, p.border);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  std::optional<commands::Cmd> run;
  const PageToggles toggles = page_toggles(t->zoom_mode, t->layout);
  if (a11y::begin_window("ws_pagectl", nullptr, kFlags)) {
    auto next_item = [] { ImGui::SameLine(0, 2); };
    if (level < 3) {
      if (square(kGlyphs[0], "Previous page", false)) run = commands::cmd("view.prev_page");
      next_item();
    }
    ImGui::Dummy({2, kButton});
    next_item();
    const float box_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(box_y + (kButton - ImGui::GetFrameHeight()) / 2);
    chrome::page_box(app, "of ");
    next_item();
    ImGui::SetCursorPosY(box_y);
    ImGui::Dummy({2, kButton});
    if (level < 3) {
      next_item();
      if (square(kGlyphs[1], "Next page", false)) run = commands::cmd("view.next_page");
    }
    if (level < 2) {
    next_item();
    ImGui::SetCursorPosY(box_y + (kButton - 20) / 2);
    separator(p);
    next_item();
    ImGui::SetCursorPosY(box_y);
    if (square(kGlyphs[2], "Zoom out", false)) run = commands::cmd("view.zoom_out");
    next_item();
    ImGui::SetCursorPosY(box_y + (kButton - ImGui::GetFrameHeight()) / 2);
    chrome::zoom_combo(app, 70);
    next_item();
    ImGui::SetCursorPosY(box_y);
    if (square(kGlyphs[3], "Zoom in", false)) run = commands::cmd("view.zoom_in");
    }
    if (level < 1) {
    next_item();
    ImGui::SetCursorPosY(box_y + (kButton - 20) / 2);
    separator(p);
    next_item();
    ImGui::SetCursorPosY(box_y);
    if (square(kGlyphs[4], "Fit width", toggles.fit_width))
      run = commands::of("view.fit_page", static_cast<std::uint8_t>(prefs::ZoomMode::FitWidth));
    next_item();
    if (square(kGlyphs[5], "Fit page", toggles.fit_page))
      run = commands::of("view.fit_page", static_cast<std::uint8_t>(prefs::ZoomMode::FitPage));
    next_item();
    if (square(kGlyphs[6], "Two pages side by side", toggles.two_pages)) run = toggles.two_pages_cmd;
    }
  }
  a11y::end_window();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  if (run) chrome::run(app, *run);
}

}  // namespace tirven::workspace
