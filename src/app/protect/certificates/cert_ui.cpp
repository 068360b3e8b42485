#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/dialogs/edited_text.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/certificates/cert_files.h"
#include "app/protect/policies/state.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"

namespace tirven::protect::cert {

namespace {

namespace a11y = app_a11y;

const ImVec4 kCertAmber{200 / 255.0f, 120 / 255.0f, 0, 1};

void coloured(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  a11y::text_wrapped(text.c_str());
  ImGui::PopStyleColor();
}

std::string file_label(const std::optional<std::filesystem::path>& path, const char* none) {
  return path ? path->filename().string() : std::string(none);
}

// A combo over the files; true when one was chosen.
bool file_combo(const char* id, const char* name, float width, std::optional<std::filesystem::path>& chosen,
                const std::vector<std::filesystem::path>& files, const char* none) {
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  const bool listing = a11y::begin_combo(id, file_label(chosen, none).c_str());
  a11y::name(name);
  if (listing) {
    for (const auto& f : files) {
      if (a11y::selectable(f.filename().string().c_str(), chosen && *chosen == f)) {
        chosen = f;
        changed = true;
      }
    }
    a11y::end_combo();
  }
  return changed;
}

// Draws the prompt; true when Open was asked for.
bool prompt_window(app::QuorselApp& app, OpenPrompt& p, bool& open, bool& cancel) {
  ImGui::SetNextWindowSize({460, 0}, ImGuiCond_FirstUseEver);
  bool asked = false;
  if (a11y::begin_action_window("Open Certificate-Protected Document", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    a11y::text_wrapped(("\u201C" + shown_name(p.path) + "\u201D is encrypted for specific recipients (" +
                        std::to_string(p.info.recipients.size()) +
                        " recipient group(s)). Open it with your digital ID.")
                           .c_str());
    if (dialogs::begin_form("open_id")) {
      dialogs::form_row("Digital ID:");
      file_combo("##digital_id", "Digital ID", 260, p.id_path, app.prefs.digital_ids, "Select a digital ID\u2026");
      ImGui::SameLine();
      if (a11y::button("Browse\u2026")) {
        const auto chosen = app.file_dialogs->open_files({app::FileFilter{"Digital ID", {"p12", "pfx"}}}, false);
        if (!chosen.empty()) p.id_path = chosen.front();
      }
      dialogs::form_row("Password:");
      ImGui::SetNextItemWidth(220);
      if (std::exchange(p.focus_password, false)) ImGui::SetKeyboardFocusHere();
      if (a11y::input_text("##id_password", &p.password.text,
                           ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue))
        asked = true;
      a11y::name("Password");
      dialogs::end_form();
    }
    if (p.error) coloured(style::error_color(), *p.error);
    a11y::action_row();
    ImGui::BeginDisabled(!p.id_path);
    if (window_keys::default_button("Open")) asked = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) cancel = true;
  }
  a11y::end_window();
  if (std::exchange(app.ext_ok, false)) asked = true;
  return asked;
}

void open_prompt(app::QuorselApp& app) {
  auto& slot = state(app).open_prompt;
  if (!slot) return;
  OpenPrompt p = std::move(*slot);
  slot.reset();
  bool open = true;
  bool cancel = false;
  const bool asked = prompt_window(app, p, open, cancel);
  if (asked && open && !cancel && open_with_id(app, p)) {
    tirven::dialogs::wipe_edited_text();
    return;
  }
  if (!open || cancel) {
    tirven::dialogs::wipe_edited_text();
    return;
  }
  // A prompt queued while this one was drawn replaces it.
  if (!state(app).open_prompt) state(app).open_prompt = std::move(p);
}

void cert_dialog(app::QuorselApp& app) {
  auto& slot = state(app).cert;
  if (!slot) return;
  CertDialog d = std::move(*slot);
  slot.reset();
  bool open = true;
  bool cancel = false;
  bool pressed = false;
  ImGui::SetNextWindowSize({560, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Protect with Certificates", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    a11y::text_wrapped(
        "Only the recipients can open the protected document, each with the permissions you set. They open it "
        "with the digital ID that matches their certificate.");
    ImGui::Separator();
    d.edit.ui(app, app.prefs.digital_ids, app.prefs.trusted_certs);
    ImGui::Separator();
    a11y::checkbox("Encrypt document metadata", &d.encrypt_metadata);
    a11y::text_disabled("Encryption: 256-bit AES. Recipients need a PDF reader that supports certificate security.");
    if (d.error) coloured(style::error_color(), *d.error);
    a11y::action_row();
    ImGui::BeginDisabled(d.edit.recipients.empty() && d.edit.own_password.text.empty());
    if (window_keys::default_button("Protect")) pressed = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) cancel = true;
  }
  a11y::end_window();
  if (std::exchange(app.ext_ok, false)) pressed = true;
  if (pressed && press_protect(app, d)) {
    tirven::dialogs::wipe_edited_text();
    return;
  }
  if (!open || cancel) {
    tirven::dialogs::wipe_edited_text();
    return;
  }
  if (!state(app).cert) state(app).cert = std::move(d);
}

}  // namespace

void RecipientsEdit::ui(app::QuorselApp& app, const std::vector<std::filesystem::path>& ids,
                        const std::vector<std::filesystem::path>& cert_files, float label_width) {
  dialogs::strong("Recipients");
  if (recipients.empty())
    a11y::text_disabled(
        "Add the people who may open the document: your own digital ID and the certificates of the others.");
  std::optional<std::size_t> remove;
  if (!recipients.empty() && ImGui::BeginTable("recipients", 5, ImGuiTableFlags_SizingFixedFit)) {
    for (std::size_t i = 0; i < recipients.size(); ++i) {
      const auto& r = recipients[i];
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      const bool mine = std::find(own.begin(), own.end(), r.certificate) != own.end();
      dialogs::strong(r.name + (mine ? " (you)" : ""));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Issued by %s", r.issuer.c_str());
      ImGui::TableNextColumn();
      if (r.email.empty()) a11y::text_disabled(r.issuer.c_str());
      else a11y::text(r.email.c_str());
      ImGui::TableNextColumn();
      a11y::text(r.perms.summary().c_str());
      ImGui::TableNextColumn();
      if (a11y::button("Permissions\u2026")) selected = selected == i ? std::nullopt : std::optional(i);
      ImGui::TableNextColumn();
      if (a11y::button("Remove")) remove = i;
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (remove) {
    recipients.erase(recipients.begin() + static_cast<std::ptrdiff_t>(*remove));
    selected.reset();
  }
  if (selected && *selected < recipients.size()) {
    // A framed group with a 6-point margin.
    ImGui::Dummy({0, 6});
    ImGui::Indent(6);
    ImGui::BeginGroup();
    a11y::text("Permissions for " + recipients[*selected].name);
    recipients[*selected].perms.ui();
    ImGui::EndGroup();
    ImGui::Unindent(6);
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect({lo.x - 6, lo.y - 6}, {hi.x + 6, hi.y + 6},
                                        ImGui::GetColorU32(ImGuiCol_Border));
    ImGui::Dummy({0, 6});
  }
  ImGui::Dummy({0, 4});
  if (dialogs::begin_form("own_id", label_width)) {
    dialogs::form_row("My digital ID:");
    file_combo("##own_id", "My digital ID", 170, own_path, ids, "none");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (std::exchange(focus_password, false) && own_path) ImGui::SetKeyboardFocusHere();
    a11y::input_text_with_hint("##own_password", "password", &own_password.text, ImGuiInputTextFlags_Password);
    a11y::name("Digital ID password");
    ImGui::SameLine();
    ImGui::BeginDisabled(!own_path);
    if (a11y::button("Add")) error = add_own();
    ImGui::EndDisabled();
    dialogs::end_form();
  }
  if (a11y::button("Add Certificate File\u2026")) {
    const auto chosen = app.file_dialogs->open_files(
        {app::FileFilter{"Certificates", {"cer", "crt", "pem", "der", "p7c", "p7b"}}}, false);
    if (!chosen.empty()) {
      auto added = add_file(chosen.front());
      if (added) error.reset();
      else error = added.error();
    }
  }
  if (!cert_files.empty()) {
    ImGui::SameLine();
    if (a11y::button("Add Trusted Certificate")) ImGui::OpenPopup("##trusted_menu");
    if (a11y::begin_popup("##trusted_menu")) {
      for (const auto& f : cert_files) {
        if (a11y::selectable(f.filename().string().c_str())) {
          auto added = add_file(f);
          if (added) error.reset();
          else error = added.error();
          ImGui::CloseCurrentPopup();
        }
      }
      a11y::end_popup();
    }
  }
  if (!recipients.empty() && own.empty())
    coloured(kCertAmber,
             "None of your digital IDs is a recipient: after saving you will not be able to open the document "
             "yourself.");
  if (error) coloured(style::error_color(), *error);
}

void frame(app::QuorselApp& app) {
  open_prompt(app);
  cert_dialog(app);
}

}  // namespace tirven::protect::cert
