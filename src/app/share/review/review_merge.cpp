#include "app/share/review/review_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/write/limits.h"
#include "platform/pdf/file_bytes.h"
#include "share/util/util.h"

namespace tirven::share::review {

namespace fs = std::filesystem;
namespace rv = quorsel_share::review;

namespace {

std::expected<std::vector<std::uint8_t>, std::string> merge_read_capped(const fs::path& path, std::uint64_t limit) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > limit) return std::unexpected("larger than " + std::to_string(limit / quorsel_core::limits::kMiB) + " MB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("the file could not be read"));
  // Grown while being read: still held to the limit.
  if (bytes.size() > limit) return std::unexpected("larger than " + std::to_string(limit / quorsel_core::limits::kMiB) + " MB");
  return bytes;
}

std::string merge_error_text(const quorsel_core::Error& error) {
  const std::string* text = error.text();
  return text ? *text : error.message();
}

std::size_t merge_index_of(const app::QuorselApp& app, std::uint64_t id) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == id) return i;
  return app.tabs.size();
}

bool merge_same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path la = fs::absolute(a, ec).lexically_normal();
  const fs::path lb = fs::absolute(b, ec).lexically_normal();
  if (la == lb) return true;
  return fs::equivalent(a, b, ec) && !ec;
}

// Adds up the reports of several reviewers: the lists joined, the counts summed.
void merge_add_report(rv::MergeReport& sum, const rv::MergeReport& one) {
  sum.added.insert(sum.added.end(), one.added.begin(), one.added.end());
  sum.changed += one.changed;
  sum.removed += one.removed;
}

}  // namespace

rv::Person me_of(const app::QuorselApp& app) { return rv::Person::make(app.prefs.author, app.prefs.email); }

tab::Tab* tab_of_file(app::QuorselApp& app, const fs::path& path) {
  for (auto& t : app.tabs)
    if (t.path && merge_same_file(*t.path, path)) return &t;
  return nullptr;
}

std::expected<rv::MergeReport, std::string> merge_into(app::QuorselApp& app, const MergeHooks& hooks,
                                                       std::uint64_t master_tab, const rv::ReviewMeta& meta,
                                                       const rv::Published& published) {
  tab::Tab* master = app.tab_by_id(master_tab);
  if (!master) return std::unexpected(std::string("The master copy was closed."));
  auto merged = rv::merge(*master->doc, meta, me_of(app), std::span<const rv::Published>(&published, 1));
  if (!merged) return std::unexpected(merge_error_text(merged.error()));
  if (merged->bytes) {
    if (auto applied = master->apply_edit(std::move(*merged->bytes)); !applied)
      return std::unexpected(merge_error_text(applied.error()));
  }
  if (hooks.tracker) {
    const std::string now = quorsel_share::util::now_rfc3339();
    const auto comments = static_cast<std::uint64_t>(std::count_if(
        published.comments.begin(), published.comments.end(), [](const auto& c) { return !c.dict.contains("StateModel"); }));
    bool recorded = false;
    for (auto& tracked : hooks.tracker->reviews) {
      if (tracked.id != meta.id) continue;
      std::erase_if(tracked.returned, [&](const auto& r) { return r.person.same(published.participant); });
      tracked.returned.push_back({published.participant, comments, now});
      tracked.last_update = now;
      recorded = true;
    }
    if (recorded && hooks.save_tracker) hooks.save_tracker();
  }
  return std::move(merged->report);
}

std::expected<void, std::string> merge_files(app::QuorselApp& app, const MergeHooks& hooks,
                                             const std::vector<fs::path>& paths) {
  tab::Tab* active = app.active_tab();
  if (!active) return std::unexpected(std::string("Open the master copy first."));
  const std::uint64_t master = active->id;
  std::optional<rv::ReviewMeta> tab_meta = hooks.meta_of ? hooks.meta_of(master) : std::nullopt;
  const quorsel_share::tracker::Tracked* tracked = nullptr;
  if (hooks.tracker && active->path) {
    for (const auto& t : hooks.tracker->reviews)
      if (t.document && merge_same_file(*t.document, *active->path)) {
        tracked = &t;
        break;
      }
  }
  const rv::ReviewMeta context = context_meta(tab_meta, tracked, me_of(app));
  // A returned copy comes from outside: it is checked in a separate process before it is
  // parsed here, as every document that opens. The refusal is the error of this merge.
  const OpenGate gate = [&app](const fs::path& path,
                               const quorsel_core::document::SharedBytes& bytes) -> std::expected<void, std::string> {
    if (!app.pre_check) return {};
    std::optional<std::string> before = std::exchange(app.dialogs.error, std::nullopt);
    const bool ok = app.pre_check(path, bytes);
    std::optional<std::string> refusal = std::exchange(app.dialogs.error, std::move(before));
    if (ok) return {};
    return std::unexpected(refusal.value_or(std::string("the file was not opened")));
  };
  auto sources = read_merge_sources(paths, context, quorsel_core::limits::application_limits().max_stream_bytes, gate);
  if (!sources) return std::unexpected(sources.error());
  rv::MergeReport total;
  for (const auto& source : *sources) {
    auto report = merge_into(app, hooks, master, source.meta, source.published);
    if (!report) return std::unexpected(report.error());
    merge_add_report(total, *report);
  }
  app.set_status("Merged: " + total.summary());
  return {};
}

std::expected<void, std::string> merge_returned(app::QuorselApp& app, const MergeHooks& hooks,
                                                std::uint64_t returned_tab) {
  tab::Tab* returned = app.tab_by_id(returned_tab);
  if (!returned) return std::unexpected(std::string("The document was closed."));
  auto read = rv::returned_comments(*returned->doc);
  if (!read) return std::unexpected(merge_error_text(read.error()));
  auto& [meta, published] = *read;
  std::optional<fs::path> document;
  if (hooks.tracker) {
    for (const auto& t : hooks.tracker->reviews)
      if (t.id == meta.id && t.document) {
        document = *t.document;
        break;
      }
  }
  if (!document)
    return std::unexpected(std::string(
        "This review is not in your tracker. Open your master copy and use Share > Merge Comments from Files."));
  // Opening may add a tab: no pointer into the tabs survives it.
  app.open_path_now(*document);
  const tab::Tab* master = tab_of_file(app, *document);
  if (!master) return std::unexpected("The master copy " + document->string() + " could not be opened.");
  const std::uint64_t master_id = master->id;
  auto report = merge_into(app, hooks, master_id, meta, published);
  if (!report) return std::unexpected(report.error());
  if (hooks.set_summary && app.tab_by_id(returned_tab))
    hooks.set_summary(returned_tab, "Merged into " + document->filename().string());
  app.active = merge_index_of(app, master_id);
  const rv::Person& who = published.participant;
  app.set_status(report->summary() + " merged from " + (who.name.empty() ? who.email : who.name) +
                 " into the master copy; save it to keep them");
  return {};
}

std::expected<void, std::string> merge_file_word(app::QuorselApp& app, const MergeHooks& hooks, std::string_view path) {
  return merge_files(app, hooks, {fs::path(std::string(path))});
}

std::expected<void, std::string> merge_returned_word(app::QuorselApp& app, const MergeHooks& hooks) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::unexpected(std::string("no document"));
  return merge_returned(app, hooks, t->id);
}

rv::ReviewMeta context_meta(const std::optional<rv::ReviewMeta>& tab_meta, const quorsel_share::tracker::Tracked* tracked,
                            const rv::Person& me) {
  if (tab_meta) return *tab_meta;
  if (tracked) return rv::ReviewMeta::make(tracked->kind, tracked->title, tracked->initiator, tracked->participants, std::nullopt);
  return rv::ReviewMeta::make(rv::Kind::Email, "", me, {}, std::nullopt);
}

std::expected<std::vector<MergeSource>, std::string> read_merge_sources(const std::vector<fs::path>& paths,
                                                                        const rv::ReviewMeta& context,
                                                                        std::uint64_t limit, const OpenGate& gate) {
  std::vector<MergeSource> out;
  for (const auto& path : paths) {
    const auto failed = [&](const std::string& why) { return std::unexpected(path.string() + ": " + why); };
    auto bytes = merge_read_capped(path, limit);
    if (!bytes) return failed(bytes.error());
    if (bytes->size() >= 4 && std::memcmp(bytes->data(), "%PDF", 4) == 0) {
      const auto shared = platform::pdf::share_bytes(std::move(*bytes));
      if (gate) {
        if (auto allowed = gate(path, shared); !allowed) return failed(allowed.error());
      }
      auto doc = quorsel_core::document::Document::from_bytes(shared);
      if (!doc) return failed(merge_error_text(doc.error()));
      auto returned = rv::returned_comments(*doc);
      if (!returned) return failed(merge_error_text(returned.error()));
      out.push_back({std::move(returned->first), std::move(returned->second)});
    } else {
      const std::string key = "file-" + quorsel_share::util::slug(path.stem().string());
      auto published = rv::Published::parse(*bytes, key);
      if (!published) return failed(merge_error_text(published.error()));
      out.push_back({context, std::move(*published)});
    }
  }
  return out;
}

}  // namespace tirven::share::review
