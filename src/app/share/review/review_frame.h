#pragma once
// The review driver that runs once per frame: it forgets the review state of closed tabs,
// registers newly opened review documents (moving a participant who opened the shared copy to
// his private copy), takes the answers of checks and publications, publishes after a save,
// starts the automatic checks and keeps the window waking up for them, keeps commenting tools
// off ended shared reviews, and hosts the start, deadline and reviewer dialogs.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/share/review/review_merge.h"
#include "app/comment/tools/tools.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::share::review {

inline constexpr double kDefaultCheckSeconds = 120;

// Seconds between automatic checks for a QUORSEL_REVIEW_CHECK_SECS text (null: unset). Only a
// whole text that reads as a number counts; NaN, spaces or anything else give the default.
double check_interval(const char* text);
// How long the window may sleep while review documents are open: the interval held to 1–30 s.
std::chrono::milliseconds repaint_delay(double interval);
// Whether the tool puts comments on the page (the ones an ended review refuses).
bool is_commenting(tools::Tool tool, tools::CommentKind kind);

// Steps that need no drawing: registration, results, publication after a save, automatic
// checks, the repaint request, the attention request and the tool lock.
void drive(app::QuorselApp& app);
// drive, then the open dialogs.
void frame(app::QuorselApp& app);

// Registers one examined tab whose document holds a review record.
void register_tab(app::QuorselApp& app, std::uint64_t tab_id, const quorsel_share::review::ReviewMeta& meta);

// The merges' view of this run's review state: its tracker and review tabs.
MergeHooks merge_hooks(app::QuorselApp& app);

// The dialogs: opened with their first values (replacing one of the same kind), and what
// their main buttons do. A confirmation that fails its checks keeps the dialog open with the
// reason; the others' failures go to the error dialog.
void open_start(app::QuorselApp& app, bool email, const quorsel_share::tracker::Tracked* from);
std::expected<void, std::string> start_new(app::QuorselApp& app, std::string_view id);
void ask_deadline(app::QuorselApp& app, std::string_view id);
void ask_reviewers(app::QuorselApp& app, std::string_view id);
void confirm_start(app::QuorselApp& app);
void confirm_deadline(app::QuorselApp& app);
void confirm_reviewers(app::QuorselApp& app);

}  // namespace tirven::share::review
