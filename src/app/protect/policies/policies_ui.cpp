#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/dialogs/edited_text.h"
#include "app/protect/policies/policies_ui.h"
#include "app/protect/policies/secret_keeper.h"
#include "app/protect/policies/state.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"

namespace tirven::protect::policies {

namespace {

namespace a11y = app_a11y;

void policy_error(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

void masked_field(const char* id, const char* name, password::Secret& secret, float width = 220) {
  ImGui::SetNextItemWidth(width);
  a11y::input_text(id, &secret.text, ImGuiInputTextFlags_Password);
  a11y::name(name);
}

struct WindowActions {
  std::optional<Kind> create;
  bool edit = false, copy = false, remove = false, apply = false;
};

WindowActions policies_window(app::QuorselApp& app, PoliciesDialog& d, bool& open) {
  WindowActions act;
  ImGui::SetNextWindowSize({620, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Security Policies", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    if (ImGui::BeginTable("##policies_columns", 2, ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn("list", ImGuiTableColumnFlags_WidthFixed, 200);
      ImGui::TableSetupColumn("details", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      dialogs::strong("Policies");
      if (d.policies.empty()) a11y::text_disabled("No policies yet.");
      for (std::size_t i = 0; i < d.policies.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (a11y::selectable(d.policies[i].name.c_str(), i == d.selected)) {
          d.selected = i;
          d.open_password.wipe();
          d.permissions_password.wipe();
        }
        ImGui::PopID();
      }
      ImGui::Dummy({0, 6});
      if (a11y::button("New Password Policy\u2026")) act.create = Kind::Password;
      if (a11y::button("New Certificate Policy\u2026")) act.create = Kind::Certificate;
      ImGui::TableNextColumn();
      if (d.selected < d.policies.size()) {
        const store::Policy& p = d.policies[d.selected];
        dialogs::strong(p.name);
        if (!p.description.empty()) a11y::text_wrapped(p.description);
        for (const auto& line : summary(p)) a11y::text(line);
        if (a11y::button("Edit\u2026")) act.edit = true;
        ImGui::SameLine();
        if (a11y::button("Copy")) act.copy = true;
        ImGui::SameLine();
        if (a11y::button("Delete")) act.remove = true;
        ImGui::Separator();
        if (const auto* m = std::get_if<store::PasswordMethod>(&p.method)) {
          const bool ask_open = m->require_open && !m->open_password;
          const bool ask_permissions = m->restrict && !m->permissions_password;
          if ((ask_open || ask_permissions) &&
              dialogs::begin_form("apply_passwords", dialogs::label_column({"Password to open:", "Permissions password:"}))) {
            if (ask_open) {
              dialogs::form_row("Password to open:");
              masked_field("##apply_open", "Password to open", d.open_password);
            }
            if (ask_permissions) {
              dialogs::form_row("Permissions password:");
              masked_field("##apply_permissions", "Permissions password", d.permissions_password);
            }
            dialogs::end_form();
          }
        }
        if (app.active_tab()) {
          if (a11y::button("Apply to This Document")) act.apply = true;
        } else {
          a11y::text_disabled("Open a document to apply the policy.");
        }
      }
      ImGui::EndTable();
    }
    if (d.message) policy_error(*d.message);
  }
  a11y::end_window();
  return act;
}

// Draws the editor; true when Save was pressed, `keep` false when it was closed.
bool editor_window(app::QuorselApp& app, Editor& e, bool& keep) {
  bool save = false;
  bool open = true;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Security Policy", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    // One label column for the window's forms, so that every field starts at one x.
    const float labels = dialogs::label_column({"Name:", "Description:", "Security method:", "Password:", "Confirm:",
                                                "Permissions password:", "My digital ID:"});
    if (dialogs::begin_form("policy_head", labels)) {
      dialogs::form_row("Name:");
      a11y::input_text("##policy_name", &e.policy.name);
      a11y::name("Policy name");
      dialogs::form_row("Description:");
      a11y::input_text("##policy_description", &e.policy.description);
      a11y::name("Policy description");
      dialogs::form_row("Security method:");
      if (a11y::radio_button("Password", !e.certificate)) e.certificate = false;
      ImGui::SameLine();
      if (a11y::radio_button("Certificates", e.certificate)) e.certificate = true;
      dialogs::end_form();
    }
    ImGui::Separator();
    if (e.certificate) {
      e.recipients.ui(app, app.prefs.digital_ids, app.prefs.trusted_certs, labels);
      a11y::checkbox("Encrypt document metadata", &e.policy.encrypt_metadata);
    } else {
      a11y::checkbox("Require a password to open the document", &e.require_open);
      ImGui::BeginDisabled(!e.require_open);
      if (dialogs::begin_form("policy_open", labels)) {
        dialogs::form_row("Password:");
        masked_field("##editor_open", "Policy password", e.open_password);
        dialogs::form_row("Confirm:");
        masked_field("##editor_confirm", "Confirm policy password", e.confirm);
        dialogs::end_form();
      }
      ImGui::EndDisabled();
      a11y::checkbox("Restrict printing, editing and copying", &e.restrict);
      ImGui::BeginDisabled(!e.restrict);
      if (dialogs::begin_form("policy_perms", labels)) {
        dialogs::form_row("Permissions password:");
        masked_field("##editor_permissions", "Policy permissions password", e.permissions_password);
        dialogs::end_form();
      }
      e.perms.ui();
      ImGui::EndDisabled();
      a11y::checkbox("Save the passwords with the policy", &e.save_passwords);
      if (e.save_passwords) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{200 / 255.0f, 120 / 255.0f, 0, 1});
        a11y::text_wrapped(
            "The passwords are kept with the policy in the system's secure credential store. Leave this off to be "
            "asked for them each time the policy is applied.");
        ImGui::PopStyleColor();
      }
      a11y::text_disabled("Encryption: 256-bit AES; metadata is encrypted.");
    }
    if (e.error) policy_error(*e.error);
    a11y::action_row();
    if (window_keys::default_button("Save")) save = true;
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) keep = false;
  }
  a11y::end_window();
  if (!open) keep = false;
  return save;
}

}  // namespace

void frame(app::QuorselApp& app) {
  auto& slot = state(app).policies;
  if (!slot) return;
  PoliciesDialog d = std::move(*slot);
  slot.reset();
  store::SecretServiceKeeper keeper;
  const bool asked = std::exchange(app.ext_ok, false);
  const bool editor_was_open = d.editor.has_value();
  bool open = true;
  WindowActions act = policies_window(app, d, open);
  if (asked && !editor_was_open) act.apply = true;
  if (act.create) d.editor = Editor::make(app, std::nullopt, new_policy(*act.create));
  if (act.edit && d.selected < d.policies.size())
    d.editor = Editor::make(app, d.policies[d.selected].id, d.policies[d.selected]);
  if (act.copy) copy_selected(d, keeper);
  if (act.remove) delete_selected(d, keeper);
  if (d.editor) {
    bool keep = true;
    bool save = editor_window(app, *d.editor, keep);
    if (asked && editor_was_open) save = true;
    if (save) save_editor(d, keeper);
    else if (!keep) {
      d.editor.reset();
      tirven::dialogs::wipe_edited_text();
    }
  }
  if (act.apply && app.active_tab() && apply(app, d)) {
    tirven::dialogs::wipe_edited_text();
    return;
  }
  if (!open) {
    tirven::dialogs::wipe_edited_text();
    return;
  }
  if (!state(app).policies) state(app).policies = std::move(d);
}

}  // namespace tirven::protect::policies
