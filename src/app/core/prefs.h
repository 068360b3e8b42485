#pragma once
// The per-user settings folder.

#include <filesystem>
#include <optional>
#include <string>

namespace tirven::prefs {

// $XDG_CONFIG_HOME/tirven, else ~/.config/tirven; none when the home folder is unknown.
// Creates nothing and ignores QUORSEL_PREFS.
std::optional<std::filesystem::path> config_dir();

// Renames the former product's folder (`sarve`, beside the settings folder) to the settings
// folder when only the former one exists. A failed rename prints "could not move {former} to
// {current}: {reason}" on standard error and leaves both as they were: start-up goes on with
// a fresh settings folder.
void migrate_old_config_dir();

// Creates the folder and every missing one above it, each new one private (0700): the
// settings hold form history and host lists. The error names the folder that failed.
bool make_private_folders(const std::filesystem::path& folder, std::string* error = nullptr);

}  // namespace tirven::prefs
