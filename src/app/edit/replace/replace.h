#pragma once
// Search & Replace: finds a text in what the page content shows and rewrites the chosen
// occurrences in the content streams, one undoable step per run. The engine is
// quorsel_core::searchreplace; this module owns the window, the choice of occurrences, the
// background jobs for large runs, the current occurrence across a replacement, the boxes on
// the page and the script words. UI thread only; jobs work on their own copies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/edit/structure/document_edit.h"
#include "app/view/page_view/geom.h"
#include "core/redact/searchreplace.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::replace {

using quorsel_core::searchreplace::Occurrence;
using quorsel_core::searchreplace::ReplaceReport;

inline constexpr std::string_view kRefused = "This document's security settings do not allow changing it.";
inline constexpr std::string_view kSearchFailed = "The pages could not be searched: ";
inline constexpr std::string_view kReplaceFailed = "The text could not be replaced: ";
inline constexpr std::string_view kChanged =
    "the document changed while the text was being replaced; search again";
// Larger work than this goes to a background job.
inline constexpr std::size_t kFramePages = 30;
inline constexpr std::size_t kFrameReplacePages = 10;

// What a search was made with.
struct Key {
  std::string find;
  bool case_sensitive = false;
  bool whole_words = false;
  std::vector<std::size_t> pages;
  friend bool operator==(const Key&, const Key&) = default;
};

// One page's occurrences: [first, first + count) of Results::occurrences.
struct PageGroup {
  std::size_t page = 0, first = 0, count = 0;
};

struct Results {
  Key key;
  std::vector<Occurrence> occurrences;  // page order, as the engine gives them
  std::vector<char> selected;           // one per occurrence
  std::uint64_t generation = 0;
  std::vector<PageGroup> groups;        // ascending pages; built when installed
  // Matches in text Replace does not change (forms drawn inside other forms).
  std::size_t in_forms = 0;
  // The occurrences of `page`, or none.
  const PageGroup* group(std::size_t page) const;
};

// (page, block, start): where the current occurrence is picked after the next search.
using Position = std::tuple<std::size_t, std::size_t, std::size_t>;

enum class JobKind : std::uint8_t { Search, Replace };

struct Dialog {
  std::optional<std::size_t> current;
  std::optional<Position> resume;
  std::string find;
  std::string replacement;
  std::string range;
  std::optional<Results> results;
  std::optional<ReplaceReport> report;
  std::optional<std::string> message;
  std::uint64_t tab = 0;
  bool case_sensitive = false;
  bool whole_words = false;
  // A background job of this window is unfinished: `job` is its id.
  bool busy = false;
  std::optional<std::uint64_t> job;
  JobKind job_kind = JobKind::Search;
  document_edit::Scope scope = document_edit::Scope::AllPages;
};

struct ReplaceState {
  std::optional<Dialog> dialog;
};

// The labels the window shows.
std::string count_label(const Results& r);
std::string report_label(const ReplaceReport& report);

// The key of the dialog's parameters on its tab's document, or none (no tab, invalid range).
std::optional<Key> key(app::QuorselApp& app, const Dialog& d);
// Installs a search's occurrences and picks the current one (the resume position first).
void set_results(Dialog& d, Key k, std::vector<Occurrence> occurrences, std::uint64_t generation,
                 std::size_t in_forms = 0);

// Every frame: the job watch, the window and what it asked for.
void frame(app::QuorselApp& app);

// The window's actions (also reached by the main action and the script words).
void search(app::QuorselApp& app, Dialog& d);
void replace(app::QuorselApp& app, Dialog& d, std::vector<Occurrence> list);
void show_current(app::QuorselApp& app, const Dialog& d);

// One box on the screen: the current occurrence is filled darker and outlined.
struct Box {
  geom::Rect rect;
  bool current = false;
};
// The boxes of the occurrences on the laid-out pages that meet the visible area.
std::vector<Box> canvas_boxes(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages);
void canvas(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
            ImDrawList* painter = nullptr);

// One script word, "name:value"; false on failure.
bool automate(app::QuorselApp& app, std::string_view word);

}  // namespace tirven::replace
