#include "app/sign/signatures/signing.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/document/jobs/jobs.h"
#include "app/document/tabs/app.h"
#include "app/sign/signatures/trusted_certs.h"
#include "app/sign/trust_lists/trustlists.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/ui_services.h"
#include "core/syntax/utf8.h"

namespace tirven::signing {

namespace {

namespace a11y = app_a11y;

constexpr float kTsaField = 300;

std::string lossy(const std::filesystem::path& p) { return quorsel_core::utf8::decode_lossy(p.native()); }

// Rows of removable entries; the list changes only after the last row is drawn, so one frame's
// rows always match the list they came from.
template <class Label>
void removable_rows(std::vector<std::filesystem::path>& list, const char* id, const char* button, Label label) {
  std::optional<std::size_t> removed;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ImGui::PushID(id);
    ImGui::PushID(static_cast<int>(i));
    a11y::text(label(list[i]));
    ImGui::SameLine();
    if (a11y::small_button(button)) removed = i;
    ImGui::PopID();
    ImGui::PopID();
  }
  if (removed) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*removed));
}

// What the import job found: the certificates taken, or why none could be (error not empty).
struct TrustedImport {
  std::vector<trusted_certs::Imported> imported;
  std::string error;
};

// The imported certificates joined to the list as it is now: an entry removed meanwhile stays
// removed, one added is not listed twice.
void trusted_imported(app::QuorselApp& app, const std::filesystem::path& file, const TrustedImport& done) {
  if (!done.error.empty()) {
    app.dialogs.error = "The certificate could not be trusted: " + done.error;
    return;
  }
  const auto added = static_cast<std::size_t>(
      std::count_if(done.imported.begin(), done.imported.end(), [](const auto& d) { return d.added; }));
  if (added == 0) {
    app.set_status("Already trusted: " + lossy(file));
    return;
  }
  auto& trusted = app.prefs.trusted_certs;
  for (const auto& d : done.imported)
    if (d.added && std::find(trusted.begin(), trusted.end(), d.path) == trusted.end()) trusted.push_back(d.path);
  // The copies exist now; the list that names them must not wait for the window to close.
  app.save_prefs();
  app.set_status("Trusted " + std::to_string(added) + " certificate(s) from " + lossy(file));
}

void import_trusted(app::QuorselApp& app) {
  const auto chosen = app.file_dialogs->open_files({app::FileFilter{"Certificates", {"cer", "crt", "pem", "der", "p7c"}}}, false);
  if (chosen.empty()) return;
  const std::filesystem::path& file = chosen.front();
  const auto prefs_file = prefs::Prefs::path();
  if (!prefs_file) {
    app.dialogs.error = "The certificate could not be trusted: there is no settings folder.";
    return;
  }
  // Reading and parsing the file, reading every listed copy and writing the new ones run in a
  // job, on a copy of the list; the list itself changes when it ends.
  jobs::Work work = [dir = prefs_file->parent_path(), file, trusted = app.prefs.trusted_certs](
                        jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    auto done = trusted_certs::import_file(dir, file, trusted);
    ctx.set_result(done ? TrustedImport{std::move(*done), {}} : TrustedImport{{}, std::move(done).error()});
    return {};
  };
  app.jobs.spawn_then<TrustedImport>(nullptr, "Trust certificates from \u201c" + lossy(file.filename()) + "\u201d",
                                     std::move(work), [file](app::QuorselApp& a, TrustedImport done) {
                                       trusted_imported(a, file, done);
                                     });
}

// The label column of the signature settings' forms, so that their fields start at one x.
float signing_labels() { return dialogs::label_column({"Graphic:", "Show:", "Timestamp server URL:"}); }

}  // namespace

void appearance_controls(prefs::SigAppearancePref& appearance, app::FileDialogs& files) {
  if (!dialogs::begin_form("sig_look", signing_labels())) return;
  dialogs::form_row("Graphic:");
  constexpr std::pair<const char*, const char*> kGraphics[] = {
      {"Name", "name"}, {"Handwritten", "drawn"}, {"Image", "image"}, {"None", "none"}};
  bool first_graphic = true;
  for (const auto& [label, value] : kGraphics) {
    if (!std::exchange(first_graphic, false)) dialogs::beside_if_fits(dialogs::marked_width(label));
    if (a11y::radio_button(label, appearance.graphic == value)) appearance.graphic = value;
  }
  if (appearance.graphic == "image") {
    std::string name;
    if (appearance.image) name = lossy(appearance.image->filename());
    a11y::text(name.empty() ? "No image chosen" : name);
    ImGui::SameLine();
    if (a11y::button("Choose\u2026##sig_image")) {
      const auto chosen = files.open_files({app::FileFilter{"Image", {"png", "jpg", "jpeg"}}}, false);
      if (!chosen.empty()) appearance.image = chosen.front();
    }
  } else if (appearance.graphic == "drawn") {
    a11y::text_disabled("Uses the Fill & Sign signature in use, drawn or a picture.");
  }
  dialogs::form_row("Show:");
  const std::pair<const char*, bool*> kLines[] = {
      {"Name##show", &appearance.show_name},       {"Date", &appearance.show_date},
      {"Reason", &appearance.show_reason},         {"Location", &appearance.show_location},
      {"Distinguished name", &appearance.show_dn}, {"Labels", &appearance.show_labels}};
  // A row that wraps to the width left.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const auto& [label, value] : kLines) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                        ImGui::CalcTextSize(label, nullptr, true).x;
    if (!first) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    first = false;
    a11y::checkbox(label, value);
  }
  dialogs::end_form();
}

std::string trusted_label(const std::filesystem::path& entry, const std::vector<trusted_certs::Row>& rows) {
  if (rows.empty()) return lossy(entry.filename());
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += "; ";
    out += row.subject + " (SHA-256 " + row.sha256 + ")";
  }
  return out;
}

void trust_controls(app::QuorselApp& app, TrustedRows& rows) {
  prefs::Prefs& p = app.prefs;
  dialogs::strong("Document Timestamping");
  if (dialogs::begin_form("tsa_form", signing_labels())) {
    dialogs::form_row("Timestamp server URL:");
    ImGui::SetNextItemWidth(kTsaField);
    a11y::input_text_with_hint("##tsa_url", "https://\u2026", &p.tsa_url);
    a11y::name("Timestamp server URL");
    dialogs::end_form();
  }
  a11y::checkbox("Embed a timestamp in new signatures", &p.embed_timestamp);
  a11y::checkbox("Check certificate revocation online (OCSP and CRL) when validating", &p.check_revocation_online);
  ImGui::Separator();
  dialogs::strong("Identities & Trusted Certificates");
  a11y::checkbox("Trust the operating system's root certificates", &p.trust_system_roots);
  a11y::tooltip("Root certificates installed in the operating system are trusted when signatures are validated.");
  sign::trustlists::preferences();
  removable_rows(p.trusted_certs, "trusted", "Remove", [&](const std::filesystem::path& entry) {
    auto found = rows.find(entry);
    if (found == rows.end()) found = rows.emplace(entry, trusted_certs::rows(entry)).first;
    return trusted_label(entry, found->second);
  });
  if (a11y::button("Import trusted certificate (.cer, .crt, .pem, .p7c)\u2026")) import_trusted(app);
  ImGui::Separator();
  dialogs::strong("Digital IDs");
  // A heading over nothing reads as a page left unfinished.
  if (p.digital_ids.empty()) a11y::text_disabled("No digital IDs remembered yet; the IDs you sign with are listed here.");
  removable_rows(p.digital_ids, "ids", "Forget", [](const std::filesystem::path& entry) { return lossy(entry); });
  ImGui::Separator();
  dialogs::strong("Appearance of digital signatures");
  appearance_controls(p.sig_appearance, *app.file_dialogs);
}

}  // namespace tirven::signing
