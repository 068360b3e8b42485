// The settings folder's location and the move of the former product's folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/prefs.h"
#include "pdf_fixture.h"

namespace {

namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SettingsFolder, FollowsXdgConfigHome) {
  TempFile scratch;
  ScopedEnv xdg("XDG_CONFIG_HOME", scratch.folder().c_str());
  EXPECT_EQ(tirven::prefs::config_dir(), scratch.folder() / "tirven");
}

TEST(SettingsFolder, FormerFolderMovesWhenOnlyItExists) {
  TempFile scratch;
  ScopedEnv xdg("XDG_CONFIG_HOME", scratch.folder().c_str());
  fs::create_directories(scratch.folder() / "sarve" / "sub");
  write_text(scratch.folder() / "sarve" / "prefs.json", "{\"theme\":2}");
  write_text(scratch.folder() / "sarve" / "sub" / "views.json", "[]");

  tirven::prefs::migrate_old_config_dir();

  EXPECT_FALSE(fs::exists(scratch.folder() / "sarve"));
  EXPECT_EQ(read_text(scratch.folder() / "tirven" / "prefs.json"), "{\"theme\":2}");
  EXPECT_EQ(read_text(scratch.folder() / "tirven" / "sub" / "views.json"), "[]");
}

TEST(SettingsFolder, ExistingFolderIsKeptAndFormerLeftAlone) {
  TempFile scratch;
  ScopedEnv xdg("XDG_CONFIG_HOME", scratch.folder().c_str());
  fs::create_directories(scratch.folder() / "sarve");
  fs::create_directories(scratch.folder() / "tirven");
  write_text(scratch.folder() / "sarve" / "prefs.json", "old");
  write_text(scratch.folder() / "tirven" / "prefs.json", "new");

  tirven::prefs::migrate_old_config_dir();

  EXPECT_EQ(read_text(scratch.folder() / "tirven" / "prefs.json"), "new");
  EXPECT_EQ(read_text(scratch.folder() / "sarve" / "prefs.json"), "old");
}

TEST(SettingsFolder, NothingHappensWithoutFormerFolder) {
  TempFile scratch;
  ScopedEnv xdg("XDG_CONFIG_HOME", scratch.folder().c_str());
  // A plain file of the former name is not a settings folder.
  write_text(scratch.folder() / "sarve", "not a folder");

  tirven::prefs::migrate_old_config_dir();

  EXPECT_FALSE(fs::exists(scratch.folder() / "tirven"));
  EXPECT_EQ(read_text(scratch.folder() / "sarve"), "not a folder");
}

TEST(SettingsFolder, DefaultsUnderHomeAndMovesFormerFolderThere) {
  TempFile scratch;
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", scratch.folder().c_str());
  fs::create_directories(scratch.folder() / ".config" / "sarve");
  write_text(scratch.folder() / ".config" / "sarve" / "prefs.json", "x");

  ASSERT_EQ(tirven::prefs::config_dir(), scratch.folder() / ".config" / "tirven");
  tirven::prefs::migrate_old_config_dir();

  EXPECT_EQ(read_text(scratch.folder() / ".config" / "tirven" / "prefs.json"), "x");
  EXPECT_FALSE(fs::exists(scratch.folder() / ".config" / "sarve"));
}

}  // namespace
