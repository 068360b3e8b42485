#include "app/shell/window/windows.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/frame.h"
#include "app/shell/style/style.h"

namespace tirven::windows {

namespace {

namespace a11y = app_a11y;

constexpr float kDetachDistance = 60;  // how far from the tab's centre a release detaches it

std::size_t index_of(const std::vector<tab::Tab>& tabs, std::uint64_t id) {
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].id == id) return i;
  return tabs.size();
}

// Jobs of a window that goes away run on in the main window (held by the application now):
// dropped, their results would be lost and nothing could cancel them. They get new ids there.
void adopt_jobs(app::QuorselApp& app, Session& session) {
  for (auto& job : session.jobs.jobs) {
    job.id = ++app.jobs.next_id;
    if (!job.state().finished()) app.jobs.window_open = true;
    app.jobs.jobs.push_back(std::move(job));
  }
  session.jobs.jobs.clear();
  // Their opens finish here, after the window's own.
  for (auto& pending : session.opening) app.opening.push_back(std::move(pending));
  session.opening.clear();
}

}  // namespace

void drop_empty(app::QuorselApp& app) {
  auto& list = app.windows.list;
  for (auto& w : list)
    if (w.session.tabs.empty()) adopt_jobs(app, w.session);
  std::erase_if(list, [](const Window& w) { return w.session.tabs.empty(); });
}

void before_frame(app::QuorselApp& app, std::optional<geom::Rect> outer) {
  Windows& w = app.windows;
  w.outer = outer;
  w.entries.clear();
  w.entries.push_back({0, frame::window_title(app.tabs, app.active)});
  for (const Window& child : w.list)
    w.entries.push_back({child.number, frame::window_title(child.session.tabs, child.session.active)});
}

void swap(app::QuorselApp& app, Window& window) {
  using std::swap;
  Session& s = window.session;
  swap(app.tabs, s.tabs);
  swap(app.find, s.find);
  swap(app.active, s.active);
  {
    const std::optional<tools::Tool> taken = std::exchange(s.tool, std::nullopt);
    s.tool = app.tool;
    app.tool = taken.value_or(tools::Tool::Select);
  }
  swap(app.tool_state, s.tool_state);
  swap(app.edit_content, s.edit_content);
  swap(app.prepare, s.prepare);
  swap(app.forms, s.forms);
  swap(app.submit, s.submit);
  swap(app.nav_pane, s.nav_pane);
  swap(app.dialogs, s.dialogs);
  swap(app.full_screen, s.full_screen);
  swap(app.read_mode, s.read_mode);
  swap(app.reflow, s.reflow);
  swap(app.organize_view, s.organize_view);
  swap(app.tile_mode, s.tile_mode);
  {
    const std::optional<geom::Rect> taken = std::exchange(s.doc_area, std::nullopt);
    s.doc_area = app.doc_area;
    app.doc_area = taken.value_or(geom::Rect{});
  }
  swap(app.status, s.status);
  swap(app.hint, s.hint);
  swap(app.visible_pages, s.visible_pages);
  swap(app.interaction, s.interaction);
  swap(app.view_tools, s.view_tools);
  swap(app.ext, s.ext);
  swap(app.jobs, s.jobs);
  swap(app.opening, s.opening);
  swap(app.datafiles, s.datafiles);
  swap(app.sign_dialog, s.sign_dialog);
}

std::optional<geom::Vec2> cascade(const Windows& windows) {
  if (!windows.outer) return std::nullopt;
  const std::size_t k = windows.list.size() + windows.entries.size();
  const float d = static_cast<float>(k % 8) * 30.0f + 40.0f;
  return geom::Vec2{windows.outer->x0 + d, windows.outer->y0 + d};
}

void detach(app::QuorselApp& app, std::size_t row, std::optional<geom::Vec2> position) {
  if (row >= app.tabs.size()) return;
  // Its save's job stays with this window, which takes the written file into the tab.
  if (app.tabs[row].save_job) {
    app.set_status(std::string(app::kStillSaving));
    return;
  }
  tab::Tab moved = std::move(app.tabs[row]);
  app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(row));
  const std::size_t count = app.tabs.size();
  if (app.active > row || app.active >= count)
    app.active = std::min(app.active > 0 ? app.active - 1 : 0, count > 0 ? count - 1 : 0);
  if (app.find.doc_key.first == moved.id) app.find.clear();
  // A half-drawn shape or an open note editor belongs to the tab it was started on.
  if (app.tool_state.gesture_tab == moved.id) app.tool_state.drop_gestures();
  if (app.tool_state.note_editor && app.tool_state.note_editor->tab == moved.id) app.tool_state.note_editor.reset();

  Windows& w = app.windows;
  Window window;
  window.number = ++w.next;
  window.position = position ? position : cascade(w);
  window.known.insert(moved.id);
  window.session.tabs.push_back(std::move(moved));
  window.session.tool = tools::Tool::Select;
  window.session.doc_area = geom::Rect{};
  window.title = frame::window_title(window.session.tabs, 0);
  w.list.push_back(std::move(window));
}

void settle(app::QuorselApp& app, std::set<std::uint64_t>& known) {
  if (app.prefs.shell.open_in_new_window && !app.tabs.empty()) {
    const bool seen = std::any_of(app.tabs.begin(), app.tabs.end(),
                                  [&](const tab::Tab& t) { return known.contains(t.id); });
    std::vector<std::uint64_t> leaving;
    for (const auto& t : app.tabs)
      if (!seen || !known.contains(t.id)) leaving.push_back(t.id);
    // Without a known tab the window keeps its first one.
    if (!seen) leaving.erase(leaving.begin());
    for (const std::uint64_t id : leaving) detach(app, index_of(app.tabs, id), std::nullopt);
  }
  known.clear();
  for (const auto& t : app.tabs) known.insert(t.id);
}

void merge_all(app::QuorselApp& app) {
  std::vector<Window> list = std::exchange(app.windows.list, {});
  for (Window& w : list) {
    for (tab::Tab& t : w.session.tabs) {
      app.windows.known.insert(t.id);
      app.tabs.push_back(std::move(t));
    }
    adopt_jobs(app, w.session);
  }
}

void apply_ops(app::QuorselApp& app) {
  Windows& w = app.windows;
  const auto ops = std::exchange(w.ops, {});
  for (const auto& [id, op] : ops) {
    if (op == Op::Merge) {
      merge_all(app);
      app.set_status(std::string(kMerged));
      continue;
    }
    if (!id) continue;
    for (Window& child : w.list) {
      auto& tabs = child.session.tabs;
      const std::size_t i = index_of(tabs, *id);
      if (i == tabs.size()) continue;
      if (tabs[i].save_job) {
        app.set_status(std::string(app::kStillSaving));
        break;
      }
      tab::Tab moved = std::move(tabs[i]);
      tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
      child.session.active = std::min(child.session.active, tabs.empty() ? 0 : tabs.size() - 1);
      w.known.insert(*id);
      app.tabs.push_back(std::move(moved));
      app.active = app.tabs.size() - 1;
      w.focus_request = 0;
      break;
    }
    drop_empty(app);
  }
}

void close_step(app::QuorselApp& app, Window& window, bool close_request) {
  if (close_request) {
    window.closing = true;
    window.pending.reset();
  }
  if (!window.closing || app.dialogs.unsaved) return;
  // Clean tabs go at once; closing from the end keeps the indices still to visit.
  for (std::size_t i = app.tabs.size(); i-- > 0;)
    if (!app.tabs[i].modified) app.close_tab(i, false);
  if (app.tabs.empty()) return;
  // The question asked last is gone with its tab still here: the user kept it.
  if (window.pending && app.tab_by_id(*window.pending)) {
    window.closing = false;
    window.pending.reset();
    return;
  }
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    if (!app.tabs[i].modified) continue;
    app.active = i;
    app.dialogs.unsaved = i;
    window.pending = app.tabs[i].id;
    return;
  }
}

std::optional<DetachRequest> tab_drag(const app::QuorselApp& app, std::string_view title) {
  const ImGuiIO& io = ImGui::GetIO();
  const float centre = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
  const bool known = ImGui::IsMousePosValid();
  const ImVec2 p = io.MousePos;
  const float threshold = io.MouseDragThreshold;
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && known) {
    std::string text = "\u29C9 ";
    text += title;
    if (std::abs(p.y - centre) > kDetachDistance) text += " \u2014 release to open in a new window";
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 at{p.x + 12, p.y + 12};
    const ImGuiStyle& st = ImGui::GetStyle();
    draw->AddRectFilled(at, {at.x + size.x + 12, at.y + size.y + 8},
                        ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_PopupBg]), 4.0f);
    draw->AddText({at.x + 6, at.y + 4}, ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_Text]), text.c_str());
  }
  // A release after a drag; a plain click selects the tab.
  if (!ImGui::IsItemDeactivated() || io.MouseDragMaxDistanceSqr[0] < threshold * threshold) return std::nullopt;
  DetachRequest request;
  if (!known) return request;
  if (std::abs(p.y - centre) <= kDetachDistance) return std::nullopt;
  const std::optional<geom::Rect>& outer = app.windows.drawn_outer;
  if (!outer) return request;
  request.placed = true;
  request.position = {p.x + outer->x0 - 60, p.y + outer->y0 - 20};
  return request;
}

void window_menu(app::QuorselApp& app) {
  const Windows& w = app.windows;
  ImGui::Separator();
  a11y::text_disabled("Windows");
  const std::vector<Entry> entries = w.entries;
  const std::uint64_t current = w.current.value_or(0);
  for (const Entry& e : entries) {
    std::string label = e.number == 0 ? "Main Window \u2014 " + e.title : e.title;
    label += "##window" + std::to_string(e.number);
    if (a11y::selectable(label.c_str(), e.number == current)) {
      app.windows.focus_request = e.number;
      ImGui::CloseCurrentPopup();
    }
  }
  const bool has_tab = app.active_tab() != nullptr;
  const bool child = w.current.has_value();
  auto item = [&](const char* label, const char* id, bool enabled) {
    if (a11y::menu_item(label, nullptr, false, enabled)) {
      ext::run(app, id);
      ImGui::CloseCurrentPopup();
    }
  };
  item("Move Tab to New Window", "window.new_window", has_tab && (app.tabs.size() >= 2 || !child));
  item("Move Tab to Main Window", "window.to_main", has_tab && child);
  item("Merge All Windows", "window.merge", entries.size() > 1);
}

namespace {

std::optional<std::uint64_t> active_tab_id(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? std::optional(t->id) : std::nullopt;
}

}  // namespace

void tab_to_new_window(app::QuorselApp& app) {
  if (!app.active_tab()) return;
  if (app.windows.current && app.tabs.size() < 2) {
    app.set_status(std::string(kOnlyDocument));
    return;
  }
  detach(app, app.active, std::nullopt);
}

void tab_to_main(app::QuorselApp& app) {
  if (app.windows.current) app.windows.ops.emplace_back(active_tab_id(app), Op::ToMain);
}

void merge_windows(app::QuorselApp& app) { app.windows.ops.emplace_back(active_tab_id(app), Op::Merge); }

std::vector<std::filesystem::path> other_paths(const std::vector<Window>& list) {
  std::vector<std::filesystem::path> paths;
  for (const Window& w : list)
    for (const auto& t : w.session.tabs)
      if (t.path) paths.push_back(*t.path);
  return paths;
}

std::vector<TabView> other_tabs(const std::vector<tab::Tab>& main_tabs, const std::vector<Window>& list) {
  std::vector<TabView> views;
  auto add = [&](const std::vector<tab::Tab>& tabs) {
    for (const auto& t : tabs) {
      if (!t.path) continue;
      views.push_back({*t.path, t.page, t.zoom_mode == prefs::ZoomMode::Custom ? t.zoom : 0.0f});
    }
  };
  add(main_tabs);
  for (const Window& w : list) add(w.session.tabs);
  return views;
}

}  // namespace tirven::windows
