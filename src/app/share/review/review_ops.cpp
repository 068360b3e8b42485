#include "app/share/review/review_ops.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "app/share/mail/mail.h"
#include "app/share/review/review_changes.h"
#include "app/share/cloud/share_dir.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "share/review/comments.h"
#include "share/review/merge.h"
#include "share/util/task.h"
#include "share/util/util.h"

namespace tirven::share::review {

namespace fs = std::filesystem;
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;
namespace persist = quorsel_core::persist;
using quorsel_share::task::Task;

namespace {

// `source`: the bytes of the document the copy is made from.
persist::SaveOptions ops_pdf_save(const quorsel_core::document::SharedBytes& source = nullptr) {
  persist::SaveOptions options;
  options.validate = std::optional<std::string>{};
  // Review copies live in the sharing folder or in folders others write.
  options.no_follow = true;
  options.source = source.get();
  return options;
}

bool ops_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Removes a folder this job created, and the parent folders it created with it, when empty.
void ops_remove_made(const fs::path& folder, const fs::path& stop) {
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && p != stop; p = p.parent_path())
    if (!fs::remove(p, ec)) break;
}

// The first missing folder on the way to `folder` (what create_directories will make), or empty.
fs::path ops_first_missing(const fs::path& folder) {
  fs::path first;
  for (fs::path p = folder; !p.empty() && !ops_exists(p); p = p.parent_path()) {
    first = p;
    if (p == p.parent_path()) break;
  }
  return first;
}

// The user's comments, every one named first: names the document lacks are added as one
// undoable step, so the published file and the document agree on them.
std::expected<std::vector<quorsel_core::annot::Annotation>, std::string> ops_named_mine(tab::Tab& t,
                                                                                      const rv::ReviewMeta& meta,
                                                                                      const rv::Person& user) {
  auto mine = rv::my_comments(*t.doc, meta, user);
  auto named = rv::ensure_names(*t.doc, mine);
  if (!named) return std::unexpected(named.error().message());
  if (*named) {
    if (auto applied = t.apply_edit(std::move(**named)); !applied) return std::unexpected(applied.error().message());
    mine = rv::my_comments(*t.doc, meta, user);
  }
  return mine;
}

// Review-status marks are replies, not comments.
std::uint64_t ops_count(const std::vector<quorsel_core::annot::Annotation>& mine) {
  return static_cast<std::uint64_t>(
      std::count_if(mine.begin(), mine.end(), [](const auto& a) { return !a.state_model.has_value(); }));
}

bool ops_info_ended(const rv::FolderInfo& info) {
  return info.status == rv::Status::Ended || rv::is_past(info.deadline);
}

std::span<const std::uint8_t> ops_bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The work of a publication: refused once the review has ended, else my comment file replaced.
PublishOutcome ops_publish_work(const rv::SharedFolder& folder, const rv::Person& user, const std::string& text,
                                std::uint64_t count) {
  // An unreadable review.json does not stop it: the folder is still there to write.
  if (auto info = folder.read_info(); info && ops_info_ended(*info))
    return std::unexpected(std::string("This review has ended; comments can no longer be published."));
  const fs::path path = folder.file_of(user);
  if (auto written = quorsel_share::util::write_atomic(path, ops_bytes_of(text), folder.mode_for(false)); !written)
    return std::unexpected("Your comments could not be published: " + written.error().message());
  folder.share_mode(path, false);
  return count;
}

// What a check reads, and the merge it brings into the document of the moment it started.
struct CheckInput {
  rv::SharedFolder folder;
  std::shared_ptr<const quorsel_core::document::Document> base;
  rv::ReviewMeta meta;
  rv::Person user;
  std::uint64_t generation = 0;
  std::optional<std::string> unchanged_if;  // the stamp of the last check, for this generation
};

CheckOutcome ops_check_work(const CheckInput& input) {
  const rv::SharedFolder& folder = input.folder;
  CheckResult result;
  // Taken before anything is read: a file written meanwhile changes the next stamp.
  result.stamp = folder_stamp(folder);
  result.generation = input.generation;
  if (input.unchanged_if && *input.unchanged_if == result.stamp) {
    result.unchanged = true;
    return result;
  }
  if (auto info = folder.read_info()) result.info = std::move(*info);
  auto files = folder.read_published();
  if (!files)
    return std::unexpected("The review folder " + app::shown(folder.root) + " could not be read: " +
                           files.error().message());
  result.published = std::move(files->records);
  result.problems = std::move(files->problems);
  if (input.base) {
    // Merged comments are never the user's own: the signature holds after the merge too.
    result.merged = rv::merge(*input.base, input.meta, input.user, result.published);
    result.signature = rv::signature(*input.base, input.meta, input.user);
    result.base = input.base;
    result.merged_for = input.user;
  }
  return result;
}

ReviewTab* ops_review_tab(app::QuorselApp& app, std::uint64_t tab_id) {
  auto& tabs = state(app).review.tabs;
  const auto it = tabs.find(tab_id);
  return it == tabs.end() ? nullptr : &it->second;
}

}  // namespace

// ---- starting

std::uint64_t start_shared(app::QuorselApp& app, rv::ReviewMeta meta, std::shared_ptr<const quorsel_core::document::Document> doc,
                           fs::path own_copy, std::optional<fs::path> source, std::string text, Distribution distribution) {
  const std::string title = "Start shared review of \u201c" + meta.title + "\u201d";
  auto work = [meta = std::move(meta), doc = std::move(doc), own_copy](jobs::JobCtx& ctx) mutable -> Done {
    ctx.progress(0, 2, "Preparing the review copy");
    auto bytes = rv::make_review_copy(*doc, meta);
    if (!bytes) return std::unexpected(bytes.error().message());
    ctx.progress(1, 2, "Writing to the review folder");
    if (!meta.folder) return std::unexpected(std::string("The review folder could not be set up: no folder was chosen"));
    const rv::SharedFolder folder{*meta.folder, meta.id};
    // Another review's folder is never written over, nor removed when this start fails.
    if (ops_exists(folder.review_dir()))
      return std::unexpected("The review folder could not be set up: " + app::shown(folder.review_dir()) +
                             " already exists");
    auto made = folder.create(rv::FolderInfo::from_meta(meta), *bytes);
    std::error_code ec;
    if (!made) {
      fs::remove_all(folder.review_dir(), ec);
      return std::unexpected("The review folder could not be set up: " + made.error().message());
    }
    // From here a failure leaves a review nobody tracks: it goes again.
    auto undo = [&] {
      std::error_code ignored;
      fs::remove(*made, ignored);
      fs::remove_all(folder.review_dir(), ignored);
    };
    const fs::path parent = own_copy.parent_path();
    const fs::path missing = ops_first_missing(parent);
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
      undo();
      if (!missing.empty()) ops_remove_made(parent, missing.parent_path());
      return std::unexpected(ec.message());
    }
    // Written last: when the document's file lost bytes meanwhile, the shared copy goes as well.
    if (auto saved = persist::save(own_copy, *bytes, ops_pdf_save(doc->data())); !saved) {
      undo();
      if (!missing.empty()) ops_remove_made(parent, missing.parent_path());
      return std::unexpected(saved.error().message());
    }
    ctx.item(jobs::ItemResult{meta.document, "", {*made}, true});
    ctx.set_result(SharedStarted{meta, *made, own_copy});
    return {};
  };
  return app.jobs.spawn_then<SharedStarted>(
      nullptr, title, std::move(work),
      [source = std::move(source), text = std::move(text), distribution](app::QuorselApp& a, SharedStarted started) {
        shared_started(a, std::move(started), source, text, distribution);
      });
}

void shared_started(app::QuorselApp& app, SharedStarted started, std::optional<fs::path> source, const std::string& text,
                    Distribution distribution) {
  auto tracked = tk::Tracked::from_meta(started.meta, tk::Role::Initiator);
  tracked.document = started.own_copy;
  tracked.source = std::move(source);
  tracker(app).upsert(std::move(tracked));
  save_tracker(app);

  const auto told = [](app::QuorselApp& a, mail::Composed outcome) {
    if (outcome) a.set_status("Shared review started. " + *outcome);
    else a.dialogs.error = "The review started, but " + outcome.error();
  };
  app.open_path(started.own_copy);
  if (distribution == Distribution::SaveOnly) {
    told(app, "The review copy is at " + app::shown(started.shared_copy) + "; send it to the reviewers yourself");
  } else {
    mail::compose_then(app,
                       invitation(started.meta, started.meta.participants, started.shared_copy,
                                  distribution == Distribution::EmailCopy, text),
                       told);
  }
}

std::uint64_t start_email(app::QuorselApp& app, rv::ReviewMeta meta, std::shared_ptr<const quorsel_core::document::Document> doc,
                          fs::path copy, fs::path master, std::string text) {
  const std::string title = "Start e-mail review of \u201c" + meta.title + "\u201d";
  auto work = [meta = std::move(meta), doc = std::move(doc), copy](jobs::JobCtx& ctx) mutable -> Done {
    auto bytes = rv::make_review_copy(*doc, meta);
    if (!bytes) return std::unexpected(bytes.error().message());
    const fs::path parent = copy.parent_path();
    const fs::path missing = ops_first_missing(parent);
    std::error_code ec;
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return std::unexpected(ec.message());
    if (auto saved = persist::save(copy, *bytes, ops_pdf_save(doc->data())); !saved) {
      // The save writes whole or not at all: only the folders made for it are left to remove.
      if (!missing.empty()) ops_remove_made(parent, missing.parent_path());
      return std::unexpected(saved.error().message());
    }
    ctx.set_result(EmailStarted{meta, copy});
    return {};
  };
  return app.jobs.spawn_then<EmailStarted>(nullptr, title, std::move(work),
                                         [master = std::move(master), text = std::move(text)](app::QuorselApp& a,
                                                                                              EmailStarted started) {
                                           email_started(a, std::move(started), master, text);
                                         });
}

void email_started(app::QuorselApp& app, EmailStarted started, const fs::path& master, const std::string& text) {
  auto tracked = tk::Tracked::from_meta(started.meta, tk::Role::Initiator);
  tracked.document = master;
  tracked.source = master;
  tracker(app).upsert(std::move(tracked));
  save_tracker(app);
  mail::compose_then(app, email_invitation(started.meta, started.copy, text), [](app::QuorselApp& a, mail::Composed composed) {
    if (composed) a.set_status("E-mail review started. " + *composed);
    else a.dialogs.error = "The review copy is ready, but " + composed.error();
  });
}

// ---- publishing and sending

std::optional<std::string> publish_refusal(app::QuorselApp& app, std::uint64_t tab_id) {
  ReviewTab* rt = ops_review_tab(app, tab_id);
  if (!rt) return "This document is not part of a shared review.";
  if (rt->meta.kind == rv::Kind::Email)
    return "Publishing is for shared reviews. In an e-mail review, use Send Comments to Initiator.";
  if (rt->closed()) return "This review has ended; comments can no longer be published.";
  if (!rt->folder) return "The review folder cannot be found. Use Locate Review Folder in the review bar.";
  if (!rt->publish && me(app).name.empty())
    return "Set your name in Preferences (Identity) first; reviewers see it with your comments.";
  return std::nullopt;
}

Done publish(app::QuorselApp& app, std::uint64_t tab_id) {
  if (auto why = publish_refusal(app, tab_id)) return std::unexpected(std::move(*why));
  ReviewTab* rt = ops_review_tab(app, tab_id);
  if (rt->publish) return {};
  const rv::Person user = me(app);
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t) return std::unexpected(std::string("The document was closed."));
  auto mine = ops_named_mine(*t, rt->meta, user);
  if (!mine) return std::unexpected(mine.error());
  std::set<std::string> names;
  for (const auto& a : *mine)
    if (a.unique_name) names.insert(*a.unique_name);
  const std::uint64_t count = ops_count(*mine);
  rt->published_signature = rv::signature(*t->doc, rt->meta, user);
  const rv::FileHeader header{rt->meta.id, user.name, user.email, quorsel_share::util::now_rfc3339()};
  std::string text = rv::comments_xfdf(*t->doc, names, header);
  rt->publish = Task<PublishOutcome>::spawn([folder = *rt->folder, user, text = std::move(text), count]() {
    return ops_publish_work(folder, user, text, count);
  });
  return {};
}

std::optional<std::string> send_comments_refusal(app::QuorselApp& app, std::uint64_t tab_id) {
  ReviewTab* rt = ops_review_tab(app, tab_id);
  if (!rt) return "This document is not part of an e-mail review.";
  if (rt->meta.kind != rv::Kind::Email || !rt->participant) return "Send Comments is for reviewers of an e-mail review.";
  if (rt->closed()) return "The deadline of this review has passed.";
  if (me(app).name.empty())
    return "Set your name in Preferences (Identity) first; the initiator sees it with your comments.";
  return std::nullopt;
}

Done send_comments(app::QuorselApp& app, std::uint64_t tab_id) {
  if (auto why = send_comments_refusal(app, tab_id)) return std::unexpected(std::move(*why));
  ReviewTab* rt = ops_review_tab(app, tab_id);
  const rv::Person user = me(app);
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t) return std::unexpected(std::string("The document was closed."));
  if (auto why = tab::lost_refusal(*t)) return std::unexpected(std::move(*why));
  auto mine = ops_named_mine(*t, rt->meta, user);
  if (!mine) return std::unexpected(mine.error());
  const std::uint64_t count = ops_count(*mine);
  rv::ReviewMeta meta = rt->meta;
  meta.returned_by = user;
  auto bytes = quorsel_core::edit::apply(*t->doc, [&](quorsel_core::edit::Edit& e) { return rv::write_meta(e, meta); });
  if (!bytes) return std::unexpected(bytes.error().message());
  const auto dir = reviews_dir(meta.id);
  if (!dir) return std::unexpected(std::string("No folder for review copies is available."));
  const fs::path file = *dir / returned_copy_name(meta.document, user.name);
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto saved = persist::save(file, *bytes, ops_pdf_save(t->doc->data())); !saved)
    return std::unexpected(saved.error().message());
  mail::compose_then(app, returned_message(meta, user, count, file),
                     [id = meta.id, count](app::QuorselApp& a, mail::Composed composed) {
                       if (!composed) {
                         a.dialogs.error = std::move(composed.error());
                         return;
                       }
                       if (auto* tracked = tracker(a).get_mut(id)) tracked->last_update = quorsel_share::util::now_rfc3339();
                       save_tracker(a);
                       a.set_status("Your " + std::to_string(count) + " comment(s) are ready to send. " + *composed);
                     });
  return {};
}

// ---- the review as a whole

Done end_review(app::QuorselApp& app, std::string_view id) {
  if (const auto folder = folder_of(app, id)) {
    auto info = folder->read_info();
    if (!info) return std::unexpected("The review folder could not be read: " + info.error().message());
    const std::string now = quorsel_share::util::now_rfc3339();
    info->status = rv::Status::Ended;
    info->ended = now;
    info->updated = now;
    if (auto written = folder->write_info(*info); !written)
      return std::unexpected("The review folder could not be changed: " + written.error().message());
  }
  for (auto& tracked : tracker(app).reviews)
    if (tracked.id == id) tracked.status = rv::Status::Ended;
  save_tracker(app);
  refresh_info(app, id);
  tracker::refresh_if_shown(app, id);
  app.set_status("The review has ended; reviewers can no longer publish comments");
  return {};
}

Done archive(app::QuorselApp& app, const fs::path& destination) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::unexpected(std::string("Open a document first."));
  auto bytes = rv::archive_copy(*t->doc);
  if (!bytes) return std::unexpected(bytes.error().message());
  persist::SaveOptions options;
  options.validate = std::optional<std::string>{};
  if (auto saved = persist::save(destination, *bytes, options); !saved)
    return std::unexpected("The archive copy could not be saved: " + saved.error().message());
  app.set_status("Saved an archive copy with all comments: " + app::shown(destination));
  return {};
}

Done open_review(app::QuorselApp& app, std::string_view id) {
  const tk::Tracked* tracked = tracker(app).get_mut(id);
  if (!tracked) return std::unexpected(std::string("The review is not in the tracker."));
  std::error_code ec;
  if (!tracked->document || !fs::is_regular_file(*tracked->document, ec))
    return std::unexpected(std::string("The review document is no longer where it was."));
  app.open_path(*tracked->document);
  return {};
}

Done email_participants(app::QuorselApp& app, std::string_view id) {
  const tk::Tracked* tracked = tracker(app).get_mut(id);
  if (!tracked) return std::unexpected(std::string("The review is not in the tracker."));
  mail::Message message;
  message.to = others_of(tracked->participants, tracked->initiator, me(app));
  message.subject = "Review of " + tracked->title;
  mail::compose_then(app, std::move(message), [](app::QuorselApp& a, mail::Composed composed) {
    if (composed) a.set_status(*composed);
    else a.dialogs.error = std::move(composed.error());
  });
  return {};
}

// ---- checking

void start_check(app::QuorselApp& app, std::uint64_t tab_id, bool manual) {
  const double now = app.toolkit->input_time();
  ReviewTab* rt = ops_review_tab(app, tab_id);
  if (!rt || !rt->folder || rt->check) return;
  rt->last_check = now;
  const tab::Tab* t = app.tab_by_id(tab_id);
  CheckInput input{*rt->folder, t ? t->doc : nullptr, rt->meta, me(app), t ? t->generation : 0, std::nullopt};
  // A check the user asks for reads everything again.
  if (!manual && t && rt->checked && rt->checked->second == t->generation) input.unchanged_if = rt->checked->first;
  rt->check = RunningCheck{
      Task<CheckOutcome>::spawn([input = std::move(input)]() { return ops_check_work(input); }), manual};
}

std::optional<std::string> check_refusal(app::QuorselApp& app, std::uint64_t tab_id) {
  ReviewTab* rt = ops_review_tab(app, tab_id);
  if (!rt) return "This document is not part of a shared review.";
  if (rt->meta.kind == rv::Kind::Email)
    return "Checking for new comments is for shared reviews. In an e-mail review, merge the copies reviewers send back "
           "(Share > Merge Comments from Files).";
  if (!rt->folder) return "The review folder cannot be found. Use Locate Review Folder in the review bar.";
  if (rt->closed() && rt->result_seen) {
    const auto& deadline = rt->info ? rt->info->deadline : rt->meta.deadline;
    const std::string when = deadline ? " (deadline " + quorsel_share::util::local_time(*deadline) + ")" : "";
    return "This review has ended" + when + "; there are no new comments to receive.";
  }
  return std::nullopt;
}

Done check_now(app::QuorselApp& app, std::uint64_t tab_id) {
  if (auto why = check_refusal(app, tab_id)) return std::unexpected(std::move(*why));
  start_check(app, tab_id, true);
  return {};
}

namespace {

// Comments saved just before a quit, a crash or a failed publication would otherwise wait
// for the next save: a saved document publishes what the folder does not hold yet.
// `base_signature` is the check's signature of the document it merged into, when that is it.
void publish_unsent(app::QuorselApp& app, std::uint64_t tab_id, const std::optional<std::string>& base_signature) {
  ReviewTab* rt = ops_review_tab(app, tab_id);
  const tab::Tab* t = app.tab_by_id(tab_id);
  if (!rt || !t) return;
  if (!t->modified && rt->meta.kind == rv::Kind::Shared && rt->folder && !rt->closed() && !rt->publish &&
      (base_signature ? *base_signature : rv::signature(*t->doc, rt->meta, me(app))) != rt->published_signature) {
    // A refusal (no name yet, say) is said when the user next saves.
    (void)publish(app, tab_id);
  }
}

}  // namespace

void apply_check(app::QuorselApp& app, std::uint64_t tab_id, CheckOutcome outcome) {
  ReviewTab* rt = ops_review_tab(app, tab_id);
  if (!rt) return;
  const bool manual = rt->check && rt->check->manual;
  rt->check.reset();
  rt->result_seen = true;
  if (!outcome) {
    rt->problems = {outcome.error()};
    if (manual) app.dialogs.error = outcome.error();
    return;
  }
  CheckResult& result = *outcome;
  if (result.unchanged) {
    // What the last check found stands; only the time of this one is new.
    if (auto* tracked = tracker(app).get_mut(rt->meta.id)) tracked->last_checked = quorsel_share::util::now_rfc3339();
    return;
  }
  rt->checked = std::pair{result.stamp, result.generation};
  rt->problems = std::move(result.problems);
  if (result.info) rt->info = result.info;

  const rv::Person user = me(app);
  const std::string key = user.key();
  const auto own = std::find_if(result.published.begin(), result.published.end(),
                                [&](const rv::Published& p) { return p.key == key || p.participant.same(user); });
  rt->published_signature = own != result.published.end() ? own->signature() : quorsel_share::util::short_hash("", 16);

  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t) return;
  // The task's merge stands while nothing changed the document since the check started.
  const bool same_base = result.base && result.base == t->doc && result.merged && result.merged_for == user;
  auto merged = same_base ? std::move(*result.merged) : rv::merge(*t->doc, rt->meta, user, result.published);
  const std::optional<std::string> base_signature = same_base ? result.signature : std::nullopt;
  if (!merged) {
    app.dialogs.error = "The comments could not be merged: " + merged.error().message();
    return;
  }
  bool writing = false;
  if (merged->bytes) {
    if (auto applied = t->apply_edit(std::move(*merged->bytes)); !applied) {
      app.dialogs.error = "The comments could not be merged: " + applied.error().message();
      return;
    }
    // Published once the merged document is written.
    writing = autosave(app, tab_id, [tab_id, base_signature](app::QuorselApp& app) {
      publish_unsent(app, tab_id, base_signature);
    });
  }
  const auto& report = merged->report;
  const std::string summary = report.summary();
  const std::string now = quorsel_share::util::now_rfc3339();
  const std::uint64_t added = std::accumulate(report.added.begin(), report.added.end(), std::uint64_t{0},
                                              [](std::uint64_t sum, const auto& entry) { return sum + entry.second; });

  if (auto* tracked = tracker(app).get_mut(rt->meta.id)) {
    tracked->last_checked = now;
    if (added + report.changed + report.removed > 0) tracked->last_update = now;
    if (result.info) {
      tracked->deadline = result.info->deadline;
      tracked->status = result.info->status;
      tracked->participants = result.info->participants;
    }
    std::map<std::string, std::string> seen;
    for (const auto& p : result.published) seen[p.key] = p.digest;
    tracked->seen = std::move(seen);
  }
  save_tracker(app);

  if (added > 0) {
    rt->last_summary = summary;
    app.set_status(summary);
    ++state(app).review.attention_wanted;
  } else if (manual || report.changed + report.removed > 0) {
    app.set_status(summary);
  }

  if (!writing) publish_unsent(app, tab_id, base_signature);
}

void collect(app::QuorselApp& app, std::uint64_t tab_id) {
  ReviewTab* rt = ops_review_tab(app, tab_id);
  if (!rt) return;
  // Comments merged in while the tab's save is written would leave it unsaved after the save,
  // which then publishes nothing: the check's answer waits for the save to end.
  const tab::Tab* saving = app.tab_by_id(tab_id);
  if (rt->check && !(saving && app.saving(*saving))) {
    if (auto answer = rt->check->task.poll()) {
      CheckOutcome outcome = answer->has_value() ? std::move(**answer) : CheckOutcome(std::unexpect, answer->error());
      apply_check(app, tab_id, std::move(outcome));
      rt = ops_review_tab(app, tab_id);
      if (!rt) return;
    }
  }
  // The copy is saved again after a publication: that save waits for the one being written.
  if (!rt->publish || (saving && app.saving(*saving))) return;
  auto answer = rt->publish->poll();
  if (!answer) return;
  rt->publish.reset();
  PublishOutcome outcome = answer->has_value() ? std::move(**answer) : PublishOutcome(std::unexpect, answer->error());
  if (!outcome) {
    // The next save tries again.
    rt->published_signature.reset();
    app.dialogs.error = outcome.error();
    return;
  }
  const std::string id = rt->meta.id;
  autosave(app, tab_id);
  if (auto* tracked = tracker(app).get_mut(id)) tracked->last_update = quorsel_share::util::now_rfc3339();
  save_tracker(app);
  app.set_status("Published " + std::to_string(*outcome) + " comment(s) to the review folder");
}

// ---- changes after the start

Done change_deadline(app::QuorselApp& app, std::string_view id, const std::optional<std::string>& deadline) {
  const ChangePlace place{share_dir(), folder_of(app, id)};
  auto done = change_deadline(tracker(app), place, id, deadline);
  if (!done) return std::unexpected(done.error());
  refresh_info(app, id);
  tracker::refresh_if_shown(app, id);
  app.set_status(*done);
  return {};
}

Done add_reviewers(app::QuorselApp& app, std::string_view id, const std::vector<rv::Person>& people) {
  const ChangePlace place{share_dir(), folder_of(app, id)};
  auto done = add_reviewers(tracker(app), place, id, people, reviews_dir(id));
  if (!done) return std::unexpected(done.error());
  // The mail program may take seconds to come back: the window goes on drawing meanwhile.
  app.set_status(std::string(mail::kComposeJob) + "\u2026");
  mail::Message message = std::move(done->message);
  mail::compose_then(app, std::move(message),
                     [invitation = std::move(*done)](app::QuorselApp& a, mail::Composed composed) {
                       auto said = invited(invitation, composed);
                       if (said) a.set_status(*said);
                       else a.dialogs.error = std::move(said.error());
                     });
  return {};
}

Done set_folder(app::QuorselApp& app, std::uint64_t tab_id, std::string_view id, const fs::path& chosen) {
  auto found = set_folder(tracker(app), share_dir(), id, chosen);
  if (!found) return std::unexpected(found.error());
  if (ReviewTab* rt = ops_review_tab(app, tab_id)) {
    rt->folder = std::move(*found);
    // The next answer is the first from this folder.
    rt->result_seen = false;
    start_check(app, tab_id, true);
  }
  return {};
}

StartJobs start_jobs(app::QuorselApp& app) {
  StartJobs jobs;
  jobs.email = [&app](EmailPlan plan) {
    start_email(app, std::move(plan.meta), std::move(plan.doc), std::move(plan.copy), std::move(plan.master),
                std::move(plan.message));
  };
  jobs.shared = [&app](SharedPlan plan) {
    start_shared(app, std::move(plan.meta), std::move(plan.doc), std::move(plan.private_copy), std::move(plan.source),
                 std::move(plan.message), plan.distribution);
  };
  return jobs;
}

}  // namespace tirven::share::review
