#include "app/core/prefs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tirven::prefs {

namespace {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // No HOME (e.g. started by a service manager): ask the password database.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir)
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    std::filesystem::path base(xdg);
    if (base.is_absolute()) return base / "tirven";
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".config" / "tirven";
}

void migrate_old_config_dir() {
  const auto current = config_dir();
  if (!current) return;
  const auto old = current->parent_path() / "sarve";
  std::error_code ec;
  // A settings folder that exists in any form, even a dangling link, is never overwritten.
  if (std::filesystem::exists(std::filesystem::symlink_status(*current, ec))) return;
  if (ec && ec != std::errc::no_such_file_or_directory) return;
  if (!std::filesystem::is_directory(old, ec)) return;
  std::filesystem::rename(old, *current, ec);
}

}  // namespace tirven::prefs
