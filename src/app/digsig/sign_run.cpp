#include "app/digsig/sign_run.h"

#include <openssl/crypto.h>

#include <expected>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/commands/commands.h"
#include "app/core/app.h"
#include "app/digsig/sign_flow.h"
#include "core/signatures/signatures.h"

namespace tirven::digsig_ui {

namespace {

namespace flow = digsig_flow;

class SignRunWindows final : public commands::Windows {
 public:
  void request_quit() override {}
};

// What the job hands back to the UI thread.
struct SignRunResult {
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
  std::optional<std::filesystem::path> tab_path;  // the signed tab's file when it started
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
      app.dialogs.error = std::string(flow::kOwnPathRefused);
      return;
    }
  }
  if (auto written = flow::write_copy(*chosen, result.tab_path, *result.bytes); !written) {
    app.dialogs.error = std::move(written.error());
    return;
  }
  close_sign_dialog(app);
  (void)app.prefs.save();
  app.open_path(*chosen);
  validate_signatures(app);
  app.set_status("Signed and saved " + chosen->string());
}

}  // namespace

void validate_signatures(app::QuorselApp& app) {
  SignRunWindows windows;
  commands::Cmd validate;
  validate.kind = commands::Cmd::Kind::ValidateSignatures;
  commands::run(app, windows, validate);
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
  auto prepared = flow::prepare_signature(*tab->doc, request);
  if (!prepared) {
    st->error = std::move(prepared.error());
    return;
  }
  st->tab_id = tab->id;
  auto tsa = flow::timestamp_server(app.prefs.embed_timestamp, app.prefs.tsa_url);
  auto work = [prepared = std::move(*prepared), id = std::move(*id), tsa = std::move(tsa),
               tab_path = tab->path](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    ctx.progress(0, 1, tsa ? "Requesting a timestamp" : "Signing");
    SignRunResult result{flow::complete_signature(std::move(prepared), id, tsa), tab_path};
    ctx.set_result(std::move(result));
    return {};
  };
  st->job = app.jobs.spawn_then<SignRunResult>(nullptr, kSigningJob, std::move(work),
                                               [](app::QuorselApp& a, SignRunResult r) { sign_run_finish(a, std::move(r)); });
}

}  // namespace tirven::digsig_ui
