// The Full-Text Index window and the New Full-Text Index dialog, drawn every frame from the
// module state; each frame yields at most one request, carried out after drawing.

#include <imgui.h>

#include <cfloat>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/tools/index/index.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"
#include "core/syntax/utf8.h"
#include "index/tokens.h"

namespace tirven::index {

namespace qi = quorsel_index;

namespace {

struct IwOpenHit {
  qi::Hit hit;
};
struct IwLoad {
  std::filesystem::path path;
};
struct IwNew {};
struct IwUpdate {
  std::filesystem::path path;
};
struct IwRemove {
  std::filesystem::path path;
};
struct IwSearch {
  std::string query;
};
using WindowAction = std::variant<std::monostate, IwOpenHit, IwLoad, IwNew, IwUpdate, IwRemove, IwSearch>;

std::vector<app::FileFilter> iw_filters(bool both) {
  if (both) return {{"Full-text index", {"tirvenindex", "sarveindex"}}};
  return {{"Full-text index", {"tirvenindex"}}};
}

std::string iw_trimmed(std::string_view text) { return std::string(quorsel_core::utf8::trim_white_space(text)); }

void iw_bold(std::string_view text) {
  ImFont* heading = style::font(style::TextStyle::Heading);
  if (heading) ImGui::PushFont(heading);
  app_a11y::text(text);
  if (heading) ImGui::PopFont();
}

void iw_spinner() {
  static constexpr const char* kFrames[] = {"|", "/", "-", "\\"};
  ImGui::TextUnformatted(kFrames[static_cast<int>(ImGui::GetTime() * 8.0) % 4]);
}

void iw_window(app::QuorselApp& app, State& st, WindowAction& action) {
  ImGui::SetNextWindowSize({560, 460}, ImGuiCond_FirstUseEver);
  bool open = true;
  if (app_a11y::begin_window("Full-Text Index", &open)) {
    ImGui::AlignTextToFramePadding();
    app_a11y::text("Index:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240);
    const std::string picked = picker_text(st);
    const bool picking = app_a11y::begin_combo("##index_pick", picked.c_str());
    // Named while closed: once open, the last item is its list's window.
    if (!picking) app_a11y::name("Index");
    if (picking) {
      for (std::size_t i = 0; i < st.known.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string text = st.known[i].string();
        const bool selected = st.open_index && st.open_index->path == text;
        if (app_a11y::selectable(text.c_str(), selected)) action = IwLoad{st.known[i]};
        ImGui::PopID();
      }
      app_a11y::end_combo();
    }
    ImGui::SameLine();
    if (app_a11y::button("Open\u2026")) {
      auto chosen = app.file_dialogs->open_files(iw_filters(true), false);
      if (!chosen.empty()) action = IwLoad{chosen.front()};
    }
    ImGui::SameLine();
    if (app_a11y::button("New\u2026")) action = IwNew{};
    const bool file_open = st.open_index && !st.open_index->path.starts_with("embedded:");
    if (file_open) {
      ImGui::SameLine();
      ImGui::BeginDisabled(st.busy);
      if (app_a11y::button("Update")) action = IwUpdate{st.open_index->path};
      ImGui::EndDisabled();
      app_a11y::tooltip("Index new and changed files; drop deleted ones");
      ImGui::SameLine();
      if (app_a11y::button("Remove from List")) action = IwRemove{st.open_index->path};
    }
    if (st.open_index) app_a11y::text_disabled(info_line(*st.open_index->index));
    ImGui::Separator();

    ImGui::SetNextItemWidth(330);
    app_a11y::input_text_with_hint("##index_query", "words, \"a phrase\", pre*, -exclude, OR", &st.query);
    app_a11y::name("Query");
    const std::string query = iw_trimmed(st.query);
    const bool enter = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter);
    ImGui::SameLine();
    ImGui::BeginDisabled(!st.open_index || st.busy || query.empty());
    const bool clicked = app_a11y::button("Search");
    ImGui::EndDisabled();
    // Enter searches while a job runs too: the newest search wins.
    if ((clicked || enter) && st.open_index && !query.empty()) action = IwSearch{query};

    if (app_a11y::radio_button("All words in the same document", st.same_document)) st.same_document = true;
    ImGui::SameLine();
    if (app_a11y::radio_button("On the same page", !st.same_document)) st.same_document = false;

    if (st.results_query)
      iw_bold(std::to_string(st.results.size()) + " result(s) for \u201c" + *st.results_query + "\u201d");

    const float footer = ImGui::GetFrameHeightWithSpacing() * 2;
    if (app_a11y::begin_child("##index_results", {0, -footer}, true)) {
      for (std::size_t i = 0; i < st.results.size(); ++i) {
        const Result& r = st.results[i];
        if (i == 0 || st.results[i - 1].hit.path != r.hit.path) {
          ImGui::Dummy({0, 4});
          iw_bold(r.hit.title);
          app_a11y::tooltip(r.hit.path);
        }
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleColor(ImGuiCol_Text, style::link_color());
        const std::string line = result_line(r);
        if (app_a11y::selectable((line + "##hit").c_str())) action = IwOpenHit{r.hit};
        // Scripts and readers find a line by where it points; the excerpt is its description.
        app_a11y::name(r.hit.page ? "Page " + std::to_string(*r.hit.page + 1) : std::string("Properties"));
        if (r.snippet) app_a11y::describe(*r.snippet);
        ImGui::PopStyleColor();
        ImGui::PopID();
      }
    }
    app_a11y::end_child();

    if (st.busy) {
      iw_spinner();
      ImGui::SameLine();
      app_a11y::text("Working\u2026");
    } else if (st.last_error) {
      ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
      app_a11y::text_wrapped(*st.last_error);
      ImGui::PopStyleColor();
    }
  }
  app_a11y::end_window();
  if (!open) st.window_open = false;
}

// The dialog; true when it was confirmed this frame.
bool iw_dialog(app::QuorselApp& app, State& st) {
  NewIndex& ni = *st.new_index;
  // Beside the index window rather than over it.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos({vp->WorkPos.x + 640, vp->WorkPos.y + 60}, ImGuiCond_FirstUseEver);
  // It grows with its list of folders.
  ImGui::SetNextWindowSizeConstraints({460, 0}, {FLT_MAX, FLT_MAX});
  bool open = true;
  bool confirmed = false;
  if (app_a11y::begin_action_window("New Full-Text Index", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    const float labels = dialogs::label_column({"Name:", "Words to leave out:"});
    if (dialogs::begin_form("index_head", labels)) {
      dialogs::form_row("Name:");
      ImGui::SetNextItemWidth(-FLT_MIN);
      app_a11y::input_text("##index_name", &ni.name);
      app_a11y::name("Name");
      dialogs::end_form();
    }
    iw_bold("Folders");
    std::optional<std::size_t> drop;
    for (std::size_t i = 0; i < ni.folders.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (app_a11y::small_button("\u2715")) drop = i;
      app_a11y::name("Remove " + ni.folders[i].string());
      ImGui::SameLine();
      app_a11y::text(ni.folders[i].string());
      ImGui::PopID();
    }
    if (drop) ni.folders.erase(ni.folders.begin() + static_cast<std::ptrdiff_t>(*drop));
    if (app_a11y::button("Add Folder\u2026"))
      if (auto folder = app.file_dialogs->choose_folder("Add Folder")) ni.folders.push_back(*folder);
    app_a11y::checkbox("Include subfolders", &ni.options.subfolders);
    app_a11y::checkbox("Include comments", &ni.options.comments);
    app_a11y::checkbox("Include document properties and bookmarks", &ni.options.properties);
    if (dialogs::begin_form("index_stop_row", labels)) {
      dialogs::form_row("Words to leave out:");
      ImGui::SetNextItemWidth(-FLT_MIN);
      if (app_a11y::input_text("##index_stop", &ni.stop_text)) ni.options.stop_words = qi::tokens(ni.stop_text);
      app_a11y::name("Words to leave out");
      dialogs::end_form();
    }
    app_a11y::text_disabled("Password-protected files are listed as skipped. Files are only read, never changed.");
    app_a11y::action_row();
    ImGui::BeginDisabled(ni.folders.empty());
    ImFont* heading = style::font(style::TextStyle::Heading);
    if (heading) ImGui::PushFont(heading);
    if (window_keys::default_button("Build\u2026")) confirmed = true;
    if (heading) ImGui::PopFont();
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.new_index.reset();
    return false;
  }
  return confirmed && !ni.folders.empty();
}

void iw_confirm(app::QuorselApp& app, State& st) {
  NewIndex ni = std::move(*st.new_index);
  st.new_index.reset();
  auto target = app.file_dialogs->save_file(proposed_file(ni.name), iw_filters(false));
  if (!target) return;
  std::vector<std::string> folders;
  for (const auto& f : ni.folders) folders.push_back(f.string());
  build(app, *target, qi::Index::create(std::move(ni.name), std::move(folders), std::move(ni.options)));
}

void iw_open_hit(app::QuorselApp& app, const State& st, const qi::Hit& hit) {
  const auto nav = [&](tab::Tab& t) {
    if (hit.page) t.nav_target = tab::NavTarget{*hit.page, std::nullopt, std::nullopt};
  };
  if (st.open_index && st.open_index->path.starts_with("embedded:")) {
    const std::string digits = st.open_index->path.substr(9);
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
      if (std::to_string(app.tabs[i].id) != digits) continue;
      app.active = i;
      nav(app.tabs[i]);
      return;
    }
    return;
  }
  const std::filesystem::path file(hit.path);
  app.open_path(file, {}, [page = hit.page](app::QuorselApp&, tab::Tab& t) {
    if (page) t.nav_target = tab::NavTarget{*page, std::nullopt, std::nullopt};
  });
}

}  // namespace

void frame(app::QuorselApp& app) {
  auto& ext_st = ext::state<State>(app);
  if (!ext_st.window_open && ext_st.running.empty()) return;
  State& st = state(app);
  watch_jobs(app);
  if (!st.window_open) return;

  WindowAction action;
  iw_window(app, st, action);
  bool confirmed = false;
  if (st.window_open && st.new_index) {
    confirmed = iw_dialog(app, st);
    // The one-shot main action counts only while the dialog can be confirmed.
    if (st.new_index && std::exchange(app.ext_ok, false) && !st.new_index->folders.empty()) confirmed = true;
  }
  if (confirmed && st.new_index) {
    st.last_error.reset();
    iw_confirm(app, st);
    return;
  }

  if (std::holds_alternative<std::monostate>(action)) return;
  st.last_error.reset();
  if (auto* a = std::get_if<IwLoad>(&action)) {
    load(app, a->path);
  } else if (std::holds_alternative<IwNew>(action)) {
    st.new_index = NewIndex{};
  } else if (auto* u = std::get_if<IwUpdate>(&action)) {
    build(app, u->path, std::nullopt);
  } else if (auto* r = std::get_if<IwRemove>(&action)) {
    const auto target = r->path.lexically_normal();
    std::erase_if(st.known, [&](const std::filesystem::path& p) { return p.lexically_normal() == target; });
    replace_open_index(st, std::nullopt);
    st.results.clear();
    save_known(st.known);
  } else if (auto* s = std::get_if<IwSearch>(&action)) {
    search(app, s->query);
  } else if (auto* h = std::get_if<IwOpenHit>(&action)) {
    iw_open_hit(app, st, h->hit);
  }
}

}  // namespace tirven::index
