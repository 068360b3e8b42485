#include "app/shell/dialogs/search_window.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/find_bar.h"
#include "app/document/tabs/app.h"
#include "app/view/find/folder.h"
#include "app/view/panes/panes.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "core/syntax/utf8.h"

namespace tirven::dialogs {

namespace {

namespace a11y = app_a11y;

constexpr float kAdvancedSearchWidth = 440;
constexpr float kFolderHitListHeight = 260;

bool same_hit_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || a == b;
}

}  // namespace

std::string folder_summary(const find::FolderSearch& search) {
  std::string line = std::to_string(search.results.size()) + " result(s) in " + std::to_string(search.files_done) + "/" +
                     std::to_string(search.files_total) + " documents";
  if (search.running) line += " \u2014 searching\u2026";
  return line;
}

std::string folder_hit_link(const std::filesystem::path& path, const find::Hit& hit) {
  return file_name(path) + " p" + std::to_string(hit.page + 1) + ": " + hit.context;
}

bool start_window_search(app::QuorselApp& app) {
  auto& d = app.dialogs;
  if (quorsel_core::utf8::trim_white_space(d.search_query).empty()) return false;
  if (d.search_scope == 0) {
    if (!app.active_tab()) return false;
    app.find.query = d.search_query;
    chrome::start_find(app);
    app.nav_pane = static_cast<std::uint8_t>(panes::Pane::Search);
    app.prefs.show_nav_pane = true;
    return true;
  }
  const auto folder = app.file_dialogs->choose_folder("Choose a folder to search");
  if (!folder) return false;
  if (auto started = app.folder_search.start(*folder, d.search_query, app.find.options()); !started)
    app.set_status(started.error());
  return true;
}

void open_folder_hit(app::QuorselApp& app, const std::filesystem::path& path, std::size_t page) {
  app.open_path(path);
  app.dialogs.hit_open = HitOpen{path, page};
  follow_hit_open(app);
}

void follow_hit_open(app::QuorselApp& app) {
  auto& pending = app.dialogs.hit_open;
  if (!pending) return;
  for (auto& t : app.tabs) {
    if (!t.path || !same_hit_file(*t.path, pending->path)) continue;
    // The file may have lost pages since it was searched.
    const std::size_t pages = t.doc->page_count();
    t.nav_target = tab::NavTarget{std::min(pending->page, pages == 0 ? 0 : pages - 1), std::nullopt, std::nullopt};
    pending.reset();
    return;
  }
  // Refused, failed or its password prompt answered with Cancel: nothing to move.
  app.opens_pending();
  const bool on_its_way =
      std::ranges::any_of(app.opening, [&](const app::PendingOpen& p) { return same_hit_file(p.path, pending->path); });
  if (on_its_way) return;
  if (!app.dialogs.password || !same_hit_file(app.dialogs.password->path, pending->path)) pending.reset();
}

void advanced_search(app::QuorselApp& app) {
  follow_hit_open(app);
  auto& d = app.dialogs;
  if (!d.show_search) return;
  auto& find = app.find;
  bool open = true;
  // First shown in the middle, clear of the side pane its document hits go to.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos({viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2},
                          ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  std::optional<std::pair<std::filesystem::path, std::size_t>> chosen;
  // Fitted to what it shows, so the results section is seen whenever it appears.
  if (a11y::begin_window("Search", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    // Questions set above what answers them.
    prompt_above("Where would you like to search?");
    if (a11y::radio_button("In the current document", d.search_scope == 0)) d.search_scope = 0;
    if (a11y::radio_button("All PDF documents in a folder\u2026", d.search_scope == 1)) d.search_scope = 1;
    prompt_above("What word or phrase would you like to search for?");
    ImGui::SetNextItemWidth(kAdvancedSearchWidth);
    const bool entered = a11y::input_text("##advquery", &d.search_query, ImGuiInputTextFlags_EnterReturnsTrue);
    a11y::name("Search for");
    chrome::match_options(app, find);
    if (d.search_scope == 0) {
      a11y::checkbox("Include bookmarks", &find.include_bookmarks);
      a11y::checkbox("Include comments", &find.include_comments);
      a11y::checkbox("Include attachments", &find.include_attachments);
    }
    if (window_keys::default_button("Search") || entered) start_window_search(app);

    const auto& folder = app.folder_search;
    if (folder.folder) {
      ImGui::Separator();
      a11y::text(folder_summary(folder));
      const std::size_t listed = std::min(folder.results.size(), kMaxFolderLinks);
      const float wanted = static_cast<float>(listed) * ImGui::GetTextLineHeightWithSpacing() + 8;
      const ImVec2 list_size{kAdvancedSearchWidth, std::clamp(wanted, 24.0f, kFolderHitListHeight)};
      if (a11y::begin_child("folderhits", list_size, true)) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(listed), ImGui::GetTextLineHeightWithSpacing());
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_ButtonActive]);
        while (clipper.Step()) {
          for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const auto& [path, hit] = folder.results[static_cast<std::size_t>(r)];
            ImGui::PushID(r);
            const std::string label = folder_hit_link(path, hit) + "##folderhit";
            if (a11y::selectable(label.c_str())) chosen.emplace(path, hit.page);
            ImGui::PopID();
          }
        }
        ImGui::PopStyleColor();
      }
      a11y::end_child();
    }
  }
  a11y::end_window();
  if (!open) d.show_search = false;
  if (chosen) open_folder_hit(app, chosen->first, chosen->second);
}

}  // namespace tirven::dialogs
