#include "app/shell/chrome/menus.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/quickbar.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/shell.h"
#include "app/shell/window/windows.h"

namespace tirven::commands {

namespace a11y = app_a11y;

namespace {

// A sub-menu drawn by `body` while it is open.
template <class Body>
void sub(const char* label, Body&& body) {
  if (a11y::begin_menu(label)) {
    body();
    a11y::end_menu();
  }
}

// The entries of these rows, in this order.
void items(MenuFrame& f, std::initializer_list<std::string_view> ids) {
  for (const std::string_view id : ids) item(f, id);
}

void file_menu(MenuFrame& f) {
  auto& app = f.app;
  const bool opened = a11y::begin_menu("File");
  // The anchor the move-focus-to-menu-bar command focuses, open or not.
  a11y::menu_anchor(ImGui::GetCurrentContext(), a11y::last_item_id());
  if (!opened) return;
  item(f, "file.open");
  sub("Open Recent Files", [&] {
    if (app.prefs.recent_files.empty()) {
      a11y::text_disabled("No recent files");
      return;
    }
    for (std::size_t i = 0; i < app.prefs.recent_files.size(); ++i) {
      const auto& path = app.prefs.recent_files[i];
      ImGui::PushID(static_cast<int>(i));
      const std::string label = path.filename().string();
      if (a11y::menu_item(label.c_str())) {
        Cmd c = commands::cmd("file.open_path");
        c.path = path;
        f.chosen = std::move(c);
      }
      a11y::tooltip(path.string());
      ImGui::PopID();
    }
  });
  items(f, {"file.reopen_session", "file.reopen_closed"});
  ImGui::Separator();
  items(f, {"file.save", "file.save_as"});
  sub("Save as Other", [&] {
    items(f, {"file.save_as_word", "file.save_as_excel", "file.save_as_powerpoint", "file.save_as_html",
              "file.save_as_rtf", "file.save_as_xml"});
    ImGui::Separator();
    items(f, {"file.save_as_text", "file.save_as_images", "file.export_images"});
  });
  items(f, {"file.compress", "file.protect", "file.revert"});
  ImGui::Separator();
  items(f, {"file.close", "file.close_all"});
  ImGui::Separator();
  items(f, {"file.properties", "file.print"});
  ImGui::Separator();
  item(f, "file.quit");
  a11y::end_menu();
}

void edit_menu(MenuFrame& f) {
  if (!a11y::begin_menu("Edit")) return;
  items(f, {"edit.undo", "edit.redo"});
  ImGui::Separator();
  items(f, {"edit.copy", "edit.delete", "edit.select_all", "edit.deselect"});
  ImGui::Separator();
  items(f, {"edit.snapshot", "edit.spell_check", "edit.look_up"});
  ImGui::Separator();
  items(f, {"edit.find", "edit.advanced_search"});
  sub("Search Results", [&] { items(f, {"edit.find_next", "edit.find_prev"}); });
  ImGui::Separator();
  sub("Accessibility", [&] { items(f, {"edit.accessibility_setup", "edit.reading_options"}); });
  ImGui::Separator();
  item(f, "edit.preferences");
  a11y::end_menu();
}

void view_menu(MenuFrame& f) {
  auto& app = f.app;
  const tab::Tab* t = app.active_tab();
  if (!a11y::begin_menu("View")) return;
  sub("Rotate View", [&] { items(f, {"view.rotate_cw", "view.rotate_ccw"}); });
  sub("Page Navigation", [&] {
    items(f, {"view.first_page", "view.prev_page", "view.next_page", "view.last_page", "view.go_to_page"});
    ImGui::Separator();
    items(f, {"view.prev_view", "view.next_view"});
  });
  sub("Page Display", [&] {
    static constexpr std::array<std::string_view, 4> kLayouts{"view.layout_single", "view.layout_continuous",
                                                              "view.layout_two", "view.layout_two_continuous"};
    for (std::uint8_t i = 0; i < kLayouts.size(); ++i)
      check(f, kLayouts[i], t && static_cast<std::uint8_t>(t->layout) == i);
    ImGui::Separator();
    check(f, "view.gaps", app.prefs.show_gaps);
    check(f, "view.cover_page", t && t->cover_page);
    ImGui::Separator();
    check(f, "view.auto_scroll", t && t->auto_scroll.on);
  });
  shell::view_menu_page_items(app);
  sub("Zoom", [&] {
    items(f, {"view.zoom_to", "view.marquee_zoom"});
    ImGui::Separator();
    items(f, {"view.actual_size", "view.fit_page", "view.fit_width", "view.fit_height", "view.fit_visible"});
    ImGui::Separator();
    items(f, {"view.reflow", "view.zoom_in", "view.zoom_out"});
    ImGui::Separator();
    // The same command as the second entry; its own id keeps the two apart for the toolkit.
    item(f, "view.marquee_zoom", "##again");
    check(f, "view.pan_zoom", app.view_tools.pan_zoom);
    item(f, "view.loupe");
  });
  sub("Show/Hide", [&] {
    sub("Navigation Panes", [&] {
      check(f, "view.nav_pane", app.prefs.show_nav_pane);
      static constexpr std::array kPanes{Pane::Thumbnails, Pane::Bookmarks, Pane::Comments,
                                         Pane::Attachments, Pane::Layers,    Pane::Signatures,
                                         Pane::Articles,   Pane::Destinations, Pane::Search};
      for (const Pane pane : kPanes) {
        const auto value = static_cast<std::uint8_t>(pane);
        check(f, commands::of("view.pane_thumbnails", value).id, app.prefs.show_nav_pane && app.nav_pane == value);
      }
      item(f, "view.reset_panes");
    });
    check(f, "view.tools_pane", app.prefs.show_tools_pane);
    sub("Rulers & Grids", [&] {
      check(f, "view.rulers", app.prefs.show_rulers);
      check(f, "view.guides", app.prefs.show_guides);
      item(f, "view.clear_guides");
      check(f, "view.grid", app.prefs.show_grid);
      check(f, "view.snap_to_grid", app.prefs.snap_to_grid);
    });
    check(f, "view.coordinates", app.prefs.show_coordinates);
  });
  if (t && t->portfolio) check(f, "view.portfolio", t->show_portfolio);
  sub("Display Theme", [&] {
    static constexpr std::array<std::string_view, 3> kThemes{"view.theme_system", "view.theme_light",
                                                             "view.theme_dark"};
    for (std::uint8_t i = 0; i < kThemes.size(); ++i)
      check(f, kThemes[i], static_cast<std::uint8_t>(app.prefs.theme) == i);
    shell::theme_menu_items(app);
  });
  ImGui::Separator();
  items(f, {"view.read_mode", "view.full_screen"});
  ImGui::Separator();
  sub("Read Out Loud", [&] {
    items(f, {"view.read_aloud", "view.read_aloud_page", "view.read_aloud_to_end", "view.read_aloud_pause",
              "view.read_aloud_stop"});
  });
  check(f, "view.line_weights", app.prefs.line_weights);
  shell::view_menu_end_items(app);
  a11y::end_menu();
}

void tools_menu(MenuFrame& f) {
  if (!a11y::begin_menu("Tools")) return;
  sub("Comment", [&] {
    items(f, {"tool.note", "tool.highlight", "tool.underline", "tool.strikeout", "tool.squiggly", "tool.insert_text",
              "tool.replace_text", "tool.textbox", "tool.typewriter", "tool.callout", "tool.line", "tool.arrow",
              "tool.rectangle", "tool.oval", "tool.polygon", "tool.polyline", "tool.cloud", "tool.pencil",
              "tool.eraser", "tool.stamp", "tool.attach_file", "tool.record_audio"});
    ImGui::Separator();
    items(f, {"comment.import", "comment.export", "comment.summarize", "comment.flatten"});
  });
  sub("Fill & Sign", [&] {
    items(f, {"tool.fs_text", "tool.fs_check", "tool.fs_cross", "tool.fs_circle", "tool.fs_line", "tool.fs_dot",
              "tool.fs_signature", "tool.fs_initials"});
  });
  sub("Forms", [&] { items(f, {"forms.highlight", "forms.clear", "forms.import", "forms.export"}); });
  sub("Certificates", [&] { items(f, {"sign.digital", "sign.timestamp", "sign.validate"}); });
  sub("Measure", [&] {
    items(f, {"tool.measure_distance", "tool.measure_perimeter", "tool.measure_area", "measure.scale",
              "measure.find_location"});
  });
  ImGui::Separator();
  items(f, {"tools.organize", "forms.prepare"});
  sub("Edit PDF", [&] {
    items(f, {"tools.header_footer", "tools.watermark", "tools.background", "tools.bates"});
    ImGui::Separator();
    items(f, {"tools.edit_content", "tools.add_text"});
    ImGui::Separator();
    item(f, "tool.link");
  });
  items(f, {"tools.combine", "tools.compare", "tool.redact", "tools.apply_redactions", "file.protect",
            "tools.remove_security", "tools.js_console"});
  a11y::end_menu();
}

void window_menu(MenuFrame& f) {
  auto& app = f.app;
  if (!a11y::begin_menu("Window")) return;
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (a11y::selectable(app.tabs[i].title.c_str(), i == app.active)) {
      app.active = i;
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
  ImGui::Separator();
  sub("Tile", [&] {
    check(f, "window.tile_horizontally", app.tile_mode == 0);
    check(f, "window.tile_vertically", app.tile_mode == 1);
    item(f, "window.stop_tiling");
  });
  const tab::Tab* t = app.active_tab();
  const std::uint8_t split = t ? t->split_mode : 0;
  check(f, "window.split", split != 0);
  check(f, "window.spreadsheet_split", split == 2);
  item(f, "window.remove_split");
  ImGui::Separator();
  item(f, "file.close_all");
  windows::window_menu(app);
  a11y::end_menu();
}

void help_menu(MenuFrame& f) {
  if (!a11y::begin_menu("Help")) return;
  items(f, {"help.help", "help.about"});
  ext::help_items(f.app);
  a11y::end_menu();
}

}  // namespace

std::string check_label(std::string_view label, bool checked) {
  std::string out = checked ? "\u2714 " : "    ";
  out += label;
  return out;
}

namespace {

void entry(MenuFrame& frame, const char* label, const ext::CommandRow& row, std::optional<bool> checked) {
  const Cmd cmd = catalog::cmd_of(row);
  std::string shortcut;
  if (const auto s = keys::binding_for_cmd(cmd)) shortcut = keys::display(*s);
  const bool enabled = !ext::unavailable(frame.app, row);
  const bool clicked = a11y::menu_item(label, shortcut.empty() ? nullptr : shortcut.c_str(), false, enabled);
  // Screen readers and scripts read the shortcut and the check state from the node.
  if (!shortcut.empty()) a11y::describe(shortcut);
  if (auto* plugin = a11y::A11yPlugin::of(); plugin && plugin->building() && checked)
    if (auto* node = plugin->last()) node->checked = *checked;
  if (clicked) frame.chosen = cmd;
}

}  // namespace

void item(MenuFrame& frame, std::string_view id, std::string_view toolkit_id) {
  const ext::CommandRow* row = catalog::core_row(id);
  if (!row) return;
  const std::string label = std::string(ext::menu_title(frame.app, *row)) + std::string(toolkit_id);
  entry(frame, label.c_str(), *row, std::nullopt);
}

void check(MenuFrame& frame, std::string_view id, bool checked) {
  const ext::CommandRow* row = catalog::core_row(id);
  if (!row) return;
  // The id stays the same whether checked or not, so that hover and focus survive a toggle.
  const std::string_view label = ext::menu_title(frame.app, *row);
  const std::string shown = check_label(label, checked) + "###" + std::string(label);
  entry(frame, shown.c_str(), *row, checked);
}

void menus(app::QuorselApp& app, Windows& windows) {
  MenuFrame f{app, windows, std::nullopt};
  file_menu(f);
  edit_menu(f);
  ext::menus(app);
  view_menu(f);
  tools_menu(f);
  window_menu(f);
  help_menu(f);
  if (f.chosen) run(app, windows, *f.chosen);
}

float menu_bar(app::QuorselApp& app, Windows& windows) {
  // The toolkit's main menu bar lies along the top of the window, over the panels' room.
  if (!a11y::begin_main_menu_bar()) return 0;
  const float height = ImGui::GetWindowSize().y;
  menus(app, windows);
  a11y::end_main_menu_spill();
  quickbar::in_menu_bar(app, windows);
  a11y::end_main_menu_bar();
  return height;
}

}  // namespace tirven::commands
