#include "app/shell/workspace/workspace_widgets.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "app/shell/window/a11y.h"
#include "core/syntax/utf8.h"

namespace tirven::workspace {

namespace a11y = app_a11y;
namespace utf8 = quorsel_core::utf8;

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;

// The icon font is merged into every text font at 1.3 times the text's size.
constexpr float kIconScale = 1.3f;
constexpr std::string_view kEllipsis = "\u2026";

ImU32 rgb(style::Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

// The style's font when this context's atlas holds it (found without reading it: the style
// keeps the fonts of the last install, whichever atlas that was); null otherwise.
ImFont* style_font(style::TextStyle text_style) {
  ImFont* f = style::font(text_style);
  if (!f) return nullptr;
  for (ImFont* mine : ImGui::GetIO().Fonts->Fonts)
    if (mine == f) return f;
  return nullptr;
}

ImFont* base_font(style::TextStyle text_style) {
  ImFont* f = style_font(text_style);
  return f ? f : ImGui::GetFont();
}

// Font units per point of a text style's font (its sizes are corrected for how the toolkit
// measures fonts); 1 for the toolkit's own font.
float units_per_point(style::TextStyle text_style) {
  ImFont* f = style_font(text_style);
  return f ? f->FontSize / style::text_size(text_style, true) : 1.0f;
}


}  // namespace

Palette palette_of(const std::array<style::Rgb, 15>& t) {
  return Palette{rgb(t[0]), rgb(t[1]), rgb(t[2]),  rgb(t[3]),  rgb(t[4]),  rgb(t[5]),  rgb(t[6]), rgb(t[7]),
                 rgb(t[8]), rgb(t[9]), rgb(t[10]), rgb(t[11]), rgb(t[12]), rgb(t[13]), rgb(t[14])};
}

Palette palette() { return palette_of(style::palette(style::dark_theme(), style::HIGH_CONTRAST)); }

ImU32 fade(ImU32 colour, float factor) {
  auto channel = [&](int shift) {
    const float v = static_cast<float>((colour >> shift) & 0xFF) * factor;
    return static_cast<ImU32>(std::clamp(std::lround(v), 0L, 255L)) << shift;
  };
  return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
         channel(IM_COL32_A_SHIFT);
}

Face text_face(float points, bool semibold) {
  // The heading font is the semibold face; other sizes scale it.
  const style::TextStyle s = semibold ? style::TextStyle::Heading : style::TextStyle::Body;
  return Face{base_font(s), points * units_per_point(s)};
}

Face glyph_face(float points) { return Face{base_font(style::TextStyle::Body), points / kIconScale}; }

float text_width(const Face& face, std::string_view text) {
  if (text.empty()) return 0;
  return face.font->CalcTextSizeA(face.size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

void draw_glyph(ImDrawList* list, std::string_view glyph, float points, ImVec2 centre, ImU32 colour) {
  if (glyph.empty()) return;
  const Face face = glyph_face(points);
  std::size_t pos = 0;
  const char32_t cp = utf8::next(glyph, pos);
  const ImFontGlyph* g = face.font->FindGlyph(static_cast<ImWchar>(cp));
  const float scale = face.size / face.font->FontSize;
  ImVec2 at{centre.x - face.size / 2, centre.y - face.size / 2};
  if (g) at = {centre.x - (g->X0 + g->X1) / 2 * scale, centre.y - (g->Y0 + g->Y1) / 2 * scale};
  list->AddText(face.font, face.size, {std::round(at.x), std::round(at.y)}, colour, glyph.data(),
                glyph.data() + glyph.size());
}

void draw_text(ImDrawList* list, const Face& face, std::string_view text, float x, float centre_y, ImU32 colour) {
  if (text.empty()) return;
  list->AddText(face.font, face.size, {x, std::round(centre_y - face.size / 2)}, colour, text.data(),
                text.data() + text.size());
}

Response item_response(bool clicked) {
  Response r;
  r.clicked = clicked;
  r.hovered = ImGui::IsItemHovered();
  r.enabled = !area_disabled();
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  r.id = ImGui::GetItemID();
  return r;
}

bool area_disabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

Response icon_button(std::string_view glyph, std::string_view label, bool selected, float size) {
  // "Name###id" keeps the id (and with it the keyboard focus) when the name changes.
  const std::string id = "##" + std::string(label);
  const std::string_view hover = label.substr(0, label.find("###"));
  const bool clicked = a11y::invisible_button(id.c_str(), {size, size}, 0, a11y::Role::Button);
  Response r = item_response(clicked);
  a11y::name(hover);
  a11y::mark_selected(selected);
  if (ImGui::IsItemVisible()) {
    const Palette p = palette();
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImU32 colour = p.text_muted;
    if (selected) {
      list->AddRectFilled(r.min, r.max, p.selected_fill, 8);
      colour = p.selected_text;
    } else if (r.enabled && r.hovered) {
      list->AddRectFilled(r.min, r.max, p.hover, 8);
    }
    if (!r.enabled) colour = fade(colour, kDisabledFade);
    draw_glyph(list, glyph, 20, {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}, colour);
  }
  // The toolkit shows hover texts of enabled widgets only.
  if (r.hovered && !hover.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  return r;
}

Response button(std::string_view glyph, std::string_view label_and_id, bool primary, float height) {
  // "Name###id", as for icon_button.
  const std::string_view label = label_and_id.substr(0, label_and_id.find("###"));
  const Face face = text_face(13.5f, true);
  const float width = text_width(face, label) + 53;
  const std::string id = "##" + std::string(label_and_id);
  const bool clicked = a11y::invisible_button(id.c_str(), {width, height}, 0, a11y::Role::Button);
  Response r = item_response(clicked);
  a11y::name(label);
  if (ImGui::IsItemVisible()) {
    const Palette p = palette();
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImU32 colour = primary ? p.on_accent : p.text;
    if (!r.enabled) colour = fade(colour, kDisabledFade);
    if (primary) {
      ImU32 fill = p.accent;
      if (!r.enabled)
        fill = fade(fill, kDisabledFade);
      else if (r.hovered)
        fill = fade(fill, 0.92f);
      list->AddRectFilled(r.min, r.max, fill, 9);
    } else {
      list->AddRectFilled(r.min, r.max, r.enabled && r.hovered ? p.hover : p.surface, 9);
      list->AddRect(r.min, r.max, p.border_strong, 9, 0, 1);
    }
    const float cy = (r.min.y + r.max.y) / 2;
    draw_glyph(list, glyph, 18, {r.min.x + 23, cy}, colour);
    draw_text(list, face, label, r.min.x + 39, cy, colour);
  }
  return r;
}

void Elided::paint(ImDrawList* list, ImVec2 top_left) const {
  if (!text.empty()) list->AddText(face.font, face.size, top_left, colour, text.data(), text.data() + text.size());
}

Elided elided(std::string_view text, const Face& face, ImU32 colour, float max_width) {
  Elided out{std::string(text), face, colour, text_width(face, text), false};
  if (out.width <= max_width) return out;
  // The advances add up along the row: one pass finds the longest prefix that leaves room for
  // the ellipsis.
  const float scale = face.size / face.font->FontSize;
  const float ellipsis = text_width(face, kEllipsis);
  float width = 0;
  std::size_t keep = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = utf8::next(text, pos);
    width += face.font->GetCharAdvance(static_cast<ImWchar>(cp <= 0xFFFF ? cp : 0xFFFD)) * scale;
    if (width + ellipsis > max_width) break;
    keep = pos;
  }
  out.text = std::string(text.substr(0, keep)) + std::string(kEllipsis);
  out.width = text_width(face, out.text);
  out.cut = true;
  return out;
}

void fixed_panel(app::Rect& area, const char* id, app::Edge edge, float size, ImVec2 padding, ImU32 fill,
                 const std::function<void(ImVec2 inner_min, ImVec2 inner_max)>& body) {
  const bool top = edge == app::Edge::Top;
  const float across = std::min(size, top ? area.height() : area.width());
  const ImVec2 extent = top ? ImVec2{area.width(), across} : ImVec2{across, area.height()};
  ImGui::SetNextWindowPos(area.min);
  ImGui::SetNextWindowSize({std::max(extent.x, 1.0f), std::max(extent.y, 1.0f)});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  const bool shown = a11y::begin_window(id, nullptr, kPanelFlags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (shown) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 inner_min{pos.x + padding.x, pos.y + padding.y};
    const ImVec2 inner_max{pos.x + extent.x - padding.x, pos.y + extent.y - padding.y};
    body(inner_min, inner_max);
  }
  a11y::end_window();
  if (top)
    area.min.y = std::min(area.max.y, area.min.y + across);
  else
    area.min.x = std::min(area.max.x, area.min.x + across);
}

}  // namespace tirven::workspace
