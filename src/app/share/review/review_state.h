#pragma once
// What the application keeps of its reviews while it runs: the tracker (loaded once), one
// record per open review document with its running check and publication, and the small
// services every review operation stands on. UI thread only; nothing here is written to disk
// except the tracker.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/share/review/review_start.h"
#include "share/review/comments.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "share/review/folder.h"
#include "share/review/merge.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"
#include "share/util/task.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::share::review {

// What a check read from the review folder: review.json when it could be read, every comment
// file that parsed, and one text per file that did not.
struct CheckResult {
  std::optional<quorsel_share::review::FolderInfo> info;
  std::vector<quorsel_share::review::Published> published;
  std::vector<std::string> problems;
  // The merge into the document as it was when the check started, made on the task too. The
  // UI thread takes it only while the tab still shows that very document, for the same user;
  // else it merges again there.
  std::shared_ptr<const quorsel_core::document::Document> base;
  quorsel_share::review::Person merged_for;
  std::optional<std::expected<quorsel_share::review::Merged, quorsel_core::Error>> merged;
  std::optional<std::string> signature;  // of the user's comments in `base`
  // What the folder held when the check began (see folder_stamp), and the tab's generation.
  std::string stamp;
  std::uint64_t generation = 0;
  // Neither the folder nor the document changed since the last check applied: nothing was
  // read, and nothing is merged.
  bool unchanged = false;
};
// A check's answer: what it read, or why the comments folder could not be read.
using CheckOutcome = std::expected<CheckResult, std::string>;
// A publication's answer: the number of comments written, or why nothing was.
using PublishOutcome = std::expected<std::uint64_t, std::string>;

struct RunningCheck {
  quorsel_share::task::Task<CheckOutcome> task;
  bool manual = false;
};

// One open review document.
struct ReviewTab {
  quorsel_share::review::ReviewMeta meta;
  std::optional<quorsel_share::review::SharedFolder> folder;
  std::optional<quorsel_share::review::FolderInfo> info;  // review.json as last read
  std::optional<RunningCheck> check;
  std::optional<quorsel_share::task::Task<PublishOutcome>> publish;
  std::optional<std::string> last_summary;  // of the last check that brought comments
  std::vector<std::string> problems;        // of the last check
  // The user's comments as last published, or as the last check found them in the folder.
  std::optional<std::string> published_signature;
  double last_check = -std::numeric_limits<double>::infinity();  // input time of the last start
  bool participant = false;    // the user is not the initiator
  bool returned_copy = false;  // a copy a reviewer of an e-mail review sent back
  bool result_seen = false;    // a check has answered at least once
  bool was_modified = false;   // the tab's modified flag in the previous frame
  // The folder and document generation of the last check applied in full: a check that finds
  // both as they were reads and merges nothing (a review is checked every few seconds).
  std::optional<std::pair<std::string, std::uint64_t>> checked;

  // Ended in review.json, or its deadline reached (review.json's when read, else the
  // document's); a deadline that does not parse never closes a review.
  bool closed() const;
};

// The Review Tracker window's state.
using RefreshResult =
    std::expected<std::pair<quorsel_share::review::FolderInfo, std::vector<quorsel_share::review::ParticipantStatus>>,
                  std::string>;
struct TrackerState {
  std::optional<std::pair<std::string, quorsel_share::task::Task<RefreshResult>>> task;
  std::optional<std::string> selected;
  std::optional<std::pair<std::string, RefreshResult>> info;
  bool visible = false;
};

struct ReviewState {
  std::optional<quorsel_share::tracker::Tracker> tracker;  // loaded on first use
  // The tracker as this run last wrote it: a save that would change only the times of checks
  // writes nothing (a review checked every few seconds would rewrite the file each time); the
  // latest time goes out with the next change.
  std::optional<quorsel_share::tracker::Tracker> written;
  std::filesystem::path written_to;  // the sharing folder it went to
  std::map<std::uint64_t, ReviewTab> tabs;                 // by tab id
  std::set<std::uint64_t> examined;                        // tabs whose record was read
  // Checks that brought new comments; the window layer asks the desktop for the user's
  // attention for each one while the window has no focus, and resets the count.
  std::uint32_t attention_wanted = 0;
  // The open dialogs, at most one of each; opening one replaces what was typed in the other.
  std::optional<StartDialog> start;
  std::optional<DeadlineDialog> deadline_dialog;
  std::optional<ReviewersDialog> reviewers_dialog;
};

}  // namespace tirven::share::review

namespace tirven::share {

// The sharing features' state, kept in the extension state store for the whole run. The cloud
// windows keep theirs in cloud::cloud().
struct State {
  review::ReviewState review;
  review::TrackerState tracker;
  std::uint32_t idle_frames = 0;  // "idle" steps in a row that found work still running
};

State& state(app::QuorselApp& app);

}  // namespace tirven::share

namespace tirven::share::review {

// The names, sizes, times and identities of review.json and the comment files, as one text:
// a file written, replaced, added or removed changes it. Any thread.
std::string folder_stamp(const quorsel_share::review::SharedFolder& folder);

// The user as every review sees him: the preferences' author and e-mail address.
quorsel_share::review::Person me(const app::QuorselApp& app);

// The tracker, loaded from the sharing folder the first time (empty without one). A file that
// did not load was moved aside by the loader; the error dialog says where, once.
quorsel_share::tracker::Tracker& tracker(app::QuorselApp& app);
// Writes the loaded tracker to the sharing folder unless it differs from what this run last
// wrote only in the times of checks; a failure goes to the error dialog.
void save_tracker(app::QuorselApp& app);
// A check or a publication still runs for some review document.
bool pending(app::QuorselApp& app);
// Saves the tab when it is a private copy, from a job; a failure is said in the status line.
// `after` runs on the window thread once the file is written. True when the job was started.
bool autosave(app::QuorselApp& app, std::uint64_t tab_id,
              std::function<void(app::QuorselApp&)> after = nullptr);
// Reads review.json again for every open document of the review that has a folder.
void refresh_info(app::QuorselApp& app, std::string_view id);
// The tracked review's folder, when it is recorded and still exists.
std::optional<quorsel_share::review::SharedFolder> folder_of(app::QuorselApp& app, std::string_view id);

}  // namespace tirven::share::review

namespace tirven::share::tracker {

// Reads the selected review's folder again on a task: review.json and who published what.
// Nothing without a selection; an e-mail review or one without a folder clears the last reading.
void refresh(app::QuorselApp& app);
// Takes the refresh's answer once it has arrived.
void poll(app::QuorselApp& app);
// The window shows this review: what changes it reads the folder again.
void refresh_if_shown(app::QuorselApp& app, std::string_view id);

}  // namespace tirven::share::tracker
