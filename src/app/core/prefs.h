#pragma once
// The per-user settings folder.

#include <filesystem>
#include <optional>

namespace tirven::prefs {

// $XDG_CONFIG_HOME/tirven, else ~/.config/tirven; none when the home folder is unknown.
// Creates nothing and ignores QUORSEL_PREFS.
std::optional<std::filesystem::path> config_dir();

// Renames the former product's folder (`sarve`, beside the settings folder) to the settings
// folder when only the former one exists. A failure leaves both as they were: start-up goes
// on with a fresh settings folder.
void migrate_old_config_dir();

}  // namespace tirven::prefs
