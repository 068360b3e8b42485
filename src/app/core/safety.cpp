#include "app/core/safety.h"

#include <imgui.h>

#include "app/core/app.h"
#include "app/shell/a11y.h"
#include "app/shell/dialogs.h"
#include "app/shell/frame.h"
#include "app/shell/style.h"

namespace tirven::safety {

namespace {

namespace a11y = app_a11y;

constexpr float kQuitWidth = 440;

std::vector<std::string> modified_titles(const app::QuorselApp& app) {
  std::vector<std::string> titles;
  for (const auto& t : app.tabs)
    if (t.modified) titles.push_back(t.title);
  return titles;
}

void finish_quit(app::QuorselApp& app, frame::WindowHost& host) {
  app.safety.quit_asked = false;
  app.safety.quit_confirmed = true;
  host.close_window();
}

}  // namespace

bool intercept_quit(frame::WindowHost& host) { return host.close_requested(); }

QuitAnswer quit_dialog(const std::vector<std::string>& titles) {
  if (!dialogs::begin_modal("quit_unsaved", true, kQuitWidth)) return QuitAnswer::None;
  ImFont* strong = style::font(style::TextStyle::Heading);
  if (strong) ImGui::PushFont(strong);
  a11y::text(std::to_string(titles.size()) + " document(s) have unsaved changes:");
  if (strong) ImGui::PopFont();
  for (const auto& title : titles) a11y::text("\u2022 " + title);
  ImGui::Spacing();
  QuitAnswer answer = QuitAnswer::None;
  if (a11y::button("Save All")) answer = QuitAnswer::SaveAll;
  ImGui::SameLine();
  if (a11y::button("Discard Changes and Quit")) answer = QuitAnswer::Discard;
  ImGui::SameLine();
  if (a11y::button("Cancel")) answer = QuitAnswer::Cancel;
  if (answer != QuitAnswer::None) ImGui::CloseCurrentPopup();
  a11y::end_popup();
  return answer;
}

void step(app::QuorselApp& app, frame::WindowHost& host) {
  SafetyState& s = app.safety;
  if (intercept_quit(host)) {
    // The window layer never closes by itself: not closing is the cancel.
    if (!s.quit_confirmed && !modified_titles(app).empty())
      s.quit_asked = true;
    else
      host.close_window();
  }

  const std::vector<std::string> titles = s.quit_asked ? modified_titles(app) : std::vector<std::string>{};
  if (titles.empty()) s.quit_asked = false;
  if (!s.quit_asked) {
    dialogs::begin_modal("quit_unsaved", false, kQuitWidth);
    return;
  }
  switch (quit_dialog(titles)) {
    case QuitAnswer::None: break;
    case QuitAnswer::SaveAll:
      for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (!app.tabs[i].modified) continue;
        app.active = i;
        app.save_inner(false, false);
        // A failed, refused or cancelled save keeps the window open.
        if (i < app.tabs.size() && app.tabs[i].modified) {
          s.quit_asked = false;
          return;
        }
      }
      finish_quit(app, host);
      break;
    case QuitAnswer::Discard:
      // No recovery copy is to be offered at the next start.
      for (const auto& t : app.tabs)
        if (t.modified) s.discard(t.session_id);
      finish_quit(app, host);
      break;
    case QuitAnswer::Cancel: s.quit_asked = false; break;
  }
}

}  // namespace tirven::safety
