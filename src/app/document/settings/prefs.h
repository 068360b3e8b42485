#pragma once
// The per-user settings folder.

#include <expected>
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

enum class ReadResult { Ok, Missing, Failed };
// Reads a whole settings file; Missing only when it does not exist, Failed (with the reason)
// when it is not a regular file or cannot be read.
ReadResult read_file(const std::filesystem::path& path, std::string& out, std::string& error);

// Writes a settings file atomically after making its folders (private); a new file is 0600.
// Failures are logged; the error is the reason for showing the user.
std::expected<void, std::string> write_settings_file(const std::filesystem::path& path, const std::string& text);
// Copies a settings file that does not load to "<name>.invalid-<UTC time>" beside it, so that
// the next save cannot lose what it held; the copy's path, or why the copy failed.
std::expected<std::filesystem::path, std::string> keep_aside(const std::filesystem::path& file);

}  // namespace tirven::prefs
