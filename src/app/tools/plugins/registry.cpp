#include "app/tools/plugins/registry.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/settings/prefs.h"

namespace tirven::plugins {

namespace fs = std::filesystem;

fs::path plugins_dir() {
  if (const char* env = std::getenv("QUORSEL_PLUGINS_DIR")) return fs::path(env);
  if (auto config = prefs::config_dir()) return *config / "plug-ins";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "plug-ins";
}

std::string Installed::id() const {
  if (manifest) return manifest->id;
  return path_text(dir.filename());
}

void Registry::scan() {
  dir = plugins_dir();
  installed.clear();
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const fs::path path = it->path();
    // A link to a folder counts; staging folders and other hidden names do not.
    if (!fs::is_directory(path, entry_ec) || entry_ec) continue;
    if (path_text(path.filename()).starts_with(".")) continue;
    folders.push_back(path);
  }
  std::sort(folders.begin(), folders.end());
  for (auto& path : folders) {
    Installed entry;
    entry.dir = path;
    if (auto d = digest(path)) {
      entry.digest = std::move(*d);
      entry.manifest = read_manifest(path);
    } else {
      entry.manifest = std::unexpected(d.error().empty() ? "the plug-in's files could not be read" : d.error());
    }
    installed.push_back(std::move(entry));
  }
  scanned = true;
  ++generation;
}

const Installed* Registry::find(std::string_view id) const {
  for (const auto& i : installed)
    if (i.id() == id) return &i;
  return nullptr;
}

Status status(const Installed& plugin, const std::vector<shell::PluginGrant>& grants) {
  if (!plugin.manifest) return NotValid{plugin.manifest.error()};
  for (const auto& g : grants) {
    if (g.id != plugin.manifest->id) continue;
    if (g.digest == plugin.digest) return Enabled{};
    return Changed{};
  }
  return Disabled{};
}

std::vector<std::pair<Installed, Manifest>> enabled(const Registry& registry,
                                                    const std::vector<shell::PluginGrant>& grants) {
  std::vector<std::pair<Installed, Manifest>> out;
  for (const auto& i : registry.installed)
    if (std::holds_alternative<Enabled>(status(i, grants))) out.emplace_back(i, *i.manifest);
  return out;
}

void set_grant(Registry& registry, std::vector<shell::PluginGrant>& grants, const std::string& id, bool enable) {
  std::erase_if(grants, [&](const shell::PluginGrant& g) { return g.id == id; });
  if (enable) {
    if (const Installed* plugin = registry.find(id)) grants.push_back({id, plugin->digest});
  }
  ++registry.generation;
}

void clean_grants(const Registry& registry, std::vector<shell::PluginGrant>& grants, const std::string& id) {
  const Installed* plugin = registry.find(id);
  std::erase_if(grants, [&](const shell::PluginGrant& g) {
    return g.id == id && (plugin == nullptr || g.digest != plugin->digest);
  });
}

Registry& registry(app::QuorselApp& app) {
  auto& r = ext::state<Registry>(app);
  if (!r.scanned) r.scan();
  return r;
}

Manager& manager(app::QuorselApp& app) { return ext::state<Manager>(app); }

std::vector<std::pair<Installed, Manifest>> enabled(app::QuorselApp& app) {
  return enabled(registry(app), app.prefs.shell.plugins);
}

void open_manager(app::QuorselApp& app) {
  Registry& r = registry(app);
  r.scan();
  Manager& m = manager(app);
  if (!m.selected && !r.installed.empty()) m.selected = r.installed.front().id();
  m.open = true;
}

std::expected<void, std::string> set_enabled(app::QuorselApp& app, const std::string& id, bool enable) {
  set_grant(registry(app), app.prefs.shell.plugins, id, enable);
  if (app.store_prefs) return app.store_prefs(app.prefs);
  return app.prefs.save();
}

}  // namespace tirven::plugins
