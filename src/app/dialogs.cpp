#include "app/dialogs.h"

#include <string>

#include <imgui.h>

#include "app/a11y.h"
#include "app/app.h"
#include "app/diagnostics.h"

namespace tirven::dialogs {

namespace {

namespace a11y = app_a11y;

constexpr float kErrorWidth = 440;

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

}  // namespace

void show(app::QuorselApp& app) { error(app); }

}  // namespace tirven::dialogs
