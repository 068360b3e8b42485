#pragma once
// The start page of the classic layout, shown in the document area while no document tab is
// active: the application's name, opening a file, and the recently used files. It keeps no
// state of its own. UI thread only.

#include <cstddef>
#include <filesystem>
#include <string>

#include <imgui.h>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::chrome {

// At most this many recent files are listed; clearing removes them all.
inline constexpr std::size_t kHomeRecent = 15;

// The link text of a recent file: its last component (bad bytes replaced), nothing for a path
// without one (the root, or ending in "..").
std::string recent_name(const std::filesystem::path& path);

// Draws the start page into the current window over the area [min, max].
void home(app::QuorselApp& app, ImVec2 min, ImVec2 max);

}  // namespace tirven::chrome
