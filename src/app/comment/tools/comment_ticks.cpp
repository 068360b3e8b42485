// Tick marks: the marks each tab of the Tick Marks window offers, the window itself, and the
// drawing of a mark on the screen (its cells and the hover preview on the page).

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/app.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"

namespace tirven::comment_tools {

namespace {

namespace comment_ops = quorsel_core::comment_ops;
using comment_ops::Enclosure;
using comment_ops::TickGlyph;
using comment_ops::TickMark;
using geom::Vec2;

constexpr const char* kTagTexts[] = {"TB", "PY", "F", "CF", "GL", "AJE", "N/A", "OK"};
constexpr float kCell = 34;

// Code points of UTF-8 text (continuation bytes not counted).
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TickMark text_mark(std::string text) { return TickMark{TickGlyph::Text, Enclosure::None, std::move(text)}; }

// What a cell is called for those who cannot see its mark: a symbol by its name, a text by
// its label.
std::string mark_name(const TickMark& mark) {
  std::string name;
  switch (mark.glyph) {
    case TickGlyph::Check: name = "Check mark"; break;
    case TickGlyph::Cross: name = "Cross"; break;
    case TickGlyph::Dot: name = "Dot"; break;
    case TickGlyph::Asterisk: name = "Asterisk"; break;
    case TickGlyph::Question: name = "Question mark"; break;
    case TickGlyph::Text: return mark.label();
  }
  switch (mark.enclosure) {
    case Enclosure::Circle: return name + " in a circle";
    case Enclosure::Square: return name + " in a square";
    case Enclosure::None: break;
  }
  return name;
}

}  // namespace

std::vector<TickMark> tick_marks(TickTab tab) {
  std::vector<TickMark> marks;
  switch (tab) {
    case TickTab::Symbols:
      for (TickGlyph g : {TickGlyph::Check, TickGlyph::Cross, TickGlyph::Dot, TickGlyph::Asterisk, TickGlyph::Question})
        marks.push_back(TickMark{g, Enclosure::None, {}});
      break;
    case TickTab::Letters:
      for (char c = 'A'; c <= 'Z'; ++c) marks.push_back(text_mark(std::string(1, c)));
      break;
    case TickTab::Numbers:
      for (int n = 1; n <= 20; ++n) marks.push_back(text_mark(std::to_string(n)));
      break;
    case TickTab::Tags:
      for (const char* t : kTagTexts) marks.push_back(text_mark(t));
      break;
  }
  return marks;
}

std::optional<TickMark> own_tag_mark(std::string_view text, Enclosure enclosure) {
  std::string kept;
  for (char c : text)
    if (c >= 33 && c <= 126) kept.push_back(c);
  if (kept.empty()) return std::nullopt;
  return TickMark{TickGlyph::Text, enclosure, std::move(kept)};
}

bool same_mark(const TickMark& a, const TickMark& b) {
  if (a.glyph != b.glyph || a.enclosure != b.enclosure) return false;
  return a.glyph != TickGlyph::Text || a.custom == b.custom;
}

// ---- drawing

void DrawListPainter::polyline(const std::vector<Vec2>& points, std::uint32_t colour, float width) {
  if (!draw_ || points.size() < 2) return;
  std::vector<ImVec2> p;
  p.reserve(points.size());
  for (const Vec2& v : points) p.emplace_back(v.x, v.y);
  draw_->AddPolyline(p.data(), static_cast<int>(p.size()), colour, ImDrawFlags_None, width);
}

void DrawListPainter::circle(Vec2 c, float radius, std::uint32_t colour, float width) {
  if (draw_) draw_->AddCircle({c.x, c.y}, radius, colour, 0, width);
}

void DrawListPainter::disc(Vec2 c, float radius, std::uint32_t colour) {
  if (draw_) draw_->AddCircleFilled({c.x, c.y}, radius, colour);
}

void DrawListPainter::square(Vec2 c, float half, std::uint32_t colour, float width) {
  if (draw_) draw_->AddRect({c.x - half, c.y - half}, {c.x + half, c.y + half}, colour, 0, 0, width);
}

void DrawListPainter::text(Vec2 c, float size, std::string_view text, std::uint32_t colour) {
  if (!draw_ || text.empty() || size <= 0) return;
  ImFont* font = ImGui::GetFont();
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, begin, end);
  draw_->AddText(font, size, {c.x - extent.x / 2, c.y - extent.y / 2}, colour, begin, end);
}

void paint_mark(MarkPainter& painter, const geom::Rect& rect, const TickMark& mark, std::uint32_t colour) {
  const float u = std::min(rect.x1 - rect.x0, rect.y1 - rect.y0);
  const Vec2 c{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
  const bool enclosed = mark.enclosure != Enclosure::None;
  if (enclosed) {
    const float width = std::max(0.07f * u, 1.0f);
    if (mark.enclosure == Enclosure::Circle) painter.circle(c, 0.45f * u, colour, width);
    else painter.square(c, 0.45f * u, colour, width);
  }
  const float s = enclosed ? 0.72f * u : u;
  auto at = [&](float fx, float fy) { return Vec2{c.x + fx * s, c.y + fy * s}; };
  switch (mark.glyph) {
    case TickGlyph::Check:
      painter.polyline({at(-0.36f, -0.02f), at(-0.10f, 0.28f), at(0.38f, -0.34f)}, colour, std::max(0.12f * s, 1.0f));
      break;
    case TickGlyph::Cross: {
      const float w = std::max(0.12f * s, 1.0f);
      painter.polyline({at(-0.3f, 0.3f), at(0.3f, -0.3f)}, colour, w);
      painter.polyline({at(-0.3f, -0.3f), at(0.3f, 0.3f)}, colour, w);
      break;
    }
    case TickGlyph::Dot: painter.disc(c, 0.2f * s, colour); break;
    case TickGlyph::Asterisk: {
      const float w = std::max(0.1f * s, 1.0f);
      painter.polyline({at(0, -0.36f), at(0, 0.36f)}, colour, w);
      painter.polyline({at(-0.3118f, -0.18f), at(0.3118f, 0.18f)}, colour, w);
      painter.polyline({at(-0.3118f, 0.18f), at(0.3118f, -0.18f)}, colour, w);
      break;
    }
    case TickGlyph::Question: painter.text(c, 0.75f * s, "?", colour); break;
    case TickGlyph::Text: {
      const float size = code_points(mark.custom) >= 2 ? 0.5f * u : (enclosed ? 0.55f : 0.75f) * u;
      painter.text(c, size, mark.custom, colour);
      break;
    }
  }
}

// ---- the window

std::optional<TickMark> tick_panel(app::QuorselApp& app, State& st) {
  std::optional<TickMark> chosen;
  static constexpr std::pair<TickTab, const char*> kTabs[] = {
      {TickTab::Symbols, "Symbols"}, {TickTab::Letters, "Letters"}, {TickTab::Numbers, "Numbers"}, {TickTab::Tags, "Tags"}};
  // Rows of buttons wrap at the window's edge.
  bool first = true;
  for (const auto& [tab, title] : kTabs) {
    if (!first) dialogs::beside_if_fits(dialogs::button_width(title));
    first = false;
    if (app_a11y::button(title)) st.tick_tab = tab;
    app_a11y::mark_selected(st.tick_tab == tab);
  }

  // The rows above and below the marks share one label column.
  const float labels = dialogs::label_column({"Enclosure:", "Size:", "Other number:", "Own tag:"});
  if (dialogs::begin_form("tick_form", labels)) {
    dialogs::form_row("Enclosure:");
    static constexpr std::pair<Enclosure, const char*> kEnclosures[] = {
        {Enclosure::None, "None"}, {Enclosure::Circle, "Circle"}, {Enclosure::Square, "Square"}};
    bool first_enclosure = true;
    for (const auto& [enclosure, title] : kEnclosures) {
      if (!first_enclosure) dialogs::beside_if_fits(dialogs::marked_width(title));
      first_enclosure = false;
      if (app_a11y::radio_button(title, st.tick_enclosure == enclosure)) st.tick_enclosure = enclosure;
    }
    dialogs::form_row("Size:");
    ImGui::SetNextItemWidth(90);
    ImGui::DragFloat("##tick_size", &st.tick_size, 0.5f, 6.0f, 96.0f, "%.0f pt", ImGuiSliderFlags_AlwaysClamp);
    st.tick_size = std::clamp(st.tick_size, 6.0f, 96.0f);
    app_a11y::item(app_a11y::Role::Slider, "Size", std::to_string(static_cast<int>(std::lround(st.tick_size))) + " pt");
    dialogs::end_form();
  }
  ImGui::Separator();

  // The cells wrap at the window's edge.
  const tools::ToolProps props = app.tool_state.props_for(app.prefs, tools::Tool::CommentTool);
  const ImU32 ink = IM_COL32(props.color[0], props.color[1], props.color[2], 255);
  const bool tick_tool = app.tool == tools::Tool::CommentTool && app.tool_state.comment == tools::CommentKind::TickMark;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  DrawListPainter painter(draw);
  bool first_cell = true;
  for (TickMark mark : tick_marks(st.tick_tab)) {
    mark.enclosure = st.tick_enclosure;
    if (!first_cell && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + kCell < right) ImGui::SameLine();
    first_cell = false;
    const std::string label = mark.label();
    ImGui::PushID(label.c_str());
    const bool clicked = app_a11y::invisible_button("##cell", {kCell, kCell}, 0, app_a11y::Role::Button);
    const std::string name = mark_name(mark);
    app_a11y::name(name);
    ImGui::PopID();
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    const bool current = tick_tool && same_mark(app.tool_state.tick, mark);
    app_a11y::mark_selected(current);
    if (current) draw->AddRectFilled(lo, hi, ImGui::GetColorU32(ImGuiCol_Header), 4);
    else if (ImGui::IsItemHovered()) draw->AddRectFilled(lo, hi, ImGui::GetColorU32(ImGuiCol_HeaderHovered), 4);
    paint_mark(painter, {lo.x + 5, lo.y + 5, hi.x - 5, hi.y - 5}, mark, ink);
    app_a11y::tooltip(name);
    if (clicked) chosen = mark;
  }

  const bool own = st.tick_tab == TickTab::Numbers || st.tick_tab == TickTab::Tags;
  if (own && !dialogs::begin_form("tick_own", labels)) return chosen;
  if (st.tick_tab == TickTab::Numbers) {
    dialogs::form_row("Other number:");
    ImGui::SetNextItemWidth(90);
    const std::uint32_t lo = 0, hi = 9999;
    ImGui::DragScalar("##tick_number", ImGuiDataType_U32, &st.tick_number, 1.0f, &lo, &hi, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    st.tick_number = std::min(st.tick_number, hi);
    app_a11y::item(app_a11y::Role::Slider, "Other number", std::to_string(st.tick_number));
    ImGui::SameLine();
    if (app_a11y::button("Use##number"))
      chosen = TickMark{TickGlyph::Text, st.tick_enclosure, std::to_string(st.tick_number)};
  } else if (st.tick_tab == TickTab::Tags) {
    dialogs::form_row("Own tag:");
    ImGui::SetNextItemWidth(60);
    app_a11y::input_text("##tick_tag", &st.tick_tag);
    app_a11y::name("Own tag");
    ImGui::SameLine();
    if (app_a11y::button("Use##tag")) {
      if (auto mark = own_tag_mark(st.tick_tag, st.tick_enclosure)) chosen = std::move(mark);
    }
  }
  if (own) dialogs::end_form();
  app_a11y::text_disabled("Choose a mark, then click on the page to place it. Colour and opacity are in the properties bar.");
  return chosen;
}

}  // namespace tirven::comment_tools
