#include "app/document/settings/prefs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "app/document/safety/diagnostics.h"
#include "app/document/settings/settings.h"
#include "core/write/persist.h"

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

// UTC "20260102-030405-678": when a bad file was kept aside.
std::string time_stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s-%03d", buffer, static_cast<int>(millis));
  return out;
}

}  // namespace

ReadResult read_file(const std::filesystem::path& path, std::string& out, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    error = std::strerror(errno);
    return ReadResult::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return ReadResult::Failed;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int e = errno;
    if (e == ENOENT) return ReadResult::Missing;
    error = e ? std::strerror(e) : "cannot be opened";
    return ReadResult::Failed;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read error";
    return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

// Writes through the atomic writer after creating the folder; the error is already logged.
std::expected<std::filesystem::path, std::string> keep_aside(const std::filesystem::path& file) {
  auto aside = file;
  aside += ".invalid-" + time_stamp();
  std::error_code ec;
  std::filesystem::copy_file(file, aside, std::filesystem::copy_options::skip_existing, ec);
  if (ec) return std::unexpected(ec.message());
  return aside;
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& path, const std::string& text) {
  const auto folder = path.parent_path();
  std::string error;
  if (!folder.empty() && !make_private_folders(folder, &error)) {
    const std::string message = path.filename().string() + " could not be saved: " + error;
    diagnostics::record("save.failed", message);
    return std::unexpected(error);
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  auto saved = quorsel_core::persist::save(path, std::span<const std::uint8_t>(data, text.size()));
  if (!saved) {
    diagnostics::record("save.failed", path.filename().string() + " could not be saved: " + saved.error().message());
    return std::unexpected(saved.error().message());
  }
  return {};
}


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
  (void)make_private_folders(current->parent_path());
  std::filesystem::rename(old, *current, ec);
  if (ec) {
    const std::string line = "could not move " + old.string() + " to " + current->string() + ": " + ec.message() + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

bool make_private_folders(const std::filesystem::path& folder, std::string* error) {
  std::vector<std::filesystem::path> missing;
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) break;
      if (error) *error = p.string() + " is not a folder";
      return false;
    }
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = it->string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::optional<std::filesystem::path> Prefs::path() {
  if (const char* env = std::getenv("QUORSEL_PREFS")) return std::filesystem::path(env);
  const auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "preferences.json";
}

Prefs Prefs::load() {
  const auto file = path();
  if (!file) return Prefs{};
  std::string text, error;
  switch (read_file(*file, text, error)) {
    case ReadResult::Missing: return Prefs{};
    case ReadResult::Failed:
      diagnostics::record("app.error", "preferences could not be read: " + error);
      return Prefs{};
    case ReadResult::Ok: break;
  }
  auto prefs = deserialize(text);
  if (!prefs) {
    // The next save would overwrite what the file held: keep a copy for the user.
    const auto aside = keep_aside(*file);
    diagnostics::record("app.error", "preferences could not be read (" + prefs.error().text() + "); " +
                                         (!aside ? "the copy aside failed: " + aside.error()
                                                 : "kept as " + aside->filename().string()) +
                                         "; using the defaults");
    return Prefs{};
  }
  prefs->merge_older_signatures();
  return std::move(*prefs);
}

std::expected<void, std::string> Prefs::save() const {
  const auto file = path();
  if (!file) return {};
  if (!policy_held) return write_settings_file(*file, serialize());
  Prefs own = *this;
  own.enable_javascript = policy_held->enable_javascript;
  own.allow_launch_actions = policy_held->allow_launch_actions;
  own.uri_policy = policy_held->uri_policy;
  return write_settings_file(*file, own.serialize());
}

std::optional<std::filesystem::path> RememberedViews::path() {
  const auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "views.json";
}

RememberedViews RememberedViews::load() {
  const auto file = path();
  if (!file) return {};
  std::string text, error;
  if (read_file(*file, text, error) != ReadResult::Ok) return {};
  auto views = deserialize(text);
  if (!views) return {};
  return std::move(*views);
}

std::expected<void, std::string> RememberedViews::save() const {
  const auto file = path();
  if (!file) return {};
  return write_settings_file(*file, serialize());
}

}  // namespace tirven::prefs
