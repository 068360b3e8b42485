#include "app/shell/chrome/zoom_page_box.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include <imgui.h>

#include "app/shell/chrome/no_windows.h"
#include "app/shell/commands/catalog.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/view/page_view/view.h"
#include "core/document/trees.h"

namespace tirven::chrome {

namespace a11y = app_a11y;

namespace {

struct FitItem {
  const char* label;
  std::string_view id;
};
constexpr std::array<FitItem, 5> kFitItems{{{"Actual Size", "view.actual_size"},
                                            {"Zoom to Page Level", "view.fit_page"},
                                            {"Fit Width", "view.fit_width"},
                                            {"Fit Height", "view.fit_height"},
                                            {"Fit Visible", "view.fit_visible"}}};

// The fit commands ask nothing of the windows.
using detail::NoWindows;

// What is being typed into a page box, by the box's id, while it has the keyboard focus.
std::unordered_map<ImGuiID, std::string>& typed_texts() {
  static std::unordered_map<ImGuiID, std::string> texts;
  return texts;
}

}  // namespace

std::string zoom_text(float zoom) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", std::round(static_cast<double>(zoom) * 100.0));
  return text;
}

std::string preset_label(double percent) {
  // Two decimals at most; trailing zeros and a bare point go.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", percent);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  out += '%';
  return out;
}

std::string page_count_text(std::string_view label, std::size_t page, std::size_t count, std::string_view prefix) {
  if (label == std::to_string(page + 1)) {
    std::string out(prefix);
    out += std::to_string(count);
    return out;
  }
  char text[64];
  std::snprintf(text, sizeof text, "(%zu of %zu)", page + 1, count);
  return text;
}

void zoom_combo(app::QuorselApp& app, float width) {
  tab::Tab* t = app.active_tab();
  const std::string shown = t ? zoom_text(t->zoom) : std::string();
  ImGui::SetNextItemWidth(width);
  const bool open = a11y::begin_combo("##zoom", shown.c_str(), ImGuiComboFlags_HeightLargest);
  a11y::name("Zoom");
  if (!open) return;
  std::optional<std::string_view> fit;
  for (const double preset : kZoomPresets) {
    const std::string label = preset_label(preset);
    if (a11y::selectable(label.c_str()) && t) {
      // A preset replaces the fit mode, which would otherwise refit the view.
      t->zoom_mode = prefs::ZoomMode::Custom;
      view::anchor_zoom(*t, app.doc_area, std::nullopt, app.prefs.show_gaps, static_cast<float>(preset / 100));
    }
  }
  ImGui::Separator();
  for (const auto& item : kFitItems)
    if (a11y::selectable(item.label)) fit = item.id;
  a11y::end_combo();
  if (fit)
    if (auto cmd = catalog::core_cmd(*fit)) {
      NoWindows windows;
      commands::run(app, windows, *cmd);
    }
}

void page_box(app::QuorselApp& app, std::string_view prefix) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const std::size_t count = t->doc->page_count();
  const std::size_t page = t->page;
  const std::string label = page < t->page_labels.size() ? t->page_labels[page] : std::string();

  const ImGuiID id = ImGui::GetID("pagebox");
  auto& texts = typed_texts();
  const auto kept = texts.find(id);
  std::string text = kept != texts.end() ? kept->second : label;
  // Eight characters, as every text field: room for long page labels ("xviii", "A-12").
  ImGui::SetNextItemWidth(ImGui::CalcTextSize("abcdefgh").x + 2 * ImGui::GetStyle().FramePadding.x);
  a11y::input_text("##pagebox", &text);
  a11y::name("Page number");
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  if (ImGui::IsItemDeactivated() && enter) {
    if (const auto target = quorsel_core::document::page_from_label(*t->doc, text)) app.go_to(*target);
    texts.erase(id);
  } else if (ImGui::IsItemActive()) {
    texts[id] = text;
  } else {
    texts.erase(id);
  }
  ImGui::SameLine();
  a11y::text(page_count_text(label, page, count, prefix));
}

}  // namespace tirven::chrome
