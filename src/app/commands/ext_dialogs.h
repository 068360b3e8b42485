#pragma once
// The bodies of ext's own dialogs, one function per dialog, each in the file of its feature:
// drawn inside the dialog's window by the extension frame, which passes whether the main button
// counts as pressed this frame (the button or the one-shot confirmation). UI thread only.

#include "app/commands/ext.h"

namespace tirven::ext::dialogs {

enum class Outcome { Keep, Finish };

// Page organization (ext_organize.cpp).
Outcome body(app::QuorselApp& app, InsertBlankDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, SwapDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, PageRangeDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, InterleaveDialog& dialog, bool confirmed);
Outcome body(app::QuorselApp& app, BookmarkPagesDialog& dialog, bool confirmed);
// Word Count (ext_word_count.cpp).
Outcome body(app::QuorselApp& app, WordCountDialog& dialog, bool confirmed);
// Called each frame while no Word Count window is open: cancels a count still running.
void word_count_gone(app::QuorselApp& app);
// Export (ext_export.cpp).
Outcome body(app::QuorselApp& app, ExportDialog& dialog, bool confirmed);

// The page range field of the dialogs that have one.
void range_input(std::string& range);

}  // namespace tirven::ext::dialogs
