#pragma once
// The sharing data folder, where the sharing features keep their files (cloud accounts,
// working copies and their registry, the review tracker).

#include <filesystem>
#include <optional>

namespace tirven::share {

// QUORSEL_SHARE_DIR when it is set and not empty; else "share" beside the preferences file
// QUORSEL_PREFS names; else "share" in the settings folder. Nothing when neither is known.
std::optional<std::filesystem::path> share_dir();

// True for a path inside the sharing folder (compared as written, after making both absolute):
// files there are written without following links, so a link planted among them cannot send
// a write outside.
bool in_share_dir(const std::filesystem::path& path);

}  // namespace tirven::share
