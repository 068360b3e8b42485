#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/sign/signatures/sign_run.h"
#include "app/organize/pages/organize_pages.h"
#include "app/tools/compare/compare_dialog.h"
#include "app/protect/password/password.h"
#include "app/forms/scripts/js_console.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/dialogs/dialogs.h"
#include "app/shell/dialogs/edited_text.h"
#include "app/comment/spelling/spell.h"

namespace tirven::password {

namespace {

namespace a11y = app_a11y;

constexpr float kProtectWidth = 420;
constexpr float kPromptWidth = 440;
constexpr float kFieldWidth = 240;
constexpr float kPremiumButton = 80;
constexpr float kResultsWidth = 520;
const ImVec4 kMismatchRed{200 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};

// A masked field; its text never reaches the accessibility tree (only its name does).
bool masked(const char* id, const char* name, Secret& secret, ImGuiInputTextFlags flags = 0) {
  ImGui::SetNextItemWidth(kFieldWidth);
  const bool entered = a11y::input_text(id, &secret.text, ImGuiInputTextFlags_Password | flags);
  a11y::name(name);
  return entered;
}

void grid_row(const char* label, const char* id, const char* name, Secret& secret) {
  dialogs::form_row(label);
  masked(id, name, secret);
}

// The window's body; true when Apply was pressed (or asked for) while it may be.
bool protect_body(app::QuorselApp& app, ProtectDialog& d) {
  dialogs::strong("Require a password to open the document");
  const float labels = dialogs::label_column({"Password:", "Confirm:", "Permissions password:"});
  if (dialogs::begin_form("open", labels)) {
    grid_row("Password:", "##open", "Password", d.open_password);
    grid_row("Confirm:", "##confirm", "Confirm", d.confirm);
    dialogs::end_form();
  }
  ImGui::Separator();
  a11y::checkbox("Restrict editing and printing", &d.restrict);
  if (d.restrict) {
    if (dialogs::begin_form("restrict", labels)) {
      grid_row("Permissions password:", "##owner", "Permissions password", d.permissions_password);
      dialogs::end_form();
    }
    a11y::checkbox("Allow printing", &d.allow_print);
    a11y::checkbox("Allow copying of text, images and other content", &d.allow_copy);
    a11y::checkbox("Allow changes (page assembly, editing)", &d.allow_changes);
    a11y::checkbox("Allow commenting, filling in form fields and signing", &d.allow_comments);
  }
  ImGui::Spacing();
  a11y::text_disabled("The document is encrypted with 256-bit AES.");
  if (d.mismatch_shown()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kMismatchRed);
    a11y::text("The passwords do not match.");
    ImGui::PopStyleColor();
  }
  if (d.restrict && d.permissions_password.text.empty())
    a11y::text_disabled("Enter a permissions password to restrict editing.");
  ImGui::Spacing();
  const bool can = d.can_apply();
  ImGui::BeginDisabled(!can);
  const bool pressed = window_keys::default_button("Apply", {kPremiumButton, 0});
  ImGui::EndDisabled();
  // The one-shot request is used up by this window even while Apply is disabled.
  const bool asked = std::exchange(app.ext_ok, false);
  return can && (pressed || asked);
}

void protect_window(app::QuorselApp& app) {
  PremiumState& s = state(app);
  if (!s.protect_dialog) return;
  bool open = true, apply = false;
  // The window grows and shrinks with the restriction rows, never narrower than its default.
  ImGui::SetNextWindowSizeConstraints({kProtectWidth, 0}, {FLT_MAX, FLT_MAX});
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (a11y::begin_window("Protect Using Password", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
    apply = protect_body(app, *s.protect_dialog);
  a11y::end_window();
  if (!open && !apply) {
    tirven::dialogs::wipe_edited_text();
    s.protect_dialog.reset();
    return;
  }
  if (!apply) return;
  tirven::dialogs::wipe_edited_text();
  const ProtectDialog taken = std::move(*s.protect_dialog);
  s.protect_dialog.reset();
  apply_protect(app, taken);
}

void owner_prompt(app::QuorselApp& app) {
  PremiumState& s = state(app);
  if (!dialogs::begin_modal("Remove Security", s.owner_prompt.has_value(), kPromptWidth)) return;
  a11y::text_wrapped("This document has restrictions. Enter the permissions password to remove security.");
  ImGui::Spacing();
  // The field asks for the keyboard focus every frame, but not from a button being pressed.
  if (ImGui::IsWindowFocused() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  const bool entered = masked("##permissions", "Permissions password", *s.owner_prompt,
                              ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  const bool ok = a11y::button("OK", {kPremiumButton, 0}) || entered || std::exchange(app.ext_ok, false);
  ImGui::SameLine();
  const bool cancel = window_keys::cancel_button("Cancel", {kPremiumButton, 0}) && !ok;
  if (ok || cancel) {
    tirven::dialogs::wipe_edited_text();
    ImGui::CloseCurrentPopup();
  }
  a11y::end_popup();
  if (!ok && !cancel) return;
  Secret typed = std::move(*s.owner_prompt);
  s.owner_prompt.reset();
  if (ok) answer_owner(app, typed.text);
}

// Compare Files: its old file is the active document's until one is chosen; it stays open
// while its comparison runs and after one that failed.
void compare_files_window(app::QuorselApp& app) {
  PremiumState& s = state(app);
  if (!s.compare_dialog) return;
  compare_files::CompareDialog& d = *s.compare_dialog;
  compare_files::dialog::follow(app, d);
  if (!d.old_file) {
    if (const tab::Tab* t = app.active_tab(); t && t->path) d.old_file = *t->path;
  }
  bool open = true, go = false;
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (a11y::begin_window("Compare Files", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
    go = compare_files::dialog::contents(app, d);
  a11y::end_window();
  if (!open) {
    // A running comparison goes on; its results still show when it ends.
    s.compare_dialog.reset();
    return;
  }
  if (go) compare_files::dialog::start(app, d);
}

void compare_results_window(app::QuorselApp& app) {
  PremiumState& s = state(app);
  if (!s.compare_result) return;
  bool open = true;
  std::optional<std::size_t> picked;
  ImGui::SetNextWindowSize({kResultsWidth, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Comparison Results", &open)) picked = compare_files::dialog::results(*s.compare_result);
  a11y::end_window();
  if (picked) compare_files::dialog::show_page(app, *picked);
  if (!open) s.compare_result.reset();
}

}  // namespace

void dialogs(app::QuorselApp& app) {
  protect_window(app);
  owner_prompt(app);
  compare_files_window(app);
  compare_results_window(app);
  document_scripts::js_console(app);
  signing::dialog(app);
  signing::new_id_dialog(app);
  organize_pages::combine_window(app);
  // Spelling comes last.
  spell::dialog(app);
}

}  // namespace tirven::password
