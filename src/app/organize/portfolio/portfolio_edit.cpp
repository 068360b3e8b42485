#include "app/organize/portfolio/portfolio_edit.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <system_error>
#include <variant>

#include "app/comment/tools/attachments.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "core/attachments/attachments.h"
#include "core/attachments/portfolio.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"
#include "core/write/limits.h"
#include "core/write/persist.h"

namespace tirven::portfolio_edit {

namespace {

namespace a11y = app_a11y;
namespace fs = std::filesystem;
namespace pe = quorsel_core::portfolioedit;
using quorsel_core::Error;

constexpr const char* kChangeFailed = "The portfolio could not be changed: ";

// "1,000"
std::string pu_count(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string pu_plural(std::size_t n, const char* one, const char* many) {
  return pu_count(n) + " " + (n == 1 ? one : many);
}

// A list of names for the status line: the first few, then how many more.
std::string pu_names(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 3;
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > kShown) out += " and " + pu_count(names.size() - kShown) + " more";
  return out;
}

// What reading left out, as sentences after the main one; empty when nothing.
std::string pu_left_out(const ReadReport& r) {
  std::string out;
  if (!r.unreadable.empty()) out += "; could not read " + pu_names(r.unreadable);
  if (!r.too_large.empty()) out += "; too large to embed: " + pu_names(r.too_large);
  if (!r.over_budget.empty())
    out += "; past the 1 GB one action reads: " + pu_names(r.over_budget);
  return out;
}

// The change as one undoable edit of the tab; a failure becomes the pending error.
bool pu_apply(app::QuorselApp& app, std::uint64_t tab_id,
              const std::function<std::expected<void, Error>(quorsel_core::edit::Edit&)>& change) {
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t) return false;
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) { return change(e); });
  std::expected<void, Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, Error>(std::unexpect, bytes.error());
  if (!landed) {
    app.dialogs.error = kChangeFailed + landed.error().message();
    return false;
  }
  return true;
}

// A path's last component when it is a plain name.
std::optional<std::string> pu_plain_name(const fs::path& path) {
  const fs::path last = path.filename();
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return editors::attachment_name(path);
}

struct PuImporter {
  std::size_t budget = kImportFiles;
  std::uint64_t bytes_left = kReadBudget;
  ImportReport report;

  std::expected<void, Error> folder(quorsel_core::edit::Edit& e, const fs::path& dir, std::optional<std::int64_t> parent, unsigned depth) {
    const fs::path last = dir.filename().empty() ? dir.parent_path().filename() : dir.filename();
    std::string name = last.empty() || last == "." || last == ".." || dir == dir.root_path()
                           ? std::string("Folder")
                           : quorsel_core::utf8::decode_lossy(last.string());
    auto id = pe::create_folder(e, name, parent);
    if (!id) return std::unexpected(id.error());
    ++report.folders;

    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path p = it->path();
      if (p.filename().string().starts_with(".")) {
        ++report.skipped;
        continue;
      }
      paths.push_back(p);
    }
    std::sort(paths.begin(), paths.end());

    std::vector<fs::path> files;
    std::vector<fs::path> subfolders;
    for (const fs::path& p : paths) {
      std::error_code kind_ec;
      const auto st = fs::status(p, kind_ec);  // follows links
      if (kind_ec) continue;
      if (fs::is_regular_file(st)) {
        files.push_back(p);
      } else if (fs::is_directory(st)) {
        if (fs::is_symlink(fs::symlink_status(p, kind_ec))) ++report.skipped;
        else subfolders.push_back(p);
      }
    }
    const std::size_t take = std::min(files.size(), budget);
    report.files_left += files.size() - take;
    files.resize(take);
    budget -= take;
    ReadReport read;
    read_files(files, bytes_left, read);
    report.files += read.files.size();
    if (!read.files.empty())
      if (auto added = pe::add_files(e, read.files, *id); !added) return added;
    const auto keep = [](std::vector<std::string>& to, std::vector<std::string>& from) {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    keep(report.read.unreadable, read.unreadable);
    keep(report.read.too_large, read.too_large);
    keep(report.read.over_budget, read.over_budget);

    if (depth >= kImportLevels) {
      report.folders_left += subfolders.size();
      return {};
    }
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
      if (budget == 0) {
        report.folders_left += subfolders.size() - i;
        break;
      }
      if (auto r = folder(e, subfolders[i], *id, depth + 1); !r) return r;
    }
    return {};
  }
};

// The request of one frame.
struct PuAddFiles {};
struct PuAddFolder {};
struct PuNewFolder { std::string name; };
struct PuRemoveFile { std::string key; };
struct PuRemoveFolder { std::int64_t id; };
struct PuSetDescription { std::string key, text; };
struct PuExtract { std::string key; };
using PuRequest = std::variant<std::monostate, PuAddFiles, PuAddFolder, PuNewFolder, PuRemoveFile, PuRemoveFolder, PuSetDescription, PuExtract>;

void pu_tree(Window& w, const std::vector<pe::Folder>& folders, std::int64_t parent, unsigned depth) {
  for (const pe::Folder& f : folders) {
    if (f.parent != parent) continue;
    ImGui::PushID(static_cast<int>(&f - folders.data()));
    ImGui::Indent(static_cast<float>(depth + 1) * 12);
    const std::string label = "\xE2\x96\xB8 " + f.name;
    if (a11y::selectable(label.c_str(), w.folder == f.id)) {
      w.folder = f.id;
      w.selected.reset();
    }
    ImGui::Unindent(static_cast<float>(depth + 1) * 12);
    if (depth < 16 && f.id != parent) pu_tree(w, folders, f.id, depth + 1);
    ImGui::PopID();
  }
}

void pu_extract(app::QuorselApp& app, const tab::Tab& t, const std::string& key) {
  namespace attachments = quorsel_core::attachments;
  if (auto why = tab::lost_refusal(t)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  for (const auto& a : attachments::list(*t.doc)) {
    const auto* d = std::get_if<attachments::AttachmentSource::Document>(&a.source.value);
    if (!d || d->key != key) continue;
    if (!a.info.embedded) return;
    const auto target = app.file_dialogs->save_file(quorsel_core::limits::safe_attachment_name(a.info.file_name), {});
    if (!target) return;
    auto data = attachments::data(*t.doc, *a.info.embedded);
    if (!data) {
      app.dialogs.error = "The file could not be extracted: " + data.error().message();
      return;
    }
    if (auto saved = quorsel_core::persist::save(*target, *data, quorsel_core::persist::user_document()); !saved) {
      app.dialogs.error = "The file could not be extracted: " + saved.error().message();
      return;
    }
    app.set_status("Extracted " + a.info.file_name);
    return;
  }
}

}  // namespace

void read_files(const std::vector<fs::path>& paths, std::uint64_t& budget, ReadReport& report) {
  const std::uint64_t limit = quorsel_core::limits::application_limits().max_stream_bytes;
  for (const fs::path& path : paths) {
    const auto name = pu_plain_name(path);
    const std::string shown = name.value_or(path.string());
    if (!name) {
      report.unreadable.push_back(shown);
      continue;
    }
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
      report.unreadable.push_back(shown);
      continue;
    }
    if (size > limit) {
      report.too_large.push_back(shown);
      continue;
    }
    if (size > budget) {
      report.over_budget.push_back(shown);
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
      report.unreadable.push_back(shown);
      continue;
    }
    budget -= size;
    report.files.push_back({*name, std::move(data), std::nullopt});
  }
}

std::string folder_path(const std::vector<pe::Folder>& folders, std::optional<std::int64_t> id) {
  std::vector<std::string> names;
  // A parent chain that loops ends once it is as long as the list.
  while (id && names.size() <= folders.size()) {
    const auto f = std::find_if(folders.begin(), folders.end(), [&](const pe::Folder& x) { return x.id == *id; });
    if (f == folders.end() || !f->parent) break;
    names.insert(names.begin(), f->name);
    id = f->parent;
  }
  if (names.empty()) return "Top level";
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " / " : "") + names[i];
  return out;
}

void create_from(app::QuorselApp& app, const std::vector<fs::path>& paths) {
  std::uint64_t budget = kReadBudget;
  ReadReport read;
  read_files(paths, budget, read);
  std::vector<quorsel_core::portfolio::NewFile> files;
  files.reserve(read.files.size());
  for (auto& f : read.files) files.push_back({std::move(f.name), std::move(f.data), std::move(f.description)});
  const std::size_t count = files.size();
  ext::open_untitled(app, "Portfolio", quorsel_core::portfolio::create(files));
  const std::string rest = pu_left_out(read);
  if (!paths.empty()) app.set_status("Made a portfolio of " + pu_plural(count, "file", "files") + rest);
}

std::string import_status(const ImportReport& r) {
  std::string out = "Added " + pu_plural(r.files, "file", "files") + " in " + pu_plural(r.folders, "folder", "folders");
  if (r.files_left || r.folders_left) {
    if (r.files_left) out += "; " + pu_plural(r.files_left, "file", "files") + " left out";
    if (r.folders_left) out += "; " + pu_plural(r.folders_left, "folder", "folders") + " left out";
    out += " (at most " + pu_count(kImportFiles) + " files and " + std::to_string(kImportLevels) +
           " folder levels per import)";
  }
  if (r.skipped) out += "; " + pu_plural(r.skipped, "hidden item or folder link", "hidden items and folder links") + " skipped";
  return out + pu_left_out(r.read);
}

void add_disk_folder(app::QuorselApp& app, std::uint64_t tab, const fs::path& path, std::optional<std::int64_t> parent) {
  if (!app.tab_by_id(tab)) return;
  PuImporter importer;
  const bool done = pu_apply(app, tab, [&](quorsel_core::edit::Edit& e) { return importer.folder(e, path, parent, 0); });
  if (done) app.set_status(import_status(importer.report));
}

namespace {

bool blank_portfolio(app::QuorselApp& app) {
  ext::open_untitled(app, "Portfolio", quorsel_core::portfolio::create({}));
  return true;
}

bool portfolio_from_files(app::QuorselApp& app) {
  const auto paths = app.file_dialogs->open_files({}, true);
  if (!paths.empty()) create_from(app, paths);
  return true;
}

bool edit_portfolio(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return true;
  if (!t->portfolio) {
    app.dialogs.notice =
        "This document is not a PDF portfolio. Use Create > Blank PDF Portfolio or PDF Portfolio from Files.";
    return true;
  }
  Window fresh;
  fresh.tab = t->id;
  ext::state<State>(app).window = std::move(fresh);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"create.portfolio_blank", "Create", "Blank PDF Portfolio", "portfolio collection package blank", 0, blank_portfolio},
    {"create.portfolio_files", "Create", "PDF Portfolio from Files…", "portfolio collection package files", 0, portfolio_from_files},
    {"organize.portfolio_edit", "Organize", "Edit Portfolio…", "portfolio add remove folder files description", 1, edit_portfolio},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  auto& state = ext::state<State>(app);
  if (!state.window) return;
  Window& w = *state.window;
  tab::Tab* t = app.tab_by_id(w.tab);
  if (!t) {
    state.window.reset();
    return;
  }
  const auto folders = pe::folders(*t->doc);
  const auto entries = pe::entries(*t->doc);
  const auto root = std::find_if(folders.begin(), folders.end(), [](const pe::Folder& f) { return !f.parent; });
  const bool has_root = root != folders.end();
  const std::int64_t root_id = has_root ? root->id : 0;

  PuRequest request;
  bool open = true;
  ImGui::SetNextWindowSize(ImVec2(640, 420), ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Edit Portfolio", &open)) {
    // The folders column is as high as the files column beside it and scrolls within it: the
    // window takes the height of its content, so a column filling the window would never end.
    constexpr float kFilesHigh = 260;
    const float column_high = ImGui::GetTextLineHeightWithSpacing() + kFilesHigh;
    a11y::begin_child("folders", ImVec2(200, column_high));
    a11y::text("Folders");
    if (a11y::selectable("Top level", !w.folder)) w.folder.reset();
    if (has_root) pu_tree(w, folders, root_id, 0);
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::SetNextItemWidth(120);
    a11y::input_text_with_hint("##new_folder", "New folder", &w.new_folder);
    ImGui::SameLine();
    const std::string trimmed(quorsel_core::utf8::trim_white_space(w.new_folder));
    ImGui::BeginDisabled(trimmed.empty());
    if (a11y::button("Create")) request = PuNewFolder{trimmed};
    ImGui::EndDisabled();
    if (w.folder) {
      if (a11y::button("Remove Folder")) request = PuRemoveFolder{*w.folder};
      a11y::tooltip("Removes the folder with everything in it");
    }
    a11y::end_child();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    const float right_column = ImGui::GetCursorScreenPos().x;
    ImGui::BeginGroup();
    a11y::text(folder_path(folders, w.folder).c_str());
    a11y::begin_child("files", ImVec2(0, kFilesHigh));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pe::Entry& en = entries[i];
      const bool here = w.folder ? en.folder == w.folder : (!en.folder || (has_root && *en.folder == root_id));
      if (!here) continue;
      ImGui::PushID(static_cast<int>(i));
      const std::string label = en.description ? en.name + " \xE2\x80\x94 " + *en.description : en.name;
      if (a11y::selectable(label.c_str(), w.selected == en.key)) {
        w.selected = en.key;
        w.description = en.description.value_or("");
      }
      ImGui::PopID();
    }
    a11y::end_child();
    ImGui::EndGroup();
    // The buttons stay under the files column, in view however long the lists are.
    a11y::action_row();
    // (ImGui takes an indent of 0 for its default one.)
    const float indent = std::max(1.0f, right_column - ImGui::GetCursorScreenPos().x);
    ImGui::Indent(indent);
    if (a11y::button("Add Files\xE2\x80\xA6")) request = PuAddFiles{};
    ImGui::SameLine();
    if (a11y::button("Add Folder\xE2\x80\xA6")) request = PuAddFolder{};
    a11y::tooltip("Adds a folder from disk with its files and subfolders");
    if (w.selected) {
      ImGui::SetNextItemWidth(220);
      a11y::input_text_with_hint("##description", "Description", &w.description);
      ImGui::SameLine();
      if (a11y::button("Set")) request = PuSetDescription{*w.selected, w.description};
      if (a11y::button("Extract\xE2\x80\xA6")) request = PuExtract{*w.selected};
      ImGui::SameLine();
      if (a11y::button("Remove")) request = PuRemoveFile{*w.selected};
    }
    ImGui::Unindent(indent);
  }
  a11y::end_window();
  if (!open) {
    state.window.reset();
    return;
  }

  const std::uint64_t tab_id = w.tab;
  const auto folder = w.folder;
  if (std::holds_alternative<PuAddFiles>(request)) {
    const auto paths = app.file_dialogs->open_files({}, true);
    if (paths.empty()) return;
    std::uint64_t budget = kReadBudget;
    ReadReport read;
    read_files(paths, budget, read);
    const std::size_t n = read.files.size();
    if (pu_apply(app, tab_id, [&](quorsel_core::edit::Edit& e) { return pe::add_files(e, read.files, folder); }))
      app.set_status("Added " + pu_plural(n, "file", "files") + pu_left_out(read));
  } else if (std::holds_alternative<PuAddFolder>(request)) {
    if (const auto dir = app.file_dialogs->choose_folder("Add Folder")) add_disk_folder(app, tab_id, *dir, folder);
  } else if (const auto* nf = std::get_if<PuNewFolder>(&request)) {
    w.new_folder.clear();
    pu_apply(app, tab_id, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
      auto id = pe::create_folder(e, nf->name, folder);
      if (!id) return std::unexpected(id.error());
      return {};
    });
  } else if (const auto* rf = std::get_if<PuRemoveFile>(&request)) {
    w.selected.reset();
    pu_apply(app, tab_id, [&](quorsel_core::edit::Edit& e) { return pe::remove_file(e, rf->key); });
  } else if (const auto* rd = std::get_if<PuRemoveFolder>(&request)) {
    w.folder.reset();
    pu_apply(app, tab_id, [&](quorsel_core::edit::Edit& e) { return pe::remove_folder(e, rd->id); });
  } else if (const auto* sd = std::get_if<PuSetDescription>(&request)) {
    pu_apply(app, tab_id, [&](quorsel_core::edit::Edit& e) { return pe::set_description(e, sd->key, sd->text); });
  } else if (const auto* ex = std::get_if<PuExtract>(&request)) {
    pu_extract(app, *t, ex->key);
  }
}

}  // namespace tirven::portfolio_edit
