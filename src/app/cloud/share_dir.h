#pragma once
// The sharing data folder, where the sharing features keep their files (cloud accounts,
// working copies and their registry, the review tracker).

#include <filesystem>
#include <optional>

namespace tirven::share_ui {

// QUORSEL_SHARE_DIR when it is set and not empty; else "share" beside the preferences file
// QUORSEL_PREFS names; else "share" in the settings folder. Nothing when neither is known.
std::optional<std::filesystem::path> share_dir();

}  // namespace tirven::share_ui
