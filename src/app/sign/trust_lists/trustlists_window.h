#pragma once
// The Trust Lists window, the EU update job behind its "Update Now" and the automatic update,
// and the "signx:" steps of the trust lists. UI thread.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/sign/trust_lists/trustlists.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::sign::trustlists {

struct Dialog {
  Settings settings;  // the window's editable copy
  std::string filter;
  std::optional<std::pair<bool, std::string>> message;  // success flag, text
  bool busy = false;  // an update started here is running
  // The address field's text; it becomes "lotl_url" when its editing ends.
  std::string address;
  bool pinned_choice = false;  // the second signer choice is taken
};

struct State {
  std::optional<Dialog> open_dialog;
  bool auto_checked = false;
  // The update job running, 0 for none: one update at a time.
  std::uint64_t update_job = 0;
};

inline constexpr const char* kAlreadyUpdating = "The trust lists are already being updated.";

// Starts the EU update as a background job; false when it did not start (an update already
// runs, or the pinned file is unusable: the error dialog says why). An automatic start leaves
// the jobs window as it was.
bool start_update(app::QuorselApp& app, bool user_started);
// Whether an update job is running or its result is yet to be stored.
bool updating(app::QuorselApp& app);
// An update job that ended without its result (cancelled, failed to start) is reported as a
// failed update; called every frame.
void settle_update(app::QuorselApp& app);

// Whether an automatic update is due now: never under a script, else when it is switched on
// and more than max(interval, 1) days passed since the last check (or there was none).
bool auto_update_due(const Settings& settings, std::int64_t now_seconds, bool scripted);
// The automatic-update rule, once per run.
void auto_update_check(app::QuorselApp& app);

void open(app::QuorselApp& app);
void close(app::QuorselApp& app);
// The automatic-update check on the first call, the update's bookkeeping, then the window.
void frame(app::QuorselApp& app);

struct StepAnswer {
  bool failed = false;
  std::string text;
};
// "trust-import-file", "trust-url", "trust-pin" and "assert-trust".
StepAnswer automation(app::QuorselApp& app, std::string_view step, std::string_view arg);

}  // namespace tirven::sign::trustlists
