#include "share/syncfolders/syncfolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace sf = quorsel_share::syncfolders;
namespace fs = std::filesystem;
using sf::Service;

struct Home {
  fs::path dir;
  Home() {
    std::string t = (fs::temp_directory_path() / "sync-home-XXXXXX").string();
    dir = mkdtemp(t.data());
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path folder(const std::string& rel) const {
    fs::create_directories(dir / rel);
    return dir / rel;
  }
  void file(const std::string& rel, const std::string& text) const {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel, std::ios::binary) << text;
  }
  sf::Env env(sf::Os os, std::map<std::string, std::string> vars = {}) const { return {dir.string(), std::move(vars), os}; }
};

std::vector<std::string> labels(const std::vector<sf::SyncFolder>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.label);
  return out;
}

TEST(SyncFolders, DropboxFoldersAndInfoJsonDeduplicated) {
  Home h;
  const auto personal = h.folder("Dropbox");
  const auto business = h.folder("Dropbox (Business)");
  h.file(".dropbox/info.json", "{\"personal\": {\"path\": \"" + personal.string() + "\"}, \"business\": {\"path\": \"" +
                                   business.string() + "\", \"host\": 1}}");
  const auto found = sf::detect_in(h.env(sf::Os::Linux));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (sf::SyncFolder{"Dropbox", personal, Service::Dropbox}));
  EXPECT_EQ(found[1], (sf::SyncFolder{"Dropbox (Business)", business, Service::Dropbox}));
}

TEST(SyncFolders, MacCloudStorageNames) {
  Home h;
  h.folder("Library/Mobile Documents/com~apple~CloudDocs");
  for (const char* n : {"OneDrive-Personal", "OneDrive-SharedLibraries-Example", "Dropbox-Team-Space", "Box-Box",
                        "Nextcloud-u@cloud.example", "pCloud-Drive", "GoogleDrive-someone", "GoogleDrive-other"})
    h.folder(std::string("Library/CloudStorage/") + n);
  h.folder("Library/CloudStorage/GoogleDrive-someone/My Drive");
  h.file("Library/CloudStorage/a-file", "not a folder");
  const auto found = sf::detect_in(h.env(sf::Os::MacOs));
  const std::vector<std::string> expected{"iCloud Drive",
                                          "Box",
                                          "Dropbox Team Space",
                                          "Google Drive (other)",
                                          "Google Drive (someone)",
                                          "Nextcloud u@cloud.example",
                                          "OneDrive",
                                          "OneDrive \u2013 SharedLibraries-Example",
                                          "pCloud Drive"};
  EXPECT_EQ(labels(found), expected);
  ASSERT_EQ(found.size(), expected.size());
  EXPECT_EQ(found[0].service, Service::ICloudDrive);
  EXPECT_EQ(found[3].path, h.dir / "Library/CloudStorage/GoogleDrive-other");
  EXPECT_EQ(found[4].path, h.dir / "Library/CloudStorage/GoogleDrive-someone/My Drive");
  EXPECT_EQ(found[8].service, Service::Other);
  // The same tree probed as Linux: none of the macOS places.
  EXPECT_TRUE(sf::detect_in(h.env(sf::Os::Linux)).empty());
}

TEST(SyncFolders, HomeFolderNames) {
  Home h;
  for (const char* n : {"OneDrive - Example", "OneDrive", "Google Drive", "Box Sync", "ownCloud", "Nextcloud",
                        "dropbox", "Box2", "nextcloud"})
    h.folder(n);
  h.folder("Google Drive/My Drive");
  const auto found = sf::detect_in(h.env(sf::Os::Linux));
  EXPECT_EQ(labels(found), (std::vector<std::string>{"Box", "Google Drive", "Nextcloud", "OneDrive",
                                                      "OneDrive \u2013 Example", "ownCloud"}));
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[1].path, h.dir / "Google Drive/My Drive");
  EXPECT_EQ(found[1].service, Service::GoogleDrive);
  EXPECT_EQ(found[5].service, Service::OwnCloud);
}

TEST(SyncFolders, ConfigurationFiles) {
  EXPECT_EQ(sf::cfg_local_paths("[Accounts]\r\nA\\localPath=/Users/u/Nextcloud/\r\nB\\localPath=\nC\\localPathX=/tmp\n"
                                "0\\Folders\\1\\localPath = C:\\\\Users\\\\u\\\\Cloud\\\\ \nno equals sign\nlocalPath=/x//\n"
                                "D\\localPath=/\nE\\localPath=\\\\\n"),
            (std::vector<std::string>{"/Users/u/Nextcloud", "C:\\\\Users\\\\u\\\\Cloud", "/x"}));
  Home h;
  const auto synced = h.folder("elsewhere/Nextcloud");
  h.file(".config/Nextcloud/nextcloud.cfg", "A\\localPath=" + synced.string() + "/\nB\\localPath=" +
                                                (h.dir / "missing").string() + "\n");
  const auto owned = h.folder("oc");
  h.file("appdata/ownCloud/owncloud.cfg", "0\\localPath=" + owned.string() + "\n");
  const auto found = sf::detect_in(h.env(sf::Os::Linux, {{"APPDATA", (h.dir / "appdata").string()}}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (sf::SyncFolder{"Nextcloud", synced, Service::Nextcloud}));
  EXPECT_EQ(found[1], (sf::SyncFolder{"ownCloud", owned, Service::OwnCloud}));
}

TEST(SyncFolders, DropboxInfoReading) {
  struct Case {
    const char* text;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {R"({"personal": {"path": "/a"}, "business": {"path": "/b"}})", {"Dropbox", "Dropbox (Business)"}},
      {R"({"business": {"path": "/b"}})", {"Dropbox (Business)"}},
      {R"({"personal": {"path": 3}, "business": "x"})", {}},
      {R"([{"personal": {"path": "/a"}}])", {}},
      {R"({"personal": {"path": "/a"})", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(labels(sf::dropbox_info_folders(c.text)), c.labels) << c.text;
}

TEST(SyncFolders, LinksMissingPathsAndWindowsVariables) {
  Home h;
  const auto real = h.folder("store/OneDrive - Contoso");
  fs::create_directory_symlink(real, h.dir / "OneDrive - Contoso");
  const auto personal = h.folder("store/OneDrive");
  const auto found = sf::detect_in(h.env(sf::Os::Windows, {{"OneDriveCommercial", real.string()},
                                                           {"OneDriveConsumer", personal.string()},
                                                           {"OneDrive", (h.dir / "nowhere").string()}}));
  // The home folder's link leads to the commercial folder already found: dropped.
  EXPECT_EQ(labels(found), (std::vector<std::string>{"OneDrive", "OneDrive \u2013 Contoso"}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, personal);
  EXPECT_EQ(found[1].path, real);
}

TEST(SyncFolders, LinuxGvfsGoogleDrive) {
  Home h;
  h.folder("run/gvfs/google-drive:host=gmail.com,user=someone");
  h.folder("run/gvfs/google-drive:host=");  // 18 characters: long enough, empty rest
  h.folder("run/gvfs/smb-share:server=nas");
  const auto found = sf::detect_in(h.env(sf::Os::Linux, {{"XDG_RUNTIME_DIR", (h.dir / "run").string()}}));
  EXPECT_EQ(labels(found), (std::vector<std::string>{"Google Drive ()", "Google Drive (gmail.com someone)"}));
  // Without the variable, or with it empty, the probe is skipped.
  EXPECT_TRUE(sf::detect_in(h.env(sf::Os::Linux, {{"XDG_RUNTIME_DIR", ""}})).empty());
}

TEST(SyncFolders, CurrentEnvironmentIsLinux) {
  const char* old = getenv("HOME");
  const std::string saved = old ? old : "";
  Home h;
  h.folder("Nextcloud");
  setenv("HOME", h.dir.c_str(), 1);
  const auto env = sf::Env::current();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->os, sf::Os::Linux);
  EXPECT_EQ(env->home, h.dir.string());
  const auto found = sf::detect();
  if (old) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "Nextcloud");
}

}  // namespace
