#include "app/share/review/review_start.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/share/review/review_changes.h"
#include "app/comment/tools/editors.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/frame.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "core/write/pagetools.h"

namespace tirven::share::review {

namespace fs = std::filesystem;
namespace rv = quorsel_share::review;
namespace util = quorsel_share::util;

namespace {

std::string start_trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The title without one final ".pdf" or ".PDF", exactly those two spellings: a "report.Pdf"
// keeps its name whole.
std::string start_name_of(const std::string& title) {
  if (title.size() >= 4) {
    const std::string_view end = std::string_view(title).substr(title.size() - 4);
    if (end == ".pdf" || end == ".PDF") return title.substr(0, title.size() - 4);
  }
  return title;
}

// A decimal count with an optional leading "+"; none for anything else or a value too large.
std::optional<std::uint64_t> start_word_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::size_t start_word_comments(const quorsel_core::document::Document& doc) {
  const auto comments = rv::review_comments(doc);
  return static_cast<std::size_t>(
      std::count_if(comments.begin(), comments.end(), [](const auto& a) { return !a.state_model; }));
}

}  // namespace

std::string utc_text(util::Instant instant) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string default_deadline() {
  const std::time_t t = std::time(nullptr) + 604'800;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d 17:00", &tm);
  return buf;
}

std::optional<StartDialog> new_start_dialog(const app::QuorselApp& app, bool email,
                                            const quorsel_share::tracker::Tracked* from) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::nullopt;
  StartDialog d;
  const rv::Person me = rv::Person::make(app.prefs.author, app.prefs.email);
  d.name = me.name;
  d.email = me.email;
  d.kind = email ? rv::Kind::Email : rv::Kind::Shared;
  d.message = email ? "Please add your comments to the attached document, then send them back to me (in " +
                          std::string(frame::kAppName) +
                          ": Share > Send Comments to Initiator), or reply with the commented file."
                    : std::string("Please review this document and add your comments. Publish them when you are ready; "
                                  "you will see the other reviewers' comments as they arrive.");
  if (from) {
    d.folder = from->folder ? from->folder->string() : std::string();
    d.reviewers = rv::Person::list_text(from->participants);
  }
  d.deadline = default_deadline();
  d.tab = t->id;
  return d;
}

DeadlineDialog new_deadline_dialog(const quorsel_share::tracker::Tracker& tracker, const std::string& id) {
  DeadlineDialog d;
  d.id = id;
  const quorsel_share::tracker::Tracked* found = nullptr;
  for (const auto& r : tracker.reviews)
    if (r.id == id) {
      found = &r;
      break;
    }
  if (found && found->deadline) {
    d.text = util::local_time(*found->deadline);
  } else {
    d.text = default_deadline();
    d.no_deadline = found && found->status == rv::Status::Active;
  }
  return d;
}

std::expected<std::optional<std::string>, std::string> confirmed_deadline(const DeadlineDialog& dialog) {
  if (dialog.no_deadline) return std::optional<std::string>();
  const auto parsed = util::parse_deadline(dialog.text);
  if (!parsed) return std::unexpected(std::string("Enter the deadline as YYYY-MM-DD HH:MM."));
  return std::optional<std::string>(utc_text(*parsed));
}

std::expected<Validated, std::string> validated(app::QuorselApp& app, const StartDialog& dialog) {
  Validated v;
  v.me = rv::Person::make(dialog.name, dialog.email);
  if (v.me.name.empty()) return std::unexpected(std::string("Enter your name; reviewers see it with your comments."));
  if (v.me.name != app.prefs.author || v.me.email != app.prefs.email) {
    app.prefs.author = v.me.name;
    app.prefs.email = v.me.email;
    app.save_prefs();
  }
  v.participants = rv::Person::parse_list(dialog.reviewers);
  const bool save_only = dialog.kind == rv::Kind::Shared && dialog.distribution == Distribution::SaveOnly;
  if (v.participants.empty() && !save_only) return std::unexpected(std::string("Enter at least one reviewer."));
  if (!dialog.no_deadline) {
    const auto parsed = util::parse_deadline(dialog.deadline);
    if (!parsed)
      return std::unexpected(std::string("Enter the deadline as YYYY-MM-DD HH:MM, or choose No deadline."));
    if (*parsed <= std::chrono::system_clock::now())
      return std::unexpected(std::string("The deadline has already passed."));
    v.deadline = utc_text(*parsed);
  }
  const tab::Tab* t = app.tab_by_id(dialog.tab);
  if (!t) return std::unexpected(std::string("The document was closed."));
  if (auto why = tab::lost_refusal(*t)) return std::unexpected(std::move(*why));
  v.doc = t->doc;
  v.path = t->path;
  if (auto carried = rv::read_meta(*t->doc); carried && !carried->title.empty())
    v.title = carried->title;
  else if (t->path && !t->path->filename().empty())
    v.title = t->path->filename().string();
  else
    v.title = t->title;
  return v;
}

std::expected<EmailPlan, std::string> plan_email(app::QuorselApp& app, const StartDialog& dialog) {
  auto v = validated(app, dialog);
  if (!v) return std::unexpected(v.error());
  if (!v->path)
    return std::unexpected(
        std::string("Save the document first: it becomes the master copy that returned comments are merged into."));
  EmailPlan s;
  s.meta = rv::ReviewMeta::make(rv::Kind::Email, v->title, v->me, v->participants, v->deadline);
  const std::string stem = v->path->has_filename() ? v->path->stem().string() : v->title;
  s.meta.document = quorsel_core::pagetools::safe_file_stem(stem) + "_review.pdf";
  const auto copies = reviews_dir(s.meta.id);
  if (!copies) return std::unexpected(std::string("No folder for review copies is available."));
  s.copy = *copies / s.meta.document;
  s.doc = std::move(v->doc);
  s.master = *v->path;
  s.message = dialog.message;
  s.label = "Start e-mail review of \u201c" + v->title + "\u201d";
  return s;
}

std::expected<SharedPlan, std::string> plan_shared(app::QuorselApp& app, const StartDialog& dialog) {
  auto v = validated(app, dialog);
  if (!v) return std::unexpected(v.error());
  const fs::path folder(start_trimmed(dialog.folder));
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec))
    return std::unexpected(std::string("Choose an existing folder that all reviewers can open and change."));
  const std::string names[] = {quorsel_core::pagetools::safe_file_stem(start_name_of(v->title)) + "_review"};
  const auto paths = quorsel_core::pagetools::unique_paths(folder, std::span<const std::string>(names), "pdf");
  SharedPlan s;
  s.meta = rv::ReviewMeta::make(rv::Kind::Shared, v->title, v->me, v->participants, v->deadline);
  s.meta.folder = folder;
  s.meta.document = paths.front().filename().string();
  const auto copies = reviews_dir(s.meta.id);
  if (!copies) return std::unexpected(std::string("No folder for review copies is available."));
  s.private_copy = *copies / s.meta.document;
  s.folder = folder;
  s.doc = std::move(v->doc);
  s.source = v->path;
  s.message = dialog.message;
  s.distribution = dialog.distribution;
  s.label = "Start shared review of \u201c" + v->title + "\u201d";
  return s;
}

std::optional<StartDialog> start_confirmed(app::QuorselApp& app, StartDialog dialog, const StartJobs& jobs) {
  if (dialog.kind == rv::Kind::Email) {
    auto plan = plan_email(app, dialog);
    if (plan) {
      if (jobs.email) jobs.email(std::move(*plan));
      return std::nullopt;
    }
    dialog.error = plan.error();
  } else {
    auto plan = plan_shared(app, dialog);
    if (plan) {
      if (jobs.shared) jobs.shared(std::move(*plan));
      return std::nullopt;
    }
    dialog.error = plan.error();
  }
  return dialog;
}

std::expected<void, std::string> note_word(app::QuorselApp& app, std::string_view arg) {
  namespace obj = quorsel_core::obj;
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string("expected PAGE:TEXT"));
  const auto page = start_word_count(arg.substr(0, colon));
  if (!page) return std::unexpected(std::string("bad page"));
  const std::string text(arg.substr(colon + 1));
  tab::Tab* t = app.active_tab();
  if (!t) return std::unexpected(std::string("no document"));
  const std::size_t index = *page == 0 ? 0 : static_cast<std::size_t>(*page - 1);
  const auto size = t->doc->page_size(index);
  if (!size) return std::unexpected(size.error().message());
  const double width = size->first, height = size->second;
  const double count = static_cast<double>(rv::review_comments(*t->doc).size());
  // Pages 80 points wide or narrower still get a finite place: a step over nothing would
  // make the remainder, and so the /Rect, NaN.
  const double x = 40 + std::fmod(count * 26, std::max(width - 80, 1.0));
  const double y = height - 60;
  auto annot = obj::Dict::typed("Annot")
                   .with("Subtype", obj::Object::name("Text"))
                   .with("Rect", obj::Object::rect({x, y, x + 20, y + 20}))
                   .with("T", obj::Object::string(quorsel_core::textstr::encode(app.prefs.author)))
                   .with("Contents", obj::Object::string(quorsel_core::textstr::encode(text)))
                   .with("Name", obj::Object::name("Comment"));
  auto bytes = quorsel_core::edit::apply(*t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto added = quorsel_core::edit::add_annotation(e, index, std::move(annot));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  if (!bytes) return std::unexpected(bytes.error().message());
  if (auto applied = t->apply_edit(std::move(*bytes)); !applied) return std::unexpected(applied.error().message());
  return {};
}

std::expected<std::string, std::string> assert_comments_word(const app::QuorselApp& app, std::string_view arg) {
  const auto want = start_word_count(arg);
  if (!want) return std::unexpected(std::string("expected a number"));
  const tab::Tab* t = app.active_tab();
  if (!t) return std::unexpected(std::string("no document"));
  const std::size_t got = start_word_comments(*t->doc);
  if (got != *want)
    return std::unexpected("the document has " + std::to_string(got) + " comments, expected " + std::to_string(*want));
  return "automation: comments ok: " + std::to_string(*want);
}

std::expected<void, std::string> review_set_word(StartDialog* dialog, std::string_view arg) {
  if (!dialog) return std::unexpected(std::string("the review dialog is not open"));
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos) return std::unexpected(std::string("expected field=value"));
  const std::string_view field = arg.substr(0, eq);
  const std::string value(arg.substr(eq + 1));
  if (field == "name") {
    dialog->name = value;
  } else if (field == "email") {
    dialog->email = value;
  } else if (field == "folder") {
    dialog->folder = value;
  } else if (field == "participants") {
    dialog->reviewers = value;
  } else if (field == "deadline") {
    if (value == "none")
      dialog->no_deadline = true;
    else
      dialog->deadline = value;
  } else if (field == "message") {
    dialog->message = value;
  } else if (field == "distribution") {
    dialog->distribution = value == "attach" ? Distribution::EmailCopy
                           : value == "save" ? Distribution::SaveOnly
                                             : Distribution::EmailLocation;
  } else {
    return std::unexpected("unknown field " + std::string(field));
  }
  return {};
}

std::expected<void, std::string> reply_word(app::QuorselApp& app, bool status, std::string_view arg) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::unexpected(std::string("no document"));
  const rv::Person me = rv::Person::make(app.prefs.author, app.prefs.email);
  for (const auto& a : rv::review_comments(*t->doc)) {
    if (a.in_reply_to || !rv::merged_from(*t->doc, a)) continue;
    if (a.author && *a.author == me.name) continue;
    if (!a.reference) return std::unexpected(std::string("comment has no object"));
    // The editors report a failure in the tools' message line, not to the caller.
    std::optional<std::string> message = std::exchange(app.tool_state.message, std::nullopt);
    std::optional<std::string> refusal = std::exchange(app.tool_state.status, std::nullopt);
    if (status)
      editors::set_review_status(app, *a.reference, std::string(arg));
    else
      editors::add_reply(app, *a.reference, a.page, arg);
    std::optional<std::string> failed = std::exchange(app.tool_state.message, std::move(message));
    std::optional<std::string> refused = std::exchange(app.tool_state.status, std::move(refusal));
    if (failed) return std::unexpected(std::move(*failed));
    if (refused) return std::unexpected(std::move(*refused));
    return {};
  }
  return std::unexpected(std::string("no comment from another reviewer"));
}

std::expected<std::string, std::string> assert_review_word(const app::QuorselApp& app, const ReviewFacts* facts,
                                                           std::string_view state) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::unexpected(std::string("no document"));
  std::optional<bool> holds;
  if (state == "none") holds = !facts;
  else if (state == "private") holds = t->path && is_private(*t->path);
  else if (state == "open") holds = facts && !facts->closed;
  else if (state == "closed") holds = facts && facts->closed;
  else if (state == "email") holds = facts && facts->kind == rv::Kind::Email;
  else if (state == "shared") holds = facts && facts->kind == rv::Kind::Shared && facts->folder_known;
  else if (state == "notice") holds = facts && facts->notice;
  else if (state == "returned") holds = facts && facts->returned;
  else if (state == "initiator") holds = facts && !facts->participant;
  else if (state == "participant") holds = facts && facts->participant;
  if (!holds) return std::unexpected("unknown review state " + std::string(state));
  if (!*holds) return std::unexpected("review state is not " + std::string(state));
  return "automation: review ok: " + std::string(state);
}

std::expected<std::optional<std::string>, std::string> deadline_word(std::string_view arg) {
  if (arg == "none") return std::optional<std::string>();
  const auto parsed = util::parse_deadline(arg);
  if (!parsed) return std::unexpected(std::string("bad deadline"));
  return std::optional<std::string>(utc_text(*parsed));
}

}  // namespace tirven::share::review
