#pragma once
// The Review Tracker window: the reviews the user sent and joined, and for the selected one
// its facts, its people with what each returned or published, and the actions that apply.
// The rows are worked out apart from the drawing so that what the window says can be checked
// without one.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/share/review/review_state.h"
#include "share/review/folder.h"
#include "share/review/tracker.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::share::tracker {

struct ListEntry {
  std::string id;
  std::string title;
  std::string detail;  // "shared · active"
  bool selected = false;
};
struct ListSections {
  std::vector<ListEntry> sent;    // newest first
  std::vector<ListEntry> joined;  // newest first
};
ListSections list_sections(const quorsel_share::tracker::Tracker& tracker, const std::optional<std::string>& selected);

struct Fact {
  std::string label;
  std::string value;
};
struct PersonRow {
  std::string name;
  std::string email;
  std::string comments;
  std::string last;
};
// What the details column shows of one review; `folder` is the last successful reading of its
// folder, if any.
struct Details {
  std::vector<Fact> facts;
  std::vector<PersonRow> people;
  bool closed = false;
  std::vector<std::string> buttons;  // in display order
};
Details details(const quorsel_share::tracker::Tracked& record,
                const std::pair<quorsel_share::review::FolderInfo, std::vector<quorsel_share::review::ParticipantStatus>>*
                    folder);

// Shows the window, selecting the newest sent review (else the newest joined one) when nothing
// is selected, and reads its folder again.
void open(app::QuorselApp& app);
// Draws the window while it is shown and carries out what was clicked.
void frame(app::QuorselApp& app);
// Selects the first review whose title holds the text (the window stays as it is).
std::expected<void, std::string> automation_select(app::QuorselApp& app, std::string_view text);
// A click of the window for the selected review.
void act(app::QuorselApp& app, std::string_view button);

}  // namespace tirven::share::tracker
