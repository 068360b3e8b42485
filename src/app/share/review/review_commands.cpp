// The Share menu's review commands, the sharing frame hook, and the "share:" script words.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/share/cloud/cloud.h"
#include "app/share/review/review_changes.h"
#include "app/share/review/review_frame.h"
#include "app/share/review/review_merge.h"
#include "app/share/review/review_ops.h"
#include "app/share/review/review_start.h"
#include "app/share/review/review_state.h"
#include "app/share/review/review_tracker.h"
#include "app/share/cloud/share.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/ui_services.h"
#include "app/shell/commands/rows.h"
#include "core/write/pagetools.h"
#include "share/review/comments.h"
#include "share/review/meta.h"
#include "share/util/task.h"

namespace tirven::share::review {

namespace fs = std::filesystem;
namespace rv = quorsel_share::review;

namespace {

void cmd_report(app::QuorselApp& app, const Done& done) {
  if (!done) app.dialogs.error = done.error();
}

ReviewTab* cmd_review_tab(app::QuorselApp& app, std::uint64_t tab_id) {
  auto& tabs = state(app).review.tabs;
  const auto it = tabs.find(tab_id);
  return it == tabs.end() ? nullptr : &it->second;
}

using Word = std::expected<void, std::string>;

Word cmd_fail(std::string text) { return std::unexpected(std::move(text)); }

void cmd_print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

using Refusal = std::optional<std::string> (*)(app::QuorselApp&, std::uint64_t);

// The commands that work on the active review document; without a tab they ask for one. Where
// the command does not apply to the document as it is, that is guidance, not a failure.
template <Done (*Op)(app::QuorselApp&, std::uint64_t), Refusal Why>
bool on_review_tab(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) app.dialogs.notice = "Open a review document first.";
  else if (auto why = Why(app, t->id)) app.dialogs.notice = std::move(*why);
  else cmd_report(app, Op(app, t->id));
  return true;
}

template <bool Email>
bool start_review(app::QuorselApp& app) {
  open_start(app, Email, nullptr);
  return true;
}

bool merge_from_files(app::QuorselApp& app) {
  const auto files = app.file_dialogs->open_files_titled(
      "Merge Comments from Files", {app::FileFilter{"Returned copies and comment files", {"pdf", "fdf", "xfdf"}}},
      true);
  if (!files.empty()) cmd_report(app, merge_files(app, merge_hooks(app), files));
  return true;
}

bool save_archive(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  // The document's name without its extension, so that the copy is not "x.pdf (archive).pdf".
  std::string name;
  if (t) name = t->path ? t->path->stem().string() : t->title;
  const std::string proposed = t ? quorsel_core::pagetools::safe_file_stem(name) + " (archive).pdf" : std::string();
  if (auto target = app.file_dialogs->save_file(proposed, {app::FileFilter{"PDF", {"pdf"}}}))
    cmd_report(app, archive(app, *target));
  return true;
}

}  // namespace

Word automation(app::QuorselApp& app, std::string_view word, std::string_view arg) {
  if (word == "note") return note_word(app, arg);
  if (word == "assert-comments") {
    auto line = assert_comments_word(app, arg);
    if (!line) return cmd_fail(line.error());
    cmd_print(*line);
    return {};
  }
  if (word == "assert-review") {
    const tab::Tab* active = app.active_tab();
    const ReviewTab* rt = active ? cmd_review_tab(app, active->id) : nullptr;
    std::optional<ReviewFacts> facts;
    if (rt)
      facts = ReviewFacts{rt->meta.kind, rt->folder.has_value(), rt->closed(), rt->last_summary.has_value(),
                          rt->returned_copy, rt->participant};
    auto line = assert_review_word(app, facts ? &*facts : nullptr, arg);
    if (!line) return cmd_fail(line.error());
    cmd_print(*line);
    return {};
  }
  if (word == "review-set") {
    auto& start = state(app).review.start;
    return review_set_word(start ? &*start : nullptr, arg);
  }
  if (word == "merge-file") return merge_file_word(app, merge_hooks(app), arg);
  if (word == "archive") return archive(app, fs::path(std::string(arg)));
  tab::Tab* t = app.active_tab();
  if (word == "reply" || word == "status") return reply_word(app, word == "status", arg);
  if (word == "merge-returned") return merge_returned_word(app, merge_hooks(app));
  const bool known = word == "locate" || word == "deadline" || word == "end" || word == "add-reviewers" ||
                     word == "start-new" || word == "email-participants" || word == "check";
  if (!known) return cmd_fail("unknown command " + std::string(word));
  if (!t) return cmd_fail("no document");
  const std::uint64_t tab_id = t->id;
  const ReviewTab* rt = cmd_review_tab(app, tab_id);
  if (!rt) return cmd_fail("not a review document");
  const std::string id = rt->meta.id;
  if (word == "locate") return set_folder(app, tab_id, id, fs::path(std::string(arg)));
  if (word == "deadline") {
    auto deadline = deadline_word(arg);
    if (!deadline) return cmd_fail(deadline.error());
    return change_deadline(app, id, *deadline);
  }
  if (word == "end") return end_review(app, id);
  if (word == "add-reviewers") return add_reviewers(app, id, rv::Person::parse_list(arg));
  if (word == "start-new") return start_new(app, id);
  if (word == "email-participants") return email_participants(app, id);
  return check_now(app, tab_id);  // "check"
}

}  // namespace tirven::share::review

namespace tirven::share {

namespace {

template <bool Save>
bool browse(app::QuorselApp& app) {
  cloud::open_browser(app, Save);
  return true;
}

using ext::runs;

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Share", "", "", 0},
    {"cloud.open", "Share", "Open from Cloud…", "webdav nextcloud owncloud sharepoint dropbox onedrive google drive box icloud sync folder server", 0, browse<false>},
    {"cloud.save", "Share", "Save to Cloud…", "webdav nextcloud upload dropbox onedrive google drive box icloud sync folder server", 1, browse<true>},
    {"cloud.accounts", "Share", "Cloud Accounts…", "webdav add place server login nextcloud", 0, runs<cloud::open_accounts>},
    {"-", "Share", "", "", 0},
    {"review.shared", "Share", "Send for Shared Review…", "review collaborate comments network folder participants deadline", 1, review::start_review<false>},
    {"review.email", "Share", "Send for E-mail Review…", "review mail comments reviewers", 1, review::start_review<true>},
    {"review.publish", "Share", "Publish Comments", "shared review upload comments", 1, review::on_review_tab<review::publish, review::publish_refusal>},
    {"review.check", "Share", "Check for New Comments", "shared review refresh sync comments", 1, review::on_review_tab<review::check_now, review::check_refusal>},
    {"review.send_comments", "Share", "Send Comments to Initiator", "email review return reply", 1, review::on_review_tab<review::send_comments, review::send_comments_refusal>},
    {"review.merge", "Share", "Merge Comments from Files…", "email review returned copies fdf xfdf master", 1, review::merge_from_files},
    {"review.archive", "Share", "Save as Archive Copy…", "review copy keep comments", 1, review::save_archive},
    {"review.tracker", "Share", "Review Tracker…", "reviews status participants deadline tracker", 0, runs<tracker::open>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  cloud::frame(app);
  review::frame(app);
  tracker::frame(app);
}

StepAnswer automation(app::QuorselApp& app, std::string_view step) {
  // The word ends at the first ":" or, as scripts also write it, the first space.
  const std::size_t colon = step.find_first_of(": ");
  const std::string_view name = step.substr(0, colon);
  const std::string_view arg = colon == std::string_view::npos ? std::string_view{} : step.substr(colon + 1);
  auto& idle = state(app).idle_frames;
  if (name == "idle") {
    if (++idle > kIdleSteps) {
      idle = 0;
      return {StepAnswer::Kind::Failed, "background work did not finish"};
    }
    if (quorsel_share::task::BUSY.load() != 0 || app.jobs.any_unfinished() || review::pending(app))
      return {StepAnswer::Kind::NotYet, {}};
    idle = 0;
    return {};
  }
  if (name.substr(0, 5) == "cloud" || name == "account") {
    auto problem = cloud::automation(app, name, arg);
    if (!problem) return {};
    if (problem->empty()) return {StepAnswer::Kind::NotYet, {}};
    return {StepAnswer::Kind::Failed, std::move(*problem)};
  }
  const auto done = name == "tracker-select" ? tracker::automation_select(app, arg) : review::automation(app, name, arg);
  if (!done) return {StepAnswer::Kind::Failed, done.error()};
  return {};
}

}  // namespace tirven::share
