#include "app/shell/workspace/workspace_home.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/shell/chrome/run.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/workspace/recent_files.h"
#include "app/shell/workspace/workspace_widgets.h"
#include "core/syntax/utf8.h"

namespace tirven::workspace {

namespace a11y = app_a11y;

const std::array<ToolCard, 8> kToolCards{{
    {icon<0xF097>(), "Edit PDF", "Change text and images in place", false, Mode::Edit, {}},
    {icon<0xEA18>(), "Convert", "Turn PDFs into Word, Excel or PowerPoint", false, Mode::Convert, {}},
    {icon<0xE0B3>(), "Combine files", "Merge documents into one PDF", true, Mode::View, {}},
    {icon<0xE871>(), "Organize pages", "Reorder, rotate, insert or delete pages", false, Mode::Organize, {}},
    {icon<0xF74C>(), "Fill & Sign", "Complete forms and add your signature", false, Mode::FillSign, {}},
    {icon<0xE0CB>(), "Comment", "Highlight, add notes and review together", false, Mode::Comment, {}},
    {icon<0xE5FA>(), "Recognize text", "Make scanned pages searchable (OCR)", false, Mode::Convert, "ocr.recognize"},
    {icon<0xE9E0>(), "Protect", "Passwords, permissions and redaction", false, Mode::Protect, {}},
}};

namespace {

constexpr float kGap = 12;
constexpr float kCardHeight = 80;

std::optional<std::uint64_t> current_id(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? std::optional(t->id) : std::nullopt;
}

// A label drawn in `face` through the toolkit so that it is a text node.
void sized_text(const Face& face, ImU32 colour, std::string_view text) {
  ImGui::PushFont(face.font);
  ImGui::SetWindowFontScale(face.size / face.font->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  a11y::text(text);
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1);
  ImGui::PopFont();
}

// The open card's buttons: the shared glyph-and-label button, 40 high.
constexpr float kOpenButton = 40;
float button_width(std::string_view label) { return text_width(text_face(13.5f, true), label) + 53; }

void open_card(app::QuorselApp& app, const Palette& p, float width) {
  constexpr std::string_view kTitle = "Open a PDF to get started";
  constexpr std::string_view kSubtitle = "Drop files anywhere in this window, or choose one from your computer.";
  constexpr std::string_view kOpen = "Open file\u2026";
  constexpr std::string_view kCreate = "Create PDF";
  constexpr std::string_view kCombine = "Combine files";
  const Face title_face = text_face(21, true), subtitle_face = text_face(14);
  // Where the title block and the buttons do not fit side by side, the buttons go below it.
  const float text_width_needed = std::max(text_width(title_face, kTitle), text_width(subtitle_face, kSubtitle));
  const float buttons_width = button_width(kOpen) + button_width(kCreate) + button_width(kCombine) + 2 * 8;
  const bool stacked = 24 + 52 + 18 + text_width_needed + 24 + buttons_width + 24 > width;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float height = stacked ? 22 + 52 + 14 + kOpenButton + 22 : 22 + 52 + 22;
  dl->AddRectFilled(top, {top.x + width, top.y + height}, p.surface, 14);
  dl->AddRect(top, {top.x + width, top.y + height}, p.border_strong, 14);
  const float x0 = top.x + 24;
  const float y0 = top.y + 22;
  // The icon tile.
  dl->AddRectFilled({x0, y0}, {x0 + 52, y0 + 52}, p.selected_fill, 13);
  draw_glyph(dl, icon<0xE9FC>(), 26, {x0 + 26, y0 + 26}, p.selected_text);
  // The title block.
  ImGui::SetCursorScreenPos({x0 + 52 + 18, y0 + 4});
  ImGui::BeginGroup();
  sized_text(title_face, p.text, kTitle);
  ImGui::Dummy({0, 4});
  sized_text(subtitle_face, p.text_muted, kSubtitle);
  ImGui::EndGroup();

  // The buttons, right to left from the card's inner right edge, or from the end of their row
  // below the title block.
  const float row_start = x0 + 52 + 18 + buttons_width <= top.x + width - 24 ? x0 + 52 + 18 : x0;
  float x = stacked ? row_start + buttons_width : top.x + width - 24;
  const float by = stacked ? y0 + 52 + 14 : top.y + (height - kOpenButton) / 2;
  x -= button_width(kCombine);
  ImGui::SetCursorScreenPos({x, by});
  const bool combine = button(icon<0xE0B3>(), kCombine, false, kOpenButton).clicked;
  x -= 8 + button_width(kCreate);
  ImGui::SetCursorScreenPos({x, by});
  if (button(icon<0xE145>(), kCreate, false, kOpenButton).clicked) ImGui::OpenPopup("##create_menu");
  const ImVec2 below{x, by + kOpenButton};
  x -= 8 + button_width(kOpen);
  ImGui::SetCursorScreenPos({x, by});
  const Response open = button(icon<0xE2C8>(), kOpen, true, kOpenButton);
  if (const auto shortcut = keys::binding_for_id("file.open"); shortcut && open.hovered)
    ImGui::SetTooltip("%s", keys::to_string(*shortcut).c_str());

  ImGui::SetNextWindowPos(below);
  ImGui::SetNextWindowSizeConstraints({220, 0}, {FLT_MAX, FLT_MAX});
  if (a11y::begin_popup("##create_menu")) {
    // Separators, disabled rows with their reasons and running a row are the menus' own.
    ext::menu_items(app, "Create");
    a11y::end_popup();
  }
  ImGui::SetCursorScreenPos({top.x, top.y + height});
  ImGui::Dummy({0, 0});
  if (combine) chrome::run(app, commands::cmd("tools.combine"));
  if (open.clicked) chrome::run(app, commands::cmd("file.open"));
}

// Draws the card and returns whether it was clicked.
bool tool_card(const Palette& p, const ToolCard& card, float width) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = a11y::invisible_button(std::string(card.title).c_str(), {width, kCardHeight}, 0,
                                              a11y::Role::Button);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end{pos.x + width, pos.y + kCardHeight};
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The drop shadow: a soft offset rectangle under the card.
    dl->AddRectFilled({pos.x + 1, pos.y + 3}, {end.x + 1, end.y + 3}, IM_COL32(0, 0, 0, 28), 12);
  }
  dl->AddRectFilled(pos, end, p.surface, 12);
  dl->AddRect(pos, end, hovered ? p.border_strong : p.border, 12);
  const ImVec2 tile{pos.x + 14, pos.y + 14};
  dl->AddRectFilled(tile, {tile.x + 36, tile.y + 36}, p.selected_fill, 9);
  draw_glyph(dl, card.icon, 20, {tile.x + 18, tile.y + 18}, p.selected_text);
  const float column = std::max(0.0f, width - 62 - 12);
  elided(card.title, text_face(14, true), p.text, column).paint(dl, {pos.x + 62, pos.y + 15});
  const Face body = text_face(12.5f);
  const std::string description(card.description);
  dl->AddText(body.font, body.size, {pos.x + 62, pos.y + 36}, p.text_muted, description.c_str(), nullptr, column);
  return clicked;
}

}  // namespace

PageLayout page_layout(float available) {
  PageLayout l;
  l.content = std::clamp(available - 80, 280.0f, 1080.0f);
  l.margin = std::max(16.0f, (available - l.content) / 2);
  l.margin = std::round(l.margin * 32) / 32;
  return l;
}

CardGrid card_grid(float content_width) {
  CardGrid g;
  const float n = std::floor((content_width + kGap) / 252);
  g.columns = static_cast<std::size_t>(std::clamp(n, 1.0f, 4.0f));
  const auto cols = static_cast<float>(g.columns);
  g.card_width = (content_width - (cols - 1) * kGap) / cols;
  return g;
}

void click_card(app::QuorselApp& app, const ToolCard& card) {
  if (card.combine) {
    chrome::run(app, commands::cmd("tools.combine"));
    return;
  }
  const std::optional<std::uint64_t> before = current_id(app);
  const std::size_t waiting = app.opening.size();
  chrome::run(app, commands::cmd("file.open"));
  // A file chosen now opens in a later frame: the card's mode comes with its tab.
  if (app.opening.size() > waiting) {
    app.when_open(app.opening.back().path,
                  [mode = card.mode, command = std::string(card.command)](app::QuorselApp& a, tab::Tab&) {
                    set_mode(a, mode);
                    if (!command.empty()) ext::run(a, command);
                  });
    return;
  }
  // Only a document the dialog brought to the front counts: a cancelled dialog leaves the
  // start page in front even when other documents are open.
  const std::optional<std::uint64_t> after = current_id(app);
  if (!after || after == before) return;
  set_mode(app, card.mode);
  if (!card.command.empty()) ext::run(app, card.command);
}

void section_title(ImU32 colour, std::string_view text) { sized_text(text_face(15, true), colour, text); }

std::vector<char32_t> home_glyphs() {
  std::vector<char32_t> out;
  auto add = [&](std::string_view text) {
    std::size_t pos = 0;
    out.push_back(quorsel_core::utf8::next(text, pos));
  };
  for (const ToolCard& card : kToolCards) add(card.icon);
  for (const std::string_view g : {icon<0xE9FC>(), icon<0xE0B3>(), icon<0xE145>(), icon<0xE2C8>()}) add(g);
  return out;
}

void home(app::QuorselApp& app) {
  const Palette p = palette();
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  ImGui::GetWindowDrawList()->AddRectFilled(min, {min.x + size.x, min.y + size.y}, p.background);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  if (a11y::begin_child("##ws_home", {size.x, size.y}, false)) {
    const float available = ImGui::GetContentRegionAvail().x;
    const PageLayout layout = page_layout(available);
    const float x = ImGui::GetCursorScreenPos().x + layout.margin;
    ImGui::Dummy({0, 28});
    ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
    open_card(app, p, layout.content);
    ImGui::Dummy({0, 28});
    ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
    section_title(p.text, "Popular tools");
    ImGui::Dummy({0, 12});
    const CardGrid grid = card_grid(layout.content);
    const ToolCard* clicked = nullptr;
    for (std::size_t i = 0; i < kToolCards.size(); ++i) {
      const std::size_t column = i % grid.columns;
      if (column == 0) ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
      ImGui::PushID(static_cast<int>(i));
      if (tool_card(p, kToolCards[i], grid.card_width)) clicked = &kToolCards[i];
      ImGui::PopID();
      const bool row_end = column + 1 == grid.columns || i + 1 == kToolCards.size();
      if (row_end)
        ImGui::Dummy({0, kGap});
      else
        ImGui::SameLine(0, kGap);
    }
    ImGui::Dummy({0, 28 - kGap + kGap});
    ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
    recent_files(app, layout.content);
    ImGui::Dummy({0, 40});
    if (clicked) click_card(app, *clicked);
  }
  a11y::end_child();
  ImGui::PopStyleVar(2);
}

}  // namespace tirven::workspace
