#pragma once
// The strip above a review document: which review this copy belongs to and the user's role in
// it, how the review stands, the actions that fit the role and a More menu with the rest. What
// it shows is worked out first (bar_view) and drawn after; a click is carried out once the
// strip is drawn.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/share/review/review_state.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::share::review {

enum class BarAction {
  PublishComments,
  CheckNow,
  OpenTracker,
  ArchiveCopy,
  LocateFolder,
  ChangeDeadline,
  EndReview,
  AddReviewers,
  SendComments,
  MergeReturned,
  DismissSummary,
};

// One entry of the More menu; no action: a separator.
struct MoreEntry {
  std::string label;
  std::optional<BarAction> action;
};

struct BarView {
  std::string role;                     // strong text
  std::optional<std::string> warning;   // in the warning colour
  bool locate = false;                  // "Locate Review Folder…"
  bool publish_check = false;           // "Publish Comments" and "Check for New Comments"
  bool publish_enabled = false;
  bool check_enabled = false;
  bool busy = false;                    // spinner
  std::optional<std::string> summary;   // "● …" with its dismiss button
  std::optional<std::string> problem;   // the first problem; all of them as hover text
  std::string problems;
  bool merge = false;                   // "Merge into Master Copy"
  std::optional<std::string> note;      // weak text
  bool send = false;                    // "Send Comments"
  std::optional<std::string> returned_summary;  // weak text
  std::vector<MoreEntry> more;
};

BarView bar_view(const ReviewTab& rt);
// Carries out a click of the bar for that tab; failures go to the error dialog.
void carry_out(app::QuorselApp& app, std::uint64_t tab_id, BarAction action);

}  // namespace tirven::share::review
