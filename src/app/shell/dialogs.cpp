#include "app/shell/dialogs.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/core/app.h"
#include "app/core/diagnostics.h"
#include "app/shell/a11y.h"

namespace tirven::dialogs {

namespace {

namespace a11y = app_a11y;

constexpr float kErrorWidth = 440;
constexpr float kPasswordWidth = 420;
constexpr float kUnsavedWidth = 460;

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

// ImGui keeps its own copy of the text being edited; a password must not stay there once the
// dialog is answered.
void wipe_edit_state() {
  ImGuiInputTextState& s = ImGui::GetCurrentContext()->InputTextState;
  std::fill(s.TextW.begin(), s.TextW.end(), ImWchar(0));
  std::fill(s.TextA.begin(), s.TextA.end(), '\0');
  std::fill(s.InitialTextA.begin(), s.InitialTextA.end(), '\0');
  s.CurLenW = s.CurLenA = 0;
  ImGui::ClearActiveID();
}

}  // namespace

bool begin_modal(const char* id, bool wanted, float width) {
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  if (!wanted) {
    // A slot cleared elsewhere: an open modal left undrawn would still block the window.
    if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id, nullptr, kFlags)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return false;
  }
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f}, ImGuiCond_Always,
                          {0.5f, 0.5f});
  ImGui::SetNextWindowSize({width, 0});
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, kBackdropAlpha / 255.0f));
  const bool shown = a11y::begin_popup_modal(id, nullptr, kFlags);
  ImGui::PopStyleColor();
  return shown;
}

namespace {

void error(app::QuorselApp& app) {
  if (!begin_modal("error", app.error_message.has_value(), kErrorWidth)) return;
  // A copy: the button below may clear the slot.
  const std::string message = *app.error_message;
  a11y::text_wrapped(message);
  ImGui::Spacing();
  // Logged once per message however many frames the dialog stays.
  const std::string reference = diagnostics::reference(message);
  a11y::text_disabled("Reference " + reference + " \u00b7 " + std::string(diagnostics::code_of(message)));
  ImGui::Spacing();
  if (a11y::button("OK", {80, 0})) {
    app.error_message.reset();
    ImGui::CloseCurrentPopup();
  }
  a11y::end_popup();
}

void password(app::QuorselApp& app) {
  if (!begin_modal("password", app.password_request.has_value(), kPasswordWidth)) return;
  app::PasswordRequest& req = *app.password_request;
  a11y::text_wrapped("\u201c" + req.path.filename().string() + "\u201d is protected by a password.");
  if (req.wrong) a11y::text("The password is incorrect. Try again.");
  ImGui::Spacing();
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-FLT_MIN);
  const bool entered = a11y::input_text(
      "Password", &req.text, ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  const bool ok = a11y::button("OK", {80, 0}) || entered;
  ImGui::SameLine();
  const bool cancel = a11y::button("Cancel", {80, 0}) && !ok;
  if (ok || cancel) {
    wipe_edit_state();
    ImGui::CloseCurrentPopup();
  }
  a11y::end_popup();
  if (cancel) {
    wipe(req.text);
    app.password_request.reset();
  } else if (ok) {
    const std::filesystem::path path = req.path;
    std::string typed = req.text;
    wipe(req.text);
    // Sets a fresh request when the password is wrong and clears it when the file opens.
    app.open_path(path, typed);
    wipe(typed);
  }
}

void unsaved_changes(app::QuorselApp& app) {
  if (app.close_request && *app.close_request >= app.tabs.size()) app.close_request.reset();
  if (!begin_modal("unsaved_changes", app.close_request.has_value(), kUnsavedWidth)) return;
  const std::size_t index = *app.close_request;
  a11y::text_wrapped("\u201c" + app.tabs[index].title + "\u201d has unsaved changes.");
  ImGui::Spacing();
  enum class Answer { None, Save, Discard, Cancel } answer = Answer::None;
  if (a11y::button("Save")) answer = Answer::Save;
  ImGui::SameLine();
  if (a11y::button("Discard Changes")) answer = Answer::Discard;
  ImGui::SameLine();
  if (a11y::button("Cancel")) answer = Answer::Cancel;
  if (answer != Answer::None) ImGui::CloseCurrentPopup();
  a11y::end_popup();
  if (answer == Answer::None) return;
  app.close_request.reset();
  switch (answer) {
    case Answer::Save: {
      const std::uint64_t id = app.tabs[index].id;
      app.active = index;
      app.save_inner(false, false);
      // A failed, refused or cancelled save keeps the tab; the save has said why.
      if (index < app.tabs.size() && app.tabs[index].id == id && !app.tabs[index].modified)
        app.close_tab(index, true);
      break;
    }
    case Answer::Discard: app.close_tab(index, true); break;
    default: break;
  }
}

}  // namespace

void show(app::QuorselApp& app) {
  error(app);
  password(app);
  unsaved_changes(app);
}

}  // namespace tirven::dialogs
