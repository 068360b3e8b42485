#include "app/shell/commands/commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <string>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/print/printing/dialog.h"
#include "app/comment/measure/measure.h"
#include "app/comment/tools/comments_io.h"
#include "app/comment/tools/context_menu.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/sign/signatures/sign_run.h"
#include "app/convert/export/export_cmd.h"
#include "app/shell/keys/keys_app.h"
#include "app/organize/pages/page_marks.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "app/view/page_view/viewtools.h"
#include "app/organize/pages/organize_pages.h"
#include "app/protect/password/password.h"
#include "app/comment/spelling/spell.h"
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

// The find query a selection offers: up to 199 bytes, line feeds read as spaces.
constexpr std::size_t kFindFromSelection = 200;

void find(app::QuorselApp& app, tab::Tab* t) {
  // A bar being opened takes the options the user chose last.
  if (!app.find.bar_open) {
    app.find.whole_words = app.prefs.search_whole_words;
    app.find.case_sensitive = app.prefs.search_case_sensitive;
    app.find.ignore_diacritics = app.prefs.search_diacritics;
  }
  app.find.bar_open = true;
  app.find.focus_request = true;
  if (!t || !t->text_sel) return;
  std::string text = tools::selection_text(*t, *t->text_sel);
  if (text.empty() || text.size() >= kFindFromSelection) return;
  std::ranges::replace(text, '\n', ' ');
  app.find.query = std::move(text);
}

void step_hit(app::QuorselApp& app, const tab::Tab* t, bool forward) {
  // Hits belong to the tab they were found in.
  auto& find = app.find;
  if (!t || find.doc_key.first != t->id || find.hits.empty()) return;
  const std::size_t n = find.hits.size();
  std::size_t at = 0;
  if (find.current && *find.current < n) at = forward ? (*find.current + 1) % n : (*find.current + n - 1) % n;
  find.current = at;
  const auto& hit = find.hits[at];
  find.select_pending = false;
  app.reveal_hit(hit.page, hit.start, hit.end - hit.start);
}

// The side pane: asking for the pane shown hides it, any other is chosen and shown.
void show_pane(app::QuorselApp& app, std::uint8_t pane, bool toggle) {
  if (pane > static_cast<std::uint8_t>(Pane::Articles)) return;
  if (toggle && app.prefs.show_nav_pane && app.nav_pane == pane) {
    app.nav_pane.reset();
    return;
  }
  app.nav_pane = pane;
  app.prefs.show_nav_pane = true;
}

void flip(app::QuorselApp& app, bool& pref) {
  pref = !pref;
  app.save_prefs();
}

// A portfolio (a collection of files) names its layout in the catalog's /Collection.
bool is_portfolio(const quorsel_core::document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return false;
  const auto catalog = doc.dict_entries(*root, {"Collection"});
  const auto* collection = catalog ? catalog->get("Collection") : nullptr;
  return collection && doc.resolve(*collection).as_dict() != nullptr;
}

// Every byte but the unreserved ones percent-encoded, so the selection stays one query value.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The web dictionary's search: a public wiki dictionary over a secure connection.
constexpr std::string_view kLookUpAddress = "https://en.wiktionary.org/wiki/Special:Search?search=";

void look_up(app::QuorselApp& app, tab::Tab& t) {
  if (!t.text_sel || !app.open_url) return;
  const std::string text = tools::selection_text(t, *t.text_sel);
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  // Trimmed; each run of white space inside becomes one "+", the query's own space.
  std::string query;
  bool gap = false;
  for (const char c : text) {
    if (space(c)) {
      gap = !query.empty();
      continue;
    }
    if (gap) query += '+';
    gap = false;
    query += percent_encoded(std::string_view(&c, 1));
  }
  if (query.empty()) return;
  if (auto opened = app.open_url(std::string(kLookUpAddress) + query); !opened)
    app.dialogs.error = "The web browser could not be started: " + opened.error();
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
      app.dialogs.show_search = true;
      show_pane(app, static_cast<std::uint8_t>(Pane::Search), false);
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
      show_pane(app, cmd.value, true);
      return;
    case Kind::ResetPanes:
      app.prefs.nav_pane_width = 220.0f;
      show_pane(app, static_cast<std::uint8_t>(Pane::Thumbnails), false);
      return;
    case Kind::Sign:
      signing::open_sign_dialog(app);
      return;
    case Kind::Timestamp:
      signing::timestamp_document(app);
      return;
    case Kind::ValidateSignatures:
      show_pane(app, static_cast<std::uint8_t>(Pane::Signatures), false);
      return;
    case Kind::FullScreen:
      // The window follows the flag; pages are shown whole there.
      app.full_screen = !app.full_screen;
      if (app.full_screen && t) t->zoom_mode = prefs::ZoomMode::FitPage;
      return;
    case Kind::ReadMode:
      app.read_mode = !app.read_mode;
      return;
    case Kind::Organize:
      app.organize_view = t != nullptr;
      return;
    case Kind::Combine:
      organize_pages::start_combine(app);
      return;
    case Kind::Theme:
      if (cmd.value <= static_cast<std::uint8_t>(prefs::Theme::Dark)) app.prefs.theme = static_cast<prefs::Theme>(cmd.value);
      return;

    case Kind::ReopenSession: {
      const auto paths = app.prefs.last_session;
      for (const auto& path : paths) app.open_path(path);
      return;
    }
    case Kind::Revert:
      if (t)
        if (auto reverted = t->revert(); !reverted) app.dialogs.error = reverted.error().message();
      return;
    case Kind::Print:
      if (!t) return;
      if (!quorsel_core::document::permissions(t->rights()).print) {
        app.dialogs.error = "Printing is not allowed by this document's security settings.";
        return;
      }
      print::open(app);
      return;
    case Kind::Delete:
      if (t && t->selected_annot) {
        const auto target = t->selected_annot->ref;
        t->selected_annot.reset();
        editors::delete_annotation(*t, app.tool_state, target);
      }
      return;
    case Kind::Find:
      find(app, t);
      return;
    case Kind::FindNext:
    case Kind::FindPrev:
      step_hit(app, t, cmd.kind == Kind::FindNext);
      return;
    case Kind::ReadAloud:
      if (app.read_aloud.on) {
        app.read_aloud.stop();
        app.read_aloud.on = false;
      } else {
        app.read_aloud.on = true;
      }
      return;
    case Kind::ReadAloudPage:
    case Kind::ReadAloudToEnd:
      if (!t) return;
      app.read_aloud.on = true;
      app.read_aloud.start(*t, app.prefs, cmd.kind == Kind::ReadAloudToEnd);
      return;
    case Kind::ReadAloudPause:
      app.read_aloud.toggle_pause();
      return;
    case Kind::ReadAloudStop:
      app.read_aloud.stop();
      return;
    case Kind::Portfolio:
      if (t && is_portfolio(*t->doc)) t->show_portfolio = !t->show_portfolio;
      return;
    case Kind::Grid:
      flip(app, app.prefs.show_grid);
      return;
    case Kind::SnapToGrid:
      flip(app, app.prefs.snap_to_grid);
      return;
    case Kind::Coordinates:
      flip(app, app.prefs.show_coordinates);
      return;
    case Kind::LineWeights:
      flip(app, app.prefs.line_weights);
      return;
    case Kind::HighlightFields:
      flip(app, app.prefs.highlight_fields);
      return;
    case Kind::ClearForm:
      form_fill::reset(app, {}, false);
      return;
    case Kind::ExportFormData:
      form_fill::export_data(app);
      return;
    case Kind::ImportFormData:
      for (const auto& path : app.file_dialogs->open_files({{"Form data", {"fdf", "xfdf", "xml", "txt"}}}, false))
        app.open_data_file(path);
      return;
    case Kind::MarkRedactions:
      app.tool = tools::Tool::MarkForRedaction;
      return;
    case Kind::LookUp:
      if (t) look_up(app, *t);
      return;
    case Kind::ImportComments:
      comments_io::import(app);
      return;
    case Kind::ExportComments:
      comments_io::export_comments(app);
      return;
    case Kind::SummarizeComments:
      comments_io::summarize(app);
      return;
    case Kind::EditContent:
      app.toggle_edit_content();
      return;
    case Kind::PageMarks:
      if (cmd.value <= page_marks::kBates) ext::state<page_marks::PageMarksState>(app).open_dialog = cmd.value;
      return;
    case Kind::AddText:
      if (!app.edit_content) app.toggle_edit_content();
      if (!app.edit_content) return;
      app.edit_content->pending = content_edit::PendingPlacement{.kind = content_edit::PendingKind::AddText, .pixels = {}, .width = 0, .height = 0};
      return;

    case Kind::FindLocation:
      ext::state<measure::LocationState>(app).open = true;
      return;
    case Kind::PrepareForm:
      app.toggle_prepare_form();
      return;
    case Kind::AddField:
      if (!app.prepare) app.toggle_prepare_form();
      if (app.prepare && cmd.value <= static_cast<std::uint8_t>(quorsel_core::formedit::NewKind::Signature))
        app.prepare->place_kind = static_cast<std::uint8_t>(cmd.value);
      return;
    case Kind::DetectFields:
      if (const auto n = prepare::detect(app, true, t ? t->page : 0))
        app.set_status("Detected " + std::to_string(*n) + " form fields");
      return;
    case Kind::ArrangeFields:
      prepare::arrange_selected(app, static_cast<std::uint8_t>(cmd.value));
      return;

    case Kind::Protect:
      password::protect_command(app);
      return;
    case Kind::RemoveSecurity:
      password::remove_security(app);
      return;
    case Kind::JsConsole:
      app.show_js_console = true;
      return;

    // Commands whose features come with later work: they do nothing yet.
    case Kind::SaveAsText:
      export_cmd::save_as_text(app);
      return;
    case Kind::SaveAsFormat:
      export_cmd::export_to(app, static_cast<ExportFormat>(cmd.value % kExportFormatCount),
                            cmd.path.empty() ? std::nullopt : std::optional(cmd.path));
      return;
    case Kind::SaveAsImages:
      export_cmd::save_as_images(app);
      return;
    case Kind::ExportImages:
      export_cmd::export_images(app);
      return;
    case Kind::Compare:
      compare_files::dialog::open(app);
      return;
    case Kind::SpellCheck:
      spell::open(app);
      return;
    case Kind::ApplyRedactions:
      password::apply_redactions(app);
      return;
    case Kind::FlattenComments:
      password::flatten(app);
      return;
    case Kind::Compress:
      password::compress(app);
      return;
  }
}

void shortcuts(app::QuorselApp& app, Windows& windows) { keys::shortcuts(app, windows); }

}  // namespace tirven::commands
