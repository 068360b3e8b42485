#include "app/shell/window/frame.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/safety/safety.h"
#include "app/shell/window/window_ui.h"
#include "app/shell/window/windows.h"

namespace tirven::frame {

std::string window_title(const std::vector<tab::Tab>& tabs, std::size_t active) {
  if (tabs.empty()) return std::string(kAppName);
  const tab::Tab& t = active < tabs.size() ? tabs[active] : tabs.front();
  std::string title = t.modified ? "\u2022 " : "";
  title += t.title;
  title += " \u2014 ";
  title += kAppName;
  return title;
}

namespace {

std::vector<WindowTitle> begin(app::QuorselApp& app, WindowHost& host) {
  // Tabs of child windows come back to the main window so that its quit dialog lists them.
  if (safety::intercept_quit(host)) {
    const bool modified = std::any_of(app.windows.list.begin(), app.windows.list.end(), [](const windows::Window& w) {
      return std::any_of(w.session.tabs.begin(), w.session.tabs.end(), [](const tab::Tab& t) { return t.modified; });
    });
    if (modified) windows::merge_all(app);
  }
  windows::before_frame(app, host.outer());
  app.render_pool->begin_frame();
  std::vector<WindowTitle> titles;
  for (const auto& e : app.windows.entries) titles.push_back({static_cast<int>(e.number), e.title});
  return titles;
}

void main_pass(app::QuorselApp& app, WindowHost& host, app::WindowState& main) {
  app.windows.drawn_outer = app.windows.outer;
  app::window_ui(app, host, main, true);
  save_when_due(app);
  std::set<std::uint64_t> known = std::move(app.windows.known);
  windows::settle(app, known);
  app.windows.known = std::move(known);
}

void child_passes(app::QuorselApp& app, ChildWindows& children) {
  windows::Windows& w = app.windows;
  // Windows made during the passes go to the fresh list and come after the old ones.
  std::vector<windows::Window> old = std::exchange(w.list, {});
  // The quit question belongs to the main window only.
  const bool quit_asked = std::exchange(app.safety.quit_asked, false);
  for (windows::Window& child : old) {
    const bool busy = child.closing || child.session.jobs.any_unfinished();
    children.draw(child, busy, [&](WindowHost& host, app::WindowState& state, bool close_request) {
      windows::swap(app, child);
      w.current = child.number;
      w.drawn_outer = host.outer();
      windows::close_step(app, child, close_request);
      if (!app.tabs.empty()) app::window_ui(app, host, state, false);
      windows::settle(app, child.known);
      w.current.reset();
      w.drawn_outer = w.outer;
      windows::swap(app, child);
    });
  }
  app.safety.quit_asked = app.safety.quit_asked || quit_asked;
  std::vector<windows::Window> created = std::exchange(w.list, std::move(old));
  std::move(created.begin(), created.end(), std::back_inserter(w.list));
  windows::drop_empty(app);
  std::vector<std::uint64_t> numbers;
  for (const auto& child : w.list) numbers.push_back(child.number);
  children.keep(numbers);
}

void end(app::QuorselApp& app) {
  windows::apply_ops(app);
  app.render_pool->end_frame();
  if (app.render_pool->in_flight()) app.toolkit->request_after(std::chrono::milliseconds(30));
}

}  // namespace

std::vector<WindowTitle> ui(app::QuorselApp& app, WindowHost& host, app::WindowState& main, ChildWindows* children) {
  auto titles = begin(app, host);
  main_pass(app, host, main);
  if (children) child_passes(app, *children);
  end(app);
  return titles;
}

void ui_children_only(app::QuorselApp& app, WindowHost& host, ChildWindows& children) {
  begin(app, host);
  child_passes(app, children);
  end(app);
}

void save(app::QuorselApp& app) {
  app.prefs.last_session.clear();
  for (const auto& t : app.tabs)
    if (t.path) app.prefs.last_session.push_back(*t.path);
  // A file still being checked belongs to the session too.
  for (const auto& p : app.opening) app.prefs.last_session.push_back(p.path);
  for (auto& path : windows::other_paths(app.windows.list)) app.prefs.last_session.push_back(std::move(path));
  for (const auto& v : windows::other_tabs(app.tabs, app.windows.list)) app.remembered_views.set(v.path, v.page, v.zoom);
  app.save_prefs();
  app.save_views();
}

void save_when_due(app::QuorselApp& app) {
  const double now = app.toolkit->input_time();
  const auto every = std::chrono::milliseconds(static_cast<long>(kSaveSeconds * 1000));
  if (!app.next_state_save) {
    app.next_state_save = now + kSaveSeconds;
    app.toolkit->request_after(every);
    return;
  }
  if (now < *app.next_state_save) return;
  save(app);
  app.next_state_save = now + kSaveSeconds;
  app.toolkit->request_after(every);
}

void restore_session(app::QuorselApp& app) {
  if (!app.prefs.restore_last_session) return;
  const auto files = app.prefs.last_session;
  for (const auto& path : files) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    app.open_path(path);
  }
}

}  // namespace tirven::frame
