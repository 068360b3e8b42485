#pragma once
// Bookmark commands of the Edit PDF menu: the Table of Contents from Bookmarks window, the
// bookmark file export, and the Import Bookmarks window. UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/edit/structure/document_edit.h"
#include "core/structure/autobookmarks.h"
#include "core/structure/navedit.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::bookmarks_pane {

struct TocDialog {
  std::uint64_t tab = 0;
  std::string title = "Table of Contents";
  int max_level = 0;  // shown from 1 to 20; used only when all_levels is off
  double title_size = 20;
  double entry_size = 11;
  bool dot_leaders = true;
  bool add_bookmark = true;
  int orientation = 0;  // like the first page, portrait, landscape
  bool all_levels = true;
  bool after_current = false;
};

struct ImportDialog {
  std::uint64_t tab = 0;
  std::string file_name;
  std::vector<quorsel_core::navedit::Bookmark> bookmarks;
  bool replace = false;
};

// ---- Auto Create Bookmarks

namespace bm = quorsel_core::docedit::bookmarks;

// A paragraph look found by the page layout analysis.
struct StyleKey {
  std::string font;
  int half_points = 0;
  bool bold = false;
  bool italic = false;
  std::string label() const;
  friend bool operator==(const StyleKey&, const StyleKey&) = default;
};

struct StyleStat {
  StyleKey key;
  std::optional<std::size_t> level;  // suggested, 1 to 6
  std::size_t uses = 0;
  std::string example;
};

// Analysed pages, kept by the window and read only by the analyser that made them.
struct Layouts {
  virtual ~Layouts() = default;
};
using LayoutsPtr = std::shared_ptr<const Layouts>;

// The text-style analysis; the window offers "Text styles" only when one is installed.
class StyleAnalyser {
 public:
  virtual ~StyleAnalyser() = default;
  // Called after each page with (done, total); stops and gives null when it returns false.
  // Runs on a job thread for large page lists.
  virtual LayoutsPtr analyze(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                             const std::function<bool(std::size_t, std::size_t)>& progress) const = 0;
  virtual std::vector<StyleStat> styles(const Layouts& layouts) const = 0;
  virtual std::vector<bm::Heading> headings(const quorsel_core::document::Document& doc, const Layouts& layouts,
                                            std::span<const std::pair<StyleKey, std::size_t>> mapping) const = 0;
};

// The analysis over the export's page layout analysis, installed by default.
std::shared_ptr<const StyleAnalyser> layout_style_analyser();

// Page lists longer than this are read by a job.
inline constexpr std::size_t kInlineReadPages = 25;
bool reads_in_background(std::size_t pages);

struct Analysis {
  std::vector<std::size_t> pages;
  std::vector<std::pair<StyleStat, std::size_t>> styles;  // chosen level, 0 for none
  LayoutsPtr layouts;
};
Analysis analysis_for(const StyleAnalyser& analyser, std::vector<std::size_t> pages, LayoutsPtr layouts);

// Pieces between commas, semicolons and line breaks, trimmed, empty ones dropped.
std::vector<std::string> split_stop_words(std::string_view text);

struct AutoDialog {
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;  // of the document the analysis and preview were read from
  document_edit::Scope scope = document_edit::Scope::AllPages;
  std::string scope_text;
  std::vector<bm::SearchLevel> search_levels;
  std::string new_text;
  int new_level = 1;
  bool new_match_case = false;
  bool new_whole_words = true;
  bm::CleanOptions clean = [] {
    bm::CleanOptions c;
    c.no_consecutive_duplicates = true;
    return c;
  }();
  std::string stop_words_text;
  bool from_search = true;
  bool bold_top_level = true;
  bm::InsertMode insert_mode = bm::InsertMode::Replace;
  // One job at a time, for the analysis or a long search; its failure is shown, and it is
  // tried again only when what it reads changes.
  bool busy = false;
  std::uint64_t job = 0;
  std::string error;
  std::optional<Analysis> analysis;
  std::optional<std::string> analysis_key;
  // Headings before the title options, and what they were found from.
  std::optional<std::string> found_key;
  std::vector<bm::Heading> found;
  std::optional<std::pair<std::string, std::vector<bm::Heading>>> preview;
  std::size_t searches = 0;  // page reads for the search preview (tests)
};

struct BookmarksState {
  std::shared_ptr<const StyleAnalyser> analyser = layout_style_analyser();
  std::optional<AutoDialog> create;
  std::optional<TocDialog> toc;
  std::optional<ImportDialog> import;
};

// Each bookmark with all its descendants.
std::size_t count(const std::vector<quorsel_core::navedit::Bookmark>& items);
// The name the export proposes: the file's stem, else the tab's title, made safe.
std::string export_name(const std::optional<std::string>& path_stem, std::string_view title);

void auto_window(app::QuorselApp& app, BookmarksState& st);

void frame(app::QuorselApp& app);

}  // namespace tirven::bookmarks_pane
