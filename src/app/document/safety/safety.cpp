#include "app/document/safety/safety.h"

#include <imgui.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/settings/prefs.h"
#include "app/protect/certificates/cert.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialogs.h"
#include "app/shell/window/frame.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"

namespace tirven::safety {

namespace {

namespace a11y = app_a11y;
namespace fs = std::filesystem;
namespace persist = quorsel_core::persist;
namespace recovery = quorsel_core::recovery;

constexpr float kQuitWidth = 440;
constexpr float kConflictWidth = 460;
constexpr float kRecoveryWidth = 560;
constexpr double kDiskCheckSeconds = 2.0;
constexpr double kDefaultInterval = 30.0;

// Strong text; `wrapped` fills the width, else it takes only its own (buttons may follow).
void strong(std::string_view text, bool wrapped = true) {
  ImFont* font = style::font(style::TextStyle::Heading);
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  if (wrapped)
    a11y::text_wrapped(text);
  else
    a11y::text(text);
  if (font) ImGui::PopFont();
}

// A button beside the last widget when it still fits in the window, else on the next line.
bool row_button(const char* label) {
  const float width = ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
  const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  if (x + width <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
  return a11y::button(label);
}

std::vector<std::string> modified_titles(const app::QuorselApp& app) {
  std::vector<std::string> titles;
  for (const auto& t : app.tabs)
    if (t.modified) titles.push_back(t.title);
  return titles;
}

void finish_quit(app::QuorselApp& app, frame::WindowHost& host) {
  app.safety.quit_asked = false;
  app.safety.quit_confirmed = true;
  host.close_window();
}

// The file's length and time now, following links; none when it cannot be read.
std::optional<tab::DiskSeen> stat_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return tab::DiskSeen{static_cast<std::uint64_t>(st.st_size),
                       persist::FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                         static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
}

bool window_holds(const std::vector<tab::Tab>& tabs, std::uint64_t id) {
  return std::any_of(tabs.begin(), tabs.end(), [id](const tab::Tab& t) { return t.id == id; });
}

// Whether any window holds the tab. Between the passes the main window's tabs are the
// application's and each child window keeps its own.
bool any_window_holds(const app::QuorselApp& app, std::uint64_t id) {
  if (window_holds(app.tabs, id)) return true;
  return std::any_of(app.windows.list.begin(), app.windows.list.end(),
                     [id](const windows::Window& w) { return window_holds(w.session.tabs, id); });
}

std::optional<std::size_t> index_of(const app::QuorselApp& app, std::uint64_t id) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == id) return i;
  return std::nullopt;
}

void open_recovered(app::QuorselApp& app, const Checkpoint& record, quorsel_core::document::Document doc) {
  auto guarded = limits_guard::guard(std::move(doc));
  const bool defused = guarded.full != nullptr;
  tab::Tab t(std::move(guarded.doc), app.prefs, std::nullopt, std::nullopt, defused);
  limits_guard::attach(app, t.id, std::move(guarded));
  t.title = record.name + " (Recovered)";
  t.modified = true;
  // Later copies of this tab replace the copy it came from.
  t.session_id = record.id;
  t.checkpointed_revision = t.generation;
  t.checkpointed_at = 0;
  app.tabs.push_back(std::move(t));
  app.active = app.tabs.size() - 1;
}

std::string not_recovered(const Checkpoint& record, std::string_view why) {
  return "\u201C" + record.name + "\u201D could not be recovered: " + std::string(why);
}

// Reads and opens a copy; a copy that needs a password opens the password prompt.
void recover_record(app::QuorselApp& app, const Checkpoint& record, std::optional<std::string> password) {
  SafetyState& s = app.safety;
  if (!s.recovery_dir) return;
  auto store = recovery::RecoveryStore::open(*s.recovery_dir);
  if (!store) {
    app.dialogs.error = not_recovered(record, store.error().message());
    return;
  }
  auto bytes = store->load(record.id);
  if (!bytes) {
    app.dialogs.error = not_recovered(record, bytes.error().message());
    return;
  }
  auto shared = quorsel_core::document::share_bytes(std::move(*bytes));
  const bool with_password = password.has_value();
  auto doc = quorsel_core::document::Document::from_bytes(shared, std::move(password));
  if (!doc) {
    using Kind = quorsel_core::Error::Kind;
    const Kind kind = doc.error().kind();
    if (kind == Kind::PasswordRequired || kind == Kind::WrongPassword) {
      // The copy is as encrypted as the original was; its password opens it.
      s.recovering = record;
      app.dialogs.password = dialogs::PasswordPrompt{fs::path(record.name), {}, with_password, true};
      return;
    }
    if (kind == Kind::UnsupportedEncryption) {
      // A certificate-protected copy opens with the user's digital ID.
      auto deliver = [record](app::QuorselApp& a, quorsel_core::document::Document opened, const fs::path&) {
        open_recovered(a, record, std::move(opened));
      };
      if (protect::cert::offer(app, fs::path(record.name), shared, deliver)) return;
    }
    app.dialogs.error = not_recovered(record, doc.error().message());
    return;
  }
  s.recovering.reset();
  open_recovered(app, record, std::move(*doc));
}

QuitAnswer take_scripted(SafetyState& s) {
  const auto answer = std::exchange(s.scripted_quit, std::nullopt);
  return answer.value_or(QuitAnswer::None);
}

void quit_step(app::QuorselApp& app, frame::WindowHost& host) {
  SafetyState& s = app.safety;
  // A file being written is finished first: the question then lists only what is unsaved,
  // and the program never ends in the middle of a save.
  if (intercept_quit(host) && s.quit_wait == SafetyState::QuitWait::None)
    s.quit_wait = app.any_saving() ? SafetyState::QuitWait::Ask : SafetyState::QuitWait::None;
  if (intercept_quit(host) && s.quit_wait == SafetyState::QuitWait::None) {
    // The window layer never closes by itself: not closing is the cancel.
    if (!s.quit_confirmed && !modified_titles(app).empty())
      s.quit_asked = true;
    else
      host.close_window();
  }
  if (s.quit_wait != SafetyState::QuitWait::None && !app.any_saving()) {
    const bool left = !modified_titles(app).empty();
    const auto wait = std::exchange(s.quit_wait, SafetyState::QuitWait::None);
    if (!left)
      finish_quit(app, host);
    else if (wait == SafetyState::QuitWait::Ask && !s.quit_confirmed)
      s.quit_asked = true;
  }

  const std::vector<std::string> titles = s.quit_asked ? modified_titles(app) : std::vector<std::string>{};
  if (titles.empty()) s.quit_asked = false;
  if (!s.quit_asked) {
    dialogs::begin_modal("quit_unsaved", false, kQuitWidth);
    return;
  }
  QuitAnswer answer = quit_dialog(titles);
  if (answer == QuitAnswer::None) answer = take_scripted(s);
  switch (answer) {
    case QuitAnswer::None: break;
    case QuitAnswer::SaveAll:
      for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (!app.tabs[i].modified || app.saving(app.tabs[i])) continue;
        app.active = i;
        app.save_inner(false, false);
        // A refused or cancelled save keeps the window open.
        if (i < app.tabs.size() && app.tabs[i].modified && !app.saving(app.tabs[i])) {
          s.quit_asked = false;
          return;
        }
      }
      // The window closes once the files are written; a failed write keeps it open.
      s.quit_asked = false;
      s.quit_wait = SafetyState::QuitWait::CloseIfSaved;
      break;
    case QuitAnswer::Discard:
      // No recovery copy is to be offered at the next start.
      for (const auto& t : app.tabs)
        if (t.modified) s.discard(t.session_id);
      finish_quit(app, host);
      break;
    case QuitAnswer::Cancel: s.quit_asked = false; break;
  }
}

ConflictAnswer conflict_dialog(std::string_view file_name) {
  if (!dialogs::begin_modal("save_conflict", true, kConflictWidth, true)) return ConflictAnswer::None;
  strong("\u201C" + std::string(file_name) + "\u201D was changed by another program since you opened it.");
  a11y::text_wrapped(
      "Saving now would replace the other program's changes. You can keep both versions by saving "
      "yours as a copy.");
  a11y::action_row();
  ConflictAnswer answer = ConflictAnswer::None;
  if (a11y::button("Save a Copy\u2026")) answer = ConflictAnswer::SaveCopy;
  if (row_button("Replace Their Changes")) answer = ConflictAnswer::Replace;
  if (row_button("Reload (discard mine)")) answer = ConflictAnswer::Reload;
  if (row_button("Cancel") || window_keys::escape()) answer = ConflictAnswer::Cancel;
  if (answer != ConflictAnswer::None) ImGui::CloseCurrentPopup();
  a11y::end_popup();
  return answer;
}

void conflict_step(app::QuorselApp& app, bool main_window) {
  if (!app.save_conflict) {
    dialogs::begin_modal("save_conflict", false, kConflictWidth);
    return;
  }
  const std::uint64_t id = app.save_conflict->tab_id;
  if (!window_holds(app.tabs, id)) {
    // Dropped once no window holds the tab; another window may be the one to ask.
    if (main_window && !any_window_holds(app, id)) app.save_conflict.reset();
    dialogs::begin_modal("save_conflict", false, kConflictWidth);
    return;
  }
  // One modal at a time: the general dialogs go first.
  if (app.dialogs.error || app.dialogs.notice || app.dialogs.password) return;
  const fs::path& path = app.save_conflict->error.path();
  const std::string name = path.has_filename() ? path.filename().string() : std::string();
  if (const ConflictAnswer answer = conflict_dialog(name); answer != ConflictAnswer::None)
    resolve_conflict(app, answer);
}

void recovery_step(app::QuorselApp& app) {
  SafetyState& s = app.safety;
  const bool wanted = s.show_recovery && !app.dialogs.error && !app.dialogs.notice && !app.dialogs.password;
  if (!dialogs::begin_modal("recovery", wanted, kRecoveryWidth, true)) return;
  strong("Recover Unsaved Changes");
  a11y::text_wrapped(
      "These documents had unsaved changes when the application last stopped. Open one to review it, then "
      "save it to a location you choose.");
  ImGui::Dummy({0, 6});
  std::optional<std::size_t> open, remove;
  const float list_height = std::min(360.0f, 84.0f * static_cast<float>(s.checkpoints.size()) + 8);
  if (a11y::begin_child("recovery_list", {0, list_height})) {
    for (std::size_t i = 0; i < s.checkpoints.size(); ++i) {
      const Checkpoint& c = s.checkpoints[i];
      ImGui::PushID(static_cast<int>(i));
      // A framed block per copy, 6 points inside its frame.
      constexpr float kPad = 6;
      ImGui::SetCursorPos({ImGui::GetCursorPosX() + kPad, ImGui::GetCursorPosY() + kPad});
      ImGui::BeginGroup();
      strong(c.name);
      if (c.source) {
        a11y::text_disabled(*c.source);
        if (c.source_sha256) {
          const auto now = persist::Fingerprint::of_file(fs::path(*c.source));
          if (!now || recovery::hex(now->sha256) != *c.source_sha256)
            a11y::text("The original file has changed or is missing since then.");
        }
      }
      a11y::text("Last change " + format_time(c.updated) + " \u00B7 " + format_size(c.len));
      ImGui::SameLine();
      {
        // Open and Delete at the right end of the line.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float buttons = ImGui::CalcTextSize("Open").x + ImGui::CalcTextSize("Delete").x +
                              4 * st.FramePadding.x + st.ItemSpacing.x;
        const float x = ImGui::GetWindowContentRegionMax().x - kPad - buttons;
        if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
      }
      if (a11y::button("Open")) open = i;
      ImGui::SameLine();
      if (a11y::button("Delete")) remove = i;
      ImGui::EndGroup();
      const ImVec2 lo{ImGui::GetItemRectMin().x - kPad, ImGui::GetItemRectMin().y - kPad};
      const ImVec2 hi{ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x, ImGui::GetItemRectMax().y + kPad};
      ImGui::GetWindowDrawList()->AddRect(lo, hi, ImGui::GetColorU32(ImGuiCol_Border));
      ImGui::Dummy({0, kPad + 2});
      ImGui::PopID();
    }
  }
  a11y::end_child();
  a11y::action_row();
  // Escape is Later: the copies stay for the next start.
  const bool later = window_keys::cancel_button("Later");
  a11y::tooltip("Keep these copies and ask again next time");
  ImGui::SameLine();
  const bool delete_all = a11y::button("Delete All");
  if (open) {
    recover(app, *open);
  } else if (remove && *remove < s.checkpoints.size()) {
    s.discard(s.checkpoints[*remove].id);
    s.checkpoints.erase(s.checkpoints.begin() + static_cast<std::ptrdiff_t>(*remove));
  } else if (delete_all) {
    for (const auto& c : s.checkpoints) s.discard(c.id);
    s.checkpoints.clear();
  }
  if (later || s.checkpoints.empty()) s.show_recovery = false;
  if (!s.show_recovery) ImGui::CloseCurrentPopup();
  a11y::end_popup();
}

}  // namespace

// ---- the job channel

bool JobQueue::send(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (const auto* w = std::get_if<Write>(&job)) {
      for (Job& queued : jobs_) {
        if (auto* q = std::get_if<Write>(&queued); q && q->session_id == w->session_id) {
          *q = std::move(std::get<Write>(job));
          return true;
        }
      }
    } else {
      const std::string& id = std::get<Discard>(job).session_id;
      std::erase_if(jobs_, [&](const Job& queued) {
        const auto* q = std::get_if<Write>(&queued);
        return q && q->session_id == id;
      });
    }
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

std::optional<Job> JobQueue::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
  if (jobs_.empty()) return std::nullopt;
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void JobQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::size_t JobQueue::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

// ---- the checkpoint thread

void run_job(recovery::RecoveryStore& store, const Job& job, Messages& messages) {
  if (const auto* d = std::get_if<Discard>(&job)) {
    store.discard(d->session_id);
    return;
  }
  const Write& w = std::get<Write>(job);
  if (!w.bytes) return;
  recovery::RecordData data;
  data.name = w.title;
  data.source = w.path;
  if (w.fingerprint) data.source_sha256 = w.fingerprint->sha256;
  data.revision = w.revision;
  quorsel_core::document::SharedBytes stored = w.bytes;
  if (w.seal) {
    auto sealed = w.seal(w.bytes);
    if (!sealed) {
      messages.push("Could not write a recovery copy of \u201C" + w.title + "\u201D: " + sealed.error());
      return;
    }
    stored = std::move(*sealed);
  }
  if (auto written = store.checkpoint(w.session_id, data, *stored); !written)
    messages.push("Could not write a recovery copy of \u201C" + w.title + "\u201D: " + written.error().message());
}

SafetyState::~SafetyState() { stop(std::chrono::seconds(5)); }

void SafetyState::start(const fs::path& folder) {
  auto store = recovery::RecoveryStore::open(folder);
  if (!store) {
    // The store's own message says that recovery is unavailable, and why.
    messages->push(store.error().message());
    return;
  }
  const auto pruned = store->prune({});
  if (!pruned.damaged.empty()) {
    messages->push("A recovery copy is damaged and cannot be opened; its files were kept in \u201C" +
                   app::shown(store->damaged_folder()) + "\u201D.");
  }
  checkpoints = store->list();
  show_recovery = !checkpoints.empty();
  recovery_dir = folder;

  auto queue = std::make_shared<JobQueue>();
  auto finished = std::make_shared<Finished>();
  try {
    thread_ = std::thread([store = std::move(*store), queue, msgs = messages, finished]() mutable {
      pthread_setname_np(pthread_self(), "recovery");
      while (auto job = queue->next()) run_job(store, *job, *msgs);
      {
        std::lock_guard lock(finished->mutex);
        finished->done = true;
      }
      finished->cv.notify_all();
    });
  } catch (const std::system_error&) {
    return;  // no thread, no copies for this run
  }
  queue_ = queue;
  finished_ = finished;
  sender = [queue](Job job) { (void)queue->send(std::move(job)); };
}

bool SafetyState::stop(std::chrono::milliseconds max_wait) {
  sender.reset();
  if (!thread_.joinable()) return true;
  queue_->close();
  bool done = false;
  {
    std::unique_lock lock(finished_->mutex);
    done = finished_->cv.wait_for(lock, max_wait, [&] { return finished_->done; });
  }
  if (done) {
    thread_.join();
  } else {
    // A write stuck on a dead disk must not keep the application from ending; the thread owns
    // everything it touches.
    thread_.detach();
  }
  return done;
}

// ---- settings

double checkpoint_interval(const char* text) {
  if (!text || !*text) return kDefaultInterval;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || !(value > 0)) return kDefaultInterval;
  return value;
}

std::optional<fs::path> recovery_folder() {
  if (const char* dir = std::getenv("QUORSEL_RECOVERY_DIR")) return fs::path(dir);
  if (auto config = prefs::config_dir()) return *config / "recovery";
  return std::nullopt;
}

std::string format_time(std::uint64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  char buffer[32];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return buffer;
}

std::string format_size(std::uint64_t len) {
  if (len < 1024) return std::to_string(len) + " bytes";
  if (len < 1048576) return std::to_string((len + 512) / 1024) + " KB";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(len) / 1048576.0);
  return buffer;
}

// ---- per-frame steps

bool intercept_quit(frame::WindowHost& host) { return host.close_requested(); }

QuitAnswer quit_dialog(const std::vector<std::string>& titles) {
  if (!dialogs::begin_modal("quit_unsaved", true, kQuitWidth, true)) return QuitAnswer::None;
  ImFont* font = style::font(style::TextStyle::Heading);
  if (font) ImGui::PushFont(font);
  a11y::text(std::to_string(titles.size()) + " document(s) have unsaved changes:");
  if (font) ImGui::PopFont();
  for (const auto& title : titles) a11y::text("\u2022 " + title);
  // Many documents scroll; the answers stay in view.
  a11y::action_row();
  QuitAnswer answer = QuitAnswer::None;
  if (a11y::button("Save All")) answer = QuitAnswer::SaveAll;
  ImGui::SameLine();
  if (a11y::button("Discard Changes and Quit")) answer = QuitAnswer::Discard;
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel")) answer = QuitAnswer::Cancel;
  if (answer != QuitAnswer::None) ImGui::CloseCurrentPopup();
  a11y::end_popup();
  return answer;
}

void send_checkpoints(SafetyState& s, std::vector<tab::Tab>& tabs, double now) {
  if (!s.running()) return;
  std::optional<double> interval;
  for (auto& t : tabs) {
    // A tab without an id has no copy: an id shared with another tab would overwrite its copy.
    if (!t.modified || t.generation == t.checkpointed_revision || t.session_id.empty()) continue;
    if (!interval) interval = checkpoint_interval(std::getenv("QUORSEL_CHECKPOINT_SECS"));
    if (*interval > now - t.checkpointed_at) continue;
    // Its copy would bring the lost bytes back as a document to save; the last one was whole.
    if (t.bytes_lost()) continue;
    t.checkpointed_revision = t.generation;
    t.checkpointed_at = now;
    Write w{t.session_id, t.title, t.path, t.fingerprint, t.recovery_bytes(), t.generation, {}};
    if (auto session = protect::cert::session_of(t.rights())) {
      w.seal = [session = std::move(*session)](const quorsel_core::document::SharedBytes& bytes)
          -> std::expected<quorsel_core::document::SharedBytes, std::string> {
        auto form = protect::cert::seal(session, bytes, nullptr);
        if (!form) return std::unexpected(std::move(form).error());
        return std::move(form->bytes);
      };
    }
    s.send(std::move(w));
  }
}

void check_disk(std::vector<tab::Tab>& tabs) {
  for (auto& t : tabs) {
    if (!t.path || !t.fingerprint) continue;
    const auto seen = stat_of(*t.path);
    if (!seen) {
      // A missing file is reported once.
      if (t.disk_seen) {
        t.disk_seen.reset();
        t.changed_on_disk = true;
        t.change_dismissed = false;
      }
      continue;
    }
    if (t.disk_seen && t.disk_seen->len == seen->len && t.disk_seen->modified == seen->modified) continue;
    t.disk_seen = seen;
    const auto now = persist::Fingerprint::of_file(*t.path);
    // The time alone never marks a change: the same bytes written again clear it.
    const bool differs = !now || !now->matches(*t.fingerprint);
    t.changed_on_disk = differs;
    if (differs) t.change_dismissed = false;
  }
}

void check_disk_when_due(app::QuorselApp& app, double now) {
  SafetyState& s = app.safety;
  if (s.last_disk_check && now - *s.last_disk_check < kDiskCheckSeconds) return;
  s.last_disk_check = now;
  check_disk(app.tabs);
  for (auto& w : app.windows.list) check_disk(w.session.tabs);
}

BarText changed_bar_text(bool missing, bool modified) {
  if (missing) return {"This file was moved or deleted by another program. Save to keep your copy.", std::nullopt};
  if (!modified) return {"This file was changed by another program.", "Reload"};
  return {"This file was changed by another program. Saving would replace those changes.",
          "Reload (discard my changes)"};
}

void changed_bar(app::QuorselApp& app, app::Rect& area) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (t->bytes_lost()) {
    // Neither kept nor reloaded in place: the tab's own bytes are what is gone.
    app::panel(area, {"changed_on_disk", app::Edge::Top}, [&] { strong(tab::kBytesLostText, false); });
    return;
  }
  if (!t->changed_on_disk || t->change_dismissed) return;
  const bool missing = t->path && !stat_of(*t->path);
  const BarText shown = changed_bar_text(missing, t->modified);
  BarAnswer answer = BarAnswer::None;
  app::panel(area, {"changed_on_disk", app::Edge::Top}, [&] {
    strong(shown.text, false);
    if (shown.reload && row_button((*shown.reload + "###reload").c_str())) answer = BarAnswer::Reload;
    if (row_button("Keep my version")) answer = BarAnswer::Keep;
  });
  if (answer == BarAnswer::Keep) t->change_dismissed = true;
  if (answer == BarAnswer::Reload) reload(app, app.active);
}

void reload(app::QuorselApp& app, std::size_t index) {
  if (index >= app.tabs.size()) return;
  tab::Tab& t = app.tabs[index];
  if (app.saving(t)) {
    app.set_status(std::string(app::kStillSaving));
    return;
  }
  const std::string old_id = t.session_id;
  if (auto reverted = t.revert(); !reverted) {
    app.dialogs.error = "The file could not be reloaded: " + reverted.error().message();
    return;
  }
  if (t.path) {
    auto print = persist::Fingerprint::of_file(*t.path);
    t.fingerprint = print ? std::optional(*print) : std::nullopt;
    t.disk_seen = print ? std::optional(tab::DiskSeen{print->len, print->modified}) : std::nullopt;
  }
  t.session_id = recovery::new_session_id();
  t.checkpointed_revision = 0;
  t.checkpointed_at = -std::numeric_limits<double>::infinity();
  t.changed_on_disk = false;
  t.change_dismissed = false;
  // The copy held the changes just thrown away.
  app.safety.discard(old_id);
}

void resolve_conflict(app::QuorselApp& app, ConflictAnswer answer) {
  if (answer == ConflictAnswer::None) return;
  const auto conflict = std::exchange(app.save_conflict, std::nullopt);
  if (!conflict) return;
  const auto index = index_of(app, conflict->tab_id);
  if (!index) return;
  app.active = *index;
  switch (answer) {
    case ConflictAnswer::SaveCopy: app.save_inner(true, false); break;
    case ConflictAnswer::Replace: app.save_inner(false, true); break;
    case ConflictAnswer::Reload: reload(app, *index); break;
    case ConflictAnswer::Cancel:
    case ConflictAnswer::None: break;
  }
}

void recover(app::QuorselApp& app, std::size_t index) {
  SafetyState& s = app.safety;
  if (index < s.checkpoints.size()) {
    const Checkpoint record = s.checkpoints[index];
    s.checkpoints.erase(s.checkpoints.begin() + static_cast<std::ptrdiff_t>(index));
    recover_record(app, record, std::nullopt);
  }
  if (s.checkpoints.empty()) s.show_recovery = false;
}

void recover_with_password(app::QuorselApp& app, const Checkpoint& record, std::string password) {
  recover_record(app, record, std::move(password));
}

void step(app::QuorselApp& app, frame::WindowHost& host) {
  SafetyState& s = app.safety;
  const bool main_window = !app.windows.current.has_value();
  const double now = app.toolkit->input_time();
  if (main_window && !s.started) {
    s.started = true;
    if (auto folder = s.locate ? s.locate() : std::nullopt) s.start(*folder);
  }
  // Idle child windows are not drawn, so the main window's frame looks after every window's
  // tabs.
  if (main_window) {
    send_checkpoints(s, app.tabs, now);
    for (auto& w : app.windows.list) send_checkpoints(s, w.session.tabs, now);
    if (auto text = s.messages->take_last()) app.dialogs.error = std::move(*text);
    check_disk_when_due(app, now);
  }
  quit_step(app, host);
  conflict_step(app, main_window);
  if (main_window) recovery_step(app);
  const bool modified = std::any_of(app.tabs.begin(), app.tabs.end(), [](const tab::Tab& t) { return t.modified; });
  if (modified || s.started) app.toolkit->request_after(std::chrono::seconds(2));
}

}  // namespace tirven::safety
