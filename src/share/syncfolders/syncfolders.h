#pragma once
// The local folders that cloud storage programs keep in sync (iCloud Drive, Dropbox,
// OneDrive, Google Drive, Box, Nextcloud, ownCloud and others), found from well-known
// folders and the programs' own configuration files. Reads only; never fails: what cannot be
// read is skipped. No network, no recursive scan.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorsel_share::syncfolders {

enum class Service : std::uint8_t { ICloudDrive, Dropbox, OneDrive, GoogleDrive, Box, Nextcloud, OwnCloud, Other };

// "iCloud Drive", "Dropbox", ..., "Cloud storage" for Other.
std::string_view service_name(Service service);

struct SyncFolder {
  std::string label;
  std::filesystem::path path;  // as found, not canonicalised
  Service service = Service::Other;

  friend bool operator==(const SyncFolder&, const SyncFolder&) = default;
};

enum class Os : std::uint8_t { MacOs, Linux, Windows };

struct Env {
  std::string home;
  std::map<std::string, std::string> vars;
  Os os = Os::Linux;

  // From the process: HOME, else USERPROFILE (taken even when empty); nothing when neither
  // is set. This program runs on Linux, so that is the system probed.
  static std::optional<Env> current();
  // The variable's value; nothing when it is missing or empty.
  std::optional<std::string> var(std::string_view name) const;
};

// detect_in of Env::current, or nothing found when there is no Env.
std::vector<SyncFolder> detect();
std::vector<SyncFolder> detect_in(const Env& env);

// The entries of a folder that are folders (links followed), sorted by name then path.
std::vector<std::pair<std::string, std::filesystem::path>> subdirs(const std::filesystem::path& folder);

// The synchronised folders a Nextcloud or ownCloud configuration file names (its
// "...localPath=" lines), trailing slashes and backslashes removed.
std::vector<std::string> cfg_local_paths(std::string_view text);

// The folders a Dropbox info.json names: "personal" then "business", each with its label.
std::vector<SyncFolder> dropbox_info_folders(std::string_view text);

}  // namespace quorsel_share::syncfolders
