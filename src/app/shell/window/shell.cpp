#include "app/shell/window/shell.h"

#include <imgui_internal.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/shell/chrome/menus.h"
#include "app/shell/chrome/quickbar.h"
#include "app/shell/chrome/run.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/keys/keys_dialog.h"
#include "app/shell/keys/keys_input.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/shell_prefs.h"
#include "app/shell/style/style.h"
#include "app/shell/window/temp_memory.h"
#include "app/tools/plugins/registry.h"
#include "app/shell/window/windows.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/render_pool.h"

namespace tirven::shell {

namespace a11y = app_a11y;
using tools::Tool;

namespace {

constexpr std::array kZoomCycle{Tool::MarqueeZoom, Tool::Loupe};
constexpr std::array kDrawingCycle{Tool::Cloud,   Tool::Arrow,          Tool::Line,
                                   Tool::Rectangle, Tool::Oval,         Tool::ConnectedLines,
                                   Tool::Polygon, Tool::Draw,           Tool::Eraser};
constexpr std::array kHighlightCycle{Tool::Highlight, Tool::Underline, Tool::Strikethrough};

// Set by app_a11y::focus_menu_bar in the context's temporary memory.
constexpr std::string_view kKeyboardModeRequest = "tirven-keyboard-mode";

// Written at once; a failed write is not reported, the value holds until the application quits.
void save_quietly(app::QuorselApp& app) {
  if (app.store_prefs) (void)app.store_prefs(app.prefs);
}

// A check item; its id stays the same checked or not, so that hover and focus survive a toggle.
bool check(const char* label, std::string_view id, bool checked, bool enabled) {
  const std::string shown = commands::check_label(label, checked) + "###" + label;
  const bool clicked = check_item(shown.c_str(), id, enabled);
  if (auto* plugin = a11y::A11yPlugin::of(); plugin && plugin->building())
    if (auto* node = plugin->last()) node->checked = checked;
  return clicked;
}

bool pointer_pressed() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::ranges::any_of(io.MouseClicked, [](bool b) { return b; });
}

}  // namespace

std::span<const Tool> cycle(std::string_view id) {
  if (id == "tool.cycle_zoom") return kZoomCycle;
  if (id == "tool.cycle_drawing") return kDrawingCycle;
  if (id == "tool.cycle_highlight") return kHighlightCycle;
  return {};
}

Tool next_in_cycle(std::span<const Tool> cycle, Tool active) {
  if (cycle.empty()) return active;
  const auto at = std::ranges::find(cycle, active);
  if (at == cycle.end() || at + 1 == cycle.end()) return cycle.front();
  return *(at + 1);
}

namespace {

bool reverse_view(app::QuorselApp& app) {
  toggle_reverse(app);
  return true;
}

bool open_keyboard_shortcuts(app::QuorselApp& app) {
  keys::open_dialog(app.keys.dialog);
  return true;
}

bool customize_toolbar(app::QuorselApp& app) {
  quickbar::open_dialog(app);
  return true;
}

bool toggle_high_contrast(app::QuorselApp& app) {
  app.prefs.shell.high_contrast = !app.prefs.shell.high_contrast;
  save_quietly(app);
  return true;
}

bool focus_menu(app::QuorselApp&) {
  a11y::focus_menu_bar(ImGui::GetCurrentContext());
  return true;
}

template <void (*Command)(app::QuorselApp&)>
bool on_windows(app::QuorselApp& app) {
  Command(app);
  return true;
}

// Selects the tool after the active one in the cycle.
template <std::span<const Tool> (*Cycle)()>
bool step_cycle(app::QuorselApp& app) {
  chrome::run(app, chrome::select(next_in_cycle(Cycle(), app.tool)));
  return true;
}
std::span<const Tool> highlight_cycle() { return kHighlightCycle; }
std::span<const Tool> drawing_cycle() { return kDrawingCycle; }
std::span<const Tool> zoom_cycle() { return kZoomCycle; }

constexpr ext::CommandRow kModuleRows[] = {
    {"view.reverse", "", "Reverse View", "backward order last page first read backwards", 1, reverse_view},
    {"view.customize_toolbar", "", "Customize Toolbar…", "quick access toolbar ribbon commands buttons customize tools", 0, customize_toolbar},
    {"view.keyboard_shortcuts", "", "Keyboard Shortcuts…", "keys accelerators bindings hotkeys customize", 0, open_keyboard_shortcuts},
    {"view.high_contrast", "", "High Contrast Interface", "accessibility contrast theme colors visibility", 0, toggle_high_contrast},
    {"view.focus_menu", "", "Move Focus to Menu Bar", "keyboard accessibility navigation f10", 0, focus_menu},
    {"plugins.manager", "Plug-ins", "Plug-in Manager…", "plugins extensions add-ons install enable disable", 0, ext::runs<plugins::open_manager>},
    {"window.new_window", "", "Move Tab to New Window", "detach separate window single tab", 1, on_windows<windows::tab_to_new_window>},
    {"window.to_main", "", "Move Tab to Main Window", "attach join window", 1, on_windows<windows::tab_to_main>},
    {"window.merge", "", "Merge All Windows", "tabs combine windows", 0, on_windows<windows::merge_windows>},
    {"tool.cycle_highlight", "", "Cycle Highlighting Tools", "highlight underline strikeout", 1, step_cycle<highlight_cycle>},
    {"tool.cycle_drawing", "", "Cycle Drawing Tools", "cloud arrow line rectangle oval polygon pencil eraser", 1, step_cycle<drawing_cycle>},
    {"tool.cycle_zoom", "", "Cycle Zoom Tools", "marquee loupe", 1, step_cycle<zoom_cycle>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void toggle_reverse(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  t->reverse = !t->reverse;
  // The spread holding the current page under the new order, brought to the top.
  t->spread = geom::layout_kind_spread_start(*t, t->page);
  t->nav_target = tab::NavTarget{t->page, std::nullopt, std::nullopt};
  app.set_status(t->reverse ? "Reverse View: pages are shown last to first" : "Pages are shown in document order");
}

// ---- menu items

bool check_item(const char* label, std::string_view id, bool enabled) {
  std::string shortcut;
  if (const auto s = keys::binding_for_id(id)) shortcut = keys::display(*s);
  const bool clicked = a11y::menu_item(label, shortcut.empty() ? nullptr : shortcut.c_str(), false, enabled);
  if (!shortcut.empty()) a11y::describe(shortcut);
  if (clicked) ImGui::CloseCurrentPopup();
  return clicked;
}

void view_menu_page_items(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (check("Reverse View", "view.reverse", t && t->reverse, t != nullptr)) ext::run(app, "view.reverse");
}

void view_menu_end_items(app::QuorselApp& app) {
  ImGui::Separator();
  if (check_item("Customize Toolbar\u2026", "view.customize_toolbar", true)) ext::run(app, "view.customize_toolbar");
  if (check_item("Keyboard Shortcuts\u2026", "view.keyboard_shortcuts", true))
    ext::run(app, "view.keyboard_shortcuts");
  if (check("Classic Menus and Toolbar", "view.classic_layout", app.prefs.shell.classic_layout, true))
    ext::run(app, "view.classic_layout");
}

void theme_menu_items(app::QuorselApp& app) {
  ImGui::Separator();
  if (check("High Contrast", "view.high_contrast", app.prefs.shell.high_contrast, true))
    ext::run(app, "view.high_contrast");
}

// ---- the frame

std::uint8_t screen_quality(const ShellPrefs& prefs) {
  return static_cast<std::uint8_t>((prefs.smooth_text_and_line_art ? 1 : 0) | (prefs.smooth_images ? 2 : 0));
}

void apply_high_contrast(Shell& shell, bool wanted) {
  if (shell.applied_high_contrast == wanted) return;
  if (!shell.applied_high_contrast && !wanted) {
    // The look installed at start-up stays.
    shell.applied_high_contrast = false;
    return;
  }
  style::HIGH_CONTRAST = wanted;
  // The look follows HIGH_CONTRAST: the high-contrast colours for both themes, else the
  // workspace's own or the toolkit's stock colours of the installed layout.
  style::set_theme(style::dark_theme());
  shell.applied_high_contrast = wanted;
}

bool take_f10(keys::FrameKeys& keys) {
  const auto before = keys.events.size();
  std::erase_if(keys.events, [](const keys::KeyEvent& e) {
    return e.pressed && e.key == GLFW_KEY_F10 && !e.mods.ctrl && !e.mods.command;
  });
  return keys.events.size() != before;
}

bool navigation_key(const keys::FrameKeys& keys) {
  return std::ranges::any_of(keys.events, [](const keys::KeyEvent& e) {
    return e.pressed && (e.key == GLFW_KEY_DOWN || e.key == GLFW_KEY_LEFT || e.key == GLFW_KEY_RIGHT ||
                         e.key == GLFW_KEY_UP || e.key == GLFW_KEY_TAB);
  });
}

bool next_keyboard_mode(bool current, bool requested, bool navigation, bool pointer_pressed) {
  if (requested || navigation) return !pointer_pressed;
  return pointer_pressed ? false : current;
}

std::optional<FocusRing> focus_ring(const Shell& shell, const ShellPrefs& prefs) {
  if (!shell.keyboard_mode || !prefs.focus_indicators) return std::nullopt;
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || g->NavId == 0 || !g->NavWindow) return std::nullopt;
  // Only around a control the last frame drew: the ring of one that went stays off.
  if (const auto* plugin = a11y::A11yPlugin::of(); plugin && !plugin->focus_drawn()) return std::nullopt;
  const ImRect rel = g->NavWindow->NavRectRel[g->NavLayer];
  if (rel.GetWidth() <= 0 || rel.GetHeight() <= 0) return std::nullopt;
  const ImRect r = ImGui::WindowRectRelToAbs(g->NavWindow, rel);
  FocusRing ring;
  ring.min = {r.Min.x - 2, r.Min.y - 2};
  ring.max = {r.Max.x + 2, r.Max.y + 2};
  ring.colour = style::HIGH_CONTRAST   ? IM_COL32(255, 214, 0, 255)
                : style::dark_theme() ? IM_COL32(110, 180, 255, 255)
                                      : IM_COL32(0, 84, 200, 255);
  return ring;
}

void frame(app::QuorselApp& app) {
  const ShellPrefs& prefs = app.prefs.shell;
  SCREEN_QUALITY.store(screen_quality(prefs));
  apply_high_contrast(app.shell_state, prefs.high_contrast);

  // F10 reaches the menu bar; nothing drawn after the shell sees the press.
  keys::FrameKeys keys = keys::read_frame();
  const keys::FrameKeys before = keys;
  const bool f10 = take_f10(keys);
  keys::write_back(before, keys);
  if (f10) a11y::focus_menu_bar(ImGui::GetCurrentContext());

  const ImGuiID request = temp_memory::id(kKeyboardModeRequest);
  const bool requested = temp_memory::get<bool>(request).value_or(false);
  temp_memory::insert(request, false);
  Shell& shell = app.shell_state;
  shell.keyboard_mode = next_keyboard_mode(shell.keyboard_mode, requested, navigation_key(before), pointer_pressed());

  if (const auto ring = focus_ring(shell, prefs)) {
    // Above every panel and dialog, but inside the window.
    ImDrawList* list = ImGui::GetForegroundDrawList();
    constexpr float kStroke = 2.5f;
    list->PushClipRect({0, 0}, ImGui::GetIO().DisplaySize);
    // The stroke lies outside the grown rectangle.
    const float out = kStroke / 2;
    list->AddRect({ring->min.x - out, ring->min.y - out}, {ring->max.x + out, ring->max.y + out}, ring->colour,
                  3.0f + out, 0, kStroke);
    list->PopClipRect();
  }

  quickbar::dialog(app);
  keys::sync(app.prefs.shell);
  keys::dialog_frame(app);
}

}  // namespace tirven::shell
