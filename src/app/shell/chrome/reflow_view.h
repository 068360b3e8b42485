#pragma once
// Two views of the document area: the floating navigation bar over read mode and full screen,
// and the reflow view, which shows the current page's text as wrapped paragraphs in place of
// the pages. Both read the tab and the application's flags each frame and keep nothing.
// UI thread only.

#include <optional>
#include <string>

#include <imgui.h>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::chrome {

// The floating bar shows in read mode, and otherwise while the pointer is within 120 points of
// the area's bottom edge (or below it).
bool floating_nav_shown(bool read_mode, std::optional<float> pointer_y, float bottom);

// "3 / 10", with the page's own label ("iv / 10"); empty without a tab.
std::string page_of(const tab::Tab* tab);

// The reflow text size: 14 points times the zoom, the zoom held within 0.5 to 4.
float reflow_font_size(float zoom);
// The space after a paragraph: 0.6 of the text size, to the nearest 1/32 point.
float paragraph_gap(float font_size);

// Draws the floating bar over the document area [min, max] when it is due; called after the
// document area while read mode or full screen is on.
void floating_nav(app::QuorselApp& app, ImVec2 min, ImVec2 max);

// Draws the reflow view of the active tab into the current window over [min, max]; nothing
// without a tab. Its page steps change the tab's page directly and ask the page view to go
// there, so the pages show the same page when reflow ends.
void reflow_view(app::QuorselApp& app, ImVec2 min, ImVec2 max);

}  // namespace tirven::chrome
