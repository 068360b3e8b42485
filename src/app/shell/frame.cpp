#include "app/shell/frame.h"

#include <chrono>

#include "app/core/app.h"
#include "app/core/safety.h"
#include "app/shell/window_ui.h"
#include "app/shell/windows.h"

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

std::vector<WindowTitle> ui(app::QuorselApp& app, WindowHost& host, app::WindowState& main) {
  // Tabs of extra windows come back to the main window so that its quit dialog lists them.
  if (safety::intercept_quit(host)) windows::merge_all(app);
  windows::before_frame(app);
  std::vector<WindowTitle> titles{{0, window_title(app.tabs, app.active)}};
  app.render_pool->begin_frame();
  app::window_ui(app, host, main, true);
  save_when_due(app);
  windows::settle(app);
  windows::apply_ops(app);
  app.render_pool->end_frame();
  if (app.render_pool->in_flight()) app.toolkit->request_after(std::chrono::milliseconds(30));
  return titles;
}

void save(app::QuorselApp& app) {
  app.prefs.last_session.clear();
  for (const auto& t : app.tabs)
    if (t.path) app.prefs.last_session.push_back(*t.path);
  for (const auto& t : app.tabs) {
    if (!t.path) continue;
    const float zoom = t.zoom_mode == prefs::ZoomMode::Custom ? t.zoom : 0.0f;
    app.remembered_views.set(*t.path, t.page, zoom);
  }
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
