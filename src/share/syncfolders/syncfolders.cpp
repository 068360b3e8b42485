#include "share/syncfolders/syncfolders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

#include <unistd.h>

#include "core/syntax/json.h"
#include "core/syntax/utf8.h"



namespace quorsel_share::syncfolders {

namespace fs = std::filesystem;

namespace {

bool sf_is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<std::string> sf_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return text;
}

// Built afresh rather than with std::string::replace, which g++ 12 at -O3 flags with a
// false overlap warning.
std::string sf_replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = s.find(from, at);
    out.append(s.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) break;
    out.append(to);
    at = hit + from.size();
  }
  return out;
}

std::string sf_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

constexpr std::string_view kEnDashSep = " \u2013 ";

void sf_cloud_storage(const fs::path& home, std::vector<SyncFolder>& out) {
  for (const auto& [name, path] : subdirs(home / "Library/CloudStorage")) {
    if (name == "Dropbox" || name.starts_with("Dropbox-") || name.starts_with("Dropbox (")) {
      out.push_back({sf_replace_all(name, "-", " "), path, Service::Dropbox});
    } else if (name.starts_with("OneDrive-")) {
      const std::string rest = name.substr(9);
      out.push_back({rest == "Personal" ? std::string("OneDrive") : "OneDrive" + std::string(kEnDashSep) + rest, path,
                     Service::OneDrive});
    } else if (name.starts_with("GoogleDrive-")) {
      const fs::path my = path / "My Drive";
      out.push_back({"Google Drive (" + name.substr(12) + ")", sf_is_folder(my) ? my : path, Service::GoogleDrive});
    } else if (name.starts_with("Box-")) {
      out.push_back({"Box", path, Service::Box});
    } else if (name.starts_with("Nextcloud")) {
      out.push_back({sf_replace_all(name, "-", " "), path, Service::Nextcloud});
    } else {
      out.push_back({sf_replace_all(name, "-", " "), path, Service::Other});
    }
  }
}

void sf_gvfs(const Env& env, std::vector<SyncFolder>& out) {
  const auto runtime = env.var("XDG_RUNTIME_DIR");
  if (!runtime) return;
  constexpr std::string_view kPrefix = "google-drive:host=";
  for (const auto& [name, path] : subdirs(fs::path(*runtime) / "gvfs")) {
    if (name.size() <= 17 || !name.starts_with(kPrefix)) continue;
    out.push_back({"Google Drive (" + sf_replace_all(name.substr(kPrefix.size()), ",user=", " ") + ")", path,
                   Service::GoogleDrive});
  }
}

std::string sf_onedrive_label(const std::string& value) {
  const std::string last = fs::path(value).filename().string();
  const auto sep = last.find(" - ");
  if (last.empty() || sep == std::string::npos) return "OneDrive";
  return "OneDrive" + std::string(kEnDashSep) + last.substr(sep + 3);
}

void sf_windows(const Env& env, const fs::path& home, std::vector<SyncFolder>& out) {
  for (const char* name : {"OneDriveConsumer", "OneDriveCommercial", "OneDrive"}) {
    const auto v = env.var(name);
    if (!v) continue;
    out.push_back({std::string_view(name) == "OneDriveConsumer" ? std::string("OneDrive") : sf_onedrive_label(*v), *v,
                   Service::OneDrive});
  }
  out.push_back({"iCloud Drive", home / "iCloudDrive", Service::ICloudDrive});
}

void sf_home(const fs::path& home, std::vector<SyncFolder>& out) {
  for (const auto& [name, path] : subdirs(home)) {
    const std::string lower = sf_lower(name);
    if (name == "Dropbox" || name.starts_with("Dropbox (")) {
      out.push_back({name, path, Service::Dropbox});
    } else if (name == "OneDrive" || name.starts_with("OneDrive - ") || name.starts_with("OneDrive \u2013 ")) {
      out.push_back({sf_replace_all(name, " - ", kEnDashSep), path, Service::OneDrive});
    } else if (lower == "googledrive" || lower == "google drive" || lower == "google-drive") {
      const fs::path my = path / "My Drive";
      out.push_back({"Google Drive", sf_is_folder(my) ? my : path, Service::GoogleDrive});
    } else if (name == "Box" || name == "Box Sync") {
      out.push_back({"Box", path, Service::Box});
    } else if (name == "ownCloud") {
      out.push_back({"ownCloud", path, Service::OwnCloud});
    } else if (name == "Nextcloud") {
      out.push_back({"Nextcloud", path, Service::Nextcloud});
    }
  }
}

}  // namespace

std::string_view service_name(Service service) {
  switch (service) {
    case Service::ICloudDrive: return "iCloud Drive";
    case Service::Dropbox: return "Dropbox";
    case Service::OneDrive: return "OneDrive";
    case Service::GoogleDrive: return "Google Drive";
    case Service::Box: return "Box";
    case Service::Nextcloud: return "Nextcloud";
    case Service::OwnCloud: return "ownCloud";
    case Service::Other: break;
  }
  return "Cloud storage";
}

std::optional<Env> Env::current() {
  Env env;
  env.os = Os::Linux;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // Names or values that are not UTF-8 are skipped rather than guessed at.
    if (!quorsel_core::utf8::is_valid(entry)) continue;
    env.vars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  if (const auto it = env.vars.find("HOME"); it != env.vars.end()) {
    env.home = it->second;
  } else if (const auto up = env.vars.find("USERPROFILE"); up != env.vars.end()) {
    env.home = up->second;
  } else {
    return std::nullopt;
  }
  return env;
}

std::optional<std::string> Env::var(std::string_view name) const {
  const auto it = vars.find(std::string(name));
  if (it == vars.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, fs::path>> subdirs(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = folder / it->path().filename();
    if (!sf_is_folder(p)) continue;
    out.emplace_back(quorsel_core::utf8::decode_lossy(it->path().filename().string()), p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> cfg_local_paths(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = quorsel_core::utf8::trim_white_space(line.substr(0, eq));
    std::string_view value = quorsel_core::utf8::trim_white_space(line.substr(eq + 1));
    if (!key.ends_with("localPath") || value.empty()) continue;
    while (value.ends_with('/') || value.ends_with('\\')) value.remove_suffix(1);
    // Only separators ("/"): no folder; an empty path would stand for the working folder.
    if (value.empty()) continue;
    out.emplace_back(value);
  }
  return out;
}

std::vector<SyncFolder> dropbox_info_folders(std::string_view text) {
  std::vector<SyncFolder> out;
  const auto v = quorsel_core::json::parse(text);
  if (!v || v->kind != quorsel_core::json::Value::Kind::Object) return out;
  for (const auto& [key, label] : {std::pair{"personal", "Dropbox"}, std::pair{"business", "Dropbox (Business)"}}) {
    const auto* account = v->find(key);
    if (!account || account->kind != quorsel_core::json::Value::Kind::Object) continue;
    const auto* path = account->find("path");
    if (!path || path->kind != quorsel_core::json::Value::Kind::String) continue;
    out.push_back({label, path->text, Service::Dropbox});
  }
  return out;
}

std::vector<SyncFolder> detect() {
  const auto env = Env::current();
  return env ? detect_in(*env) : std::vector<SyncFolder>{};
}

std::vector<SyncFolder> detect_in(const Env& env) {
  const fs::path home = env.home;
  std::vector<SyncFolder> found;
  switch (env.os) {
    case Os::MacOs:
      found.push_back({"iCloud Drive", home / "Library/Mobile Documents/com~apple~CloudDocs", Service::ICloudDrive});
      sf_cloud_storage(home, found);
      break;
    case Os::Linux: sf_gvfs(env, found); break;
    case Os::Windows: sf_windows(env, home, found); break;
  }
  sf_home(home, found);

  std::vector<fs::path> infos{home / ".dropbox/info.json"};
  if (const auto a = env.var("APPDATA")) infos.push_back(fs::path(*a) / "Dropbox/info.json");
  if (const auto l = env.var("LOCALAPPDATA")) infos.push_back(fs::path(*l) / "Dropbox/info.json");
  for (const auto& p : infos)
    if (const auto text = sf_read(p))
      for (auto& f : dropbox_info_folders(*text)) found.push_back(std::move(f));

  for (const auto& [service, folder] : {std::pair{Service::Nextcloud, "Nextcloud"}, std::pair{Service::OwnCloud, "ownCloud"}}) {
    const std::string file = sf_lower(folder) + ".cfg";
    std::vector<fs::path> candidates{home / ".config" / folder / file, home / "Library/Preferences" / folder / file};
    if (const auto a = env.var("APPDATA")) candidates.push_back(fs::path(*a) / folder / file);
    for (const auto& p : candidates)
      if (const auto text = sf_read(p))
        for (const auto& local : cfg_local_paths(*text))
          found.push_back({std::string(service_name(service)), local, service});
  }

  std::vector<SyncFolder> kept;
  std::set<fs::path> seen;
  for (auto& f : found) {
    if (!sf_is_folder(f.path)) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(f.path, ec);
    if (ec) canonical = f.path;
    if (!seen.insert(canonical).second) continue;
    kept.push_back(std::move(f));
  }
  return kept;
}

}  // namespace quorsel_share::syncfolders
