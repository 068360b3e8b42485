#pragma once
// The installed plug-ins as last scanned from the plug-ins folder, and their status against
// the user's grants (id + content digest at the moment of enabling).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/tools/plugins/manifest.h"
#include "app/shell/window/shell_prefs.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::plugins {

// QUORSEL_PLUGINS_DIR (read on every call), else "plug-ins" in the settings folder, else in
// the system's temporary folder. Creates nothing.
std::filesystem::path plugins_dir();

struct Installed {
  std::filesystem::path dir;
  std::string digest;  // empty when the files could not be read
  std::expected<Manifest, std::string> manifest = std::unexpected(std::string());

  // The manifest's id; for an invalid one the folder's name.
  std::string id() const;
};

struct Enabled {};
struct Disabled {};
struct Changed {};
struct NotValid {
  std::string reason;
};
using Status = std::variant<Enabled, Disabled, Changed, NotValid>;

struct Registry {
  std::filesystem::path dir;
  std::vector<Installed> installed;
  std::uint64_t generation = 0;  // bumped by every scan and grant change
  bool scanned = false;

  // Rebuilds the list from the plug-ins folder; reads every file of every plug-in.
  void scan();
  const Installed* find(std::string_view id) const;
};

Status status(const Installed& plugin, const std::vector<shell::PluginGrant>& grants);

// The enabled plug-ins in registry order, with their manifests.
std::vector<std::pair<Installed, Manifest>> enabled(const Registry& registry,
                                                    const std::vector<shell::PluginGrant>& grants);

// Drops every grant of the id; when enabling, adds one with the installed plug-in's current
// digest (none when no installed plug-in has that id). Bumps the registry's generation.
void set_grant(Registry& registry, std::vector<shell::PluginGrant>& grants, const std::string& id,
               bool enable);

// After installing `id`: keeps its grants only when their digest is that of the installed
// plug-in with the id, so only exactly the same files stay enabled.
void clean_grants(const Registry& registry, std::vector<shell::PluginGrant>& grants, const std::string& id);

// The Plug-in Manager's state (kept in the extension state of the application).
struct Manager {
  std::optional<std::string> selected;
  std::optional<std::string> review;
  std::optional<std::string> confirm_uninstall;
  std::optional<std::string> notice;
  std::optional<std::pair<std::string, std::string>> message;
  bool open = false;
};

// ---- over the application (UI thread)

// The application's registry, scanned on first use.
Registry& registry(app::QuorselApp& app);
Manager& manager(app::QuorselApp& app);
std::vector<std::pair<Installed, Manifest>> enabled(app::QuorselApp& app);
// Rescans, selects the first installed plug-in (registry order) when none is selected, and
// shows the manager.
void open_manager(app::QuorselApp& app);
// Grants or withdraws and saves the preferences; the save's result.
std::expected<void, std::string> set_enabled(app::QuorselApp& app, const std::string& id, bool enable);

}  // namespace tirven::plugins
