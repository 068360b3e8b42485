#pragma once
// Session safety as the frame drives it: recovery copies of modified tabs written by a
// checkpoint thread, the offer of the copies left by an earlier run, the watch for changes
// other programs make to open files, the save conflict, and the interception of the main
// window's close while documents have unsaved changes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/document/document.h"
#include "core/recovery/recovery.h"
#include "core/write/persist.h"

namespace tirven::app {
class QuorselApp;
struct Rect;
}
namespace tirven::frame {
class WindowHost;
}
namespace tirven::tab {
class Tab;
}

namespace tirven::safety {

using quorsel_core::recovery::Checkpoint;

// A recovery copy of a tab as it is now. The bytes are the document's own buffer, shared.
struct Write {
  std::string session_id;
  std::string title;
  std::optional<std::filesystem::path> path;
  std::optional<quorsel_core::persist::Fingerprint> fingerprint;
  quorsel_core::document::SharedBytes bytes;
  std::uint64_t revision = 0;
  // Set for a certificate-protected tab: turns the bytes into what may be stored, on the
  // checkpoint thread.
  std::function<std::expected<quorsel_core::document::SharedBytes, std::string>(
      const quorsel_core::document::SharedBytes&)>
      seal;
};

// The tab's recovery copy is no longer needed.
struct Discard {
  std::string session_id;
};

using Job = std::variant<Write, Discard>;

// The channel from the UI to the checkpoint thread. A write replaces a queued write of the
// same id (only the newest copy matters); a discard drops the queued writes of its id.
class JobQueue {
 public:
  // False once the queue is closed.
  bool send(Job job);
  // Waits for the next job; none once the queue is closed and empty.
  std::optional<Job> next();
  void close();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

// Texts the checkpoint thread leaves for the user; the UI takes the newest.
struct Messages {
  std::mutex mutex;
  std::vector<std::string> texts;
  void push(std::string text) {
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
  }
  std::optional<std::string> take_last() {
    std::lock_guard lock(mutex);
    if (texts.empty()) return std::nullopt;
    std::string last = std::move(texts.back());
    texts.pop_back();
    return last;
  }
};

enum class QuitAnswer { None, SaveAll, Discard, Cancel };
enum class ConflictAnswer { None, SaveCopy, Replace, Reload, Cancel };
enum class BarAnswer { None, Reload, Keep };

class SafetyState {
 public:
  SafetyState() = default;
  SafetyState(const SafetyState&) = delete;
  SafetyState& operator=(const SafetyState&) = delete;
  // Ends the checkpoint thread if on_exit did not.
  ~SafetyState();

  // Present while the checkpoint thread runs (tests put their own in).
  std::optional<std::function<void(Job)>> sender;
  std::vector<Checkpoint> checkpoints;  // offered by the recovery dialog, newest first
  std::optional<std::filesystem::path> recovery_dir;
  std::shared_ptr<Messages> messages = std::make_shared<Messages>();
  std::optional<double> last_disk_check;
  bool started = false;
  bool show_recovery = false;
  bool quit_asked = false;      // the quit dialog is shown
  bool quit_confirmed = false;  // the user chose to close; the next close is let through
  // A quit waiting for the saves being written: once they end it goes on, asking about the
  // changes left (Ask), or after Save All closing only when none are left (CloseIfSaved).
  enum class QuitWait : std::uint8_t { None, Ask, CloseIfSaved };
  QuitWait quit_wait = QuitWait::None;
  // An answer given by a script, taken by the quit dialog's next frame as a button press.
  std::optional<QuitAnswer> scripted_quit;
  // The encrypted copy whose password is being asked for.
  std::optional<Checkpoint> recovering;

  // Where the store lives (recovery_folder for the application); empty, as in tests, means no
  // recovery at all.
  std::function<std::optional<std::filesystem::path>()> locate;

  bool running() const { return sender.has_value(); }
  void send(Job job) const {
    if (sender) (*sender)(std::move(job));
  }
  // Asks the checkpoint thread to delete the session's checkpoint; nothing when it is not
  // running or the tab has no id.
  void discard(const std::string& session_id) const {
    if (!session_id.empty()) send(Discard{session_id});
  }

  // Opens and tidies the store in `folder`, fills the offer and starts the thread. Failures
  // become messages.
  void start(const std::filesystem::path& folder);
  // Closes the channel and waits up to `max_wait` for the thread to finish the queued jobs.
  // True when it finished.
  bool stop(std::chrono::milliseconds max_wait);

 private:
  std::shared_ptr<JobQueue> queue_;
  struct Finished {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<Finished> finished_;
  std::thread thread_;
};

// The checkpoint interval in seconds from the text of QUORSEL_CHECKPOINT_SECS: a finite
// decimal number above 0, else 30.
double checkpoint_interval(const char* text);

// The recovery folder: QUORSEL_RECOVERY_DIR, else "recovery" in the settings folder.
std::optional<std::filesystem::path> recovery_folder();

// Does one job of the checkpoint thread on `store`; a failed write leaves a message.
void run_job(quorsel_core::recovery::RecoveryStore& store, const Job& job, Messages& messages);

// Whether the window's close was requested in this frame (by the system or the application).
bool intercept_quit(frame::WindowHost& host);

// Shows the modal "quit_unsaved" listing `titles` and returns the button pressed in this
// frame, None while there is none. The modal closes with any answer.
QuitAnswer quit_dialog(const std::vector<std::string>& titles);

// The checkpoint jobs due for `tabs` at input time `now`.
void send_checkpoints(SafetyState& s, std::vector<tab::Tab>& tabs, double now);
// Compares the files of `tabs` with their fingerprints (hashing only a file whose length or
// time moved).
void check_disk(std::vector<tab::Tab>& tabs);
// The disk check of every window's tabs, at most once per 2 seconds of input time.
void check_disk_when_due(app::QuorselApp& app, double now);

// Reloads the tab at `index` of the window being drawn from its file, dropping its changes
// and its recovery copy.
void reload(app::QuorselApp& app, std::size_t index);
// Carries out the conflict dialog's answer for the pending save conflict.
void resolve_conflict(app::QuorselApp& app, ConflictAnswer answer);
// Opens the offered checkpoint at `index` as a new untitled tab; an encrypted copy asks for
// its password first.
void recover(app::QuorselApp& app, std::size_t index);
// The password prompt's answer for a recovery copy.
void recover_with_password(app::QuorselApp& app, const Checkpoint& record, std::string password);

// "%Y-%m-%d %H:%M" in local time; empty when the time does not exist there.
std::string format_time(std::uint64_t seconds);
// A copy's size as the recovery dialog shows it.
std::string format_size(std::uint64_t len);

// The window frame's session-safety step.
void step(app::QuorselApp& app, frame::WindowHost& host);

// The changed-on-disk bar above the document area; drawn by the frame's information bars.
struct BarText {
  std::string text;
  std::optional<std::string> reload;  // the reload button's label; none for a missing file
};
BarText changed_bar_text(bool missing, bool modified);
// Shown for the active tab while its file changed and the change is not dismissed.
void changed_bar(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::safety
