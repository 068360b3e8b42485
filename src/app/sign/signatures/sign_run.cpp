#include "app/sign/signatures/sign_run.h"
#include "app/shell/chrome/fit_text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <expected>
#include <filesystem>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/sign/signatures/signing.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/document/precheck/isolation.h"
#include "core/syntax/utf8.h"
#include "app/document/tabs/app.h"
#include "app/sign/signatures/sign_flow.h"
#include "core/signatures/signatures.h"
#include "sign/verify/tsp.h"

namespace tirven::signing {

void validate_signatures(app::QuorselApp& app);

namespace {

namespace flow = signing_flow;

// The copy opens once it is saved: the sandboxed check that opening runs first (most of the
// time the result took on the window's thread) runs in the job instead, on the same bytes.
constexpr const char* kCheckingCopy = "Checking the copy";

class SignRunWindows final : public commands::Windows {
 public:
  void request_quit() override {}
};

// What the job hands back to the UI thread.
struct SignRunResult {
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
  std::optional<std::filesystem::path> tab_path;  // the signed tab's file when it started
  quorsel_core::document::SharedBytes source;     // the bytes signed
};

void sign_run_wipe(std::string& s) {
  if (s.capacity() > 0) {
    s.resize(s.capacity());
    OPENSSL_cleanse(s.data(), s.size());
  }
  s.clear();
}

void sign_run_fail(app::QuorselApp& app, std::string text) {
  if (auto& st = app.dialogs.sign_digital) {
    st->error = std::move(text);
  } else {
    app.dialogs.error = std::move(text);
  }
}

void sign_run_finish(app::QuorselApp& app, SignRunResult result) {
  auto& st = app.dialogs.sign_digital;
  if (st) st->job.reset();
  if (!result.bytes) {
    sign_run_fail(app, std::move(result.bytes.error()));
    return;
  }
  const auto proposed = flow::proposed_name(result.tab_path, "_signed.pdf", "signed.pdf");
  const auto chosen = app.file_dialogs->save_file(proposed, {app::FileFilter{"PDF", {"pdf"}}});
  if (!chosen) return;  // the signature made is dropped; the window stays as it was
  // The tab may have been saved elsewhere meanwhile: its file now is the one to protect too.
  if (st) {
    if (const auto* tab = app.tab_by_id(st->tab_id); tab && tab->path && flow::same_file(*chosen, *tab->path)) {
      app.dialogs.notice = std::string(flow::kOwnPathRefused);
      return;
    }
  }
  if (auto written = flow::write_copy(*chosen, result.tab_path, *result.bytes, result.source); !written) {
    app.dialogs.error = std::move(written.error());
    return;
  }
  close_sign_dialog(app);
  (void)app.prefs.save();
  app.open_path(*chosen, {}, [](app::QuorselApp& a, tab::Tab&) { validate_signatures(a); });
  app.set_status("Signed and saved " + chosen->string());
}

constexpr std::string_view kTsFailed = "The document could not be timestamped: ";

struct TimestampRunResult {
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
  std::optional<std::filesystem::path> tab_path;
  std::uint64_t tab_id = 0;
  quorsel_core::document::SharedBytes source;
};

std::expected<std::vector<std::uint8_t>, std::string> ts_run_stamp(quorsel_core::signatures::PreparedSignature prepared,
                                                                   const std::string& url) {
  const auto data = prepared.signed_data();
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 || len != digest.size())
    return std::unexpected(std::string(kTsFailed) + "the digest could not be computed");
  auto token = quorsel_sign::tsp::fetch(url, digest);
  if (!token) return std::unexpected(std::string(kTsFailed) + token.error().message());
  auto done = std::move(prepared).finalize(*token);
  if (!done) {
    const std::string* t = done.error().text();
    return std::unexpected(std::string(kTsFailed) + (t && !t->empty() ? *t : done.error().message()));
  }
  return std::move(*done);
}

void ts_run_finish(app::QuorselApp& app, TimestampRunResult result) {
  if (!result.bytes) {
    app.dialogs.error = std::move(result.bytes.error());
    return;
  }
  const auto proposed = flow::proposed_name(result.tab_path, "_timestamped.pdf", "timestamped.pdf");
  const auto chosen = app.file_dialogs->save_file(proposed, {app::FileFilter{"PDF", {"pdf"}}});
  if (!chosen) return;
  if (const auto* tab = app.tab_by_id(result.tab_id); tab && tab->path && flow::same_file(*chosen, *tab->path)) {
    app.dialogs.notice = std::string(flow::kOwnPathRefused);
    return;
  }
  if (auto written =
          flow::write_copy(*chosen, result.tab_path, *result.bytes, result.source, "The document could not be saved: ");
      !written) {
    app.dialogs.error = std::move(written.error());
    return;
  }
  app.open_path(*chosen, {}, [](app::QuorselApp& a, tab::Tab&) { validate_signatures(a); });
  app.set_status("Timestamped and saved " + chosen->string());
}

}  // namespace

void timestamp_document(app::QuorselApp& app) {
  const auto url = flow::timestamp_server(true, app.prefs.tsa_url);
  if (!url) {
    app.dialogs.notice = "Set a timestamp server in Preferences > Signatures before timestamping documents.";
    return;
  }
  const auto* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (auto why = tab::lost_refusal(*tab)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  auto work = [doc = tab->doc, url = *url, tab_path = tab->path,
               tab_id = tab->id](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    ctx.progress(0, 3, "Preparing the timestamp");
    quorsel_core::signatures::SignRequest request;
    request.timestamp = true;
    auto prepared = quorsel_core::signatures::prepare(*doc, request);
    if (!prepared) {
      const std::string* t = prepared.error().text();
      ctx.set_result(TimestampRunResult{
          std::unexpected(std::string(kTsFailed) + (t && !t->empty() ? *t : prepared.error().message())), tab_path,
          tab_id, doc->data()});
      return {};
    }
    ctx.progress(1, 3, "Requesting a timestamp");
    TimestampRunResult result{ts_run_stamp(std::move(*prepared), url), tab_path, tab_id, doc->data()};
    ctx.progress(2, 3, kCheckingCopy);
    if (result.bytes) (void)isolation::check_ahead(*result.bytes);
    ctx.set_result(std::move(result));
    return {};
  };
  app.jobs.spawn_then<TimestampRunResult>(nullptr, kTimestampJob, std::move(work),
                                          [](app::QuorselApp& a, TimestampRunResult r) { ts_run_finish(a, std::move(r)); });
}

void validate_signatures(app::QuorselApp& app) {
  SignRunWindows windows;
  commands::run(app, windows, commands::cmd("sign.validate"));
}

void signature_field_clicked(app::QuorselApp& app, const std::string& field) {
  const auto* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  for (const auto& f : quorsel_core::signatures::signature_fields(*tab->doc)) {
    if (f.name == field && f.is_signed) {
      validate_signatures(app);
      return;
    }
  }
  open_sign_dialog(app, field);
}

void open_sign_dialog(app::QuorselApp& app, std::optional<std::string> field) {
  close_sign_dialog(app);
  const auto* tab = app.active_tab();
  if (!tab) return;
  dialogs::SignDialogDigital st;
  st.field = std::move(field);
  st.tab_id = tab->id;
  app.dialogs.sign_digital = std::move(st);
}

void close_sign_dialog(app::QuorselApp& app) {
  if (auto& st = app.dialogs.sign_digital) sign_run_wipe(st->password);
  app.dialogs.sign_digital.reset();
}

bool signing_pending(app::QuorselApp& app) {
  auto& st = app.dialogs.sign_digital;
  if (!st || !st->job) return false;
  // A job that could not run, or was cancelled, has no continuation to clear the mark.
  const auto* job = app.jobs.find(*st->job);
  if (!job || (job->state().finished() && !job->state().ended_well())) {
    if (job && job->state().kind == jobs::JobState::Kind::Failed) st->error = std::string(flow::kSigningFailed) + job->state().error;
    st->job.reset();
    return false;
  }
  return true;
}

void sign(app::QuorselApp& app) {
  auto& st = app.dialogs.sign_digital;
  if (!st || !st->id_path || signing_pending(app)) return;
  const auto* tab = app.tab_by_id(st->tab_id);
  if (!tab) tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (auto refusal = flow::signing_refusal(*tab->doc)) {
    st->error = std::move(*refusal);
    return;
  }
  if (auto why = tab::lost_refusal(*tab)) {
    st->error = std::move(*why);
    return;
  }
  auto id = flow::open_id(*st->id_path, st->password);
  if (!id) {
    st->error = std::move(id.error());
    return;
  }
  flow::SignChoices choices;
  choices.field = st->field;
  choices.page = st->page;
  choices.reason = st->reason;
  choices.location = st->location;
  choices.certify = st->certify;
  auto request = flow::build_request(*id, choices, app.prefs.sig_appearance);
  request.rect = st->rect;
  request.graphic = flow::appearance_graphic(app.prefs);
  st->tab_id = tab->id;
  auto tsa = flow::timestamp_server(app.prefs.embed_timestamp, app.prefs.tsa_url);
  // Preparing rewrites the whole document and the timestamp server may take seconds: both run
  // in the job, on the tab's document, which an edit replaces rather than changes.
  auto work = [doc = tab->doc, request = std::move(request), id = std::move(*id), tsa = std::move(tsa),
               tab_path = tab->path](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    ctx.progress(0, 3, "Preparing the signature");
    auto prepared = flow::prepare_signature(*doc, request);
    if (!prepared) {
      ctx.set_result(SignRunResult{std::unexpected(std::move(prepared.error())), tab_path, doc->data()});
      return {};
    }
    ctx.progress(1, 3, tsa ? "Requesting a timestamp" : "Signing");
    SignRunResult result{flow::complete_signature(std::move(*prepared), id, tsa), tab_path, doc->data()};
    ctx.progress(2, 3, kCheckingCopy);
    if (result.bytes) (void)isolation::check_ahead(*result.bytes);
    ctx.set_result(std::move(result));
    return {};
  };
  st->job = app.jobs.spawn_then<SignRunResult>(nullptr, kSigningJob, std::move(work),
                                               [](app::QuorselApp& a, SignRunResult r) { sign_run_finish(a, std::move(r)); });
}

// ---- the windows

namespace {

namespace sr_a11y = app_a11y;

constexpr const char* kSrCertifyLabels[] = {
    "Do not certify (approval signature)",
    "No changes allowed",
    "Form fill-in and signing",
    "Form fill-in, signing and commenting",
};

std::string sr_file_label(const std::optional<std::filesystem::path>& p) {
  if (!p || p->filename().empty()) return "Select a digital ID\u2026";
  return quorsel_core::utf8::decode_lossy(p->filename().string());
}

void sr_red(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 50, 50, 255));
  sr_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

void sr_browse(app::QuorselApp& app, dialogs::SignDialogDigital& st) {
  const auto chosen = app.file_dialogs->open_files({app::FileFilter{"Digital ID", {"p12", "pfx"}}}, false);
  if (chosen.empty()) return;
  const auto& file = chosen.front();
  auto& ids = app.prefs.digital_ids;
  if (std::find(ids.begin(), ids.end(), file) == ids.end()) ids.push_back(file);
  st.id_path = file;
}

}  // namespace

void dialog(app::QuorselApp& app) {
  if (!app.dialogs.sign_digital) return;
  const bool busy = signing_pending(app);
  auto& st = *app.dialogs.sign_digital;
  bool open = true, pressed_sign = false, cancel = false, new_id = false;
  ImGui::SetNextWindowSize({480, 0}, ImGuiCond_FirstUseEver);
  if (sr_a11y::begin_action_window("Sign with a Digital ID", &open)) {
    ImGui::BeginDisabled(busy);
    sr_a11y::text("Choose the Digital ID that you want to use for signing:");
    ImGui::SetNextItemWidth(400);
    const std::string preview = sr_file_label(st.id_path);
    sr_a11y::name_next("Digital ID");
    if (sr_a11y::begin_combo("##ids", preview.c_str())) {
      for (std::size_t i = 0; i < app.prefs.digital_ids.size(); ++i) {
        const auto& p = app.prefs.digital_ids[i];
        ImGui::PushID(static_cast<int>(i));
        if (sr_a11y::selectable(sr_file_label(p).c_str(), st.id_path == p)) st.id_path = p;
        sr_a11y::tooltip(quorsel_core::utf8::decode_lossy(p.string()));
        ImGui::PopID();
      }
      sr_a11y::end_combo();
    }
    if (sr_a11y::button("Browse for a .p12/.pfx file\u2026")) sr_browse(app, st);
    ImGui::SameLine();
    new_id = sr_a11y::button("Configure New Digital ID\u2026");
    // One label column for the window's two forms, so that every field starts at one x.
    const float labels = dialogs::label_column({"Password:", "Reason:", "Location:", "Certify:"});
    if (dialogs::begin_form("sigid", labels)) {
      dialogs::form_row("Password:");
      ImGui::SetNextItemWidth(220);
      sr_a11y::input_text("##password", &st.password, ImGuiInputTextFlags_Password);
      sr_a11y::name("Password");
      dialogs::end_form();
    }
    ImGui::Separator();
    if (st.field) {
      sr_a11y::text("Signature field: " + *st.field);
    } else {
      sr_a11y::text_disabled("No field selected: the signature is invisible.");
    }
    if (dialogs::begin_form("sigopts", labels)) {
      dialogs::form_row("Reason:");
      // The column's width; a reason longer than that ends in an ellipsis.
      ImGui::SetNextItemWidth(-FLT_MIN);
      const chrome::fit::Fitted reason = chrome::fit::fit(
          st.reason.empty() ? std::string("None") : st.reason,
          ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().FramePadding.x);
      const bool reasons_open = sr_a11y::begin_combo("##reason", reason.shown.c_str());
      sr_a11y::name("Reason");
      if (!reasons_open) chrome::fit::explain(reason);
      if (reasons_open) {
        if (sr_a11y::selectable("None", st.reason.empty())) st.reason.clear();
        for (const auto reason : signing_flow::kReasons) {
          const std::string r(reason);
          if (sr_a11y::selectable(r.c_str(), st.reason == r)) st.reason = r;
        }
        sr_a11y::end_combo();
      }
      dialogs::form_row("Location:");
      ImGui::SetNextItemWidth(-FLT_MIN);
      sr_a11y::input_text("##location", &st.location);
      sr_a11y::name("Location");
      dialogs::form_row("Certify:");
      ImGui::SetNextItemWidth(-FLT_MIN);
      const std::size_t level = st.certify >= 1 && st.certify <= 3 ? static_cast<std::size_t>(st.certify) : 0;
      const bool levels_open = sr_a11y::begin_combo("##certify", kSrCertifyLabels[level]);
      sr_a11y::name("Certify");
      if (levels_open) {
        for (std::size_t i = 0; i < 4; ++i)
          if (sr_a11y::selectable(kSrCertifyLabels[i], level == i)) st.certify = static_cast<std::int64_t>(i);
        sr_a11y::end_combo();
      }
      dialogs::end_form();
    }
    if (ImGui::CollapsingHeader("Appearance")) appearance_controls(app.prefs.sig_appearance, *app.file_dialogs);
    if (!signing_flow::timestamp_server(true, app.prefs.tsa_url)) {
      chrome::fit::note("To embed a timestamp, set a timestamp server in Preferences > Signatures.");
    } else {
      const std::string label = "Embed a timestamp from " + app.prefs.tsa_url;
      sr_a11y::checkbox(label.c_str(), &app.prefs.embed_timestamp);
    }
    ImGui::Separator();
    ImGui::EndDisabled();
    if (st.error) sr_red(*st.error);
    if (busy) {
      sr_a11y::text("Signing\u2026");
    }
    sr_a11y::action_row();
    ImGui::BeginDisabled(busy || !st.id_path);
    pressed_sign = window_keys::default_button("Sign");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    cancel = sr_a11y::button("Cancel");
    ImGui::EndDisabled();
  }
  sr_a11y::end_window();
  if (cancel) {
    close_sign_dialog(app);
    return;
  }
  if (new_id) open_new_id_window(app);
  if (!open) {
    close_sign_dialog(app);
    return;
  }
  if (pressed_sign) sign(app);
}

NewIdWindow& new_id_window(app::QuorselApp& app) { return ext::state<NewIdWindow>(app); }

void open_new_id_window(app::QuorselApp& app) {
  auto& w = new_id_window(app);
  if (w.form.name.empty()) {
    w.form.name = app.prefs.author;
    w.form.organization = app.prefs.organization;
    w.form.email = app.prefs.email;
  }
  w.open = true;
}

void close_new_id_window(app::QuorselApp& app) {
  auto& w = new_id_window(app);
  wipe_passwords(w.form);
  w.open = false;
}

namespace {

// The key pair and the PKCS#12 file's key derivation take a few hundred milliseconds: they are
// made on a job. The password travels with it to become the sign window's, and is wiped after.
struct NewIdMade {
  std::expected<MadeId, std::string> made;
  std::filesystem::path chosen;
  std::string password;
};

void new_id_made(app::QuorselApp& app, NewIdMade got) {
  auto& w = new_id_window(app);
  w.creating = false;
  struct Wipe {
    std::string& text;
    ~Wipe() { sign_run_wipe(text); }
  } wipe{got.password};
  if (!got.made) {
    app.dialogs.error = std::move(got.made.error());
    return;
  }
  const auto prefs_file = prefs::Prefs::path();
  const std::optional<std::filesystem::path> settings =
      prefs_file ? std::optional<std::filesystem::path>(prefs_file->parent_path()) : std::nullopt;
  if (auto saved = save_id(got.chosen, *got.made, app.prefs, settings); !saved) {
    app.dialogs.error = std::move(saved.error());
    return;
  }
  (void)app.prefs.save();
  if (auto& st = app.dialogs.sign_digital) {
    st->id_path = got.chosen;
    sign_run_wipe(st->password);
    st->password = got.password;
  }
  clear_form(w.form);
  w.open = false;
}

}  // namespace

void create_new_id(app::QuorselApp& app) {
  auto& w = new_id_window(app);
  if (!can_create(w.form) || w.creating) return;
  const auto chosen = app.file_dialogs->save_file(proposed_id_name(w.form.name), {app::FileFilter{"Digital ID", {"p12"}}});
  if (!chosen) return;
  w.creating = true;
  auto work = [form = w.form, chosen = *chosen](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    NewIdMade out{make_id(form), chosen, form.password};
    wipe_passwords(form);
    ctx.set_result(std::move(out));
    return {};
  };
  app.jobs.spawn_then<NewIdMade>(nullptr, "Creating a digital ID", std::move(work),
                                 [](app::QuorselApp& a, NewIdMade got) { new_id_made(a, std::move(got)); });
}

void new_id_dialog(app::QuorselApp& app) {
  auto& w = new_id_window(app);
  if (!w.open) return;
  bool open = true, create = false;
  if (sr_a11y::begin_action_window("Create a Self-Signed Digital ID", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (dialogs::begin_form("newid")) {
      // The window sizes itself to the table, so the fields bring their own width: a field
      // sized by its column would shrink with it to nothing.
      const float field_width = ImGui::GetFontSize() * 20;
      // The field is named as its label, without the colon, for screen readers and scripts.
      const auto row = [field_width](std::string_view label, const char* id, std::string& value,
                                     ImGuiInputTextFlags flags) {
        dialogs::form_row(std::string(label) + ":");
        ImGui::SetNextItemWidth(field_width);
        sr_a11y::input_text(id, &value, flags);
        sr_a11y::name(label);
      };
      row("Name", "##name", w.form.name, 0);
      row("Organization", "##organization", w.form.organization, 0);
      row("Email", "##email", w.form.email, 0);
      row("Password", "##newpassword", w.form.password, ImGuiInputTextFlags_Password);
      row("Confirm", "##confirm", w.form.confirm, ImGuiInputTextFlags_Password);
      dialogs::end_form();
    }
    // Wrapped at the form's width, not at the window's edge: the window takes its width from
    // the form, and a note wrapped at its edge would set it instead.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetItemRectSize().x);
    sr_a11y::text_disabled(
        "Self-signed IDs are not verified by a certificate authority. Recipients must trust your certificate to see "
        "your signature as valid.");
    ImGui::PopTextWrapPos();
    if (passwords_differ(w.form)) sr_red("The passwords do not match.");
    sr_a11y::action_row();
    ImGui::BeginDisabled(!can_create(w.form) || w.creating);
    create = window_keys::default_button("Create and Save\u2026");
    ImGui::EndDisabled();
  }
  sr_a11y::end_window();
  if (!open) {
    close_new_id_window(app);
    return;
  }
  if (create) create_new_id(app);
}

}  // namespace tirven::signing
