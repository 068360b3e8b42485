#pragma once
// The classic layout's tab bar: the Home tab (the start page), one tab per open document with
// its close button and context menu, and a button that opens another file. UI thread only.

#include <string>
#include <string_view>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::chrome {

// A tab's label: "• " for unsaved changes, then the title; a title of 29 characters or more
// is cut to 27 and "…".
std::string tab_label(std::string_view title, bool modified);

inline constexpr char32_t kHomeGlyph = 0xE88A;
inline constexpr char32_t kCloseGlyph = 0xE5CD;
inline constexpr char32_t kAddGlyph = 0xE145;

// Draws the bar into the current window; a closed tab goes at the end of the frame's bar,
// through the unsaved-changes question when it has changes.
void tab_bar(app::QuorselApp& app);

}  // namespace tirven::chrome
