#pragma once
// Full-text indexes in the application: the list of known index files (indexes.json), the
// background jobs that open, build, update and search them, the index embedded in a document,
// and the Full-Text Index window with its New Full-Text Index dialog. The engine is
// quorsel_index; this module only calls it. UI thread only; jobs work on their own copies.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"
#include "index/search.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::index {

inline constexpr std::string_view kEmbeddedName = "Embedded full-text index.tirvenindex";
inline constexpr std::string_view kEmbeddedOldName = "Embedded full-text index.sarveindex";
inline constexpr std::string_view kEmbeddedDescription = "Full-text index of this document";
inline constexpr std::string_view kNoEmbedded =
    "This document has no embedded index. Use Search > Create Embedded Index first.";
inline constexpr std::string_view kEmbedded = "An index of the text was embedded; save the document to keep it";
inline constexpr std::string_view kEmbedChanged =
    "The document changed while it was being indexed; create the embedded index again.";
inline constexpr std::string_view kNoPageSnippet = "Document properties or bookmarks";
inline constexpr std::size_t kHitLimit = 500;
inline constexpr std::size_t kSnippetHits = 50;

// The New Full-Text Index dialog's working copy.
struct NewIndex {
  std::string name = "My Index";
  std::vector<std::filesystem::path> folders;  // in the order added; repeats allowed
  quorsel_index::Options options{true, true, true, {}};
  // What the stop-word field shows: the typed text, kept as typed; `options.stop_words` is
  // its tokens.
  std::string stop_text;
};

struct Result {
  quorsel_index::Hit hit;
  std::optional<std::string> snippet;
};

struct OpenIndex {
  // The index file, or "embedded:" and the id of the tab whose document holds it.
  std::string path;
  std::shared_ptr<const quorsel_index::Index> index;
};

enum class JobKind : std::uint8_t { Load, Build, Search, OpenEmbedded };

struct RunningJob {
  std::uint64_t id = 0;
  JobKind kind = JobKind::Load;
};

struct State {
  std::vector<std::filesystem::path> known;  // most recent first
  std::string query;
  std::vector<Result> results;
  std::optional<OpenIndex> open_index;
  std::optional<std::string> results_query;
  std::optional<NewIndex> new_index;
  bool window_open = false;
  bool known_loaded = false;
  bool same_document = false;
  // A job of the window runs (one of `running`); recomputed every frame.
  bool busy = false;
  // The window's unfinished jobs (and finished ones whose result has not landed yet).
  std::vector<RunningJob> running;
  // The newest search: an older one's results are dropped.
  std::uint64_t newest_search = 0;
  // Why the last job of the window failed, or "Cancelled."; cleared by the next request.
  std::optional<std::string> last_error;
};

// The module state; reads indexes.json on the first call of the run.
State& state(app::QuorselApp& app);
// Where indexes.json is; none without a settings folder.
std::optional<std::filesystem::path> store();
// The list as kept in indexes.json; empty on any failure.
std::vector<std::filesystem::path> read_known(const std::filesystem::path& file);
// Writes the list; failures are ignored.
void save_known(const std::vector<std::filesystem::path>& known);
// Moves or adds the path to the front and writes the list.
void remember(app::QuorselApp& app, const std::filesystem::path& path);

// Draws the window and the dialog and carries out what the user asked for.
void frame(app::QuorselApp& app);
// Puts `next` (or nothing) in the window's place; the index it held is freed on a thread of
// its own.
void replace_open_index(State& st, std::optional<OpenIndex> next);
// Frees the window from jobs that ended without handing over a result.
void watch_jobs(app::QuorselApp& app);

// The jobs.
void load(app::QuorselApp& app, const std::filesystem::path& path);
void build(app::QuorselApp& app, const std::filesystem::path& path, std::optional<quorsel_index::Index> fresh);
void search(app::QuorselApp& app, std::string query);
void embed(app::QuorselApp& app);
void open_embedded(app::QuorselApp& app);

// Script hooks.
void build_for_test(app::QuorselApp& app, const std::filesystem::path& path, const std::filesystem::path& folder);
void search_for_test(app::QuorselApp& app, std::string_view query);

// Texts the window shows.
std::string picker_text(const State& st);
// "{folders} — {n} files indexed{ (k skipped)}, {w} words, updated {time}".
std::string info_line(const quorsel_index::Index& index);
// "Page N: snippet" or "Properties: snippet".
std::string result_line(const Result& r);
// The file name proposed for a new index.
std::string proposed_file(std::string_view name);
// The number of distinct files among the hits.
std::size_t file_count(const std::vector<Result>& results);

// The check each file from outside passes before the build reads it: a worker process opens
// it first; a crash, a time-out or too much memory leaves the file unread, with the reason.
quorsel_index::FileCheck outside_file_check();

// The embedded index's file-spec attachment name the document holds, if any.
bool is_embedded_name(std::string_view name);

}  // namespace tirven::index
