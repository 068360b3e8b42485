#include "app/shell/workspace_home.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/chrome/glyphs.h"
#include "app/chrome/run.h"
#include "app/commands/ext.h"
#include "app/core/app.h"
#include "app/keys/keys_app.h"
#include "app/shell/a11y.h"
#include "app/shell/recent_files.h"
#include "core/syntax/utf8.h"

namespace tirven::workspace {

namespace a11y = app_a11y;
using Kind = commands::Cmd::Kind;

const std::array<ToolCard, 8> kToolCards{{
    {glyph::kEdit, "Edit PDF", "Change text and images in place", false, Mode::Edit, {}},
    {glyph::kConvert, "Convert", "Turn PDFs into Word, Excel or PowerPoint", false, Mode::Convert, {}},
    {glyph::kMerge, "Combine files", "Merge documents into one PDF", true, Mode::View, {}},
    {glyph::kOrganize, "Organize pages", "Reorder, rotate, insert or delete pages", false, Mode::Organize, {}},
    {glyph::kSignature, "Fill & Sign", "Complete forms and add your signature", false, Mode::FillSign, {}},
    {glyph::kComment, "Comment", "Highlight, add notes and review together", false, Mode::Comment, {}},
    {glyph::kScanner, "Recognize text", "Make scanned pages searchable (OCR)", false, Mode::Convert, "ocr.recognize"},
    {glyph::kShield, "Protect", "Passwords, permissions and redaction", false, Mode::Protect, {}},
}};

namespace {

constexpr float kGap = 12;
constexpr float kCardHeight = 80;

ImU32 col(style::Rgb c, float alpha = 1) { return IM_COL32(c.r, c.g, c.b, static_cast<int>(std::lround(alpha * 255))); }

ImFont* semibold() {
  ImFont* f = style::font(style::TextStyle::Heading);
  return f && f->ContainerAtlas == ImGui::GetIO().Fonts ? f : ImGui::GetFont();
}

std::optional<std::uint64_t> current_id(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? std::optional(t->id) : std::nullopt;
}

// A label drawn at `size` points through the toolkit so that it is a text node.
void sized_text(ImFont* font, float size, style::Rgb colour, std::string_view text) {
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(size / font->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, style::to_color(colour));
  a11y::text(text);
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1);
  ImGui::PopFont();
}

// A glyph and label button: primary in the accent colour, secondary on the surface.
bool page_button(const Colours& c, char32_t glyph, const char* label, bool primary, float height) {
  ImFont* font = semibold();
  const float label_w = font->CalcTextSizeA(13.5f, FLT_MAX, 0, label).x;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size{label_w + 53, height};
  const bool clicked = a11y::invisible_button(label, size, 0, a11y::Role::Button);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end{pos.x + size.x, pos.y + size.y};
  if (primary) {
    dl->AddRectFilled(pos, end, col(c.accent, hovered ? 0.92f : 1.0f), 9);
  } else {
    dl->AddRectFilled(pos, end, col(hovered ? c.hover : c.surface), 9);
    dl->AddRect(pos, end, col(c.border_strong), 9);
  }
  const style::Rgb text = primary ? c.on_accent : c.text;
  const std::string g = chrome::utf8(glyph);
  const ImVec2 gs = ImGui::GetFont()->CalcTextSizeA(18, FLT_MAX, 0, g.c_str());
  dl->AddText(ImGui::GetFont(), 18, {pos.x + 23 - gs.x / 2, pos.y + (height - gs.y) / 2}, col(text), g.c_str());
  dl->AddText(font, 13.5f, {pos.x + 39, pos.y + (height - 13.5f) / 2}, col(text), label);
  return clicked;
}

void open_card(app::QuorselApp& app, const Colours& c, float width) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  constexpr float kHeight = 22 + 52 + 22;
  dl->AddRectFilled(top, {top.x + width, top.y + kHeight}, col(c.surface), 14);
  dl->AddRect(top, {top.x + width, top.y + kHeight}, col(c.border_strong), 14);
  const float x0 = top.x + 24;
  const float y0 = top.y + 22;
  // The icon tile.
  dl->AddRectFilled({x0, y0}, {x0 + 52, y0 + 52}, col(c.selected_fill), 13);
  const std::string upload = chrome::utf8(glyph::kUpload);
  const ImVec2 us = ImGui::GetFont()->CalcTextSizeA(26, FLT_MAX, 0, upload.c_str());
  dl->AddText(ImGui::GetFont(), 26, {x0 + 26 - us.x / 2, y0 + 26 - us.y / 2}, col(c.selected_text), upload.c_str());
  // The title block.
  ImGui::SetCursorScreenPos({x0 + 52 + 18, y0 + 4});
  ImGui::BeginGroup();
  sized_text(semibold(), 21, c.text, "Open a PDF to get started");
  ImGui::Dummy({0, 4});
  sized_text(ImGui::GetFont(), 14, c.text_muted,
             "Drop files anywhere in this window, or choose one from your computer.");
  ImGui::EndGroup();

  // The buttons, right to left from the card's inner right edge.
  auto width_of = [](const char* label) { return semibold()->CalcTextSizeA(13.5f, FLT_MAX, 0, label).x + 53; };
  const char* kOpen = "Open file\u2026";
  const char* kCreate = "Create PDF";
  const char* kCombine = "Combine files";
  float x = top.x + width - 24;
  const float by = top.y + (kHeight - 40) / 2;
  x -= width_of(kCombine);
  ImGui::SetCursorScreenPos({x, by});
  const bool combine = page_button(c, glyph::kMerge, kCombine, false, 40);
  x -= 8 + width_of(kCreate);
  ImGui::SetCursorScreenPos({x, by});
  if (page_button(c, glyph::kAdd, kCreate, false, 40)) ImGui::OpenPopup("##create_menu");
  const ImVec2 below{x, by + 40};
  x -= 8 + width_of(kOpen);
  ImGui::SetCursorScreenPos({x, by});
  const bool open = page_button(c, glyph::kFolderOpen, kOpen, true, 40);
  if (const auto shortcut = keys::binding_for_id("file.open"); shortcut && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", keys::to_string(*shortcut).c_str());

  ImGui::SetNextWindowPos(below);
  ImGui::SetNextWindowSizeConstraints({220, 0}, {FLT_MAX, FLT_MAX});
  if (a11y::begin_popup("##create_menu")) {
    // Separators, disabled rows with their reasons and running a row are the menus' own.
    ext::menu_items(app, "Create");
    a11y::end_popup();
  }
  ImGui::SetCursorScreenPos({top.x, top.y + kHeight});
  ImGui::Dummy({0, 0});
  if (combine) chrome::run(app, commands::Cmd{Kind::Combine, {}});
  if (open) chrome::run(app, commands::Cmd{Kind::Open, {}});
}

// Draws the card and returns whether it was clicked.
bool tool_card(const Colours& c, const ToolCard& card, float width) {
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
  dl->AddRectFilled(pos, end, col(c.surface), 12);
  dl->AddRect(pos, end, col(hovered ? c.border_strong : c.border), 12);
  const ImVec2 tile{pos.x + 14, pos.y + 14};
  dl->AddRectFilled(tile, {tile.x + 36, tile.y + 36}, col(c.selected_fill), 9);
  const std::string g = chrome::utf8(card.icon);
  const ImVec2 gs = ImGui::GetFont()->CalcTextSizeA(20, FLT_MAX, 0, g.c_str());
  dl->AddText(ImGui::GetFont(), 20, {tile.x + 18 - gs.x / 2, tile.y + 18 - gs.y / 2}, col(c.selected_text), g.c_str());
  const float column = std::max(0.0f, width - 62 - 12);
  const std::string title = elide_to(std::string(card.title), 14, column);
  dl->AddText(semibold(), 14, {pos.x + 62, pos.y + 15}, col(c.text), title.c_str());
  const std::string description(card.description);
  dl->AddText(ImGui::GetFont(), 12.5f, {pos.x + 62, pos.y + 36}, col(c.text_muted), description.c_str(), nullptr,
              column);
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
    chrome::run(app, commands::Cmd{Kind::Combine, {}});
    return;
  }
  const std::optional<std::uint64_t> before = current_id(app);
  chrome::run(app, commands::Cmd{Kind::Open, {}});
  // Only a document the dialog brought to the front counts: a cancelled dialog leaves the
  // start page in front even when other documents are open.
  const std::optional<std::uint64_t> after = current_id(app);
  if (!after || after == before) return;
  set_mode(app, card.mode);
  if (!card.command.empty()) ext::run(app, card.command);
}

Colours colours() {
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  const bool dark = (bg.x + bg.y + bg.z) / 3 < 0.5f;
  const auto& p = style::palette(dark);
  // The palette's slots in table order: background, surface, raised, sunken, hover, border,
  // border_strong, text, text_muted, text_faint, accent, selected_fill, selected_text,
  // on_accent, warning.
  return Colours{p[0], p[1], p[2], p[5], p[6], p[4], p[7], p[8], p[9], p[11], p[12], p[10], p[13]};
}

void section_title(style::Rgb colour, std::string_view text) { sized_text(semibold(), 15, colour, text); }

std::string elide_to(const std::string& text, float size, float width) {
  ImFont* font = ImGui::GetFont();
  if (font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x <= width) return text;
  const std::string dots = "\u2026";
  // Cut between characters, never inside one.
  std::size_t end = text.size();
  while (end > 0) {
    do --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    const std::string candidate = text.substr(0, end) + dots;
    if (font->CalcTextSizeA(size, FLT_MAX, 0, candidate.c_str()).x <= width) return candidate;
  }
  return dots;
}

void home(app::QuorselApp& app) {
  const Colours c = colours();
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  ImGui::GetWindowDrawList()->AddRectFilled(min, {min.x + size.x, min.y + size.y}, col(c.background));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  if (a11y::begin_child("##ws_home", {size.x, size.y}, false)) {
    const float available = ImGui::GetContentRegionAvail().x;
    const PageLayout layout = page_layout(available);
    const float x = ImGui::GetCursorScreenPos().x + layout.margin;
    ImGui::Dummy({0, 28});
    ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
    open_card(app, c, layout.content);
    ImGui::Dummy({0, 28});
    ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
    section_title(c.text, "Popular tools");
    ImGui::Dummy({0, 12});
    const CardGrid grid = card_grid(layout.content);
    const ToolCard* clicked = nullptr;
    for (std::size_t i = 0; i < kToolCards.size(); ++i) {
      const std::size_t column = i % grid.columns;
      if (column == 0) ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
      ImGui::PushID(static_cast<int>(i));
      if (tool_card(c, kToolCards[i], grid.card_width)) clicked = &kToolCards[i];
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
