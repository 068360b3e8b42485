#pragma once
// Reading the files a user picks to merge into his copy of a review: returned review copies
// and XFDF/FDF comment files. They come from outside: a file over the stream limit is refused
// unread, and a PDF is parsed only after the gate (the separate-process check) accepts it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "share/review/comments.h"
#include "share/review/merge.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::share::review {

struct MergeSource {
  quorsel_share::review::ReviewMeta meta;
  quorsel_share::review::Published published;
};

// Nothing: parse the bytes; else the refusal, as the user should read it.
using OpenGate = std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                                const quorsel_core::document::SharedBytes&)>;

// The record a comment file without one merges under: the tab's own record, else a new one
// from the tracked review (new id, no deadline), else a new e-mail record with me as initiator.
quorsel_share::review::ReviewMeta context_meta(const std::optional<quorsel_share::review::ReviewMeta>& tab_meta,
                                               const quorsel_share::tracker::Tracked* tracked,
                                               const quorsel_share::review::Person& me);

// Every file read in order; the first failure gives "<path>: <reason>" and nothing at all.
// A comment file naming no participant is keyed "file-<slug of its stem>".
std::expected<std::vector<MergeSource>, std::string> read_merge_sources(
    const std::vector<std::filesystem::path>& paths, const quorsel_share::review::ReviewMeta& context,
    std::uint64_t limit, const OpenGate& gate);

// What the merges need of the review state kept elsewhere: the tracker, its save, and the
// review tabs (by tab id). Any of them may be left out; then that part is skipped.
struct MergeHooks {
  quorsel_share::tracker::Tracker* tracker = nullptr;
  // Writes the tracker after a merge recorded a returned copy; reports its own failure.
  std::function<void()> save_tracker;
  // The review record of the tab's review state; none when the tab has none.
  std::function<std::optional<quorsel_share::review::ReviewMeta>(std::uint64_t tab)> meta_of;
  // Gives the tab's review state the note it shows ("Merged into report.pdf").
  std::function<void(std::uint64_t tab, std::string note)> set_summary;
};

// The user as the preferences name him.
quorsel_share::review::Person me_of(const app::QuorselApp& app);
// The open tab holding that file: the same path components, or the same file on disk.
tab::Tab* tab_of_file(app::QuorselApp& app, const std::filesystem::path& path);

// The picked files merged into the active document, one reviewer at a time, each as one
// undoable step; "Merged: <summary>" in the status line. A file that cannot be read merges
// nothing; a merge that fails keeps those before it.
std::expected<void, std::string> merge_files(app::QuorselApp& app, const MergeHooks& hooks,
                                             const std::vector<std::filesystem::path>& paths);
// One reviewer's comments into the master copy's tab as one undoable step; the tracked review
// of that id records what he returned.
std::expected<quorsel_share::review::MergeReport, std::string> merge_into(
    app::QuorselApp& app, const MergeHooks& hooks, std::uint64_t master_tab,
    const quorsel_share::review::ReviewMeta& meta, const quorsel_share::review::Published& published);
// The open returned copy merged into its master copy, which the tracker names; the master copy
// is opened when needed and becomes the active tab.
std::expected<void, std::string> merge_returned(app::QuorselApp& app, const MergeHooks& hooks,
                                                std::uint64_t returned_tab);

// The script words: "merge-file PATH" merges that one file; "merge-returned" merges the active
// tab, a returned copy ("no document" without one).
std::expected<void, std::string> merge_file_word(app::QuorselApp& app, const MergeHooks& hooks, std::string_view path);
std::expected<void, std::string> merge_returned_word(app::QuorselApp& app, const MergeHooks& hooks);

}  // namespace tirven::share::review
