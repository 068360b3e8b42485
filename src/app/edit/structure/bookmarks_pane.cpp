#include "app/edit/structure/bookmarks_pane.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/window/ui_services.h"
#include "app/edit/structure/document_edit.h"
#include "core/document/security.h"
#include "core/structure/bookmark_files.h"
#include "core/structure/toc.h"
#include "core/write/edit.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

namespace tirven::bookmarks_pane {

namespace {

namespace navedit = quorsel_core::navedit;
namespace bm = quorsel_core::docedit::bookmarks;

bool has_bookmarks(const tab::Tab& t) { return t.outline && !t.outline->empty(); }

bool bound(const app::QuorselApp& app, std::uint64_t id) {
  const tab::Tab* t = app.active_tab();
  return t && t->id == id;
}

void export_bookmarks(app::QuorselApp& app, tab::Tab& t) {
  if (!has_bookmarks(t)) {
    app.dialogs.notice = "This document has no bookmarks to export.";
    return;
  }
  if (auto why = tab::lost_refusal(t)) {
    app.dialogs.error = "The bookmarks could not be saved: " + *why;
    return;
  }
  std::optional<std::string> stem;
  if (t.path && !t.path->stem().empty()) stem = t.path->stem().string();
  const std::string proposed = export_name(stem, t.title);
  if (!app.file_dialogs) return;
  const auto chosen = app.file_dialogs->save_file(
      proposed, {app::FileFilter{"JSON", {"json"}}, app::FileFilter{"Indented text", {"txt"}}});
  if (!chosen) return;
  // The write waits for the disk, which a busy machine can make take a good part of a second:
  // on a job, with the document as it is now.
  app.jobs.spawn_then<std::filesystem::path>(
      nullptr, "Export bookmarks of \u201c" + t.title + "\u201d",
      [doc = t.doc, target = *chosen](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        const std::string text = bm::export_file(*doc, target.filename().string());
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        auto options = quorsel_core::persist::user_document();
        options.source = doc->data().get();
        if (auto saved = quorsel_core::persist::save(target, bytes, options); !saved)
          return std::unexpected("The bookmarks could not be saved: " + saved.error().message());
        ctx.item(jobs::ItemResult{target.filename().string(), {}, {}, true});
        ctx.set_result(target);
        return {};
      },
      [](app::QuorselApp& a, std::filesystem::path target) {
        std::string done = "Bookmarks exported to ";
        done += target.string();
        a.set_status(std::move(done));
      },
      [](app::QuorselApp& a, const std::string& text) { a.dialogs.error = text; });
}

void import_bookmarks(app::QuorselApp& app, tab::Tab& t) {
  if (!app.file_dialogs) return;
  const auto files = app.file_dialogs->open_files_titled(
      "Import Bookmarks", {app::FileFilter{"Bookmarks (JSON or text)", {"json", "txt"}}}, false);
  if (files.empty()) return;
  const auto& path = files.front();
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    const int code = errno;
    std::string message = "\u201c";
    message += path.string();
    message += "\u201d could not be read: ";
    message += std::generic_category().message(code ? code : EIO);
    app.dialogs.error = std::move(message);
    return;
  }
  auto read = bm::import_file(bytes, t.doc->page_count());
  if (!read) {
    app.dialogs.error = read.error();
    return;
  }
  ImportDialog d;
  d.tab = t.id;
  d.file_name = path.filename().string();
  d.bookmarks = std::move(*read);
  d.replace = !has_bookmarks(t);
  ext::state<BookmarksState>(app).import = std::move(d);
}

void toc_window(app::QuorselApp& app, BookmarksState& st) {
  TocDialog& d = *st.toc;
  tab::Tab* t = app.active_tab();
  const std::size_t current = t ? t->page : 0;
  const std::size_t pages = t ? t->doc->page_count() : 0;
  bool open = true, ok = false, cancel = false;
  const auto first = d.title.find_first_not_of(" \t\r\n");
  const bool can_ok = first != std::string::npos;
  const bool request = can_ok && std::exchange(app.ext_ok, false);
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (app_a11y::begin_action_window("Table of Contents from Bookmarks", &open, ImGuiWindowFlags_NoCollapse)) {
    // The labels keep their width; the controls take the rest of the window and wrap in it.
    if (dialogs::begin_form("toc_grid")) {
      dialogs::form_row("Title:");
      ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, dialogs::field_width(), 260.0f));
      app_a11y::input_text("##toc_title", &d.title);
      app_a11y::name("Title:");
      dialogs::form_row("Title size:");
      ImGui::SetNextItemWidth(90);
      double lo = 8, hi = 48;
      if (ImGui::DragScalar("##toc_tsize", ImGuiDataType_Double, &d.title_size, 0.2f, &lo, &hi, "%.0f pt",
                            ImGuiSliderFlags_AlwaysClamp))
        d.title_size = std::clamp(d.title_size, lo, hi);
      app_a11y::item(app_a11y::Role::Slider, "Title size:");
      dialogs::form_row("Entry size:");
      ImGui::SetNextItemWidth(90);
      double elo = 6, ehi = 24;
      if (ImGui::DragScalar("##toc_esize", ImGuiDataType_Double, &d.entry_size, 0.2f, &elo, &ehi, "%.0f pt",
                            ImGuiSliderFlags_AlwaysClamp))
        d.entry_size = std::clamp(d.entry_size, elo, ehi);
      app_a11y::item(app_a11y::Role::Slider, "Entry size:");
      dialogs::form_row("Bookmark levels:");
      app_a11y::checkbox("All levels", &d.all_levels);
      if (!d.all_levels) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120);
        d.max_level = std::clamp(d.max_level, 1, 20);
        if (ImGui::DragInt("##toc_level", &d.max_level, 0.1f, 1, 20, "up to level %d", ImGuiSliderFlags_AlwaysClamp))
          d.max_level = std::clamp(d.max_level, 1, 20);
        app_a11y::item(app_a11y::Role::Slider, "Levels");
      }
      dialogs::form_row("Orientation:");
      constexpr const char* kOrient[] = {"Like the first page", "Portrait", "Landscape"};
      for (int i = 0; i < 3; ++i) {
        if (i) dialogs::beside_if_fits(dialogs::marked_width(kOrient[i]));
        if (app_a11y::radio_button(kOrient[i], d.orientation == i)) d.orientation = i;
      }
      dialogs::form_row("Insert:");
      if (app_a11y::radio_button("Before the first page", !d.after_current)) d.after_current = false;
      std::string after = "After page ";
      after += std::to_string(current + 1);
      dialogs::beside_if_fits(dialogs::marked_width(after.c_str()));
      if (app_a11y::radio_button(after.c_str(), d.after_current)) d.after_current = true;
      dialogs::end_form();
    }
    app_a11y::checkbox("Dot leaders before page numbers", &d.dot_leaders);
    app_a11y::checkbox("Add a bookmark for the table of contents", &d.add_bookmark);
    app_a11y::text_disabled("Each line links to its bookmark's destination; lower levels are indented.");
    app_a11y::action_row();
    document_edit::ok_cancel(can_ok, ok, cancel);
  }
  app_a11y::end_window();
  if (!open || cancel) {
    st.toc.reset();
    return;
  }
  if (!(ok || request) || !can_ok || !t) return;
  if (!document_edit::may_change(app, *t)) return;
  bm::TocOptions options;
  options.title = d.title;
  options.max_depth = d.all_levels ? 0 : static_cast<std::size_t>(std::clamp(d.max_level, 1, 20));
  options.title_size = d.title_size;
  options.entry_size = d.entry_size;
  options.dot_leaders = d.dot_leaders;
  options.add_bookmark = d.add_bookmark;
  options.page_size = static_cast<bm::TocPageSize>(std::clamp(d.orientation, 0, 2));
  options.position = d.after_current ? std::min(current + 1, pages) : 0;
  std::size_t inserted = 0;
  const bool done = document_edit::apply(app, "Table of contents added",
                                      [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
                                        auto n = bm::insert_toc(e, options);
                                        if (!n) return std::unexpected(n.error());
                                        inserted = *n;
                                        return {};
                                      });
  if (!done) return;
  std::string message = "Table of contents added (";
  message += std::to_string(inserted);
  message += " page(s))";
  app.set_status(std::move(message));
  if (tab::Tab* now = app.active_tab()) now->nav_target = tab::NavTarget{options.position, std::nullopt, std::nullopt};
  st.toc.reset();
}

void import_window(app::QuorselApp& app, BookmarksState& st) {
  ImportDialog& d = *st.import;
  tab::Tab* t = app.active_tab();
  const bool request = std::exchange(app.ext_ok, false);
  bool open = true, ok = false, cancel = false;
  const std::size_t n = count(d.bookmarks);
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (app_a11y::begin_action_window("Import Bookmarks", &open, ImGuiWindowFlags_NoCollapse)) {
    std::string line = std::to_string(n);
    line += " bookmark(s) read from \u201c";
    line += d.file_name;
    line += "\u201d.";
    app_a11y::text(line);
    if (t && has_bookmarks(*t)) {
      if (app_a11y::radio_button("Replace the existing bookmarks", d.replace)) d.replace = true;
      if (app_a11y::radio_button("Add after the existing bookmarks", !d.replace)) d.replace = false;
    }
    app_a11y::action_row();
    ok = window_keys::default_button("OK");
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  app_a11y::end_window();
  if (!open || cancel) {
    st.import.reset();
    return;
  }
  if (!(ok || request) || !t) return;
  if (!document_edit::may_change(app, *t)) return;
  std::vector<navedit::Bookmark> tree;
  if (!d.replace && t->outline) tree = navedit::bookmarks(*t->outline);
  tree.insert(tree.end(), d.bookmarks.begin(), d.bookmarks.end());
  std::string message = "Imported ";
  message += std::to_string(n);
  message += " bookmark(s)";
  if (document_edit::apply(app, message, [&](quorsel_core::edit::Edit& e) { return navedit::write_bookmarks(e, tree); }))
    st.import.reset();
}

}  // namespace

std::size_t count(const std::vector<navedit::Bookmark>& items) {
  std::size_t n = 0;
  for (const auto& b : items) n += 1 + count(b.children);
  return n;
}

std::string export_name(const std::optional<std::string>& path_stem, std::string_view title) {
  std::string name = quorsel_core::pagetools::safe_file_stem(path_stem ? std::string_view(*path_stem) : title);
  name += " bookmarks.json";
  return name;
}

namespace {

// The commands on the active tab, with the module's state.
void open_auto_bookmarks(app::QuorselApp&, tab::Tab& t, BookmarksState& st) {
  st.create = AutoDialog{};
  st.create->tab = t.id;
  st.create->generation = t.generation;
  st.create->insert_mode = has_bookmarks(t) ? bm::InsertMode::After : bm::InsertMode::Replace;
}
void open_toc(app::QuorselApp& app, tab::Tab& t, BookmarksState& st) {
  if (!has_bookmarks(t)) {
    app.dialogs.notice = "This document has no bookmarks to make a table of contents from.";
    return;
  }
  st.toc = TocDialog{};
  st.toc->tab = t.id;
}
void export_bookmarks_command(app::QuorselApp& app, tab::Tab& t, BookmarksState&) { export_bookmarks(app, t); }
void import_bookmarks_command(app::QuorselApp& app, tab::Tab& t, BookmarksState&) { import_bookmarks(app, t); }

// False without an active tab.
template <void (*Command)(app::QuorselApp&, tab::Tab&, BookmarksState&)>
bool on_bookmarks_tab(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  Command(app, *t, ext::state<BookmarksState>(app));
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"bookmarks.auto", "Edit PDF", "Auto Create Bookmarks…", "bookmarks headings text style font size search outline generate", 3, on_bookmarks_tab<open_auto_bookmarks>},
    {"bookmarks.toc", "Edit PDF", "Table of Contents from Bookmarks…", "toc contents page index", 1, on_bookmarks_tab<open_toc>},
    {"bookmarks.export", "Edit PDF", "Export Bookmarks…", "save outline json text", 1, on_bookmarks_tab<export_bookmarks_command>},
    {"bookmarks.import", "Edit PDF", "Import Bookmarks…", "load outline json text", 1, on_bookmarks_tab<import_bookmarks_command>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  BookmarksState st = std::move(ext::state<BookmarksState>(app));
  ext::state<BookmarksState>(app) = BookmarksState{};
  if (st.create && !bound(app, st.create->tab)) st.create.reset();
  if (st.toc && !bound(app, st.toc->tab)) st.toc.reset();
  if (st.import && !bound(app, st.import->tab)) st.import.reset();
  if (st.create) auto_window(app, st);
  if (st.toc) toc_window(app, st);
  if (st.import) import_window(app, st);
  ext::state<BookmarksState>(app) = std::move(st);
}

}  // namespace tirven::bookmarks_pane
