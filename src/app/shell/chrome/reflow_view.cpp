#include "app/shell/chrome/reflow_view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/shell/chrome/glyphs.h"
#include "app/shell/chrome/run.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"

namespace tirven::chrome {

namespace {

namespace a11y = app_a11y;

constexpr float kNear = 120;
constexpr float kHalfWidth = 170;
constexpr float kAbove = 60;

// A button drawn with an icon glyph; the glyph says nothing to a screen reader, so it is named
// by what it does, and the name shows as its tooltip.
bool floating_nav_button(char32_t glyph, const char* id, const char* name) {
  const std::string label = utf8(glyph) + id;
  const bool clicked = a11y::button(label.c_str());
  a11y::name(name);
  a11y::tooltip(name);
  return clicked;
}

}  // namespace

bool floating_nav_shown(bool read_mode, std::optional<float> pointer_y, float bottom) {
  return read_mode || (pointer_y && *pointer_y > bottom - kNear);
}

std::string page_of(const tab::Tab* tab) {
  if (!tab) return {};
  const std::string label = tab->page < tab->page_labels.size() ? tab->page_labels[tab->page] : std::string();
  return label + " / " + std::to_string(tab->doc->page_count());
}

float reflow_font_size(float zoom) { return 14.0f * std::clamp(zoom, 0.5f, 4.0f); }

float paragraph_gap(float font_size) { return std::round(0.6f * font_size * 32.0f) / 32.0f; }

void floating_nav(app::QuorselApp& app, ImVec2 min, ImVec2 max) {
  const ImGuiIO& io = ImGui::GetIO();
  const std::optional<float> pointer =
      io.MousePos.x > -FLT_MAX / 2 && io.MousePos.y > -FLT_MAX / 2 ? std::optional(io.MousePos.y) : std::nullopt;
  if (!floating_nav_shown(app.read_mode, pointer, max.y)) return;
  ImGui::SetNextWindowPos({(min.x + max.x) / 2 - kHalfWidth, max.y - kAbove});
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  std::optional<commands::Cmd> chosen;
  bool leave_read_mode = false;
  if (a11y::begin_window("floatnav", nullptr, kFlags)) {
    // An overlay: above the document area even after a click in it.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (floating_nav_button(icon::kUp, "##prev", "Previous page")) chosen = commands::cmd("view.prev_page");
    const tab::Tab* t = app.active_tab();
    if (t) {
      ImGui::SameLine();
      a11y::text(page_of(t));
    }
    ImGui::SameLine();
    if (floating_nav_button(icon::kDown, "##next", "Next page")) chosen = commands::cmd("view.next_page");
    ImGui::SameLine();
    if (floating_nav_button(icon::kMinus, "##zoomout", "Zoom out")) chosen = commands::cmd("view.zoom_out");
    ImGui::SameLine();
    if (floating_nav_button(icon::kPlus, "##zoomin", "Zoom in")) chosen = commands::cmd("view.zoom_in");
    ImGui::SameLine();
    if (app.full_screen) {
      if (a11y::button("Exit full screen")) chosen = commands::cmd("view.full_screen");
    } else if (a11y::button("Exit read mode")) {
      leave_read_mode = true;
    }
  }
  a11y::end_window();
  if (leave_read_mode) app.read_mode = false;
  if (chosen) run(app, *chosen);
}

void reflow_view(app::QuorselApp& app, ImVec2 min, ImVec2 max) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const std::size_t pages = t->doc->page_count();
  const std::size_t p = t->page;
  const std::vector<std::string> paragraphs = t->reading_paragraphs(p, app.prefs);
  const float size = reflow_font_size(t->zoom);
  std::optional<std::size_t> target;

  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  ImGui::SetCursorScreenPos({min.x + pad.x, min.y + pad.y});
  ImGui::BeginGroup();
  if (a11y::button("\u2191 Previous page##reflow") && p > 0) target = p - 1;
  a11y::name("\u23F6 Previous page");
  ImGui::SameLine();
  const std::string label = p < t->page_labels.size() ? t->page_labels[p] : std::string();
  a11y::text("Reflow \u2014 page " + label + " of " + std::to_string(pages));
  ImGui::SameLine();
  if (a11y::button("Next page \u2193##reflow") && p + 1 < pages) target = p + 1;
  a11y::name("Next page \u23F7");

  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 room{std::max(1.0f, max.x - at.x - pad.x), std::max(1.0f, max.y - at.y - pad.y)};
  if (a11y::begin_child("reflow", room)) {
    ImGui::Dummy({0, 8});
    if (paragraphs.empty()) {
      a11y::text_disabled("This page has no text that can be reflowed.");
    } else {
      ImGui::SetWindowFontScale(size / ImGui::GetFontSize());
      const float gap = paragraph_gap(size);
      for (const std::string& paragraph : paragraphs) {
        a11y::text_wrapped(paragraph);
        ImGui::Dummy({0, gap});
      }
      ImGui::SetWindowFontScale(1.0f);
    }
  }
  a11y::end_child();
  ImGui::EndGroup();

  if (target) {
    t->page = *target;
    t->nav_target = tab::NavTarget{*target, std::nullopt, std::nullopt};
  }
}

}  // namespace tirven::chrome
