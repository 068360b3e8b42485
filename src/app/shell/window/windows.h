#pragma once
// Document windows: moving tabs between the main window and child windows, the exchange of a
// child window's Session with the application, and the frame steps around the windows'
// passes. The types are in session.h. UI thread only; nothing here fails.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/window/session.h"
#include "app/view/page_view/geom.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::windows {

// At the start of a frame: the main window's outer rectangle (none when the window layer does
// not know it) and the window list with their titles.
void before_frame(app::QuorselApp& app, std::optional<geom::Rect> outer);

// Exchanges every Session part between the application and the window; twice restores both.
// A window drawn for the first time gets the Select tool and a fresh document area.
void swap(app::QuorselApp& app, Window& window);

// After a window's pass: with open_in_new_window on, the tabs the window had not seen go to
// windows of their own; then `known` becomes the window's tab ids.
void settle(app::QuorselApp& app, std::set<std::uint64_t>& known);

// Moves the tab at `row` of the window being drawn into a new child window, at `position` or
// cascaded from the main window. Out of range does nothing.
void detach(app::QuorselApp& app, std::size_t row, std::optional<geom::Vec2> position);

// The top-left of the n-th new window: the main window's corner moved by (d, d) with
// d = (k mod 8) * 30 + 40, where k counts the child windows and the window entries.
std::optional<geom::Vec2> cascade(const Windows& windows);

// Removes the child windows left without tabs; their jobs go to the main window's list (the
// application must hold the main window).
void drop_empty(app::QuorselApp& app);

// Carries out and empties the queued window operations; child windows left without tabs go.
void apply_ops(app::QuorselApp& app);

// Moves every child window's tabs into the main window and drops the child windows. Their jobs
// move to the main window's list, where running ones finish and their continuations run.
void merge_all(app::QuorselApp& app);

// A child window's close, once per frame while it is drawn (its Session swapped in): with
// `close_request` the window starts closing. Clean tabs close at once; each modified one asks
// its unsaved-changes question in turn; "no" keeps the window open with that tab.
void close_step(app::QuorselApp& app, Window& window, bool close_request);

// Called by a tab bar for each tab button just drawn: while it is dragged a label follows the
// pointer; when it is released far enough from the bar, the request to detach it (with the
// screen position to place the new window, or none).
struct DetachRequest {
  bool placed = false;  // false lets the window system place the window
  geom::Vec2 position;
  std::optional<geom::Vec2> where() const { return placed ? std::optional(position) : std::nullopt; }
};
std::optional<DetachRequest> tab_drag(const app::QuorselApp& app, std::string_view title);

// The windows section of the open Window menu.
void window_menu(app::QuorselApp& app);

// The shell's commands on windows. "window.new_window": the active tab into a new window (a
// child window's only tab stays, the status says why); nothing without a tab.
void tab_to_new_window(app::QuorselApp& app);
// "window.to_main": queues the active tab's move to the main window; only from a child window.
void tab_to_main(app::QuorselApp& app);
// "window.merge": queues every window's merge into the main one.
void merge_windows(app::QuorselApp& app);

// The file paths of the child windows' tabs, windows in order, tabs in order.
std::vector<std::filesystem::path> other_paths(const std::vector<Window>& list);

struct TabView {
  std::filesystem::path path;
  std::size_t page = 0;
  float zoom = 0;  // 0 when the tab follows the default zoom mode
  friend bool operator==(const TabView&, const TabView&) = default;
};
// The remembered view of every tab with a path: the main window's tabs, then each child's.
std::vector<TabView> other_tabs(const std::vector<tab::Tab>& main_tabs, const std::vector<Window>& list);

// The status text of a merge.
inline constexpr std::string_view kMerged = "All documents are in this window";
// What "Move Tab to New Window" says in a child window that holds one tab.
inline constexpr std::string_view kOnlyDocument = "This window shows only this document.";

}  // namespace tirven::windows
