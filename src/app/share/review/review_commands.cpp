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

}  // namespace

bool run(app::QuorselApp& app, std::string_view id) {
  const tab::Tab* t = app.active_tab();
  const std::optional<std::uint64_t> tab_id = t ? std::optional<std::uint64_t>(t->id) : std::nullopt;
  auto needs_tab = [&](auto&& op) {
    if (!tab_id) app.dialogs.error = "Open a review document first.";
    else cmd_report(app, op(*tab_id));
    return true;
  };
  if (id == "review.shared" || id == "review.email") {
    open_start(app, id == "review.email", nullptr);
    return true;
  }
  if (id == "review.publish") return needs_tab([&](std::uint64_t i) { return publish(app, i); });
  if (id == "review.check") return needs_tab([&](std::uint64_t i) { return check_now(app, i); });
  if (id == "review.send_comments") return needs_tab([&](std::uint64_t i) { return send_comments(app, i); });
  if (id == "review.merge") {
    const auto files = app.file_dialogs->open_files_titled(
        "Merge Comments from Files", {app::FileFilter{"Returned copies and comment files", {"pdf", "fdf", "xfdf"}}},
        true);
    if (!files.empty()) cmd_report(app, merge_files(app, merge_hooks(app), files));
    return true;
  }
  if (id == "review.archive") {
    // The document's name without its extension, so that the copy is not "x.pdf (archive).pdf".
    std::string name;
    if (t) name = t->path ? t->path->stem().string() : t->title;
    const std::string proposed = t ? quorsel_core::pagetools::safe_file_stem(name) + " (archive).pdf" : std::string();
    if (auto target = app.file_dialogs->save_file(proposed, {app::FileFilter{"PDF", {"pdf"}}}))
      cmd_report(app, archive(app, *target));
    return true;
  }
  return false;
}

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

bool run(app::QuorselApp& app, std::string_view id) {
  if (id.starts_with("cloud.")) return cloud::run(app, id);
  if (id == "review.tracker") {
    tracker::open(app);
    return true;
  }
  if (id.starts_with("review.")) return review::run(app, id);
  return false;
}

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
