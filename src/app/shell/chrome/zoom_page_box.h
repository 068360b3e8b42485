#pragma once
// The zoom box (a drop-down of preset zooms and fit modes showing the current zoom) and the
// page box (a short field showing the current page's label that jumps to the page typed into
// it, followed by the page count). The classic toolbar and the workspace page controls place
// them. UI thread only.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::chrome {

// The preset zooms in percent, in menu order.
inline constexpr std::array<double, 15> kZoomPresets{10,  25,  50,  66.67, 75,   100,  125, 150,
                                                     200, 300, 400, 800,   1600, 3200, 6400};

// The zoom as shown: the factor times 100 rounded, then "%" ("67%" for 0.6667).
std::string zoom_text(float zoom);
// A preset's item: its shortest decimal form, then "%" ("66.67%", "6400%").
std::string preset_label(double percent);

// The text after the page field: `prefix` and the page count when the page's label is its
// number ("/ 12"), else the position as numbers ("(3 of 12)").
std::string page_count_text(std::string_view label, std::size_t page, std::size_t count, std::string_view prefix);

// Draws the zoom box `width` points wide (accessible name "Zoom"); empty without an active
// tab. A preset clears the fit mode and zooms about the view's centre; a fit item runs its
// command.
void zoom_combo(app::QuorselApp& app, float width);
// Draws the page box (accessible name "Page number") and its count label; nothing without an
// active tab. Enter goes to the page typed; losing the focus otherwise drops the typing.
void page_box(app::QuorselApp& app, std::string_view prefix);

}  // namespace tirven::chrome
