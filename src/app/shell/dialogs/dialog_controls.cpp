#include "app/shell/dialogs/dialog_controls.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"

namespace tirven::dialogs {

namespace {

namespace a11y = app_a11y;
using prefs::DocColors;
using prefs::Rgb;

constexpr float kXmpHeight = 240;

struct Scheme {
  const char* label;
  DocColors value;
};
constexpr Scheme kSchemes[] = {
    {"High-contrast: Yellow text on black", DocColors::HighContrastYellowOnBlack},
    {"High-contrast: Green text on black", DocColors::HighContrastGreenOnBlack},
    {"High-contrast: White text on black", DocColors::HighContrastWhiteOnBlack},
    {"High-contrast: Black text on white", DocColors::BlackOnWhite},
    {"Custom Color:", DocColors::Custom},
};

}  // namespace

bool choice_button(const char* label, bool chosen, ImVec2 size) {
  // The chosen one is filled with the colour of a ticked box, its text in the window's or the
  // text colour, whichever reads on it, so that it reads as set in every theme (the
  // pressed-button colour alone is close to the plain one in the light theme).
  const ImVec4* colors = ImGui::GetStyle().Colors;
  if (chosen) {
    ImGui::PushStyleColor(ImGuiCol_Button, colors[ImGuiCol_CheckMark]);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colors[ImGuiCol_CheckMark]);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colors[ImGuiCol_CheckMark]);
    ImGui::PushStyleColor(ImGuiCol_Text, style::label_on(ImGui::GetStyle(), colors[ImGuiCol_CheckMark]));
  }
  const bool pressed = ImGui::Button(label, size);
  if (chosen) ImGui::PopStyleColor(4);
  a11y::item(a11y::Role::ToggleButton, a11y::shown_label(label));
  a11y::mark_selected(chosen);
  return pressed;
}

void strong(std::string_view text) {
  style::StrongText bold;
  a11y::text(text);
}

void keep_in_view(const char* name) {
  const std::string id = a11y::WINDOW_SCOPE.empty() ? std::string(name) : std::string(name) + "##" + a11y::WINDOW_SCOPE;
  const ImGuiWindow* window = ImGui::FindWindowByName(id.c_str());
  if (!window || window->Collapsed) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 lo = viewport->WorkPos;
  const ImVec2 room = viewport->WorkSize;
  const ImVec2 size{std::min(window->SizeFull.x, room.x), std::min(window->SizeFull.y, room.y)};
  const ImVec2 pos{std::clamp(window->Pos.x, lo.x, lo.x + room.x - size.x),
                   std::clamp(window->Pos.y, lo.y, lo.y + room.y - size.y)};
  if (size.x != window->SizeFull.x || size.y != window->SizeFull.y) ImGui::SetNextWindowSize(size);
  if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos);
}

void beside_if_fits(float width) {
  // Right after an item the cursor stands at the next line's start, where the region left is
  // the whole line.
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right_edge) ImGui::SameLine();
}

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

float marked_width(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
}

// The colour is shown opaque; only a change by the user writes red, green and blue back.
void colour_button(const char* id, const char* name, Rgb& color) {
  float f[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  const bool changed = ImGui::ColorEdit3(id, f, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
  a11y::item(a11y::Role::Button, name);
  if (!changed) return;
  for (int i = 0; i < 3; ++i)
    color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(f[i], 0.0f, 1.0f) * 255.0f));
}

void accessibility_controls(prefs::Prefs& prefs, float label_width) {
  strong("Document Colors Options");
  bool replace = prefs.doc_colors != DocColors::Document;
  if (a11y::checkbox("Replace Document Colors", &replace))
    prefs.doc_colors = replace ? DocColors::HighContrastYellowOnBlack : DocColors::Document;
  // This frame's click already decides whether the rest takes input.
  ImGui::BeginDisabled(!replace);
  for (const Scheme& s : kSchemes)
    if (a11y::radio_button(s.label, prefs.doc_colors == s.value)) prefs.doc_colors = s.value;
  if (begin_form("custom_colours", label_width)) {
    form_row("Page Background:");
    colour_button("##custom_page_bg", "Page Background", prefs.custom_page_bg);
    form_row("Document Text:");
    colour_button("##custom_text", "Document Text", prefs.custom_text);
    end_form();
  }
  a11y::checkbox("Only change the color of black text or line art (keep colored content)",
                 &prefs.only_change_black_text);
  ImGui::EndDisabled();
}

void kv(std::string_view key, std::string_view value) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  strong(key);
  ImGui::TableNextColumn();
  a11y::text(value);
}

void xmp_section(const std::string* packet) {
  if (!packet) return;
  if (!a11y::collapsing_header("XMP metadata")) return;
  ImFont* mono = style::font(style::TextStyle::Monospace);
  if (mono && mono->ContainerAtlas != ImGui::GetIO().Fonts) mono = nullptr;
  // At most 240 points high; a short packet takes only what it needs.
  const float lines = static_cast<float>(std::count(packet->begin(), packet->end(), '\n') + 1);
  const float height = std::min(kXmpHeight, lines * ImGui::GetTextLineHeightWithSpacing() +
                                                2 * ImGui::GetStyle().WindowPadding.y);
  if (a11y::begin_child("##xmp", {0, height}, false, ImGuiWindowFlags_HorizontalScrollbar)) {
    if (mono) ImGui::PushFont(mono);
    a11y::text(*packet);
    if (mono) ImGui::PopFont();
  }
  a11y::end_child();
}

void unit_list(std::string& units) {
  for (std::string_view unit : kMeasureUnits) {
    const std::string label(unit);
    if (a11y::selectable(label.c_str(), units == unit)) units = label;
  }
}

bool begin_form(const char* id, float label_width) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {ImGui::GetStyle().ItemSpacing.x / 2, ImGui::GetStyle().ItemSpacing.y / 2});
  if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::PopStyleVar();
    return false;
  }
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_width);
  ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
  return true;
}

void end_form() {
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

float label_column(std::initializer_list<std::string_view> labels) {
  float widest = 0;
  for (const std::string_view l : labels) widest = std::max(widest, ImGui::CalcTextSize(l.data(), l.data() + l.size()).x);
  return widest;
}

void form_row(std::string_view label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  label_for_field(label);
  ImGui::TableNextColumn();
}

void label_for_field(std::string_view label) {
  ImGui::AlignTextToFramePadding();
  // A row without a label keeps its line, with nothing to name.
  if (label.empty()) {
    ImGui::TextUnformatted("");
    return;
  }
  a11y::text(label);
  a11y::label_next();
}

void prompt_above(std::string_view prompt) {
  a11y::text(prompt);
  a11y::label_next(true);
}

float field_width(float at_least) {
  return std::max(at_least, ImGui::CalcTextSize("abcdefgh").x + 2 * ImGui::GetStyle().FramePadding.x);
}

}  // namespace tirven::dialogs
