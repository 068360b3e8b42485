#pragma once
// The small windows of the general dialogs (About, Help, Scale Ratio, Accessibility Setup)
// and the items of the page context menu. Each window is drawn while its open flag is set;
// the windows that edit preferences save them once, in the frame they close. UI thread only.

#include <array>
#include <string_view>
#include <utility>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::dialogs {

// The Help window's rows: the keys, then what they do. Fixed texts, not the user's settings.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kHelpKeys{{
    {"Ctrl+O / Ctrl+S / Ctrl+Shift+S", "Open, Save, Save As"},
    {"Ctrl+P", "Print"},
    {"Ctrl+F / Ctrl+Shift+F", "Find, Advanced Search"},
    {"Ctrl+G / Ctrl+Shift+G", "Next / previous search result"},
    {"Ctrl+= / Ctrl+-", "Zoom in / out"},
    {"Ctrl+0 / Ctrl+1 / Ctrl+2 / Ctrl+3", "Fit page, Actual size, Fit width, Fit visible"},
    {"Ctrl+4", "Reflow"},
    {"Ctrl+Shift+N", "Go to page"},
    {"Ctrl+[ / Ctrl+]", "Previous / next view"},
    {"Ctrl+Shift++ / Ctrl+Shift+-", "Rotate view"},
    {"Ctrl+H / Ctrl+L", "Read mode / Full screen"},
    {"Ctrl+Shift+Y, Ctrl+Shift+V, Ctrl+Shift+B", "Read Out Loud: activate, page, to end"},
    {"Ctrl+Shift+C / Ctrl+Shift+E", "Pause / stop reading"},
    {"V H Z S U N", "Select, Hand, Zoom, Sticky note, Highlight, Draw"},
    {"Space (hold)", "Temporary Hand tool"},
    {"Delete", "Delete the selected comment"},
}};

void about(app::QuorselApp& app);
void help(app::QuorselApp& app);
void measure(app::QuorselApp& app);
void accessibility(app::QuorselApp& app);

// Draws the context menu's buttons; each runs its command and reports that the menu is done.
// The items that act on selected text are disabled without a selection.
bool context_menu_items(app::QuorselApp& app, bool has_selection);

}  // namespace tirven::dialogs
