#pragma once
// Compare Files: the window that picks an old and a new file, the background job that compares
// their running text word by word, and the Comparison Results window that lists every deleted
// and inserted run with a link to its page. password::dialogs draws the two windows; this holds
// what goes inside them and what they start. UI thread only, but the job.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/compare/compare.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::compare_files {

// The Compare Files window.
struct CompareDialog {
  std::optional<std::filesystem::path> old_file, new_file;
  // The comparison this window started, while it runs: the window waits for it.
  std::optional<std::uint64_t> job;
};

// A finished comparison, shown by the Comparison Results window.
struct CompareResult {
  std::string old_name, new_name;  // empty when a path has no plain last component
  quorsel_core::compare::Comparison report;
};

}  // namespace tirven::compare_files

namespace tirven::compare_files::dialog {

inline constexpr std::string_view kUnreadable = "Both files must be readable PDF documents.";
// Past this many bytes a change's text is cut in its row, so that a page-long run stays one line.
inline constexpr std::size_t kRowTextBytes = 300;

// The Compare Files command: a fresh window with no file chosen, replacing an open one.
void open(app::QuorselApp& app);

// The path's last component as text (invalid bytes replaced); empty when it is no plain name.
std::string file_name(const std::filesystem::path& path);
// "{} ({} pages) → {} ({} pages)".
std::string heading(const CompareResult& result);
// "{} change(s): {} insertion(s), {} deletion(s)".
std::string summary(const quorsel_core::compare::Comparison& report);
// The change's text as its row shows it: at most kRowTextBytes, cut at a character, then "…".
std::string row_text(std::string_view text);

// The Compare Files window's contents: the two file rows and Compare, and while the window's
// comparison runs its progress and Cancel. True when Compare was pressed while it may be.
bool contents(app::QuorselApp& app, CompareDialog& dialog);
// Opens both files and starts the job comparing them; when either does not open, the error
// message says so, nothing starts and the window keeps its files.
void start(app::QuorselApp& app, CompareDialog& dialog);
// Watches the window's job: once it ended without results (failed or cancelled) the window may
// compare again, and a failure's text becomes the error message.
void follow(app::QuorselApp& app, CompareDialog& dialog);
// The job's end: its results replace earlier ones, and the window that started it closes.
void finish(app::QuorselApp& app, std::uint64_t job, CompareResult result);

// The Comparison Results window's contents; the 0-based page of the link clicked, if any.
std::optional<std::size_t> results(const CompareResult& result);
// Sends the active tab's view to the page (the last one when it has fewer), without an entry in
// its back and forward history. Nothing without an active tab.
void show_page(app::QuorselApp& app, std::size_t page);

}  // namespace tirven::compare_files::dialog
