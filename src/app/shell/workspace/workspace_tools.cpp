// The workspace tool row: the tools and commands of the current mode as chips, the "More"
// menu, and the main menu's content.

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/chrome/menus.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/workspace/page_controls.h"
#include "app/shell/workspace/workspace_bars.h"
#include "app/shell/workspace/workspace_home.h"
#include "core/syntax/utf8.h"

namespace tirven::workspace {

namespace a11y = app_a11y;

namespace {

using tools::Tool;

Item tool(std::string_view glyph, std::string_view label, Tool t, std::string stamp = {}) {
  tools::ToolChoice choice;
  choice.tool = t;
  choice.stamp = std::move(stamp);
  return Item{glyph, label, ToolEntry{std::move(choice)}};
}

// The command of row `id`, or of its family's row with this value.
Item cmd(std::string_view glyph, std::string_view label, std::string_view id, std::uint8_t value = 0) {
  return Item{glyph, label, CmdEntry{commands::of(id, value)}};
}

Item ext_item(std::string_view glyph, std::string_view label, std::string_view id) {
  return Item{glyph, label, ExtEntry{id}};
}

Item separator() { return Item{{}, {}, SeparatorEntry{}}; }

constexpr auto layout(prefs::PageLayout l) { return static_cast<std::uint8_t>(l); }
constexpr auto zoom(prefs::ZoomMode z) { return static_cast<std::uint8_t>(z); }
constexpr auto marks(commands::PageMarkKind k) { return static_cast<std::uint8_t>(k); }

std::vector<Item> shapes() {
  return {tool(icon<0xEB54>(), "Rectangle", Tool::Rectangle),     tool(icon<0xEF4A>(), "Oval", Tool::Oval),
          tool(icon<0xF108>(), "Line", Tool::Line),               tool(icon<0xE941>(), "Arrow", Tool::Arrow),
          tool(icon<0xEB50>(), "Polygon", Tool::Polygon),         tool(icon<0xEBBB>(), "Connected lines", Tool::ConnectedLines),
          tool(icon<0xF15C>(), "Cloud", Tool::Cloud)};
}

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) quorsel_core::utf8::next(text, pos);
  return n;
}

// The disabled chip or entry explains itself while hovered.
void reason_tooltip(const std::optional<std::string>& reason) {
  if (reason) a11y::tooltip(*reason);
}

// Opens the drop-down `id` under the chip just clicked. A click on the chip while it is open
// never reaches the chip (the open pop-up takes the pointer) and closes it instead.
void drop_down(const Response& chip, const char* id, float min_width, const std::function<void()>& body) {
  if (chip.clicked) ImGui::OpenPopup(id);
  const float anchor_bottom = chip.max.y + 2;
  // Chips in the right half open their menus leftwards, so that the menu stays in the window.
  if (chip.min.x > ImGui::GetIO().DisplaySize.x / 2)
    ImGui::SetNextWindowPos({chip.max.x, anchor_bottom}, ImGuiCond_Always, {1, 0});
  else
    ImGui::SetNextWindowPos({chip.min.x, anchor_bottom});
  // A long menu scrolls instead of running off the bottom of the window.
  const float room = std::max(ImGui::GetIO().DisplaySize.y - anchor_bottom - 8, 60.0f);
  ImGui::SetNextWindowSizeConstraints({min_width, 0}, {FLT_MAX, room});
  if (a11y::begin_popup(id)) {
    body();
    a11y::end_popup();
  }
}

}  // namespace

std::vector<Item> main_list(Mode mode) {
  using prefs::PageLayout;
  switch (mode) {
    case Mode::View:
      return {tool(icon<0xF82F>(), "Select", Tool::Select),
              tool(icon<0xE925>(), "Hand", Tool::Hand),
              tool(icon<0xE8FF>(), "Marquee zoom", Tool::MarqueeZoom),
              separator(),
              cmd(icon<0xE8E9>(), "One page", "view.layout_single", layout(PageLayout::SingleContinuous)),
              cmd(icon<0xE666>(), "Two pages", "view.layout_single", layout(PageLayout::TwoContinuous)),
              cmd(icon<0xE41A>(), "Rotate view", "view.rotate_cw"),
              separator(),
              cmd(icon<0xF53E>(), "Read mode", "view.read_mode"),
              cmd(icon<0xE5D0>(), "Full screen", "view.full_screen"),
              cmd(icon<0xE91F>(), "Read aloud", "view.read_aloud"),
              separator(),
              cmd(icon<0xEF7A>(), "Find", "edit.find")};
    case Mode::Comment:
      return {tool(icon<0xF1FC>(), "Note", Tool::StickyNote),
              tool(icon<0xE6D1>(), "Highlight", Tool::Highlight),
              tool(icon<0xE249>(), "Underline", Tool::Underline),
              tool(icon<0xE257>(), "Strikethrough", Tool::Strikethrough),
              tool(icon<0xE262>(), "Text box", Tool::TextBox),
              tool(icon<0xE746>(), "Draw", Tool::Draw),
              Item{icon<0xE72C>(), "Shapes", GroupEntry{shapes()}},
              tool(icon<0xE982>(), "Stamp", Tool::Stamp, "Approved"),
              tool(icon<0xE226>(), "Attach file", Tool::AttachFile),
              tool(icon<0xE6D0>(), "Eraser", Tool::Eraser)};
    case Mode::Edit:
      return {cmd(icon<0xE262>(), "Edit text & images", "tools.edit_content"),
              cmd(icon<0xE264>(), "Add text", "tools.add_text"),
              ext_item(icon<0xE25E>(), "Edit objects", "edit.objects"),
              ext_item(icon<0xE72C>(), "Add shapes", "edit.add_shapes"),
              tool(icon<0xE250>(), "Link", Tool::Link),
              separator(),
              cmd(icon<0xE06C>(), "Header & footer", "tools.header_footer", marks(commands::PageMarkKind::HeaderFooter)),
              cmd(icon<0xE798>(), "Watermark", "tools.header_footer", marks(commands::PageMarkKind::Watermark)),
              cmd(icon<0xE23A>(), "Background", "tools.header_footer", marks(commands::PageMarkKind::Background)),
              separator(),
              ext_item(icon<0xE881>(), "Find & replace", "edit.search_replace")};
    case Mode::Organize:
      return {ext_item(icon<0xE89C>(), "Insert blank pages", "organize.insert_blank"),
              ext_item(icon<0xE173>(), "Duplicate", "organize.duplicate"),
              ext_item(icon<0xE14E>(), "Split", "organize.split_page"),
              ext_item(icon<0xE8D4>(), "Reverse", "organize.reverse"),
              ext_item(icon<0xE3BE>(), "Resize pages", "organize.resize"),
              separator(),
              cmd(icon<0xE0B3>(), "Combine files", "tools.combine")};
    case Mode::Convert:
      return {ext_item(icon<0xE873>(), "Word", "convert.word"),
              ext_item(icon<0xF1BE>(), "Excel", "convert.excel"),
              ext_item(icon<0xE41B>(), "PowerPoint", "convert.powerpoint"),
              ext_item(icon<0xE3F4>(), "Images", "convert.image"),
              ext_item(icon<0xE66A>(), "HTML", "convert.html"),
              ext_item(icon<0xF1C6>(), "Text", "convert.text"),
              separator(),
              ext_item(icon<0xE5FA>(), "Recognize text", "ocr.recognize"),
              cmd(icon<0xE94D>(), "Compress", "file.compress")};
    case Mode::Forms:
      return {cmd(icon<0xE745>(), "Prepare form", "forms.prepare"),
              cmd(icon<0xE9DE>(), "Highlight fields", "forms.highlight"),
              cmd(icon<0xE6D0>(), "Clear form", "forms.clear"),
              separator(),
              cmd(icon<0xEAF3>(), "Import data", "forms.import"),
              cmd(icon<0xF3B2>(), "Export data", "forms.export")};
    case Mode::FillSign:
      return {tool(icon<0xE264>(), "Text", Tool::FsText),
              tool(icon<0xE668>(), "Check", Tool::FsCheck),
              tool(icon<0xE5CD>(), "Cross", Tool::FsCross),
              tool(icon<0xE836>(), "Circle", Tool::FsCircle),
              tool(icon<0xF108>(), "Line", Tool::FsLine),
              tool(icon<0xE061>(), "Dot", Tool::FsDot),
              separator(),
              tool(icon<0xF74C>(), "Signature", Tool::FsSignature),
              tool(icon<0xE155>(), "Initials", Tool::FsInitials),
              separator(),
              cmd(icon<0xEF76>(), "Sign with certificate", "sign.digital"),
              cmd(icon<0xE668>(), "Validate signatures", "sign.validate")};
    case Mode::Protect:
      return {cmd(icon<0xE899>(), "Protect with password", "file.protect"),
              cmd(icon<0xE898>(), "Remove security", "tools.remove_security"),
              separator(),
              tool(icon<0xF023>(), "Mark for redaction", Tool::MarkForRedaction),
              cmd(icon<0xE668>(), "Apply redactions", "tools.apply_redactions"),
              separator(),
              cmd(icon<0xEF76>(), "Sign with certificate", "sign.digital"),
              cmd(icon<0xF0C5>(), "Validate signatures", "sign.validate")};
  }
  return {};
}

std::vector<Item> overflow_list(Mode mode) {
  switch (mode) {
    case Mode::View:
      return {cmd(icon<0xF77A>(), "Fit page", "view.fit_page", zoom(prefs::ZoomMode::FitPage)),
              cmd(icon<0xF779>(), "Fit width", "view.fit_page", zoom(prefs::ZoomMode::FitWidth)),
              cmd(icon<0xE419>(), "Rotate view counterclockwise", "view.rotate_ccw"),
              cmd(icon<0xF1C6>(), "Reflow", "view.reflow"),
              cmd(icon<0xE881>(), "Advanced search", "edit.advanced_search")};
    case Mode::Comment:
      return {tool(icon<0xE264>(), "Typewriter", Tool::Typewriter),
              tool(icon<0xE745>(), "Callout", Tool::Callout),
              tool(icon<0xE145>(), "Insert text", Tool::InsertText),
              tool(icon<0xE881>(), "Replace text", Tool::ReplaceText),
              tool(icon<0xE155>(), "Squiggly underline", Tool::Squiggly),
              tool(icon<0xE31D>(), "Record audio", Tool::RecordAudio),
              separator(),
              cmd(icon<0xEAF3>(), "Import comments\u2026", "comment.import"),
              cmd(icon<0xF3B2>(), "Export comments\u2026", "comment.export"),
              cmd(icon<0xE8DE>(), "Summarize comments\u2026", "comment.summarize"),
              cmd(icon<0xE03C>(), "Flatten comments", "comment.flatten")};
    case Mode::Edit: return {cmd(icon<0xE242>(), "Bates numbering\u2026", "tools.header_footer", marks(commands::PageMarkKind::Bates))};
    case Mode::FillSign:
    case Mode::Protect: return {cmd(icon<0xEFD6>(), "Timestamp document", "sign.timestamp")};
    case Mode::Organize:
    case Mode::Convert:
    case Mode::Forms: return {};
  }
  return {};
}

std::vector<std::string_view> ext_categories(Mode mode) {
  switch (mode) {
    case Mode::Comment: return {"Comment"};
    case Mode::Edit: return {"Edit PDF"};
    case Mode::Organize: return {"Organize"};
    case Mode::Convert: return {"Convert", "Create"};
    case Mode::Forms: return {"Forms"};
    case Mode::Protect: return {"Protect"};
    case Mode::View:
    case Mode::FillSign: return {};
  }
  return {};
}

float estimated_width(std::span<const Item> items) {
  float width = 110;
  for (const Item& item : items) {
    const auto chars = static_cast<float>(characters(item.label));
    if (std::holds_alternative<SeparatorEntry>(item.what))
      width += 13;
    else if (std::holds_alternative<GroupEntry>(item.what))
      width += 61 + 7 * chars;
    else
      width += 47 + 7 * chars;
  }
  return width;
}

bool compact_row(std::span<const Item> items, float available) { return estimated_width(items) > available; }

Response tool_chip(std::string_view glyph, std::string_view label, bool selected, bool compact, bool drop_down,
                   std::string_view key) {
  const Face face = text_face(13, selected);
  const float label_width = compact ? 0 : text_width(face, label);
  const float width = (compact ? 38 : label_width + 7 + 38) + (drop_down ? 14 : 0);
  const std::string id = "##chip" + std::string(key.empty() ? label : key);
  const bool clicked = a11y::invisible_button(id.c_str(), {width, 32}, 0, a11y::Role::Button);
  Response r = item_response(clicked);
  a11y::name(label);
  a11y::mark_selected(selected);
  if (ImGui::IsItemVisible()) {
    const Palette p = palette();
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImU32 colour = selected ? p.selected_text : p.text;
    ImU32 faint = p.text_faint;
    if (!r.enabled) {
      colour = fade(colour, kDisabledFade);
      faint = fade(faint, kDisabledFade);
    }
    if (selected)
      list->AddRectFilled(r.min, r.max, p.selected_fill, 8);
    else if (r.enabled && r.hovered)
      list->AddRectFilled(r.min, r.max, p.hover, 8);
    const float cy = (r.min.y + r.max.y) / 2;
    draw_glyph(list, glyph, 18, {r.min.x + 19, cy}, colour);
    if (!compact) draw_text(list, face, label, r.min.x + 35, cy, colour);
    if (drop_down) {
      const float end = compact ? r.min.x + 28 : r.min.x + 35 + label_width;
      draw_glyph(list, icon<0xE5CF>(), 15, {end + 9, cy}, faint);
    }
  }
  if (compact && r.hovered) ImGui::SetTooltip("%.*s", static_cast<int>(label.size()), label.data());
  return r;
}

void list_entry(app::QuorselApp& app, const Item& item) {
  if (std::holds_alternative<SeparatorEntry>(item.what)) {
    ImGui::Separator();
    return;
  }
  if (const auto* g = std::get_if<GroupEntry>(&item.what)) {
    for (const Item& member : g->items) list_entry(app, member);
    return;
  }
  const auto reason = unavailable(app, item);
  const std::string text = std::string(item.icon) + "  " + std::string(item.label);
  ImGui::BeginDisabled(reason.has_value());
  const bool clicked = a11y::selectable(text.c_str(), selected(app, item));
  reason_tooltip(reason);
  ImGui::EndDisabled();
  if (clicked) {
    activate(app, item);
    ImGui::CloseCurrentPopup();
  }
}

void tool_row(app::QuorselApp& app, app::Rect& area) {
  const Mode m = mode(app);
  const std::vector<Item> items = main_list(m);
  const std::vector<Item> overflow = overflow_list(m);
  const std::vector<std::string_view> categories = ext_categories(m);
  const Palette p = palette();
  fixed_panel(area, "ws_tools", app::Edge::Top, 46, {10, 0}, p.background, [&](ImVec2 lo, ImVec2 hi) {
    const bool compact = compact_row(items, hi.x - lo.x);
    const float cy = (lo.y + hi.y) / 2;
    const bool document = app.active < app.tabs.size();
    float x = lo.x;
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      ImGui::PushID(static_cast<int>(i));
      if (std::holds_alternative<SeparatorEntry>(item.what)) {
        ImGui::SetCursorScreenPos({x, cy - 11});
        ImGui::Dummy({13, 22});
        list->AddLine({x + 6.5f, cy - 11}, {x + 6.5f, cy + 11}, p.border_strong, 1);
        x += 13 + 2;
      } else if (const auto* g = std::get_if<GroupEntry>(&item.what)) {
        const Item* shown = nullptr;
        for (const Item& member : g->items)
          if (selected(app, member)) {
            shown = &member;
            break;
          }
        ImGui::SetCursorScreenPos({x, cy - 16});
        ImGui::BeginDisabled(!document);
        const Response r = shown ? tool_chip(shown->icon, shown->label, true, compact, true, item.label)
                                 : tool_chip(item.icon, item.label, false, compact, true, item.label);
        ImGui::EndDisabled();
        drop_down(r, "group", 0, [&] {
          for (const Item& member : g->items) list_entry(app, member);
        });
        x = r.max.x + 2;
      } else {
        const auto reason = unavailable(app, item);
        ImGui::SetCursorScreenPos({x, cy - 16});
        ImGui::BeginDisabled(reason.has_value());
        const Response r = tool_chip(item.icon, item.label, selected(app, item), compact, false);
        reason_tooltip(reason);
        ImGui::EndDisabled();
        if (r.clicked) activate(app, item);
        x = r.max.x + 2;
      }
      ImGui::PopID();
    }
    if (overflow.empty() && categories.empty()) return;
    ImGui::SetCursorScreenPos({x, cy - 16});
    const Response more = tool_chip(icon<0xE5D3>(), "More", false, compact, true);
    drop_down(more, "more", 230, [&] {
      for (const Item& item : overflow) list_entry(app, item);
      if (categories.empty()) return;
      if (!overflow.empty()) ImGui::Separator();
      const bool labelled = categories.size() > 1;
      for (std::size_t i = 0; i < categories.size(); ++i) {
        if (labelled) {
          if (i > 0) ImGui::Separator();
          a11y::text_disabled(categories[i]);
        }
        ext::menu_items(app, categories[i]);
      }
    });
  });
}

void main_menu(app::QuorselApp& app, commands::Windows& windows) {
  ImGui::Dummy({180, 0});
  commands::menus(app, windows);
}

std::vector<char32_t> drawn_glyphs() {
  std::vector<char32_t> out;
  auto add = [&](std::string_view text) {
    std::size_t pos = 0;
    if (!text.empty()) out.push_back(quorsel_core::utf8::next(text, pos));
  };
  auto add_items = [&](const auto& self, const std::vector<Item>& items) -> void {
    for (const Item& item : items) {
      add(item.icon);
      if (const auto* g = std::get_if<GroupEntry>(&item.what)) self(self, g->items);
    }
  };
  for (const Mode m : kModes) {
    add_items(add_items, main_list(m));
    add_items(add_items, overflow_list(m));
  }
  for (const char32_t g : bar_glyphs()) out.push_back(g);
  for (const char32_t g : home_glyphs()) out.push_back(g);
  for (const char32_t g : page_control_glyphs()) out.push_back(g);
  return out;
}

}  // namespace tirven::workspace
