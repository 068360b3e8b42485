#include "app/share/review/review_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/share/review/review_changes.h"
#include "app/share/cloud/share_dir.h"
#include "app/document/files/save.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"

namespace tirven::share {

State& state(app::QuorselApp& app) { return ext::state<State>(app); }

}  // namespace tirven::share

namespace tirven::share::review {

namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;

bool ReviewTab::closed() const {
  if (info) return info->status == rv::Status::Ended || rv::is_past(info->deadline);
  return rv::is_past(meta.deadline);
}

std::string folder_stamp(const rv::SharedFolder& folder) {
  auto stamp_of = [](const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::string("-");
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec) + ":" + std::to_string(st.st_ino);
  };
  std::string out = "review.json " + stamp_of(folder.info_path()) + "\n";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.comments_dir(), ec), end; !ec && it != end; it.increment(ec))
    files.push_back(it->path());
  if (ec) out += "comments unlisted\n";
  std::sort(files.begin(), files.end());
  for (const auto& f : files) out += f.filename().string() + " " + stamp_of(f) + "\n";
  return out;
}

rv::Person me(const app::QuorselApp& app) { return rv::Person::make(app.prefs.author, app.prefs.email); }

tk::Tracker& tracker(app::QuorselApp& app) {
  auto& slot = state(app).review.tracker;
  if (!slot) {
    const auto dir = share_dir();
    if (!dir) {
      slot.emplace();
    } else {
      auto loaded = tk::Tracker::load(*dir);
      slot = std::move(loaded.tracker);
      if (loaded.moved_aside)
        app.dialogs.error = "The review tracker could not be read; it was kept as " + app::shown(*loaded.moved_aside) +
                            " and a new one was started.";
    }
  }
  return *slot;
}

namespace {

bool same_but_check_times(tk::Tracker a, tk::Tracker b) {
  for (auto* t : {&a, &b})
    for (tk::Tracked& r : t->reviews) r.last_checked.reset();
  return a == b;
}

}  // namespace

void save_tracker(app::QuorselApp& app) {
  ReviewState& review = state(app).review;
  const auto& slot = review.tracker;
  const auto dir = share_dir();
  if (!slot || !dir) return;
  if (review.written && review.written_to == *dir && same_but_check_times(*review.written, *slot)) return;
  if (auto saved = slot->save(*dir); !saved) {
    app.dialogs.error = "The review tracker could not be saved: " + saved.error().message();
    return;
  }
  review.written = *slot;
  review.written_to = *dir;
}

bool pending(app::QuorselApp& app) {
  for (const auto& [id, rt] : state(app).review.tabs)
    if (rt.check || rt.publish) return true;
  return false;
}

bool autosave(app::QuorselApp& app, std::uint64_t tab_id, std::function<void(app::QuorselApp&)> after) {
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t || !t->path || !is_private(*t->path)) return false;
  // The merged comments stay in the open document; the user can still save it.
  const auto refused = [](app::QuorselApp& app, const quorsel_core::persist::SaveError& error) {
    app.set_status("Your review copy could not be saved: " + error.message());
  };
  if (app.saving(*t)) {
    app.set_status("Your review copy could not be saved: " + std::string(app::kStillSaving));
    return false;
  }
  // No Save of the user's: the publication after one (see drive) must not take the tab's
  // change of state for one, as it never saw it while this copy was written at once.
  const auto& tabs = state(app).review.tabs;
  const auto found = tabs.find(tab_id);
  const bool was_modified = found != tabs.end() && found->second.was_modified;
  app::TabWrite write;
  write.done = [tab_id, session = t->session_id, was_modified, after = std::move(after)](
                   app::QuorselApp& app, tab::Tab* t, const std::filesystem::path&, bool unchanged) mutable {
    if (t && unchanged && app.safety.running()) app.safety.discard(session);
    auto& tabs = state(app).review.tabs;
    if (auto found = tabs.find(tab_id); found != tabs.end()) found->second.was_modified = was_modified;
    if (after) after(app);
  };
  write.failed = refused;
  if (auto started = app::write_in_job(app, *t, std::move(write)); !started) {
    refused(app, started.error());
    return false;
  }
  return true;
}

void refresh_info(app::QuorselApp& app, std::string_view id) {
  for (auto& [tab_id, rt] : state(app).review.tabs) {
    if (rt.meta.id != id || !rt.folder) continue;
    auto info = rt.folder->read_info();
    if (info) rt.info = std::move(*info);
    else rt.info.reset();
  }
}

std::optional<rv::SharedFolder> folder_of(app::QuorselApp& app, std::string_view id) {
  for (const auto& tracked : tracker(app).reviews) {
    if (tracked.id != id) continue;
    if (!tracked.folder || !rv::is_review_id(id)) return std::nullopt;
    rv::SharedFolder folder{*tracked.folder, std::string(id)};
    if (!folder.exists()) return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

}  // namespace tirven::share::review

namespace tirven::share::tracker {

namespace rv = quorsel_share::review;
using review::RefreshResult;

void refresh(app::QuorselApp& app) {
  auto& window = state(app).tracker;
  if (!window.selected) return;
  const auto* tracked = review::tracker(app).get_mut(*window.selected);
  if (!tracked) return;
  if (tracked->kind != rv::Kind::Shared || !tracked->folder || !rv::is_review_id(tracked->id)) {
    window.info.reset();
    return;
  }
  const rv::SharedFolder folder{*tracked->folder, tracked->id};
  // A task still running is dropped with its late answer.
  window.task.emplace(tracked->id, quorsel_share::task::Task<RefreshResult>::spawn([folder]() -> RefreshResult {
    auto info = folder.read_info();
    if (!info)
      return std::unexpected("The review folder " + app::shown(folder.root) + " could not be read: " +
                             info.error().message());
    auto people = folder.status(*info);
    return std::pair{std::move(*info), std::move(people)};
  }));
}

void poll(app::QuorselApp& app) {
  auto& window = state(app).tracker;
  if (!window.task) return;
  auto answer = window.task->second.poll();
  if (!answer) return;
  std::string id = std::move(window.task->first);
  window.task.reset();
  RefreshResult result = answer->has_value() ? std::move(**answer) : RefreshResult(std::unexpect, answer->error());
  window.info.emplace(std::move(id), std::move(result));
}

void refresh_if_shown(app::QuorselApp& app, std::string_view id) {
  const auto& window = state(app).tracker;
  if (window.visible && window.selected == id) refresh(app);
}

}  // namespace tirven::share::tracker
