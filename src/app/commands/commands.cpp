#include "app/commands/commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "app/core/app.h"
#include "app/keys/keys_app.h"
#include "app/view/geom.h"
#include "app/view/view.h"
#include "app/view/viewtools.h"
#include "core/document/security.h"

namespace tirven::commands {

namespace {

using Kind = Cmd::Kind;

// The top of the current page, for the view to go to once the layout has changed.
void target_current_page(tab::Tab& t) { t.nav_target = tab::NavTarget{t.page, std::nullopt, std::nullopt}; }

void step_row(app::QuorselApp& app, tab::Tab& t, bool forward) {
  const auto rows = geom::rows(t);
  std::size_t at = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::ranges::find(rows[i], t.page) != rows[i].end()) {
      at = i;
      break;
    }
  std::size_t to = 0;
  if (forward) {
    if (at + 1 >= rows.size()) return;
    to = at + 1;
  } else {
    if (at == 0) return;
    to = at - 1;
  }
  if (rows[to].empty()) return;
  app.go_to(std::ranges::min(rows[to]));
}

// The position is the index of the entry shown; it equals the history's length just after a
// jump, when the view shown has no entry yet. (Read as a count, Back from the first entry would
// have nothing to show, and Back after Forward would record the shown entry twice.)
void step_history(app::QuorselApp& app, tab::Tab& t, bool forward) {
  const bool gaps = app.prefs.show_gaps;
  if (forward) {
    if (t.history_pos + 1 >= t.history.size()) return;
    ++t.history_pos;
  } else {
    if (t.history_pos == 0) return;
    // Keep where Back was pressed, so that Forward can come back to it.
    if (t.history_pos >= t.history.size()) {
      t.history_pos = t.history.size();
      t.history.push_back(view::current_pos(t, gaps));
    }
    --t.history_pos;
  }
  view::restore_pos(t, app.doc_area, t.history[t.history_pos], gaps);
}

// The zoom as a whole percentage: 1.25 gives "125", 0.333 gives "33".
std::string percent(float zoom) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(zoom) * 100.0);
  return text;
}

void select_all(tab::Tab& t) {
  const std::size_t pages = t.doc->page_count();
  if (pages == 0) return;
  const auto last = t.text_page(pages - 1);
  const std::size_t n = last ? last->chars.size() : 0;
  t.text_sel = tab::TextSel{{0, 0}, {pages - 1, n == 0 ? 0 : n - 1}};
}

}  // namespace

std::string_view format_label(ExportFormat format) {
  static constexpr std::array<std::string_view, kExportFormatCount> kLabels{
      "Microsoft Word (.docx)", "Microsoft Excel (.xlsx)", "Microsoft PowerPoint (.pptx)", "HTML web page (.html)",
      "Rich Text Format (.rtf)", "Plain text (.txt)", "XML structure (.xml)", "PNG images", "JPEG images",
      "TIFF images", "BMP images"};
  return kLabels[static_cast<std::size_t>(format) % kLabels.size()];
}

std::string_view pane_label(Pane pane) {
  static constexpr std::array<std::string_view, 9> kLabels{
      "Page Thumbnails", "Bookmarks", "Attachments", "Layers", "Destinations", "Comments", "Signatures", "Search",
      "Articles"};
  return kLabels[static_cast<std::size_t>(pane) % kLabels.size()];
}

void select_tool(app::QuorselApp& app, const tools::ToolChoice& choice) {
  tab::Tab* t = app.active_tab();
  if (t && tools::needs_comment_permission(choice.tool, choice.comment)) {
    if (auto refused = tools::refusal(*t)) {
      app.set_status(std::move(*refused));
      return;
    }
  }
  // A markup tool picked over a text selection marks it up and stays unpicked.
  if (t && t->text_sel && tools::marks_selection(choice.tool)) {
    const tab::TextSel sel = *t->text_sel;
    t->text_sel.reset();
    tools::markup_selection(*t, app.visible_pages, app.prefs, app.tool_state, choice.tool, sel);
    return;
  }
  if (choice.tool != tools::Tool::AttachFile) {
    app.tool_state.props.reset();
    app.tool_state.points.clear();
  }
  app.tool = choice.tool;
  if (choice.tool == tools::Tool::Stamp) app.tool_state.stamp = choice.stamp;
  if (choice.tool == tools::Tool::CommentTool) {
    app.tool_state.comment = choice.comment;
    app.tool_state.tick = choice.tick;
    app.tool_state.tick_size = choice.tick_size;
  }
}

void run(app::QuorselApp& app, Windows& windows, const Cmd& cmd) {
  tab::Tab* t = app.active_tab();
  const bool gaps = app.prefs.show_gaps;
  switch (cmd.kind) {
    case Kind::Open: {
      const std::vector<app::FileFilter> filters{
          {"PDF", {"pdf"}}, {"Form data", {"fdf", "xfdf"}}, {"All files", {"*"}}};
      for (const auto& path : app.file_dialogs->open_files(filters, true)) app.open_path(path);
      return;
    }
    case Kind::OpenPath:
      app.open_path(cmd.path);
      return;
    case Kind::Rulers:
      app.prefs.show_rulers = !app.prefs.show_rulers;
      app.save_prefs();
      return;
    case Kind::Guides:
      app.prefs.show_guides = !app.prefs.show_guides;
      app.save_prefs();
      return;
    case Kind::ClearGuides:
      if (t) t->guides.clear();
      return;
    case Kind::Close:
      if (t) app.close_tab(app.active, false);
      return;
    case Kind::Save:
      app.save_inner(false, false);
      return;
    case Kind::SaveAs:
      app.save_inner(true, false);
      return;
    case Kind::Properties:
      app.dialogs.show_properties = t != nullptr;
      return;
    case Kind::Preferences:
      app.dialogs.show_preferences = true;
      return;
    case Kind::AdvancedSearch:
      // The search page of the navigation pane comes with the find issue's pane.
      app.dialogs.show_search = true;
      app.prefs.show_nav_pane = true;
      return;
    case Kind::AccessibilitySetup:
    case Kind::ReadingOptions:
      app.dialogs.show_accessibility = true;
      return;
    case Kind::About:
      app.dialogs.show_about = true;
      return;
    case Kind::Help:
      app.dialogs.show_help = true;
      return;
    case Kind::MeasureScale:
      app.dialogs.show_scale_ratio = true;
      return;
    case Kind::Quit:
      windows.request_quit();
      return;
    case Kind::Undo:
      if (t) t->undo();
      return;
    case Kind::Redo:
      if (t) t->redo();
      return;

    case Kind::Copy:
      app.copy();
      return;
    case Kind::SelectAll:
      if (t) select_all(*t);
      return;
    case Kind::Deselect:
      if (t) {
        t->text_sel.reset();
        t->selected_annot.reset();
      }
      return;

    case Kind::RotateCw:
    case Kind::RotateCcw:
      if (t) {
        t->rotation = (t->rotation + (cmd.kind == Kind::RotateCw ? 90 : 270)) % 360;
        target_current_page(*t);
      }
      return;
    case Kind::FirstPage:
      if (t) app.go_to(0);
      return;
    case Kind::LastPage:
      if (t) app.go_to(t->doc->page_count() == 0 ? 0 : t->doc->page_count() - 1);
      return;
    case Kind::PrevPage:
    case Kind::NextPage:
      if (t) step_row(app, *t, cmd.kind == Kind::NextPage);
      return;
    case Kind::GoToPage:
      app.dialogs.goto_page = t && t->page < t->page_labels.size() ? t->page_labels[t->page] : std::string();
      return;
    case Kind::PrevView:
    case Kind::NextView:
      if (t) step_history(app, *t, cmd.kind == Kind::NextView);
      return;
    case Kind::Layout:
      if (t && cmd.value <= static_cast<std::uint8_t>(prefs::PageLayout::TwoContinuous)) {
        t->layout = static_cast<prefs::PageLayout>(cmd.value);
        t->spread = geom::layout_kind_spread_start(*t, t->page);
        target_current_page(*t);
      }
      return;
    case Kind::Gaps:
      app.prefs.show_gaps = !app.prefs.show_gaps;
      return;
    case Kind::CoverPage:
      if (t) t->cover_page = !t->cover_page;
      return;
    case Kind::AutoScroll:
      if (t) t->auto_scroll = tab::AutoScroll{!t->auto_scroll.on, 1.0f};
      return;
    case Kind::ZoomTo:
      app.dialogs.zoom_to = t ? percent(t->zoom) : std::string();
      return;
    case Kind::ZoomIn:
    case Kind::ZoomOut:
      if (t) {
        const float z = cmd.kind == Kind::ZoomIn ? geom::zoom_in(t->zoom) : geom::zoom_out(t->zoom);
        t->zoom_mode = prefs::ZoomMode::Custom;
        view::anchor_zoom(*t, app.doc_area, std::nullopt, gaps, z);
      }
      return;
    case Kind::ZoomMode: {
      // Custom is never carried: a zoom mode row always names a mode the view applies.
      const auto mode = static_cast<prefs::ZoomMode>(cmd.value);
      if (cmd.value == 0 || mode > prefs::ZoomMode::ActualSize) return;
      app.reflow = false;
      if (!t) return;
      t->zoom_mode = mode;
      if (mode == prefs::ZoomMode::ActualSize) view::anchor_zoom(*t, app.doc_area, std::nullopt, gaps, 1.0f);
      return;
    }
    case Kind::Reflow:
      app.reflow = !app.reflow;
      return;
    case Kind::PanZoom:
      app.view_tools.pan_zoom = !app.view_tools.pan_zoom;
      return;
    case Kind::Split:
    case Kind::SpreadsheetSplit:
    case Kind::RemoveSplit:
      if (t) {
        const std::uint8_t mode = cmd.kind == Kind::Split ? 1 : cmd.kind == Kind::SpreadsheetSplit ? 2 : 0;
        viewtools::set_split(*t, t->split_mode == mode ? 0 : mode);
      }
      return;
    case Kind::Tile:
      if (cmd.value <= 2) app.tile_mode = app.tile_mode == cmd.value ? 2 : cmd.value;
      return;
    case Kind::SelectTool:
      select_tool(app, cmd.tool);
      return;
    case Kind::Attach:
      app.add_attachment();
      return;
    case Kind::ReopenClosed:
      if (!app.closed_paths.empty()) {
        const auto path = app.closed_paths.back();
        app.closed_paths.pop_back();
        app.open_path(path);
      }
      return;
    case Kind::CloseAll:
      // From the last tab, so that indices of the tabs still to close stay valid; a modified
      // tab stops here with its question.
      while (!app.tabs.empty() && !app.dialogs.unsaved) {
        const std::size_t before = app.tabs.size();
        app.close_tab(before - 1, false);
        if (app.tabs.size() == before) break;
      }
      return;
    case Kind::NavPane:
      app.prefs.show_nav_pane = !app.prefs.show_nav_pane;
      return;
    case Kind::ToolsPane:
      app.prefs.show_tools_pane = !app.prefs.show_tools_pane;
      return;
    case Kind::Pane:
      // The navigation pane has the first four panes so far.
      if (cmd.value <= static_cast<std::uint8_t>(Pane::Layers)) {
        app.nav_pane = cmd.value;
        app.prefs.show_nav_pane = true;
      }
      return;
    case Kind::FullScreen:
      app.full_screen = !app.full_screen;
      return;
    case Kind::ReadMode:
      app.read_mode = !app.read_mode;
      return;
    case Kind::Organize:
      // The organize view itself comes later; the window's mode follows the flag already.
      if (t) app.organize_view = true;
      return;
    case Kind::Theme:
      if (cmd.value <= static_cast<std::uint8_t>(prefs::Theme::Dark)) app.prefs.theme = static_cast<prefs::Theme>(cmd.value);
      return;

    // Commands whose features come with later work: they do nothing yet.
    case Kind::ReopenSession:
    case Kind::SaveAsText:
    case Kind::SaveAsFormat:
    case Kind::SaveAsImages:
    case Kind::Revert:
    case Kind::Print:
    case Kind::Delete:
    case Kind::Find:
    case Kind::FindNext:
    case Kind::FindPrev:
    case Kind::ResetPanes:
    case Kind::ReadAloud:
    case Kind::ReadAloudPage:
    case Kind::ReadAloudToEnd:
    case Kind::ReadAloudPause:
    case Kind::ReadAloudStop:
    case Kind::FindLocation:
    case Kind::PageMarks:
    case Kind::PrepareForm:
    case Kind::EditContent:
    case Kind::AddText:
    case Kind::AddField:
    case Kind::DetectFields:
    case Kind::ArrangeFields:
    case Kind::Portfolio:
    case Kind::Grid:
    case Kind::SnapToGrid:
    case Kind::Coordinates:
    case Kind::LineWeights:
    case Kind::ImportComments:
    case Kind::ExportComments:
    case Kind::SummarizeComments:
    case Kind::ClearForm:
    case Kind::ImportFormData:
    case Kind::ExportFormData:
    case Kind::HighlightFields:
    case Kind::Protect:
    case Kind::RemoveSecurity:
    case Kind::MarkRedactions:
    case Kind::ApplyRedactions:
    case Kind::FlattenComments:
    case Kind::Combine:
    case Kind::Compare:
    case Kind::Sign:
    case Kind::Timestamp:
    case Kind::ValidateSignatures:
    case Kind::LookUp:
    case Kind::SpellCheck:
    case Kind::JsConsole:
    case Kind::ExportImages:
    case Kind::Compress:
      return;
  }
}

void shortcuts(app::QuorselApp& app, Windows& windows) { keys::shortcuts(app, windows); }

}  // namespace tirven::commands
