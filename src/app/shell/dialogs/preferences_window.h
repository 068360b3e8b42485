#pragma once
// The Preferences window: the live preferences edited by category. Every control changes the
// record at once; closing the window writes the preferences file. UI thread only.

#include <array>
#include <cstddef>
#include <string_view>

#include "app/document/settings/settings.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::shell {
// The shell's rendering group: smoothing of text and line art, of images, and the fixed thin
// line enhancement.
void prefs_rendering(ShellPrefs& shell);
}  // namespace tirven::shell

namespace tirven::dialogs {

inline constexpr std::array<std::string_view, 17> kPreferenceCategories{
    "General",    "Page Display", "Documents",  "Accessibility", "Commenting", "Forms",
    "Full Screen", "Identity",    "JavaScript", "Measuring",     "Multimedia", "Reading",
    "Search",     "Security",     "Signatures", "Trust Manager", "Units & Guides"};

// The full-screen transitions offered, stored as shown.
inline constexpr std::array<std::string_view, 21> kTransitions{
    "None",         "Blinds Horizontal",   "Blinds Vertical",      "Box In",
    "Box Out",      "Cover Left",          "Dissolve",             "Fade",
    "Glitter Down", "Glitter Right",       "Push Left",            "Push Right",
    "Split Horizontal In", "Split Horizontal Out", "Split Vertical In", "Split Vertical Out",
    "Uncover Left", "Wipe Down",           "Wipe Left",            "Wipe Right",
    "Wipe Up"};

// Draws the window while it is open; in the frame the user closes it, clears the open flag
// and saves the preferences.
void preferences(app::QuorselApp& app);

}  // namespace tirven::dialogs
