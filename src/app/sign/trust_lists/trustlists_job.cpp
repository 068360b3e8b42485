// The EU update as a background job: one at a time, quiet when automatic, stored by its
// continuation on the UI thread.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/sign/trust_lists/trustlists_update.h"
#include "app/sign/trust_lists/trustlists_window.h"
#include "sign/trustlist/trustlist.h"

namespace tirven::sign::trustlists {

namespace {

namespace qtlj = quorsel_sign::trustlist;
using UpdateOutcome = std::expected<qtlj::Import, std::string>;

// A failed, cancelled or unsaved update: the next automatic one waits a full interval, and the
// window or the status line says why.
void tlj_report_failure(app::QuorselApp& app, const std::string& error) {
  note_failed_check();
  auto& st = ext::state<State>(app);
  if (st.open_dialog) {
    st.open_dialog->message = std::pair{false, error};
  } else {
    app.set_status("Trust lists were not updated: " + error);
  }
}

void tlj_finish(app::QuorselApp& app, UpdateOutcome outcome) {
  auto& st = ext::state<State>(app);
  st.update_job = 0;
  if (st.open_dialog) st.open_dialog->busy = false;
  if (!outcome) {
    tlj_report_failure(app, outcome.error());
    return;
  }
  auto stored = store_eu(*outcome);
  if (!stored) {
    tlj_report_failure(app, stored.error());
    return;
  }
  app.set_status(*stored);
  auto& after = ext::state<State>(app);
  if (after.open_dialog) after.open_dialog->message = std::pair{true, *stored};
}

}  // namespace

bool updating(app::QuorselApp& app) { return ext::state<State>(app).update_job != 0; }

bool start_update(app::QuorselApp& app, bool user_started) {
  if (updating(app)) {
    // Two continuations would each save, the later over the newer.
    app.set_status(kAlreadyUpdating);
    auto& st = ext::state<State>(app);
    if (st.open_dialog) st.open_dialog->message = std::pair{false, std::string(kAlreadyUpdating)};
    return false;
  }
  auto options = import_options(load());
  if (!options) {
    app.dialogs.error = options.error();
    return false;
  }
  auto& st = ext::state<State>(app);
  if (st.open_dialog) st.open_dialog->busy = true;
  const bool window_was_open = app.jobs.window_open;
  jobs::Work body = [options = std::move(*options)](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    const qtlj::CancelQuery cancelled = [&ctx] { return ctx.cancelled(); };
    UpdateOutcome outcome = qtlj::import_eu(
        options, [&](const std::string& address) { return qtlj::fetch_url(address, qtlj::FetchOptions{cancelled, {}}); },
        [&](std::size_t done, std::size_t total, const std::string& text) { ctx.progress(done, total, text); },
        cancelled);
    ctx.set_result(std::move(outcome));
    return {};
  };
  const std::uint64_t id = app.jobs.spawn_then<UpdateOutcome>(
      nullptr, "Update trust lists", std::move(body),
      [](app::QuorselApp& a, UpdateOutcome outcome) { tlj_finish(a, std::move(outcome)); });
  if (!user_started) app.jobs.window_open = window_was_open;
  ext::state<State>(app).update_job = id;
  return true;
}

void settle_update(app::QuorselApp& app) {
  auto& st = ext::state<State>(app);
  if (st.update_job == 0) return;
  std::string error = "Cancelled.";
  if (const jobs::Job* job = app.jobs.find(st.update_job)) {
    const jobs::JobState state = job->state();
    // A job that ended well is stored by its continuation.
    if (!state.finished() || state.ended_well()) return;
    if (state.kind == jobs::JobState::Kind::Failed && !state.error.empty()) error = state.error;
  }
  st.update_job = 0;
  if (st.open_dialog) st.open_dialog->busy = false;
  tlj_report_failure(app, error);
}

bool auto_update_due(const Settings& settings, std::int64_t now_seconds, bool scripted) {
  if (scripted || !settings.auto_update) return false;
  if (!settings.last_check) return true;
  const std::int64_t days = std::max<std::int64_t>(settings.interval_days, 1);
  return now_seconds - *settings.last_check > days * 86400;
}

void auto_update_check(app::QuorselApp& app) {
  auto& st = ext::state<State>(app);
  if (st.auto_checked) return;
  st.auto_checked = true;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (auto_update_due(load().settings, now, std::getenv("QUORSEL_SCRIPT") != nullptr)) start_update(app, false);
}

}  // namespace tirven::sign::trustlists
