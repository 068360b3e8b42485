#pragma once
// Search & Redact and Smart Redact: what a search or detection looks for, the background job
// that runs it page by page on the document as it was when it started, the checklist of what
// it found, and turning the checked rows into Redact marks as one undoable step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/protect/redact/redaction_files.h"
#include "core/document/document.h"
#include "core/redact/sensitive.h"

namespace tirven::app {
class QuorselApp;
}
namespace tirven::jobs {
struct JobCtx;
}

namespace tirven::protect::redact {

namespace sensitive = quorsel_core::sensitive;

// More hits than anyone reviews, and enough to exhaust memory with their contexts.
inline constexpr std::size_t kMaxHits = 100'000;
inline constexpr std::string_view kTooMany = "more than 100,000 results. Narrow the search.";
inline constexpr std::string_view kChanged = "The document changed after the search. Search again before marking.";

// What one job looks for: queries (each with its own optional overlay text) for a search,
// categories for a detection.
struct Finder {
  std::vector<sensitive::Query> queries;
  std::vector<std::optional<std::string>> overlays;  // one per query
  std::vector<sensitive::Category> categories;
  bool smart = false;
  // Called after each page with its index; lets tests act between pages.
  std::function<void(std::size_t)> after_page;
};

struct Hit {
  std::string text;
  std::string context;
  std::string label;
  std::vector<std::array<double, 4>> rects;  // x0, y0, x1, y1 in the page's user space
  std::optional<std::string> overlay;
  std::optional<float> score;
  std::size_t page = 0;
  bool needs_review = false;
  bool checked = true;
};

struct Results {
  std::vector<Hit> hits;
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;
  std::vector<std::size_t> limited_pages;  // where an expression stopped at its limits
};

// One page's part of a job.
struct PageFinds {
  std::vector<Hit> hits;
  bool limited = false;
};

// "Phone numbers" ... "Postal addresses (heuristic)".
std::string_view category_label(sensitive::Category c);
bool heuristic(sensitive::Category c);

// The hits of one page; a page whose text does not extract gives none.
PageFinds find_on_page(const quorsel_core::document::Document& doc, std::size_t page, const Finder& finder);

// The job's body over the pages in order: stops when cancelled (checked before each page),
// and fails with kTooMany after the page that takes the hits past kMaxHits.
struct Found {
  std::vector<Hit> hits;
  std::vector<std::size_t> limited_pages;
};
std::expected<Found, std::string> find_pages(jobs::JobCtx& ctx, const quorsel_core::document::Document& doc,
                                             const Finder& finder, std::span<const std::size_t> pages);

// "The expression was too complex to finish on page(s) 2, 5; matches there may be missing."
std::string limits_line(std::span<const std::size_t> pages);

// ---- the dialogs' records

enum class Mode : std::uint8_t { Words, Patterns, Profile };

struct ProfileEditor {
  std::optional<std::size_t> index;  // none for a new profile
  store::Profile profile;
  std::string new_term;
  std::string new_overlay;
  std::string new_expression;
  std::optional<std::string> error;
};

struct SearchDialog {
  std::optional<std::uint64_t> job;
  std::optional<ProfileEditor> editor;
  std::string words;
  std::vector<sensitive::Pattern> patterns;  // in the order they were ticked
  std::string expression;
  std::vector<store::Profile> profiles;
  std::string pages;
  std::optional<Results> results;
  std::optional<std::string> error;
  std::size_t selected = 0;
  bool whole_words = false;
  bool case_sensitive = false;
  bool use_expression = false;
  bool focus_words = true;
  bool searching = false;
  Mode mode = Mode::Words;
};

struct SmartDialog {
  std::optional<std::uint64_t> job;
  std::vector<std::pair<sensitive::Category, bool>> categories;
  std::string pages;
  std::optional<Results> results;
  std::optional<std::string> error;
  bool detecting = false;
};

// A search request as the dialog's mode builds it, with the profile's auto-size switch.
struct SearchRequest {
  Finder finder;
  std::vector<std::size_t> pages;
  bool auto_size = false;
};

// What the dialogs say when there is nothing to search for yet: guidance, not failures.
inline constexpr std::string_view kNoWords = "Enter the words or phrases to find, one per line.";
inline constexpr std::string_view kNoPattern = "Choose at least one pattern.";
inline constexpr std::string_view kNoProfile = "Create a redaction profile first.";
inline constexpr std::string_view kEmptyProfile = "The profile has nothing to search for.";
inline constexpr std::string_view kNoCategory = "Choose at least one kind of data.";
inline constexpr std::string_view kNoExpression = "Enter a regular expression.";
// Whether a dialog's message is one of those.
bool is_guidance(std::string_view message);

// The query list of the mode (its message when there is none or an expression fails), then the
// page range against `page_count`; a query error wins over a range error.
std::expected<SearchRequest, std::string> build_search(const SearchDialog& d, std::size_t page_count);
// The ticked categories and the range; a range error wins over "no category".
std::expected<SearchRequest, std::string> build_detection(const SmartDialog& d, std::size_t page_count);

// “Falcon” → (b)(4), E-mail addresses, /\d{3}/
std::string profile_summary(const store::Profile& p);

// Ticks or clears a pattern: appended once when ticked, every occurrence removed when cleared.
void set_pattern(std::vector<sensitive::Pattern>& list, sensitive::Pattern p, bool on);

// "Check validated formats": heuristic rows off, the others on from a score of 0.8.
void check_validated(std::vector<Hit>& hits);

// ---- actions

// Both refuse (the error dialog) a document that forbids changes.
void open_search(app::QuorselApp& app);
void open_smart(app::QuorselApp& app);

// Starts the job on the active tab: its id, none without a tab. start_finding also turns the
// open dialog of the finder's kind busy; the dialogs' own actions, which hold their record
// outside the state while they run, use spawn_finding.
std::optional<std::uint64_t> spawn_finding(app::QuorselApp& app, Finder finder, std::vector<std::size_t> pages);
void start_finding(app::QuorselApp& app, Finder finder, std::vector<std::size_t> pages);

// While busy: a cancelled or failed job clears the busy flag and says why.
void poll_search(app::QuorselApp& app, SearchDialog& d);
void poll_smart(app::QuorselApp& app, SmartDialog& d);

// The checked hits as marks on the searched tab, as one undoable step: their number, or why not.
std::expected<std::size_t, std::string> mark_hits(app::QuorselApp& app, const Results& results, bool auto_size);

// The primary action: marks (true: the dialog is done) or starts a search; its error otherwise.
bool press_search(app::QuorselApp& app, SearchDialog& d);
bool press_smart(app::QuorselApp& app, SmartDialog& d);

// Scrolls the results' tab to the hit and outlines it; nothing for a closed tab or no area.
void show_hit(app::QuorselApp& app, const Results& results, const Hit& hit);

// The profile row's actions, on the record; saving failures go to its error.
void delete_profile(SearchDialog& d);
void import_profiles(SearchDialog& d, const std::filesystem::path& path);
void export_profile(SearchDialog& d, const std::filesystem::path& path);
// Save in the profile editor: replaces the profile it was opened on or appends it.
void save_editor(SearchDialog& d);
// The editor's Add buttons.
void add_term(ProfileEditor& e);
void add_expression(ProfileEditor& e);

// The windows, drawn by the driver; false once closed or done.
namespace detail_find {
bool search_window(app::QuorselApp& app, SearchDialog& d);
bool smart_window(app::QuorselApp& app, SmartDialog& d);
}  // namespace detail_find

}  // namespace tirven::protect::redact
