#pragma once
// The per-user settings folder.

#include <filesystem>
#include <optional>

namespace tirven::prefs {

// $XDG_CONFIG_HOME/tirven, else ~/.config/tirven; none when the home folder is unknown.
// Creates nothing and ignores QUORSEL_PREFS.
std::optional<std::filesystem::path> config_dir();

}  // namespace tirven::prefs
