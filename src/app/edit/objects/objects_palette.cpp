// Object editing mode's palette: the tool rows, the section of the current tool, the last
// command's result and Close.

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <optional>

#include "app/document/tabs/app.h"
#include "app/edit/objects/objects.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"

namespace tirven::objects {

namespace {

namespace a11y = app_a11y;

const char* kind_label(Kind k) {
  switch (k) {
    case Kind::Text: return "Text";
    case Kind::Image: return "Image";
    case Kind::Path: return "Path";
    case Kind::Shading: return "Shading";
    case Kind::Form: return "Form";
    case Kind::InlineImage: return "Inline image";
  }
  return "";
}

const char* title_of(const ObjectTool& t) {
  if (t.kind == ToolKind::Shape) return "Add Shapes###objects_palette";
  if (t.kind == ToolKind::Blocks) return "Link & Join Text###objects_palette";
  return "Edit Objects###objects_palette";
}

void hover(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) a11y::tooltip(text);
}

bool colour_button(const char* id, Rgb3& c) {
  float v[3] = {c.r, c.g, c.b};
  const bool changed = ImGui::ColorEdit3(id, v, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
  if (changed) c = {v[0], v[1], v[2]};
  return changed;
}

void number(const char* id, double& value, double lo, double hi, float speed, const char* format) {
  ImGui::SetNextItemWidth(80);
  ImGui::DragScalar(id, ImGuiDataType_Double, &value, speed, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
}

// A row of the caller's form.
void opacity_row(Mode& m) {
  dialogs::form_row("Opacity");
  float v = static_cast<float>(m.opacity);
  ImGui::SetNextItemWidth(140);
  a11y::name_next("Opacity");
  if (a11y::slider_float("##opacity", &v, 0.1f, 1.0f, "%.2f")) m.opacity = v;
}

// Keeps the next item on the current row when it still fits the palette's width.
void flow(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float next = ImGui::GetItemRectMax().x + style.ItemSpacing.x + ImGui::CalcTextSize(label).x +
                     style.FramePadding.x * 2;
  if (next <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

void set_shape(Mode& m, ShapeKind k, bool clear_points) {
  m.tool = ObjectTool{ToolKind::Shape, k, false};
  if (clear_points) m.points.clear();
}

}  // namespace

PaletteView palette_view(const Mode& m) {
  PaletteView v;
  v.title = title_of(m.tool);
  std::vector<Kind> kinds;
  for (const Ref& r : m.selected) {
    const auto it = m.objects.find(r.page);
    if (it == m.objects.end() || r.index >= it->second.objects.size()) continue;
    kinds.push_back(it->second.objects[r.index].kind);
  }
  const auto has = [&](Kind k) { return std::ranges::find(kinds, k) != kinds.end(); };
  bool anchor_clipped = false;
  if (!m.selected.empty()) {
    const Ref& a = m.selected.front();
    const auto it = m.objects.find(a.page);
    anchor_clipped = it != m.objects.end() && a.index < it->second.objects.size() && it->second.objects[a.index].clipped;
  }
  const std::size_t n = m.selected.size();
  if (n == 0) {
    v.selection = "Click an object to select it; Shift-click or drag to select more.";
  } else if (n == 1) {
    v.selection = "Selected: ";
    const auto it = m.objects.find(m.selected.front().page);
    if (it != m.objects.end() && m.selected.front().index < it->second.objects.size())
      v.selection += kind_label(it->second.objects[m.selected.front().index].kind);
    if (anchor_clipped) v.selection += " (clipped)";
  } else {
    v.selection = std::to_string(n) + " objects selected (the first is the anchor).";
  }
  v.any_selected = n >= 1;
  v.align = n >= 2;
  v.distribute = n >= 3;
  v.clip_shapes = n == 1;
  v.clear_clip = n == 1 && anchor_clipped;
  v.style_row = has(Kind::Path);
  v.convert = has(Kind::Text);
  const ShapeKind s = m.tool.shape;
  v.fill_box = m.tool.kind == ToolKind::Shape && (s == ShapeKind::Rectangle || s == ShapeKind::RoundedRectangle ||
                                                  s == ShapeKind::Ellipse || s == ShapeKind::Polygon);
  return v;
}

void frame(app::QuorselApp& app) {
  if (!check(app)) return;
  Mode& m = *mode(app);
  const PaletteView v = palette_view(m);
  std::optional<ObjectCommand> pending;
  bool close = false;

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // As wide as the palette is meant to be; the rows wrap inside it and the height follows them.
  ImGui::SetNextWindowSizeConstraints({340, 0}, {340, FLT_MAX});
  ImGui::SetNextWindowPos({vp->WorkPos.x + vp->WorkSize.x - 16, vp->WorkPos.y + 120}, ImGuiCond_FirstUseEver, {1, 0});
  if (a11y::begin_action_window(v.title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (dialogs::choice_button("Select", m.tool.kind == ToolKind::Select)) {
      m.tool = ObjectTool{ToolKind::Select};
      m.points.clear();
    }
    hover("Select, move and arrange objects");
    ImGui::SameLine();
    if (dialogs::choice_button("Text blocks", m.tool.kind == ToolKind::Blocks)) {
      m.tool = ObjectTool{ToolKind::Blocks};
      m.selected.clear();
      m.points.clear();
    }
    hover("Link, join and split text blocks");

    struct ShapeRow {
      const char* label;
      ShapeKind kind;
      const char* tip;
    };
    static constexpr ShapeRow kPaths[] = {
        {"Line", ShapeKind::Line, "Drag a straight line"},
        {"Rectangle", ShapeKind::Rectangle, "Drag a rectangle"},
        {"Rounded", ShapeKind::RoundedRectangle, "Drag a rounded rectangle"},
        {"Ellipse", ShapeKind::Ellipse, "Drag an ellipse"},
        {"Polygon", ShapeKind::Polygon, "Click the corners; double-click or press Enter to finish"},
        {"Polyline", ShapeKind::Polyline, "Click the points; double-click or press Enter to finish"},
        {"Freeform", ShapeKind::Freeform, "Draw freehand"},
    };
    a11y::text("Path:");
    for (const auto& row : kPaths) {
      flow(row.label);
      ImGui::PushID(row.label);
      if (dialogs::choice_button(row.label, m.tool.kind == ToolKind::Shape && m.tool.shape == row.kind))
        set_shape(m, row.kind, true);
      hover(row.tip);
      ImGui::PopID();
    }
    a11y::text("Shading:");
    flow("Linear gradient");
    if (dialogs::choice_button("Linear gradient",
                               m.tool.kind == ToolKind::Shape && m.tool.shape == ShapeKind::LinearGradient))
      set_shape(m, ShapeKind::LinearGradient, false);
    hover("Drag the area of a linear gradient");
    flow("Radial gradient");
    if (dialogs::choice_button("Radial gradient",
                               m.tool.kind == ToolKind::Shape && m.tool.shape == ShapeKind::RadialGradient))
      set_shape(m, ShapeKind::RadialGradient, false);
    hover("Drag the area of a radial gradient");
    ImGui::Separator();

    if (m.tool.kind == ToolKind::Shape &&
        (m.tool.shape == ShapeKind::LinearGradient || m.tool.shape == ShapeKind::RadialGradient)) {
      dialogs::label_for_field("From");
      ImGui::SameLine();
      colour_button("##from", m.gradient_from);
      ImGui::SameLine();
      dialogs::label_for_field("to");
      ImGui::SameLine();
      colour_button("##to", m.gradient_to);
      if (dialogs::begin_form("gradient_form", dialogs::label_column({"Angle", "Opacity"}))) {
        if (m.tool.shape == ShapeKind::LinearGradient) {
          dialogs::form_row("Angle");
          number("##angle", m.gradient_angle, -180, 180, 1.0f, "%.0f°");
        }
        opacity_row(m);
        dialogs::end_form();
      }
      a11y::text_disabled("Drag on the page to place the gradient.");
    } else if (m.tool.kind == ToolKind::Shape) {
      // The line's and the opacity's fields start at one x, also with the fill between them.
      const float labels = dialogs::label_column({"Line", "Opacity"});
      if (dialogs::begin_form("line_form", labels)) {
        dialogs::form_row("Line");
        colour_button("##stroke", m.stroke);
        ImGui::SameLine();
        number("##width", m.line_width, 0, 72, 0.25f, "%.2f pt");
        dialogs::end_form();
      }
      if (v.fill_box) {
        a11y::checkbox("Fill", &m.fill_on);
        ImGui::SameLine();
        ImGui::BeginDisabled(!m.fill_on);
        colour_button("##fill", m.fill);
        ImGui::EndDisabled();
      }
      if (dialogs::begin_form("opacity_form", labels)) {
        opacity_row(m);
        dialogs::end_form();
      }
      const ShapeKind s = m.tool.shape;
      a11y::text_disabled(s == ShapeKind::Polygon || s == ShapeKind::Polyline
                              ? "Click the points on the page; double-click or press Enter to finish."
                          : s == ShapeKind::Freeform ? "Draw on the page with the mouse."
                                                     : "Drag on the page to draw.");
    } else if (m.tool.kind == ToolKind::Blocks) {
      const std::size_t n = m.blocks.size();
      a11y::text(n == 0 ? std::string("Click text blocks to select them in order.")
                        : std::to_string(n) + " text block" + (n == 1 ? "" : "s") + " selected.");
      ImGui::BeginDisabled(n < 2);
      if (a11y::button("Link")) pending = {CommandKind::Link, 0};
      ImGui::EndDisabled();
      hover("Text flows from each block into the next");
      ImGui::SameLine();
      ImGui::BeginDisabled(n < 1);
      if (a11y::button("Unlink")) pending = {CommandKind::Unlink, 0};
      ImGui::EndDisabled();
      ImGui::SameLine();
      ImGui::BeginDisabled(n < 2);
      if (a11y::button("Join")) pending = {CommandKind::Join, 0};
      ImGui::EndDisabled();
      hover("Make one paragraph of the blocks");
      ImGui::SameLine();
      ImGui::BeginDisabled(n < 1);
      if (a11y::button("Select None")) pending = {CommandKind::SelectNone, 0};
      ImGui::EndDisabled();
      dialogs::label_for_field("Split after line");
      ImGui::SameLine();
      int line = static_cast<int>(m.split_line);
      // The field holds a few digits beside its two step buttons.
      ImGui::SetNextItemWidth(4 * ImGui::GetFontSize() + 2 * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x));
      a11y::name_next("Split after line");
      if (a11y::input_int("##split_line", &line)) m.split_line = static_cast<unsigned>(std::clamp(line, 1, 200));
      ImGui::SameLine();
      ImGui::BeginDisabled(n != 1);
      if (a11y::button("Split")) pending = {CommandKind::Split, 0};
      ImGui::EndDisabled();
      ImGui::BeginDisabled(n < 1);
      if (a11y::button("Convert to Shapes")) pending = {CommandKind::ToShapes, 0};
      hover("Turn the text into outlines; it is no longer text");
      ImGui::SameLine();
      if (a11y::button("Remove Kerning")) pending = {CommandKind::RemoveKerning, 0};
      ImGui::EndDisabled();
    } else {
      if (m.tool.kind == ToolKind::Clip)
        a11y::text(std::string("Drag the clipping ") + (m.tool.ellipse ? "ellipse" : "rectangle") + " over the object.");
      a11y::text_wrapped(v.selection);
      ImGui::BeginDisabled(!v.any_selected);
      a11y::text("Order:");
      static constexpr std::pair<const char*, const char*> kOrder[] = {
          {"Front", "Bring to front"},
          {"Forward", "Bring forward past the next object it overlaps"},
          {"Backward", "Send backward behind the previous object it overlaps"},
          {"Back", "Send to back"}};
      for (std::uint8_t i = 0; i < 4; ++i) {
        flow(kOrder[i].first);
        if (a11y::button(kOrder[i].first)) pending = {CommandKind::Arrange, i};
        hover(kOrder[i].second);
      }
      dialogs::label_for_field("Shear:");
      ImGui::SameLine();
      number("##shear_h", m.shear_h, -80, 80, 0.5f, "%.1f° h");
      ImGui::SameLine();
      number("##shear_v", m.shear_v, -80, 80, 0.5f, "%.1f° v");
      ImGui::SameLine();
      if (a11y::button("Apply##shear")) pending = {CommandKind::Shear, 0};
      dialogs::label_for_field("Clip:");
      ImGui::SameLine();
      ImGui::BeginDisabled(!v.clip_shapes);
      if (a11y::button("Rectangle##clip")) m.tool = ObjectTool{ToolKind::Clip, m.tool.shape, false};
      ImGui::SameLine();
      if (a11y::button("Ellipse##clip")) m.tool = ObjectTool{ToolKind::Clip, m.tool.shape, true};
      ImGui::EndDisabled();
      ImGui::SameLine();
      ImGui::BeginDisabled(!v.clear_clip);
      if (a11y::button("Clear##clip")) pending = {CommandKind::ClearClip, 0};
      ImGui::EndDisabled();
      ImGui::EndDisabled();
      if (v.style_row) {
        dialogs::label_for_field("Style:");
        ImGui::SameLine();
        colour_button("##style_stroke", m.stroke);
        hover("Line colour");
        ImGui::SameLine();
        number("##style_width", m.line_width, 0, 72, 0.25f, "%.2f pt");
        ImGui::SameLine();
        a11y::checkbox("Fill##style", &m.fill_on);
        ImGui::SameLine();
        ImGui::BeginDisabled(!m.fill_on);
        colour_button("##style_fill", m.fill);
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (a11y::button("Apply##style")) pending = {CommandKind::Restyle, 0};
        hover("Apply the line and fill to the selected paths");
      }
      ImGui::BeginDisabled(!v.align);
      a11y::text("Align:");
      static constexpr const char* kAlign[] = {"Left", "Centre", "Right", "Top", "Middle", "Bottom"};
      for (std::uint8_t i = 0; i < 6; ++i) {
        flow(kAlign[i]);
        if (a11y::button(kAlign[i])) pending = {CommandKind::Align, i};
        hover("Line up with the first selected object");
      }
      ImGui::EndDisabled();
      ImGui::BeginDisabled(!v.distribute);
      dialogs::label_for_field("Distribute:");
      ImGui::SameLine();
      if (a11y::button("Horizontally")) pending = {CommandKind::Align, 6};
      ImGui::SameLine();
      if (a11y::button("Vertically")) pending = {CommandKind::Align, 7};
      ImGui::EndDisabled();
      ImGui::BeginDisabled(!v.convert);
      if (a11y::button("Convert to Shapes")) pending = {CommandKind::ToShapes, 0};
      ImGui::SameLine();
      if (a11y::button("Remove Kerning")) pending = {CommandKind::RemoveKerning, 0};
      ImGui::EndDisabled();
      flow("Delete");
      ImGui::BeginDisabled(!v.any_selected);
      if (a11y::button("Delete")) pending = {CommandKind::Delete, 0};
      ImGui::EndDisabled();
    }
    if (m.message) {
      ImGui::Separator();
      if (m.message->error) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 120, 0, 255));
        a11y::text_wrapped(m.message->text);
        ImGui::PopStyleColor();
      } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        a11y::text_wrapped(m.message->text);
        ImGui::PopStyleColor();
      }
    }
    ImGui::Separator();
    // Escape in the palette closes it, as in every tool window.
    a11y::action_row();
    if (window_keys::cancel_button("Close")) close = true;
  }
  a11y::end_window();
  if (pending) act(app, *pending);
  if (close) end(app);
}

}  // namespace tirven::objects
