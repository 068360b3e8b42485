// The commands on files and tabs: opening, saving, closing, and the edit commands of the
// active tab.

#include <algorithm>
#include <vector>

#include "app/comment/tools/context_menu.h"
#include "app/document/tabs/app.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/rows.h"

namespace tirven::document_commands {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void open_files(QuorselApp& app, Windows&, const Cmd&) {
  const std::vector<app::FileFilter> filters{{"PDF", {"pdf"}}, {"Form data", {"fdf", "xfdf"}}, {"All files", {"*"}}};
  for (const auto& path : app.file_dialogs->open_files(filters, true)) app.open_path(path);
}

void open_path(QuorselApp& app, Windows&, const Cmd& cmd) { app.open_path(cmd.path); }

void reopen_session(QuorselApp& app, Windows&, const Cmd&) {
  const auto paths = app.prefs.last_session;
  for (const auto& path : paths) app.open_path(path);
}

void reopen_closed(QuorselApp& app, Windows&, const Cmd&) {
  if (app.closed_paths.empty()) return;
  const auto path = app.closed_paths.back();
  app.closed_paths.pop_back();
  app.open_path(path);
}

void save(QuorselApp& app, Windows&, const Cmd&) { app.save_inner(false, false); }
void save_as(QuorselApp& app, Windows&, const Cmd&) { app.save_inner(true, false); }

void revert(QuorselApp& app, Windows&, const Cmd&) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  // The save's end would take the written file into the reverted tab.
  if (app.saving(*t)) {
    app.set_status(std::string(app::kStillSaving));
    return;
  }
  if (auto reverted = t->revert(); !reverted) app.dialogs.error = reverted.error().message();
}

void close(QuorselApp& app, Windows&, const Cmd&) {
  if (app.active_tab()) app.close_tab(app.active, false);
}

void close_all(QuorselApp& app, Windows&, const Cmd&) {
  // From the last tab, so that indices of the tabs still to close stay valid; a modified
  // tab stops here with its question.
  while (!app.tabs.empty() && !app.dialogs.unsaved) {
    const std::size_t before = app.tabs.size();
    app.close_tab(before - 1, false);
    if (app.tabs.size() == before) break;
  }
}

// The menu's Properties… and the command search open the one Document Properties window.
void properties(QuorselApp& app, Windows&, const Cmd&) { document_edit::open_properties(app); }

void undo(QuorselApp& app, Windows&, const Cmd&) {
  if (tab::Tab* t = app.active_tab()) t->undo();
}
void redo(QuorselApp& app, Windows&, const Cmd&) {
  if (tab::Tab* t = app.active_tab()) t->redo();
}
void copy(QuorselApp& app, Windows&, const Cmd&) { app.copy(); }

void delete_selected(QuorselApp& app, Windows&, const Cmd&) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->selected_annot) return;
  const auto target = t->selected_annot->ref;
  t->selected_annot.reset();
  editors::delete_annotation(*t, app.tool_state, target);
}

void select_all(QuorselApp& app, Windows&, const Cmd&) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const std::size_t pages = t->doc->page_count();
  if (pages == 0) return;
  const auto last = t->text_page(pages - 1);
  const std::size_t n = last ? last->chars.size() : 0;
  t->text_sel = tab::TextSel{{0, 0}, {pages - 1, n == 0 ? 0 : n - 1}};
}

void deselect(QuorselApp& app, Windows&, const Cmd&) {
  if (tab::Tab* t = app.active_tab()) {
    t->text_sel.reset();
    t->selected_annot.reset();
  }
}

bool has_last_session(const QuorselApp& app) { return !app.prefs.last_session.empty(); }
bool has_closed_tab(const QuorselApp& app) { return !app.closed_paths.empty(); }
bool has_changes(const QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && t->modified;
}
bool can_undo(const QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && !t->undo_list.empty();
}
bool can_redo(const QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && !t->redo_list.empty();
}

constexpr ext::CommandRow kOpenRows[] = {
    {.id = "file.open", .category = "File", .title = "Open\u2026", .keywords = "file browse", .act = open_files, .shortcut = "cmd+O",
     .palette = "Open\u2026"},
    {.id = "file.reopen_session", .category = "File", .title = "Reopen PDFs from Last Session", .act = reopen_session, .enabled = has_last_session},
    {.id = "file.reopen_closed", .category = "File", .title = "Reopen Closed Tab", .act = reopen_closed,
     .shortcut = "cmd+shift+T", .enabled = has_closed_tab},
    {.id = "file.save", .category = "File", .title = "Save", .keywords = "write disk", .needs = 1, .act = save, .shortcut = "cmd+S",
     .palette = "Save", .enabled = has_changes, .words = "save"},
    {.id = "file.save_as", .category = "File", .title = "Save As\u2026", .keywords = "copy rename", .needs = 1, .act = save_as,
     .shortcut = "cmd+shift+S",
     .palette = "Save As\u2026"},
};

constexpr ext::CommandRow kFileRows[] = {
    {.id = "file.revert", .category = "File", .title = "Revert", .needs = 1, .act = revert, .enabled = has_changes},
    {.id = "file.close", .category = "File", .title = "Close File", .keywords = "tab", .needs = 1, .act = close, .shortcut = "cmd+W",
     .palette = "Close File", .words = "close:*"},
    {.id = "file.close_all", .category = "File", .title = "Close All", .needs = 1, .act = close_all,
     .shortcut = "cmd+shift+W"},
    {.id = "file.properties", .category = "File", .title = "Properties\u2026", .keywords = "metadata title author info", .needs = 1, .act = properties,
     .shortcut = "cmd+D",
     .palette = "Document Properties\u2026", .words = "properties:*"},
};

constexpr ext::CommandRow kEditRows[] = {
    {.id = "edit.undo", .category = "Edit", .title = "Undo", .keywords = "revert back", .needs = 1, .act = undo, .shortcut = "cmd+Z",
     .palette = "Undo", .enabled = can_undo, .words = "undo:*"},
    {.id = "edit.redo", .category = "Edit", .title = "Redo", .keywords = "again", .needs = 1, .act = redo, .shortcut = "cmd+shift+Z",
     .palette = "Redo", .enabled = can_redo, .words = "redo:*"},
    {.id = "edit.copy", .category = "Edit", .title = "Copy", .needs = 1, .act = copy, .shortcut = "cmd+C", .words = "copy:*"},
    {.id = "edit.delete", .category = "Edit", .title = "Delete", .needs = 1, .act = delete_selected},
    {.id = "edit.select_all", .category = "Edit", .title = "Select All", .needs = 1, .act = select_all,
     .shortcut = "cmd+A", .words = "selectall:*"},
    {.id = "edit.deselect", .category = "Edit", .title = "Deselect All", .needs = 1, .act = deselect,
     .shortcut = "cmd+shift+A"},
};

// Opening a named file, which scripts, remote requests and the recent-file lists ask for;
// no menu or palette row offers it.
constexpr ext::CommandRow kUnlisted[] = {
    {.id = "file.open_path", .act = open_path},
};

}  // namespace

RowSpan open_rows() { return kOpenRows; }
RowSpan file_rows() { return kFileRows; }
RowSpan edit_rows() { return kEditRows; }
RowSpan unlisted() { return kUnlisted; }

}  // namespace tirven::document_commands
