#pragma once
// The find bar: one row with the query field, previous and next, the match options, the
// result count and a close button, drawn from the window's find state. UI thread only.

#include <cstdint>
#include <string>
#include <utility>

#include "app/shell/commands/commands.h"

namespace tirven::find {
struct FindState;
}  // namespace tirven::find
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::chrome {

// The typed query differs from the one searched, or the tab is not the document searched
// (no tab: only the query counts).
bool find_is_stale(const find::FindState& find, const tab::Tab* active);

// "k of n", "k of n…" while searching, "No results", or "" before any search.
std::string find_status(const find::FindState& find);

// Starts a search of the active tab from its page shown; a failure goes to the status line.
void start_find(app::QuorselApp& app);

// The three match options as checkboxes (shared by the bar and Advanced Search): a change is
// saved to the preferences and makes the next confirmation search again.
void match_options(app::QuorselApp& app, find::FindState& find);

// Draws the bar into the current window as one row.
void find_bar(app::QuorselApp& app, commands::Windows& windows);

}  // namespace tirven::chrome
