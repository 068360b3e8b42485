#include "app/document/tabs/app.h"

#include <chrono>

#include "app/shell/remote/remote.h"
#include "app/document/precheck/isolation.h"
#include "app/view/page_view/clipboard.h"
#include "platform/os/opener.h"

#include <system_error>
#include <utility>

namespace tirven::app {

QuorselApp::QuorselApp(Toolkit& kit, MessageBoxes& boxes, FileDialogs& dialogs)
    : toolkit(&kit), message_boxes(&boxes), file_dialogs(&dialogs),
      render_pool(std::make_unique<render_pool::RenderPool>()) {
  clipboard = &system_clipboard();
  // Every document passes the sandboxed pre-check before it is parsed in this process.
  pre_check = SandboxedPreCheck{this};
  open_with_system = [](const std::filesystem::path& path) { return platform::os::open_with_system(path); };
  open_url = [](const std::string& address) { return platform::os::open_address(address); };
}

bool SandboxedPreCheck::operator()(const std::filesystem::path& path,
                                   const quorsel_core::document::SharedBytes& bytes) const {
  std::string refusal;
  const bool ok = isolation::allow_open(*app->message_boxes, path, bytes, &refusal);
  if (!ok && !refusal.empty()) app->dialogs.error = std::move(refusal);
  return ok;
}

tab::Tab* QuorselApp::active_tab() { return active < tabs.size() ? &tabs[active] : nullptr; }

const tab::Tab* QuorselApp::active_tab() const {
  return active < tabs.size() ? &tabs[active] : nullptr;
}

tab::Tab* QuorselApp::tab_by_id(std::uint64_t id) {
  for (auto& t : tabs) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

bool QuorselApp::private_copy(const std::filesystem::path& path) const {
  // Copies are written straight into the folder, never below it.
  return attachment_folder && path.parent_path() == attachment_folder->path();
}

void QuorselApp::set_status(std::string text) {
  const double now = toolkit->input_time();
  status.text = std::move(text);
  status.time = now;
  status.faded.reset();
}

std::optional<std::string> QuorselApp::visible_status() {
  if (!status.text) return std::nullopt;
  if (toolkit->input_time() - status.time >= kStatusSeconds) {
    status.faded = std::exchange(status.text, std::nullopt);
    return std::nullopt;
  }
  return status.text;
}

namespace {

void report_settings_failure(QuorselApp& app, const std::expected<void, std::string>& written) {
  if (written || app.settings_failure_shown) return;
  app.settings_failure_shown = true;
  app.dialogs.error = "Your preferences could not be saved: " + written.error();
}

}  // namespace

void QuorselApp::on_exit() {
  // Jobs hold documents and the program's services: each is asked to stop, and the program
  // waits for them once the window's state has gone.
  for (auto& job : jobs.jobs) job.cancel();
  read_aloud.stop();
  safety.stop(std::chrono::seconds(5));
  remote::cleanup();
  media_player::on_exit(*this);
  // A submission thread left running could outlive the HTTP client library.
  submit::join_all();
}

void QuorselApp::save_prefs() {
  if (store_prefs) report_settings_failure(*this, store_prefs(prefs));
}

void QuorselApp::save_views() {
  if (store_views) report_settings_failure(*this, store_views(remembered_views));
}

std::string shown(const std::filesystem::path& path) { return path.string(); }

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native() || a == b) return true;
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

}  // namespace tirven::app
