#include "app/shell/chrome/toolbar.h"

#include <array>
#include <string>

#include <imgui_internal.h>

#include "app/shell/chrome/toolbar_glyphs.h"
#include "app/shell/chrome/wrap_row.h"
#include "app/shell/chrome/quickbar.h"
#include "app/shell/chrome/zoom_page_box.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"

namespace tirven::chrome {

namespace a11y = app_a11y;
namespace g = glyph;
using tools::Tool;

namespace {

const ImVec2 kButton{28, 26};
constexpr float kSpacing = 3;
constexpr float kLayoutBoxWidth = 36;

struct Button {
  char32_t glyph;
  std::string_view tooltip;
  std::string_view id;  // the command's row, or the first of its family for a value
  std::uint8_t value = 0;
};

struct ToolButton {
  Tool tool;
  char32_t glyph;
  std::string_view tooltip;
};

// Fixed hints: they name the default keys, not the user's shortcuts.
constexpr Button kOpen{g::kFolderOpen, "Open (Ctrl+O)", "file.open"};
constexpr std::array kFile{Button{g::kSave, "Save (Ctrl+S)", "file.save"},
                           Button{g::kPrint, "Print (Ctrl+P)", "file.print"}};
constexpr std::array kTools{
    ToolButton{Tool::Select, g::kPointer, "Select text and comments (V)"},
    ToolButton{Tool::Hand, g::kPan, "Hand tool (H)"},
    ToolButton{Tool::MarqueeZoom, g::kZoomIn, "Marquee zoom (Z)"},
    ToolButton{Tool::StickyNote, g::kStickyNote, "Add sticky note (S)"},
    ToolButton{Tool::Highlight, g::kHighlighter, "Highlight text (U)"},
    ToolButton{Tool::Draw, g::kDraw, "Draw free form (N)"},
    ToolButton{Tool::TextBox, g::kTextFields, "Add text box"},
    ToolButton{Tool::FsSignature, g::kSignature, "Fill & Sign: add signature"},
};
constexpr std::array kNavigation{Button{g::kArrowUp, "Previous page", "view.prev_page"},
                                 Button{g::kArrowDown, "Next page", "view.next_page"}};
constexpr std::array kZoom{Button{g::kRemove, "Zoom out (Ctrl+-)", "view.zoom_out"},
                           Button{g::kAdd, "Zoom in (Ctrl+=)", "view.zoom_in"}};
constexpr Button kFitPage{g::kFitPage, "Fit page (Ctrl+0)", "view.fit_page",
                          static_cast<std::uint8_t>(prefs::ZoomMode::FitPage)};
constexpr Button kFitWidth{g::kFitWidth, "Fit width (Ctrl+2)", "view.fit_page",
                           static_cast<std::uint8_t>(prefs::ZoomMode::FitWidth)};
constexpr Button kRotate{g::kRotateRight, "Rotate view clockwise", "view.rotate_cw"};

struct LayoutEntry {
  const char* name;
  prefs::PageLayout layout;
};
constexpr std::array kLayouts{
    LayoutEntry{"Single Page View", prefs::PageLayout::SinglePage},
    LayoutEntry{"Enable Scrolling", prefs::PageLayout::SingleContinuous},
    LayoutEntry{"Two Page View", prefs::PageLayout::TwoPage},
    LayoutEntry{"Two Page Scrolling", prefs::PageLayout::TwoContinuous},
};

commands::Cmd cmd_of(std::string_view id, std::uint8_t value = 0) { return commands::of(id, value); }

// What the row's clicks ask for; run after the row so that the row draws from one state.
struct Clicks {
  std::optional<commands::Cmd> cmd;
  bool close_find = false;
};

void button(const Button& b, bool selected, Clicks& out) {
  if (icon_button(b.glyph, b.tooltip, selected)) out.cmd = cmd_of(b.id, b.value);
  ImGui::SameLine();
}

void page_box_slot(app::QuorselApp& app) {
  chrome::page_box(app, "/ ");
  ImGui::SameLine();
}
void zoom_box_slot(app::QuorselApp& app) {
  chrome::zoom_combo(app, 78);
  ImGui::SameLine();
}

void page_display(app::QuorselApp& app, Clicks& out) {
  const tab::Tab* t = app.active_tab();
  ImGui::SetNextItemWidth(kLayoutBoxWidth);
  const std::string face = g::text(g::kViewAgenda);
  if (a11y::begin_combo("##layout", face.c_str(), ImGuiComboFlags_NoArrowButton)) {
    for (std::size_t i = 0; i < kLayouts.size(); ++i)
      if (a11y::selectable(kLayouts[i].name, t && t->layout == kLayouts[i].layout))
        out.cmd = cmd_of("view.layout_single", static_cast<std::uint8_t>(i));
    a11y::end_combo();
  }
  a11y::name("Page display");
  a11y::tooltip("Page display");
  ImGui::SameLine();
}

}  // namespace

bool icon_button(char32_t glyph, std::string_view tooltip, bool selected) {
  const std::string label = g::text(glyph) + "##" + std::string(tooltip);
  const bool clicked = a11y::selectable(label.c_str(), selected, 0, kButton);
  a11y::name(tooltip);
  a11y::tooltip(tooltip);
  return clicked;
}

void toolbar(app::QuorselApp& app, commands::Windows& windows) {
  const auto shown = quickbar::toolbar_groups(app.prefs.shell.hidden_toolbar_groups);
  const bool file = shown[0], tools_group = shown[1], navigation = shown[2], zoom = shown[3], view = shown[4],
             panels = shown[5];
  const tab::Tab* t = app.active_tab();
  Clicks clicks;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {kSpacing, ImGui::GetStyle().ItemSpacing.y});
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, {0.5f, 0.5f});
  WrapRow row(true);
  if (file)
    row.group("##g_file", [&] {
      button(kOpen, false, clicks);
      ImGui::BeginDisabled(app.tabs.empty());
      for (const auto& b : kFile) button(b, false, clicks);
      ImGui::EndDisabled();
    });
  ImGui::BeginDisabled(app.tabs.empty());
  if (tools_group)
    row.group("##g_tools", [&] {
      for (const auto& b : kTools) {
        if (icon_button(b.glyph, b.tooltip, app.tool == b.tool)) {
          tools::ToolChoice choice;
          choice.tool = b.tool;
          clicks.cmd = commands::of("tool.select", 0, std::move(choice));
        }
        ImGui::SameLine();
      }
    });
  if (navigation)
    row.group("##g_navigation", [&] {
      for (const auto& b : kNavigation) button(b, false, clicks);
      page_box_slot(app);
    });
  if (zoom || view)
    row.group("##g_zoom", [&] {
      if (zoom) {
        for (const auto& b : kZoom) button(b, false, clicks);
        zoom_box_slot(app);
        button(kFitPage, t && t->zoom_mode == prefs::ZoomMode::FitPage, clicks);
        button(kFitWidth, t && t->zoom_mode == prefs::ZoomMode::FitWidth, clicks);
      }
      if (view) {
        button(kRotate, false, clicks);
        page_display(app, clicks);
      }
    });
  ImGui::EndDisabled();

  if (panels)
    row.group_at_right("##g_panels", [&] {
      if (icon_button(g::kHandyman, "All tools", app.prefs.show_tools_pane)) clicks.cmd = cmd_of("view.tools_pane");
      ImGui::SameLine();
      const auto comments = static_cast<std::uint8_t>(commands::Pane::Comments);
      if (icon_button(g::kComment, "Comments", app.prefs.show_nav_pane && app.nav_pane == comments))
        clicks.cmd = cmd_of("view.pane_thumbnails", comments);
      ImGui::SameLine();
      if (icon_button(g::kSearch, "Find (Ctrl+F)", app.find.bar_open)) {
        if (app.find.bar_open)
          clicks.close_find = true;
        else
          clicks.cmd = cmd_of("edit.find");
      }
    });
  ImGui::PopStyleVar(2);

  if (clicks.close_find) {
    app.find.bar_open = false;
    app.find.clear();
  }
  if (clicks.cmd) commands::run(app, windows, *clicks.cmd);
}

std::vector<char32_t> toolbar_symbols() {
  std::vector<char32_t> out{kOpen.glyph, kFitPage.glyph, kFitWidth.glyph, kRotate.glyph, g::kViewAgenda,
                            g::kHandyman, g::kComment,  g::kSearch,     g::kStop,      g::kPause,
                            g::kPlay,          g::kExpandLess, g::kExpandMore, g::kClose};
  for (const auto& b : kFile) out.push_back(b.glyph);
  for (const auto& b : kTools) out.push_back(b.glyph);
  for (const auto& b : kNavigation) out.push_back(b.glyph);
  for (const auto& b : kZoom) out.push_back(b.glyph);
  return out;
}

}  // namespace tirven::chrome
