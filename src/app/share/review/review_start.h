#pragma once
// Starting a review: what the start, deadline and reviewer dialogs hold, the checks of a
// confirmed start dialog, and the names and places of the review copies a start job writes.
// The dialogs are drawn and the jobs run elsewhere; everything here runs on the UI thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/share/review/review_mail.h"
#include "core/document/document.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"
#include "share/util/util.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::share::review {

// The Send for Shared Review / Send for E-mail Review dialog.
struct StartDialog {
  std::uint64_t tab = 0;  // the tab to review: the active one when the dialog opened
  quorsel_share::review::Kind kind = quorsel_share::review::Kind::Shared;
  std::string name;
  std::string email;
  std::string folder;     // shared reviews only
  std::string reviewers;  // read with Person::parse_list
  std::string deadline;   // "YYYY-MM-DD HH:MM", local time
  bool no_deadline = false;
  std::string message;
  Distribution distribution = Distribution::EmailLocation;  // shared reviews only
  std::optional<std::string> error;  // why the last confirmation was refused
};

// The Change Review Deadline dialog.
struct DeadlineDialog {
  std::string id;
  std::string text;
  bool no_deadline = false;
  std::optional<std::string> error;
};

// The Add Reviewers dialog.
struct ReviewersDialog {
  std::string id;
  std::string text;
};

// The local date seven days (604,800 s) from now followed by " 17:00".
std::string default_deadline();
// The instant as RFC 3339 text in UTC, whole seconds, "Z".
std::string utc_text(quorsel_share::util::Instant instant);

// A start dialog for the active tab, with the user's identity and the standard message; from
// a tracked review its folder and people. None without an active tab.
std::optional<StartDialog> new_start_dialog(const app::QuorselApp& app, bool email,
                                            const quorsel_share::tracker::Tracked* from);
// The deadline dialog for a review: its deadline in local time, else the default deadline,
// ticked "No deadline" only for an active tracked review without one.
DeadlineDialog new_deadline_dialog(const quorsel_share::tracker::Tracker& tracker, const std::string& id);
// The deadline a confirmed deadline dialog asks for (none: no deadline); an unreadable text
// is the dialog's error.
std::expected<std::optional<std::string>, std::string> confirmed_deadline(const DeadlineDialog& dialog);

// What a confirmed start dialog says, once checked.
struct Validated {
  quorsel_share::review::Person me;
  std::vector<quorsel_share::review::Person> participants;
  std::string title;
  std::optional<std::string> deadline;  // RFC 3339, UTC
  std::shared_ptr<const quorsel_core::document::Document> doc;
  std::optional<std::filesystem::path> path;
};

// The checks in the order the user reads their refusals. An identity that differs from the
// preferences is stored there first, and stays stored when a later check refuses.
std::expected<Validated, std::string> validated(app::QuorselApp& app, const StartDialog& dialog);

// What the e-mail start job needs: the record, the document, where its review copy goes, and
// for the completion the master copy and the message.
struct EmailPlan {
  quorsel_share::review::ReviewMeta meta;
  std::shared_ptr<const quorsel_core::document::Document> doc;
  std::filesystem::path copy;
  std::filesystem::path master;
  std::string message;
  std::string label;  // the job's title
};
std::expected<EmailPlan, std::string> plan_email(app::QuorselApp& app, const StartDialog& dialog);

// What the shared start job needs: the record (its folder and document set), the shared
// folder, the initiator's private copy and the document; for the completion the message, the
// tab's path and how the invitation goes out.
struct SharedPlan {
  quorsel_share::review::ReviewMeta meta;
  std::filesystem::path folder;
  std::filesystem::path private_copy;
  std::shared_ptr<const quorsel_core::document::Document> doc;
  std::optional<std::filesystem::path> source;
  std::string message;
  Distribution distribution = Distribution::EmailLocation;
  std::string label;
};
std::expected<SharedPlan, std::string> plan_shared(app::QuorselApp& app, const StartDialog& dialog);

// The start of a confirmed dialog: the plan of its kind goes to the job starter of that kind
// (the jobs of the review workflow); on a refusal nothing starts and the dialog comes back as
// it was typed, with the refusal as its error, to be shown again.
struct StartJobs {
  std::function<void(EmailPlan)> email;
  std::function<void(SharedPlan)> shared;
};
std::optional<StartDialog> start_confirmed(app::QuorselApp& app, StartDialog dialog, const StartJobs& jobs);

// ---- script words that need no review state

// "note PAGE:TEXT": a note on that page of the active document as one undoable step, 26 points
// further right for each review comment already there, wrapping before the right edge.
std::expected<void, std::string> note_word(app::QuorselApp& app, std::string_view arg);
// "assert-comments N": the line to print when the active document holds N review comments
// (review-status marks not counted).
std::expected<std::string, std::string> assert_comments_word(const app::QuorselApp& app, std::string_view arg);
// "review-set FIELD=VALUE" on the open start dialog (none: not open).
std::expected<void, std::string> review_set_word(StartDialog* dialog, std::string_view arg);
// "reply TEXT" (`status` false) or "status STATE" (`status` true) on the first comment in the
// active document that another reviewer made: merged from him, no reply itself, not signed
// with my name.
std::expected<void, std::string> reply_word(app::QuorselApp& app, bool status, std::string_view arg);

// What "assert-review" needs to know of the active tab's review state.
struct ReviewFacts {
  quorsel_share::review::Kind kind = quorsel_share::review::Kind::Shared;
  bool folder_known = false;  // the review folder was found
  bool closed = false;        // the review has ended
  bool notice = false;        // a summary is shown on the review bar
  bool returned = false;      // a reviewer's returned copy
  bool participant = false;   // the user reviews (else he started the review)
};
// "assert-review STATE" for the active tab, whose review state `facts` gives (none: the tab
// is no review document): the line to print when the state holds.
std::expected<std::string, std::string> assert_review_word(const app::QuorselApp& app, const ReviewFacts* facts,
                                                           std::string_view state);
// The deadline "deadline DATE|none" asks for: none for "none", else RFC 3339 in UTC.
std::expected<std::optional<std::string>, std::string> deadline_word(std::string_view arg);

}  // namespace tirven::share::review
