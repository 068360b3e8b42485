#pragma once
// The steps of a review from its start to its end, as the commands, the review bar and the
// tracker window carry them out: starting a shared or an e-mail review (a job, then its
// completion), publishing one's comments, sending them back by e-mail, checking the review
// folder for the others' comments, ending, archiving and the changes after the start. Each runs
// on the UI thread; successes go to the status line, and an error text is for the caller to show.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/share/review/review_mail.h"
#include "app/share/review/review_merge.h"
#include "app/share/review/review_start.h"
#include "app/share/review/review_state.h"
#include "core/document/document.h"
#include "share/review/meta.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::share::review {

using Done = std::expected<void, std::string>;

// What the start jobs hand to their completions.
struct SharedStarted {
  quorsel_share::review::ReviewMeta meta;
  std::filesystem::path shared_copy;
  std::filesystem::path own_copy;
};
struct EmailStarted {
  quorsel_share::review::ReviewMeta meta;
  std::filesystem::path copy;
};

// Makes the review copy, the review folder beside the shared copy and the initiator's own copy
// on a job; the completion tracks the review, distributes it and opens the initiator's copy.
// A job that fails removes what it made. The job's id.
std::uint64_t start_shared(app::QuorselApp& app, quorsel_share::review::ReviewMeta meta,
                           std::shared_ptr<const quorsel_core::document::Document> doc, std::filesystem::path own_copy,
                           std::optional<std::filesystem::path> source, std::string text, Distribution distribution);
// Saves the review copy on a job; the completion tracks the review and composes the
// invitation with the copy attached. The job's id.
std::uint64_t start_email(app::QuorselApp& app, quorsel_share::review::ReviewMeta meta,
                          std::shared_ptr<const quorsel_core::document::Document> doc, std::filesystem::path copy, std::filesystem::path master,
                          std::string text);
// The completions, run by the jobs above when they succeed.
void shared_started(app::QuorselApp& app, SharedStarted started, std::optional<std::filesystem::path> source,
                    const std::string& text, Distribution distribution);
void email_started(app::QuorselApp& app, EmailStarted started, const std::filesystem::path& master,
                   const std::string& text);

// Why a review command does not apply to the tab as it is, in words that say what to do
// instead; nothing when it applies. The command itself refuses with the same words.
std::optional<std::string> publish_refusal(app::QuorselApp& app, std::uint64_t tab_id);
std::optional<std::string> send_comments_refusal(app::QuorselApp& app, std::uint64_t tab_id);
std::optional<std::string> check_refusal(app::QuorselApp& app, std::uint64_t tab_id);

// Starts writing my comments of the tab's shared review into the review folder.
Done publish(app::QuorselApp& app, std::uint64_t tab_id);
// Saves the reviewer's returned copy and composes the message to the initiator.
Done send_comments(app::QuorselApp& app, std::uint64_t tab_id);
// Marks the review ended in its folder and in the tracker.
Done end_review(app::QuorselApp& app, std::string_view id);
// Writes a copy of the active document without the review's marks.
Done archive(app::QuorselApp& app, const std::filesystem::path& destination);
// Opens the tracked review's document.
Done open_review(app::QuorselApp& app, std::string_view id);
// Composes a message to the other people of the tracked review.
Done email_participants(app::QuorselApp& app, std::string_view id);

// Starts reading the tab's review folder unless a read already runs.
void start_check(app::QuorselApp& app, std::uint64_t tab_id, bool manual);
// "Check for New Comments".
Done check_now(app::QuorselApp& app, std::uint64_t tab_id);
// Takes a check's answer: merges the others' comments as one undoable step, saves a private
// copy, updates the tracker and says what came in. A saved document whose comments differ
// from what the folder holds is published too.
void apply_check(app::QuorselApp& app, std::uint64_t tab_id, CheckOutcome outcome);
// Takes the answers of the tab's check and publication that have arrived.
void collect(app::QuorselApp& app, std::uint64_t tab_id);

// The start jobs a confirmed start dialog hands its plan to.
StartJobs start_jobs(app::QuorselApp& app);

// The changes after the start, on every place that holds the fact.
Done change_deadline(app::QuorselApp& app, std::string_view id, const std::optional<std::string>& deadline);
Done add_reviewers(app::QuorselApp& app, std::string_view id, const std::vector<quorsel_share::review::Person>& people);
Done set_folder(app::QuorselApp& app, std::uint64_t tab_id, std::string_view id, const std::filesystem::path& chosen);

}  // namespace tirven::share::review
