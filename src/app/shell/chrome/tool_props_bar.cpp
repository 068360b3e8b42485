#include "app/shell/chrome/tool_props_bar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/document/tabs/app.h"
#include "app/sign/fill_sign/fillsign.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/chrome/wrap_row.h"
#include "app/shell/style/style.h"
#include "app/comment/stamps/labels.h"
#include "app/comment/stamps/library.h"
#include "app/comment/stamps/windows.h"
#include "core/annot/appearance.h"
#include "core/syntax/utf8.h"

namespace tirven::chrome {

using dialogs::colour_button;
using dialogs::strong;

namespace a11y = app_a11y;
using tools::CommentKind;
using tools::Rgb;
using tools::Tool;

namespace {

struct Swatch {
  const char* name;
  Rgb color;
};
constexpr std::array<Swatch, 6> kSwatches{{
    {"Yellow", {255, 230, 0}},
    {"Green", {80, 200, 80}},
    {"Blue", {60, 140, 240}},
    {"Red", {230, 50, 60}},
    {"Pink", {240, 120, 200}},
    {"Black", {0, 0, 0}},
}};
constexpr float kSwatchSize = 16;

constexpr const char* kDynamicStamps[] = {"Approved", "Reviewed", "Received", "Revised", "Confidential"};
constexpr const char* kStandardStamps[] = {
    "Approved",   "NotApproved", "Draft",      "Final",       "Completed",          "Confidential",
    "ForPublicRelease", "NotForPublicRelease", "ForComment", "Void", "PreliminaryResults", "InformationOnly",
    "Experimental", "Expired",   "AsIs",       "Sold",        "Departmental",       "TopSecret",
    "Accepted",   "Rejected",    "Received",   "Reviewed",    "Revised",            "SignHere",
    "Initial",    "Witness"};
constexpr float kSwatchRounding = 3;

bool has_fill(Tool t) {
  return t == Tool::Rectangle || t == Tool::Oval || t == Tool::Polygon || t == Tool::Cloud;
}

bool has_thickness(Tool t) {
  switch (t) {
    case Tool::StickyNote:
    case Tool::Highlight:
    case Tool::Underline:
    case Tool::Strikethrough:
    case Tool::Squiggly:
    case Tool::TextBox:
    case Tool::Typewriter:
    case Tool::FsText:
      return false;
    default:
      return true;
  }
}

bool has_font_size(Tool t) {
  return t == Tool::TextBox || t == Tool::Typewriter || t == Tool::Callout || t == Tool::FsText;
}

void swatches(Rgb& color) {
  for (const Swatch& s : kSwatches) {
    ImGui::SameLine();
    const std::string id = std::string("##swatch_") + s.name;
    if (a11y::invisible_button(id.c_str(), {kSwatchSize, kSwatchSize}, 0, a11y::Role::Button))
      color = s.color;
    a11y::name(s.name);
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              IM_COL32(s.color[0], s.color[1], s.color[2], 255),
                                              kSwatchRounding);
  }
}

// A drag-value control; dragging never leaves [min, max].
void drag(const char* label, const char* id, float& value, float speed, float min, float max) {
  a11y::text(label);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80);
  ImGui::DragFloat(id, &value, speed, min, max, "%.2f pt", ImGuiSliderFlags_AlwaysClamp);
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.2f pt", static_cast<double>(value));
  a11y::item(a11y::Role::Slider, label, shown);
}

void stamp_entry(std::string& current, const std::string& name, const std::string& text) {
  if (a11y::selectable((text + "##" + name).c_str(), current == name)) current = name;
  a11y::name(text);
}

void stamp_chooser(app::QuorselApp& app) {
  std::string& current = app.tool_state.stamp;
  ImGui::SetNextItemWidth(220);
  const std::string face = stamp_face(current);
  const bool open = a11y::begin_combo("##stamp", face.c_str(), ImGuiComboFlags_HeightLargest);
  a11y::name("Stamp");
  if (!open) return;
  strong("Dynamic");
  for (const char* name : kDynamicStamps)
    stamp_entry(current, std::string("dyn:") + name,
                quorsel_core::appearance::stamp_label(name) + " (with name and date)");
  strong("Standard Business");
  for (const char* name : kStandardStamps) stamp_entry(current, name, quorsel_core::appearance::stamp_label(name));
  strong("Custom");
  for (const auto& path : app.prefs.custom_stamps)
    stamp_entry(current, "img:" + path.string(), quorsel_core::utf8::decode_lossy(path.stem().native()));
  strong("\u2605 Favourites");
  if (const auto dir = stamp_library::library_dir()) {
    const auto lib = stamp_library::Library::cached(*dir);
    for (const stamp_library::StampDef* stamp : stamp_library::combo_entries(*lib))
      stamp_entry(current, "lib:" + stamp->id, stamp->name);
  }
  const bool create = a11y::button("Create custom stamp from image\u2026");
  a11y::end_combo();
  if (!create) return;
  const std::vector<app::FileFilter> filters{{"Images", {"png", "jpg", "jpeg"}}};
  const auto chosen = app.file_dialogs->open_files(filters, false);
  if (chosen.empty()) return;
  app.prefs.custom_stamps.push_back(chosen.front());
  current = "img:" + chosen.front().string();
  app.save_prefs();
}

}  // namespace

std::string stamp_face(std::string_view name) {
  if (name.starts_with("dyn:")) return quorsel_core::appearance::stamp_label(name.substr(4)) + " (with name and date)";
  if (name.starts_with("img:")) return quorsel_core::utf8::decode_lossy(std::filesystem::path(name.substr(4)).stem().native());
  if (name.starts_with("lib:")) return stamp_library::label(name);
  return quorsel_core::appearance::stamp_label(name);
}

bool has_tool_props(Tool tool, CommentKind comment) {
  switch (tool) {
    case Tool::Select:
    case Tool::Hand:
    case Tool::MarqueeZoom:
    case Tool::Snapshot:
    case Tool::Loupe:
    case Tool::RecordAudio:
    case Tool::Link:
      return false;
    case Tool::CommentTool:
      return comment == CommentKind::AreaHighlight || comment == CommentKind::TickMark;
    default:
      return true;
  }
}

void tool_props_bar(app::QuorselApp& app) {
  const Tool tool = app.tool;
  tools::ToolProps props = app.tool_state.props_for(app.prefs, tool);
  const std::string before = props.debug();

  WrapRow row(true);
  row.group("##g_name", [&] { strong(std::string(tools::label(tool, app.tool_state.comment))); });
  if (tool == Tool::FsSignature || tool == Tool::FsInitials)
    row.group("##g_fillsign", [&] { fillsign::chooser(app, tool == Tool::FsInitials); });

  row.group("##g_color", [&] {
    a11y::text("Color");
    ImGui::SameLine();
    colour_button("##color", "Tool color", props.color);
    swatches(props.color);
  });

  if (has_fill(tool)) {
    row.group("##g_fill", [&] {
      bool filled = props.fill.has_value();
      if (a11y::checkbox("Fill", &filled)) {
        if (filled)
          props.fill = Rgb{255, 255, 255};
        else
          props.fill.reset();
      }
      if (props.fill) {
        ImGui::SameLine();
        colour_button("##fill", "Fill color", *props.fill);
      }
      ImGui::SameLine();
      a11y::checkbox("Dashed", &props.dashed);
    });
  }

  if (has_thickness(tool))
    row.group("##g_thickness", [&] { drag("Thickness", "##thickness", props.width, 0.1f, 0.25f, 24.0f); });
  if (has_font_size(tool))
    row.group("##g_font_size", [&] { drag("Font size", "##font_size", props.font_size, 0.2f, 4.0f, 144.0f); });

  row.group("##g_opacity", [&] {
    ImGui::AlignTextToFramePadding();
    a11y::text("Opacity");
    ImGui::SameLine();
    float percent = props.opacity * 100.0f;
    ImGui::SetNextItemWidth(100);
    if (a11y::slider_float("##opacity", &percent, 10.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp))
      props.opacity = percent / 100.0f;
    a11y::name("Opacity");
  });

  if (tool == Tool::Stamp) row.group("##g_stamp", [&] { stamp_chooser(app); });

  row.group("##g_keep", [&] {
    if (a11y::checkbox("Keep tool selected", &app.prefs.keep_tool_selected)) app.save_prefs();
  });

  if (app.tool_state.last_measurement)
    row.group("##g_measure", [&] { strong("Last measurement: " + *app.tool_state.last_measurement); });

  // "Done" sits at the right end of its row: this one when there is room, else the next.
  const ImGuiStyle& st = ImGui::GetStyle();
  const float done_width = ImGui::CalcTextSize("Done").x + 2 * st.FramePadding.x;
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + st.ItemSpacing.x + done_width <= right_edge) ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x - done_width;
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  if (a11y::button("Done")) {
    // Straight to Select, not through the tool command: the override stays.
    app.tool = Tool::Select;
    app.tool_state.stamp.clear();
  }

  if (props.debug() != before) app.tool_state.props = props;
}

}  // namespace tirven::chrome
