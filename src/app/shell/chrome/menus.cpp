#include "app/shell/chrome/menus.h"

#include "app/comment/measure/measure.h"

#include <array>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/quickbar.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/shell.h"
#include "app/shell/window/windows.h"

namespace tirven::commands {

namespace a11y = app_a11y;

namespace {

using tools::Tool;

// The row's own command.
Cmd plain(std::string_view id) { return commands::cmd(id); }

// The command with this value among the rows of `id`'s family (layouts, zoom modes, panes...).
Cmd family(std::string_view id, std::uint8_t value) { return commands::of(id, value); }

Cmd tool(Tool t, std::string stamp = {}) {
  tools::ToolChoice choice;
  choice.tool = t;
  choice.stamp = std::move(stamp);
  return commands::of("tool.select", 0, std::move(choice));
}

// A sub-menu drawn by `body` while it is open.
template <class Body>
void sub(const char* label, Body&& body) {
  if (a11y::begin_menu(label)) {
    body();
    a11y::end_menu();
  }
}

void file_menu(MenuFrame& f) {
  const bool doc = f.state.has_document;
  auto& app = f.app;
  const bool opened = a11y::begin_menu("File");
  // The anchor the move-focus-to-menu-bar command focuses, open or not.
  a11y::menu_anchor(ImGui::GetCurrentContext(), a11y::last_item_id());
  if (!opened) return;
  item(f, "Open\u2026", plain("file.open"), true);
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
        Cmd c = plain("file.open_path");
        c.path = path;
        f.chosen = std::move(c);
      }
      a11y::tooltip(path.string());
      ImGui::PopID();
    }
  });
  item(f, "Reopen PDFs from Last Session", plain("file.reopen_session"), !app.prefs.last_session.empty());
  item(f, "Reopen Closed Tab", plain("file.reopen_closed"), !app.closed_paths.empty());
  ImGui::Separator();
  item(f, "Save", plain("file.save"), doc && f.state.modified);
  item(f, "Save As\u2026", plain("file.save_as"), doc);
  sub("Save as Other", [&] {
    static constexpr std::array kFormats{ExportFormat::Docx, ExportFormat::Xlsx, ExportFormat::Pptx,
                                         ExportFormat::Html, ExportFormat::Rtf,  ExportFormat::Xml};
    for (const ExportFormat format : kFormats) {
      const std::string label = std::string(format_label(format)) + "\u2026";
      item(f, label.c_str(), family("file.save_as_word", static_cast<std::uint8_t>(format)), doc);
    }
    ImGui::Separator();
    item(f, "Text\u2026", plain("file.save_as_text"), doc);
    item(f, "Page Images (PNG)\u2026", plain("file.save_as_images"), doc);
    item(f, "Export All Images\u2026", plain("file.export_images"), doc);
  });
  item(f, "Compress PDF\u2026", plain("file.compress"), doc);
  item(f, "Protect Using Password\u2026", plain("file.protect"), doc);
  item(f, "Revert", plain("file.revert"), doc && f.state.modified);
  ImGui::Separator();
  item(f, "Close File", plain("file.close"), doc);
  item(f, "Close All", plain("file.close_all"), doc);
  ImGui::Separator();
  item(f, "Properties\u2026", plain("file.properties"), doc);
  item(f, "Print\u2026", plain("file.print"), doc);
  ImGui::Separator();
  item(f, "Quit Tirven", plain("file.quit"), true);
  a11y::end_menu();
}

void edit_menu(MenuFrame& f) {
  const bool doc = f.state.has_document;
  if (!a11y::begin_menu("Edit")) return;
  item(f, "Undo", plain("edit.undo"), f.state.can_undo);
  item(f, "Redo", plain("edit.redo"), f.state.can_redo);
  ImGui::Separator();
  item(f, "Copy", plain("edit.copy"), doc);
  item(f, "Delete", plain("edit.delete"), doc);
  item(f, "Select All", plain("edit.select_all"), doc);
  item(f, "Deselect All", plain("edit.deselect"), doc);
  ImGui::Separator();
  item(f, "Take a Snapshot", tool(Tool::Snapshot), doc);
  item(f, "Spell Check Comments & Fields\u2026", plain("edit.spell_check"), doc);
  item(f, "Look Up Selected Word", plain("edit.look_up"), doc);
  ImGui::Separator();
  item(f, "Find", plain("edit.find"), doc);
  item(f, "Advanced Search", plain("edit.advanced_search"), true);
  sub("Search Results", [&] {
    item(f, "Next Result", plain("edit.find_next"), doc);
    item(f, "Previous Result", plain("edit.find_prev"), doc);
  });
  ImGui::Separator();
  sub("Accessibility", [&] {
    item(f, "Accessibility Setup Assistant\u2026", plain("edit.accessibility_setup"), true);
    item(f, "Change Reading Options\u2026", plain("edit.reading_options"), true);
  });
  ImGui::Separator();
  item(f, "Preferences\u2026", plain("edit.preferences"), true);
  a11y::end_menu();
}

void view_menu(MenuFrame& f) {
  const bool doc = f.state.has_document;
  auto& app = f.app;
  const tab::Tab* t = app.active_tab();
  if (!a11y::begin_menu("View")) return;
  sub("Rotate View", [&] {
    item(f, "Clockwise", plain("view.rotate_cw"), doc);
    item(f, "Counterclockwise", plain("view.rotate_ccw"), doc);
  });
  sub("Page Navigation", [&] {
    item(f, "First Page", plain("view.first_page"), doc);
    item(f, "Previous Page", plain("view.prev_page"), doc);
    item(f, "Next Page", plain("view.next_page"), doc);
    item(f, "Last Page", plain("view.last_page"), doc);
    item(f, "Go To Page\u2026", plain("view.go_to_page"), doc);
    ImGui::Separator();
    item(f, "Previous View", plain("view.prev_view"), doc);
    item(f, "Next View", plain("view.next_view"), doc);
  });
  sub("Page Display", [&] {
    static constexpr std::array<const char*, 4> kLayouts{"Single Page View", "Enable Scrolling", "Two Page View",
                                                         "Two Page Scrolling"};
    for (std::uint8_t i = 0; i < kLayouts.size(); ++i)
      check(f, kLayouts[i], family("view.layout_single", i), t && static_cast<std::uint8_t>(t->layout) == i);
    ImGui::Separator();
    check(f, "Show Gaps Between Pages", plain("view.gaps"), app.prefs.show_gaps);
    check(f, "Show Cover Page in Two Page View", plain("view.cover_page"), t && t->cover_page);
    ImGui::Separator();
    check(f, "Automatically Scroll", plain("view.auto_scroll"), t && t->auto_scroll.on);
  });
  shell::view_menu_page_items(app);
  sub("Zoom", [&] {
    item(f, "Zoom To\u2026", plain("view.zoom_to"), doc);
    item(f, "Marquee Zoom", tool(Tool::MarqueeZoom), doc);
    ImGui::Separator();
    static constexpr std::array<std::pair<const char*, std::uint8_t>, 5> kModes{
        {{"Actual Size", 5}, {"Zoom to Page Level", 1}, {"Fit Width", 2}, {"Fit Height", 3}, {"Fit Visible", 4}}};
    for (const auto& [label, mode] : kModes) item(f, label, family("view.fit_page", mode), doc);
    ImGui::Separator();
    item(f, "Reflow", plain("view.reflow"), doc);
    item(f, "Zoom In", plain("view.zoom_in"), doc);
    item(f, "Zoom Out", plain("view.zoom_out"), doc);
    ImGui::Separator();
    // The same command as the second entry; its own id keeps the two apart for the toolkit.
    item(f, "Marquee Zoom##again", tool(Tool::MarqueeZoom), doc);
    check(f, "Pan & Zoom", plain("view.pan_zoom"), app.view_tools.pan_zoom);
    item(f, "Loupe Tool", tool(Tool::Loupe), doc);
  });
  sub("Show/Hide", [&] {
    sub("Navigation Panes", [&] {
      check(f, "Show Navigation Pane", plain("view.nav_pane"), app.prefs.show_nav_pane);
      static constexpr std::array kPanes{Pane::Thumbnails, Pane::Bookmarks, Pane::Comments,
                                         Pane::Attachments, Pane::Layers,    Pane::Signatures,
                                         Pane::Articles,   Pane::Destinations, Pane::Search};
      for (const Pane pane : kPanes) {
        const std::string label(pane_label(pane));
        const auto value = static_cast<std::uint8_t>(pane);
        check(f, label.c_str(), family("view.pane_thumbnails", value), app.prefs.show_nav_pane && app.nav_pane == value);
      }
      item(f, "Reset Panes", plain("view.reset_panes"), true);
    });
    check(f, "Tools Pane", plain("view.tools_pane"), app.prefs.show_tools_pane);
    sub("Rulers & Grids", [&] {
      check(f, "Rulers", plain("view.rulers"), app.prefs.show_rulers);
      check(f, "Guides", plain("view.guides"), app.prefs.show_guides);
      // Guides are not kept per tab yet, so there are none to clear.
      item(f, "Clear Guides", plain("view.clear_guides"), false);
      check(f, "Grid", plain("view.grid"), app.prefs.show_grid);
      check(f, "Snap to Grid", plain("view.snap_to_grid"), app.prefs.snap_to_grid);
    });
    check(f, "Cursor Coordinates", plain("view.coordinates"), app.prefs.show_coordinates);
  });
  if (t && t->portfolio) check(f, "Portfolio", plain("view.portfolio"), t->show_portfolio);
  sub("Display Theme", [&] {
    static constexpr std::array<const char*, 3> kThemes{"System Theme", "Light Gray", "Dark Gray"};
    for (std::uint8_t i = 0; i < kThemes.size(); ++i)
      check(f, kThemes[i], family("view.theme_system", i), static_cast<std::uint8_t>(app.prefs.theme) == i);
    shell::theme_menu_items(app);
  });
  ImGui::Separator();
  item(f, "Read Mode", plain("view.read_mode"), doc);
  item(f, "Full Screen Mode", plain("view.full_screen"), doc);
  ImGui::Separator();
  sub("Read Out Loud", [&] {
    const auto& reading = app.read_aloud;
    item(f, reading.on ? "Deactivate Read Out Loud" : "Activate Read Out Loud", plain("view.read_aloud"),
         doc || reading.on);
    item(f, "Read This Page Only", plain("view.read_aloud_page"), doc && reading.on);
    item(f, "Read to End of Document", plain("view.read_aloud_to_end"), doc && reading.on);
    item(f, reading.paused ? "Resume" : "Pause", plain("view.read_aloud_pause"), reading.busy());
    item(f, "Stop", plain("view.read_aloud_stop"), reading.busy());
  });
  check(f, "Line Weights", plain("view.line_weights"), app.prefs.line_weights);
  shell::view_menu_end_items(app);
  a11y::end_menu();
}

void tools_menu(MenuFrame& f) {
  const bool doc = f.state.has_document;
  if (!a11y::begin_menu("Tools")) return;
  auto tools_of = [&](std::initializer_list<Tool> list) {
    for (const Tool t : list) {
      const std::string label(tools::label(t));
      item(f, label.c_str(), t == Tool::Stamp ? tool(t, "Approved") : tool(t), doc);
    }
  };
  sub("Comment", [&] {
    tools_of({Tool::StickyNote, Tool::Highlight, Tool::Underline, Tool::Strikethrough, Tool::Squiggly,
              Tool::InsertText, Tool::ReplaceText, Tool::TextBox, Tool::Typewriter, Tool::Callout, Tool::Line,
              Tool::Arrow, Tool::Rectangle, Tool::Oval, Tool::Polygon, Tool::ConnectedLines, Tool::Cloud,
              Tool::Draw, Tool::Eraser, Tool::Stamp, Tool::AttachFile, Tool::RecordAudio});
    ImGui::Separator();
    item(f, "Import Comments\u2026", plain("comment.import"), doc);
    item(f, "Export Comments\u2026", plain("comment.export"), doc);
    item(f, "Summarize Comments\u2026", plain("comment.summarize"), doc);
    item(f, "Flatten Comments", plain("comment.flatten"), doc);
  });
  sub("Fill & Sign", [&] {
    tools_of({Tool::FsText, Tool::FsCheck, Tool::FsCross, Tool::FsCircle, Tool::FsLine, Tool::FsDot,
              Tool::FsSignature, Tool::FsInitials});
  });
  sub("Forms", [&] {
    item(f, "Highlight Existing Fields", plain("forms.highlight"), doc);
    item(f, "Clear Form", plain("forms.clear"), doc);
    item(f, "Import Data\u2026", plain("forms.import"), doc);
    item(f, "Export Data\u2026", plain("forms.export"), doc);
  });
  sub("Certificates", [&] {
    item(f, "Digitally Sign\u2026", plain("sign.digital"), doc);
    item(f, "Timestamp Document", plain("sign.timestamp"), doc);
    item(f, "Validate All Signatures", plain("sign.validate"), doc);
  });
  sub("Measure", [&] {
    tools_of({Tool::Distance, Tool::Perimeter, Tool::Area});
    item(f, "Scale Ratio\u2026", plain("measure.scale"), doc);
    // Enabled by a geospatial viewport on one of the first 50 pages.
    const tab::Tab* active = f.app.active_tab();
    item(f, "Find a Location\u2026", plain("measure.find_location"), doc && active && active->doc && measure::has_map(*active->doc));
  });
  ImGui::Separator();
  item(f, "Organize Pages\u2026", plain("tools.organize"), doc);
  item(f, "Prepare Form", plain("forms.prepare"), doc);
  sub("Edit PDF", [&] {
    static constexpr std::array<const char*, 4> kMarks{"Header & Footer\u2026", "Watermark\u2026",
                                                       "Background\u2026", "Bates Numbering\u2026"};
    for (std::uint8_t i = 0; i < kMarks.size(); ++i) item(f, kMarks[i], family("tools.header_footer", i), doc);
    ImGui::Separator();
    item(f, f.app.edit_content ? "Close Edit Text & Images" : "Edit Text & Images", plain("tools.edit_content"), doc);
    item(f, "Add Text", plain("tools.add_text"), doc);
    ImGui::Separator();
    item(f, "Link: Add or Edit", tool(Tool::Link), doc);
  });
  item(f, "Combine Files\u2026", plain("tools.combine"), true);
  item(f, "Compare Files\u2026", plain("tools.compare"), true);
  item(f, "Redact: Mark Text & Areas", tool(Tool::MarkForRedaction), doc);
  item(f, "Redact: Apply Redactions", plain("tools.apply_redactions"), doc);
  item(f, "Protect Using Password\u2026", plain("file.protect"), doc);
  item(f, "Remove Security", plain("tools.remove_security"), doc);
  item(f, "JavaScript Console", plain("tools.js_console"), true);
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
    check(f, "Horizontally", family("window.tile_horizontally", 0), app.tile_mode == 0);
    check(f, "Vertically", family("window.tile_horizontally", 1), app.tile_mode == 1);
    item(f, "Stop Tiling", family("window.tile_horizontally", 2), app.tile_mode != 2 && app.tabs.size() > 1);
  });
  const tab::Tab* t = app.active_tab();
  const std::uint8_t split = t ? t->split_mode : 0;
  check(f, "Split", plain("window.split"), split != 0);
  check(f, "Spreadsheet Split", plain("window.spreadsheet_split"), split == 2);
  item(f, "Remove Split", plain("window.remove_split"), split != 0);
  ImGui::Separator();
  item(f, "Close All", plain("file.close_all"), f.state.has_document);
  windows::window_menu(app);
  a11y::end_menu();
}

void help_menu(MenuFrame& f) {
  if (!a11y::begin_menu("Help")) return;
  item(f, "Tirven Help", plain("help.help"), true);
  item(f, "About Tirven", plain("help.about"), true);
  ext::help_items(f.app);
  a11y::end_menu();
}

}  // namespace

MenuState menu_state(const app::QuorselApp& app) {
  MenuState s;
  const tab::Tab* t = app.active_tab();
  if (!t) return s;
  s.has_document = true;
  s.modified = t->modified;
  s.can_undo = !t->undo_list.empty();
  s.can_redo = !t->redo_list.empty();
  return s;
}

std::string check_label(std::string_view label, bool checked) {
  std::string out = checked ? "\u2714 " : "    ";
  out += label;
  return out;
}

namespace {

void entry(MenuFrame& frame, const char* label, const Cmd& cmd, bool enabled, std::optional<bool> checked) {
  std::string shortcut;
  if (const auto s = keys::binding_for_cmd(cmd)) shortcut = keys::display(*s);
  const bool clicked = a11y::menu_item(label, shortcut.empty() ? nullptr : shortcut.c_str(), false, enabled);
  // Screen readers and scripts read the shortcut and the check state from the node.
  if (!shortcut.empty()) a11y::describe(shortcut);
  if (auto* plugin = a11y::A11yPlugin::of(); plugin && plugin->building() && checked)
    if (auto* node = plugin->last()) node->checked = *checked;
  if (clicked) frame.chosen = cmd;
}

}  // namespace

void item(MenuFrame& frame, const char* label, const Cmd& cmd, bool enabled) {
  entry(frame, label, cmd, enabled, std::nullopt);
}

void check(MenuFrame& frame, const char* label, const Cmd& cmd, bool checked) {
  // The id stays the same whether checked or not, so that hover and focus survive a toggle.
  const std::string shown = check_label(label, checked) + "###" + label;
  entry(frame, shown.c_str(), cmd, true, checked);
}

void menus(app::QuorselApp& app, Windows& windows) {
  MenuFrame f{app, windows, menu_state(app), std::nullopt};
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
  quickbar::in_menu_bar(app, windows);
  a11y::end_main_menu_bar();
  return height;
}

}  // namespace tirven::commands
