#include "app/shell/window/window_ui.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/shell/chrome/menus.h"
#include "app/shell/chrome/quickbar.h"
#include "app/view/media/media_player.h"
#include "app/shell/chrome/tool_props_bar.h"
#include "app/shell/chrome/find_bar.h"
#include "app/shell/chrome/toolbar.h"
#include "app/shell/chrome/tools_pane.h"
#include "app/shell/chrome/zoom_page_box.h"
#include "app/share/cloud/share.h"
#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/comment/tools/attachments.h"
#include "app/comment/tools/editors.h"
#include "app/edit/content/content_edit.h"
#include "app/document/tabs/app.h"
#include "app/document/files/limits_guard.h"
#include "app/document/safety/safety.h"
#include "app/shell/remote/interpreter.h"
#include "app/sign/fill_sign/sign_dialog.h"
#include "app/forms/prepare/prepare.h"
#include "app/forms/fill/submit.h"
#include "app/comment/measure/measure.h"
#include "app/organize/pages/page_marks.h"
#include "app/tools/plugins/commands.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialogs.h"
#include "app/shell/window/pane_actions.h"
#include "app/shell/style/style.h"
#include "app/shell/workspace/workspace.h"
#include "app/shell/workspace/workspace_bars.h"
#include "app/view/page_view/conformance.h"
#include "app/view/page_view/first_picture.h"
#include "core/syntax/utf8.h"
#include "app/edit/structure/navigation_edit.h"

namespace tirven::app {

namespace a11y = app_a11y;

namespace {

constexpr float kStripWidth = 36;
constexpr float kIconSize = 18;
constexpr float kNavPaneMin = 150;
constexpr float kToolsPaneWidth = 230;
constexpr float kHandle = 5;  // the width of a side panel's resize handle

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

std::string utf8(char32_t cp) {
  std::string out;
  quorsel_core::utf8::append(out, cp);
  return out;
}

void pane_strip(QuorselApp& app) {
  const ImGuiStyle& st = ImGui::GetStyle();
  for (std::uint8_t pane : kStripOrder) {
    const std::string name(kPaneNames[pane]);
    const std::string label = utf8(kPaneGlyphs[pane]) + "##pane" + std::to_string(pane);
    const bool selected = app.nav_pane == pane;
    const ImVec2 size{kIconSize + 2 * st.FramePadding.y, kIconSize + 2 * st.FramePadding.y};
    const bool clicked = a11y::selectable(label.c_str(), selected, 0, size);
    a11y::name(name);
    a11y::tooltip(name);
    if (clicked) app.nav_pane = toggle_pane(app.nav_pane, pane);
  }
}

bool chrome_hides_statusbar(const QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && t->hide_statusbar;
}

}  // namespace

std::optional<std::uint8_t> toggle_pane(std::optional<std::uint8_t> selected, std::uint8_t pane) {
  if (selected == pane) return std::nullopt;
  return pane;
}

bool classic_from_value(const char* value) { return value && std::strcmp(value, "1") == 0; }

bool classic_from_environment() {
  // Read once: the layout of a process never follows a later change of its environment.
  static const bool classic = classic_from_value(std::getenv("QUORSEL_CLASSIC_UI"));
  return classic;
}

float panel(Rect& free, const PanelDef& def, const std::function<void()>& body) {
  const bool side = def.edge == Edge::Left || def.edge == Edge::Right;
  float size = def.size;
  if (side) {
    size = std::clamp(size, def.min_size, std::max(def.min_size, free.width()));
    const float x = def.edge == Edge::Left ? free.min.x : free.max.x - size;
    ImGui::SetNextWindowPos({x, free.min.y});
    ImGui::SetNextWindowSize({size, std::max(free.height(), 1.0f)});
  } else {
    ImGui::SetNextWindowPos({free.min.x, def.edge == Edge::Top ? free.min.y : free.max.y},
                            ImGuiCond_Always, {0, def.edge == Edge::Top ? 0.0f : 1.0f});
    ImGui::SetNextWindowSizeConstraints({free.width(), def.min_size},
                                        {free.width(), std::max(def.min_size, free.height())});
  }
  const ImGuiWindowFlags flags = kPanelFlags | (side ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
  if (a11y::begin_window(def.id, nullptr, flags)) {
    body();
    if (side && def.resizable) {
      // The handle sits on the inner edge, over the window's padding.
      const ImVec2 wpos = ImGui::GetWindowPos();
      const ImVec2 wsize = ImGui::GetWindowSize();
      const float hx = def.edge == Edge::Left ? wpos.x + wsize.x - kHandle : wpos.x;
      ImGui::PushClipRect(wpos, {wpos.x + wsize.x, wpos.y + wsize.y}, false);
      ImGui::SetCursorScreenPos({hx, wpos.y});
      a11y::invisible_button("##resize", {kHandle, wsize.y});
      if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      if (ImGui::IsItemActive()) {
        const float dx = ImGui::GetIO().MouseDelta.x;
        size += def.edge == Edge::Left ? dx : -dx;
        size = std::clamp(size, def.min_size, std::max(def.min_size, free.width()));
      }
      ImGui::PopClipRect();
    }
  }
  const ImVec2 taken = ImGui::GetWindowSize();
  a11y::end_window();
  if (!side) size = std::max(taken.y, def.min_size);
  switch (def.edge) {
    case Edge::Top: free.min.y = std::min(free.max.y, free.min.y + size); break;
    case Edge::Bottom: free.max.y = std::max(free.min.y, free.max.y - size); break;
    case Edge::Left: free.min.x = std::min(free.max.x, free.min.x + size); break;
    case Edge::Right: free.max.x = std::max(free.min.x, free.max.x - size); break;
  }
  return size;
}

void window_ui(QuorselApp& app, frame::WindowHost& host, WindowState& state, bool is_main) {
  prefs::Prefs& prefs = app.prefs;

  // Style: a change of layout restyles this context now and the fonts before the next frame.
  const bool workspace = !workspace::classic(prefs.shell);
  // The fonts are shared by all windows; the sizes and colours belong to each context.
  if (style::MODERN != workspace) {
    style::install(nullptr, workspace);
    host.rebuild_fonts(workspace);
  } else if (state.look != workspace || state.high_contrast != style::HIGH_CONTRAST) {
    style::set_theme(style::dark_theme());
  }
  state.look = workspace;
  state.high_contrast = style::HIGH_CONTRAST;
  // Theme.
  const auto theme = static_cast<std::uint8_t>(prefs.theme);
  if (state.theme_cache == 255 || state.theme_cache != theme) {
    style::set_theme(style::wants_dark(theme));
    state.theme_cache = theme;
  }

  readaloud::frame_step(app);

  // Dropped files open in the order the window reported them.
  for (const auto& path : host.dropped_files()) app.open_path(path);

  // Remote commands act on the main window's documents only.
  if (is_main) remote::take_requests(app, host);

  // Escape leaves full screen when the preference says so, else Read mode, before the fixed
  // keys take it (a window or menu open over them has taken it already).
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    if (app.full_screen && prefs.fs_escape_exits)
      app.full_screen = false;
    else if (app.read_mode && !app.full_screen)
      app.read_mode = false;
  }

  // What the limit checks found reaches the tabs before anything of them is drawn.
  limits_guard::step(app);
  // Opens stopped in the Background Tasks window leave it.
  app.opens_pending();

  commands::shortcuts(app, host);

  // Title.
  host.set_title(frame::window_title(app.tabs, app.active));

  const ImGuiIO& io = ImGui::GetIO();
  Rect free{{0, 0}, io.DisplaySize};
  const bool chrome = !app.full_screen && !app.read_mode;
  tab::Tab* active = app.active_tab();
  // Page 1 of a file still being checked is laid out as its tab will show it.
  const bool picture = !active && chrome && first_picture::showing(app);

  if (workspace && chrome) {
    workspace::top_bar(app, host, free);
    if ((active && !active->hide_toolbar) || picture) {
      workspace::mode_bar(app, free);
      workspace::tool_row(app, free);
    }
  }

  // Top panels.
  if (!workspace && chrome) free.min.y += commands::menu_bar(app, host);
  if (!workspace && chrome && state.tab_bar)
    panel(free, {"tabs", Edge::Top}, [&] { state.tab_bar(app); });
  if (!workspace && chrome && !(active && active->hide_toolbar))
    panel(free, {"toolbar", Edge::Top}, [&] { chrome::toolbar(app, host); });
  if (!workspace && chrome && quickbar::wants_panel_below(app))
    panel(free, {"quickaccess", Edge::Top}, [&] { quickbar::panel_below(app, host); });
  // The find bar stays available in read mode.
  if (app.find.bar_open && !app.full_screen)
    panel(free, {"findbar", Edge::Top}, [&] { chrome::find_bar(app, host); });
  if (chrome && chrome::has_tool_props(app.tool, app.tool_state.comment))
    panel(free, {"toolprops", Edge::Top}, [&] { chrome::tool_props_bar(app); });
  if (chrome && app.prepare && !app.tabs.empty())
    panel(free, {"prepareform", Edge::Top}, [&] { prepare::toolbar(app); });
  if (chrome && app.edit_content && !app.tabs.empty())
    panel(free, {"editcontent", Edge::Top}, [&] { content_edit::toolbar(app); });

  // Information bars, each deciding whether it has something to show.
  safety::changed_bar(app, free);
  limits_guard::bar(app, free);
  conformance::pdfa_bar(app, free);
  share::cloud::bar(app, free);
  share::review::bar(app, free);

  // Bottom and side panels.
  if (chrome) {
    if (!chrome_hides_statusbar(app)) {
      panel(free, {"status", Edge::Bottom}, [&] {
        if (state.status_bar) {
          state.status_bar(app);
        } else {
          a11y::text(app.visible_status().value_or(std::string()));
        }
      });
    }
    if (app.prepare && !app.tabs.empty()) {
      const float width = panel(free, {"formfields", Edge::Right, app.prepare->list_width, 96, true},
                                [&] { prepare::fields_panel(app); });
      if (app.prepare) app.prepare->list_width = width;
    }
    if (prefs.show_tools_pane)
      panel(free, {"toolspane", Edge::Right, kToolsPaneWidth, kToolsPaneWidth}, [&] {
        if (state.tools_pane)
          state.tools_pane(app);
        else
          chrome::tools_pane(app);
      });
    if (app.prefs.show_nav_pane && (active || picture)) {
      if (!workspace) {
        // A narrow margin so that the 18-point icons fit the strip.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4, 6});
        panel(free, {"navstrip", Edge::Left, kStripWidth, kStripWidth}, [&] { pane_strip(app); });
        ImGui::PopStyleVar();
      } else {
        workspace::rail(app, free);
      }
      if (app.nav_pane) {
        prefs.nav_pane_width = panel(
            free, {"navpane", Edge::Left, prefs.nav_pane_width, kNavPaneMin, true}, [&] {
              if (state.side_pane_contents) state.side_pane_contents(app);
            });
        // What the pane asked for while it drew.
        panes::handle_pane_actions(app, panes::pending(app));
      }
    }
  }

  // Central area: no margin and no fill of its own.
  if (state.central) {
    ImGui::SetNextWindowPos(free.min);
    ImGui::SetNextWindowSize({std::max(free.width(), 1.0f), std::max(free.height(), 1.0f)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    const bool shown = a11y::begin_window("central", nullptr, kPanelFlags | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (shown) state.central(app, workspace, chrome, free);
    a11y::end_window();
  }
  viewtools::loupe_window(app);
  viewtools::pan_zoom_window(app);

  // Find: take what the worker found. The first hit is revealed only in the frame that
  // selected it, so the view can be scrolled while a long search goes on.
  if (app.find.poll() && app.find.selected_by_poll && app.find.current) {
    const tab::Tab* t = app.active_tab();
    const auto& hit = app.find.hits[*app.find.current];
    if (t && app.find.doc_key == std::pair{t->id, t->generation}) app.reveal_hit(hit.page, hit.start, hit.end - hit.start);
  }
  // While it runs, look again within 50 ms rather than at once: a window that redrew without
  // a pause would take the processors its readers need.
  if (app.find.running && app.toolkit) app.toolkit->request_after(std::chrono::milliseconds(50));
  app.folder_search.poll();
  if (app.folder_search.running && app.toolkit) app.toolkit->request();

  // Session safety: checkpoints, the disk watch, close interception and its dialogs.
  safety::step(app, host);

  ext::frame(app);
  // After the extension dialogs, so that an accept meant for one of them reaches it first.
  plugins::frame(app);

  // Jobs: completions, first outputs, the Background Tasks window.
  jobs::OutputOpener<QuorselApp> opener;
  opener.open_document = [](QuorselApp& a, const std::filesystem::path& p) { a.open_path(p); };
  opener.open_with_system = state.job_files.open;
  jobs::poll(app.toolkit, app, app.jobs, opener);
  jobs::window(app.jobs, state.job_files);

  editors::show(app);
  // The Add Signature window, and a signature click waiting for one.
  fillsign::frame(app);
  // The Playing window and the question before media goes to the desktop's player.
  media_player::frame(app);

  // Dialog hosts.
  measure::find_location_dialog(app);
  page_marks::dialogs(app);
  navigation_edit::link_dialog(app);
  prepare::dialogs(app);
  submit::frame(app);
  content_edit::editor(app);
  dialogs::show(app);

  // Attach File: the place the tool recorded gets the file the user picks now.
  editors::attach_pending(app);

  // Messages, once every tool and editor has run: a failed edit becomes the error the dialog
  // shows from the next frame on, a refusal the status line.
  if (auto message = std::exchange(app.tool_state.message, std::nullopt)) app.dialogs.error = std::move(*message);
  if (auto status = std::exchange(app.tool_state.status, std::nullopt)) app.set_status(std::move(*status));

  // The OS window follows this window's full-screen flag, whatever changed it this frame
  // (the command, Escape, a document's open parameters or action).
  host.set_fullscreen(app.full_screen);
}

}  // namespace tirven::app
