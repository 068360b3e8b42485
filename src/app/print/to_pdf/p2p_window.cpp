#include <imgui.h>

#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/settings/prefs.h"
#include "app/print/to_pdf/print_to_pdf.h"
#include "app/protect/policies/policy.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/ui_services.h"
#include "core/syntax/utf8.h"

namespace tirven::print_to_pdf {

namespace {

namespace fs = std::filesystem;

// The names the drop-down offers: password policies only, in the store's order. Read without
// the credential store: the window needs no password.
std::vector<std::string> p2p_password_policy_names() {
  namespace st = protect::store;
  std::vector<std::string> names;
  const auto list = st::load<std::vector<st::Policy>>(st::kPoliciesFile);
  if (!list) return names;
  for (const auto& p : *list)
    if (std::holds_alternative<st::PasswordMethod>(p.method)) names.push_back(p.name);
  return names;
}

void p2p_save(app::QuorselApp& app, const Settings& s) {
  const auto dir = protect::store::dir();
  if (!dir) {
    app.set_status("There is no settings folder.");
    return;
  }
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) {
    app.set_status(ec.message());
    return;
  }
  auto text = write_settings(s);
  if (!text) {
    app.set_status(std::move(text.error()));
    return;
  }
  if (auto saved = prefs::write_settings_file(*dir / kSettingsFile, *text); !saved) {
    app.set_status(std::string(kSettingsFile) + " could not be saved: " + saved.error());
    return;
  }
  app.set_status("Print to PDF settings saved");
}

struct P2pPresses {
  bool add = false;
  bool remove = false;
  bool ok = false;
};

// The window's forms share one label column, so that their fields start at one x.
float p2p_labels() {
  return dialogs::label_column({"If the file exists:", "Watermark:", "Header:", "Footer:", "Security:"});
}

void p2p_where(app::QuorselApp& app, Settings& s) {
  app_a11y::text("");
  dialogs::strong("Where to save");
  if (app_a11y::radio_button("Ask for a file name", std::holds_alternative<TargetPrompt>(s.target)))
    s.target = TargetPrompt{};
  if (app_a11y::radio_button("Documents folder", std::holds_alternative<TargetDocuments>(s.target)))
    s.target = TargetDocuments{};
  const auto* folder = std::get_if<TargetFolder>(&s.target);
  // With no folder chosen yet the radio button stands for the Documents folder.
  if (app_a11y::radio_button("Folder:", folder != nullptr) && !folder) s.target = TargetDocuments{};
  folder = std::get_if<TargetFolder>(&s.target);
  if (folder) {
    ImGui::SameLine();
    app_a11y::text(quorsel_core::utf8::decode_lossy(folder->folder.string()));
  }
  ImGui::SameLine();
  if (app_a11y::button("Choose\u2026") && app.file_dialogs) {
    if (auto chosen = app.file_dialogs->choose_folder("Choose a Folder")) s.target = TargetFolder{*chosen};
  }
  if (!std::holds_alternative<TargetPrompt>(s.target) && dialogs::begin_form("p2p_exists", p2p_labels())) {
    dialogs::form_row("If the file exists:");
    if (app_a11y::radio_button("Add a number", s.if_exists == IfExists::NumericSuffix))
      s.if_exists = IfExists::NumericSuffix;
    ImGui::SameLine();
    if (app_a11y::radio_button("Replace it", s.if_exists == IfExists::Overwrite)) s.if_exists = IfExists::Overwrite;
    dialogs::end_form();
  }
}

void p2p_marks(Settings& s, const std::vector<std::string>& policies) {
  if (!dialogs::begin_form("p2p_marks", p2p_labels())) return;
  const auto row = [](const char* label) {
    dialogs::form_row(label);
    ImGui::SetNextItemWidth(-FLT_MIN);
  };
  row("Watermark:");
  app_a11y::input_text_with_hint("##p2p_watermark", "none", &s.watermark);
  app_a11y::name("Watermark");
  row("Header:");
  app_a11y::input_text_with_hint("##p2p_header", "none, or e.g. <<date>>", &s.header);
  app_a11y::name("Header");
  row("Footer:");
  app_a11y::input_text_with_hint("##p2p_footer", "none, or e.g. Page <<page>> of <<pages>>", &s.footer);
  app_a11y::name("Footer");
  row("Security:");
  const std::string preview = s.security_policy.empty() ? std::string("None") : s.security_policy;
  const bool listed = app_a11y::begin_combo("##p2p_policy", preview.c_str());
  app_a11y::name("Security");
  if (listed) {
    if (app_a11y::selectable("None", s.security_policy.empty())) s.security_policy.clear();
    for (std::size_t i = 0; i < policies.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (app_a11y::selectable(policies[i].c_str(), s.security_policy == policies[i])) s.security_policy = policies[i];
      ImGui::PopID();
    }
    app_a11y::end_combo();
  }
  dialogs::end_form();
}

P2pPresses p2p_draw(app::QuorselApp& app, State& st, bool& open) {
  P2pPresses pressed;
  Settings& s = *st.editing;
  ImGui::SetNextWindowSize({500, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (app_a11y::begin_action_window("Print to PDF Settings", &open, ImGuiWindowFlags_NoCollapse)) {
    dialogs::strong("Default settings");
    for (Preset p : kPresets)
      if (app_a11y::radio_button(std::string(preset_label(p)).c_str(), s.preset == p)) s.preset = p;
    // An older settings file may still name a PDF/A preset: say why no preset is chosen.
    if (is_pdfa(s.preset)) app_a11y::text_wrapped(kPdfANotOffered);
    ImGui::Separator();
    p2p_where(app, s);
    app_a11y::checkbox("Open the PDF afterwards", &s.open_after);
    ImGui::Separator();
    p2p_marks(s, st.policy_names);
    ImGui::Separator();
    if (!services_dir()) {
      app_a11y::text_wrapped(std::string(kNotMacos) +
                             " Elsewhere, print to a PDF file and open it with Create > PDF from File.");
    } else if (const auto entry = installed()) {
      app_a11y::text("\u201c" + std::string(kEntryName) + "\u201d is in the print dialog's PDF menu.");
      app_a11y::tooltip(entry->string());
      ImGui::SameLine();
      pressed.remove = app_a11y::button("Remove");
    } else {
      ImGui::AlignTextToFramePadding();
      app_a11y::text("Add to the print dialog's PDF menu:");
      ImGui::SameLine();
      pressed.add = app_a11y::button(("Add \u201c" + std::string(kEntryName) + "\u201d").c_str());
    }
    if (st.message) app_a11y::text_wrapped(*st.message);
    app_a11y::action_row();
    pressed.ok = window_keys::default_button("OK");
  }
  app_a11y::end_window();
  return pressed;
}

}  // namespace

namespace {

// Loads the stored settings into the window.
bool open_settings(app::QuorselApp& app) {
  auto& st = ext::state<State>(app);
  st.editing = load();
  st.policy_names = p2p_password_policy_names();
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"create.print_to_pdf", "Create", "Print to PDF Settings…", "virtual printer print to pdf default settings save as pdf", 0, open_settings},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  auto& st = ext::state<State>(app);
  if (!st.editing) return;
  bool open = true;
  const P2pPresses pressed = p2p_draw(app, st, open);
  if (pressed.add) {
    auto entry = install();
    st.message = entry ? "Added " + entry->string() + "." : "Could not add the print dialog entry: " + entry.error();
  }
  if (pressed.remove) {
    if (const auto entry = installed()) {
      std::error_code ec;
      fs::remove(*entry, ec);
      st.message = ec ? "Could not remove it: " + ec.message() : std::string("Removed from the print dialog.");
    }
  }
  const bool request = std::exchange(app.ext_ok, false);
  if (open && (pressed.ok || request)) {
    Settings s = std::move(*st.editing);
    st.editing.reset();
    st.message.reset();
    p2p_save(app, s);
    return;
  }
  if (!open) {
    st.editing.reset();
    st.message.reset();
  }
}

}  // namespace tirven::print_to_pdf
