#include "app/shell/chrome/find_bar.h"

#include <algorithm>

#include <imgui.h>

#include "app/shell/chrome/toolbar.h"
#include "app/shell/chrome/toolbar_glyphs.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/view/find/find.h"
#include "app/shell/window/a11y.h"

namespace tirven::chrome {

namespace a11y = app_a11y;

namespace {

void run_bar_cmd(app::QuorselApp& app, commands::Windows& windows, std::string_view id) {
  commands::run(app, windows, commands::cmd(id));
}

void close_find_bar(app::QuorselApp& app) {
  app.find.bar_open = false;
  app.find.clear();
}

}  // namespace

bool find_is_stale(const find::FindState& find, const tab::Tab* active) {
  if (find.query != find.searched_query) return true;
  return active && find.doc_key != std::pair{active->id, active->generation};
}

std::string find_status(const find::FindState& find) {
  if (find.searched_query.empty()) return {};
  const std::size_t n = find.hits.size();
  const std::size_t k = find.current ? *find.current + 1 : 0;
  if (find.running) return std::to_string(k) + " of " + std::to_string(n) + "\u2026";
  if (n > 0) return std::to_string(k) + " of " + std::to_string(n);
  return "No results";
}

void start_find(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (auto started = app.find.start({t->id, t->generation}, t->doc, t->page); !started) app.set_status(started.error());
}

void match_options(app::QuorselApp& app, find::FindState& find) {
  bool changed = a11y::checkbox("Whole words only", &find.whole_words);
  changed |= a11y::checkbox("Case-sensitive", &find.case_sensitive);
  changed |= a11y::checkbox("Ignore accents and diacritics", &find.ignore_diacritics);
  if (!changed) return;
  // The next confirmation searches again with the new options.
  find.searched_query.clear();
  app.prefs.search_whole_words = find.whole_words;
  app.prefs.search_case_sensitive = find.case_sensitive;
  app.prefs.search_diacritics = find.ignore_diacritics;
  app.save_prefs();
}

void find_bar(app::QuorselApp& app, commands::Windows& windows) {
  auto& find = app.find;
  const tab::Tab* t = app.active_tab();
  ImGui::AlignTextToFramePadding();
  a11y::text("Find");
  ImGui::SameLine();
  if (find.focus_request) {
    ImGui::SetKeyboardFocusHere();
    find.focus_request = false;
  }
  ImGui::SetNextItemWidth(240);
  const bool entered = a11y::input_text_with_hint("##findquery", "Find text", &find.query,
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
  a11y::name("Find text");
  if (entered) {
    if (find_is_stale(find, t)) {
      if (t) start_find(app);
    } else {
      run_bar_cmd(app, windows, ImGui::GetIO().KeyShift ? "edit.find_prev" : "edit.find_next");
    }
    find.focus_request = true;
  }
  ImGui::SameLine();
  if (icon_button(glyph::kExpandLess, "Previous result", false)) run_bar_cmd(app, windows, "edit.find_prev");
  ImGui::SameLine();
  if (icon_button(glyph::kExpandMore, "Next result", false)) {
    if (find_is_stale(find, t)) {
      if (t) start_find(app);
    } else {
      run_bar_cmd(app, windows, "edit.find_next");
    }
  }
  ImGui::SameLine();
  if (a11y::button("Options \u25BE")) ImGui::OpenPopup("findoptions");
  if (a11y::begin_popup("findoptions")) {
    match_options(app, find);
    if (a11y::button("Open Advanced Search\u2026")) {
      run_bar_cmd(app, windows, "edit.advanced_search");
      ImGui::CloseCurrentPopup();
    }
    a11y::end_popup();
  }
  const std::string status = find_status(find);
  if (!status.empty()) {
    ImGui::SameLine();
    if (status == "No results")
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 60, 60, 255));
    a11y::text(status);
    if (status == "No results") ImGui::PopStyleColor();
  }
  // The close button at the right end of the row.
  ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x - 28;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
  if (icon_button(glyph::kClose, "Close find bar", false)) {
    close_find_bar(app);
    return;
  }
  // Escape closes the bar wherever the keyboard focus is.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !app.tabs.empty()) close_find_bar(app);
}

}  // namespace tirven::chrome
