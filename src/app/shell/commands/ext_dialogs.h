#pragma once
// The bodies of ext's own dialogs, one function per dialog, each in the file of its feature:
// drawn inside the dialog's window by the extension frame, which passes whether the main button
// counts as pressed this frame (the button or the one-shot confirmation). UI thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"

namespace quorsel_core::pagetools {
struct BookmarkRange;
}

namespace tirven::ext::dialogs {

enum class Outcome { Keep, Finish };

// Page organization (ext_organize.cpp).
Outcome body(app::QuorselApp& app, InsertBlankDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, SwapDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, PageRangeDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, InterleaveDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, BookmarkPagesDialog& dialog, bool confirmed);
// A Pages of Bookmarks row: four spaces per level below the top, the title, three spaces and
// "(pages first–last)", counted from 1.
std::string bookmark_row(const quorsel_core::pagetools::BookmarkRange& range);
// Word Count (ext_word_count.cpp).
Outcome body(app::QuorselApp& app, WordCountDialog& dialog, bool confirmed);
// Called each frame while no Word Count window is open: cancels a count still running.
void word_count_gone(app::QuorselApp& app);
// Export (ext_export.cpp).
Outcome body(app::QuorselApp& app, ExportDialog& dialog, bool confirmed);

// The lines joined by line breaks, for a message that names several files.
std::string join_lines(const std::vector<std::string>& lines);

// The page range field of the dialogs that have one.
void range_input(std::string& range);

// The page-size picker of Insert Blank Pages and Resize Pages, edited in place: rows of the
// caller's form.
void size_picker(unsigned& preset, double& width, double& height, bool& landscape);
// The size in points the picker's values stand for: a named size, else the custom one (each
// side at least 36), exchanged when in landscape.
std::pair<double, double> resolved_size(unsigned preset, double width, double height, bool landscape);
// Where Insert Blank Pages inserts (after that 0-based page; none: at the start), given the
// current page and the page count.
std::optional<std::size_t> insertion_point(Position position, std::size_t current, std::size_t count);

}  // namespace tirven::ext::dialogs
