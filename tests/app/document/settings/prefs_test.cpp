// The settings folder's location, the move of the former product's folder, and the
// preferences and views files in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "app/document/tabs/app.h"
#include "app/document/settings/prefs.h"
#include "app/document/settings/settings.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "plain_files.h"

namespace {

namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;
using quorsel_core::testing::read_text;
using tirven::fakes::mode_of;
using tirven::fakes::write_text;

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

// ---- the preferences and views files

std::vector<fs::path> kept_aside(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("preferences.json.invalid-")) out.push_back(entry.path());
  return out;
}

struct PrefsFile : ::testing::Test {
  TempFile scratch;
  ScopedEnv xdg{"XDG_CONFIG_HOME", scratch.folder().c_str()};
  ScopedEnv prefs_env{"QUORSEL_PREFS", nullptr};
  ScopedEnv user{"USER", "tester"};
  fs::path folder = scratch.folder() / "tirven";
  fs::path file = folder / "preferences.json";
};

TEST_F(PrefsFile, MissingFileGivesDefaultsAndSaveMakesPrivateFiles) {
  const auto loaded = tirven::prefs::Prefs::load();
  EXPECT_EQ(loaded.serialize(), tirven::prefs::Prefs{}.serialize());
  EXPECT_FALSE(fs::exists(folder)) << "loading creates nothing";

  auto changed = loaded;
  changed.max_recent = 5;
  // Private whatever the umask, unlike the user's documents.
  const ::mode_t old_mask = ::umask(022);
  const bool saved = changed.save().has_value();
  ::umask(old_mask);
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_text(file), changed.serialize());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(tirven::prefs::Prefs::load().max_recent, 5u);
  EXPECT_TRUE(kept_aside(folder).empty());
}

TEST_F(PrefsFile, InvalidFileIsKeptAsideAndDefaultsUsed) {
  fs::create_directories(folder);
  const std::string bad = "{\"max_recent\": 3, \"theme\": \"dark\"}";
  write_text(file, bad);

  const auto loaded = tirven::prefs::Prefs::load();
  EXPECT_EQ(loaded.max_recent, 20u);
  const auto copies = kept_aside(folder);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies[0]), bad);
  EXPECT_NE(read_text(folder / "diagnostics.log").find("preferences could not be read"), std::string::npos);

  // The next save replaces the bad file; the copy stays.
  ASSERT_TRUE(loaded.save());
  EXPECT_EQ(read_text(file), loaded.serialize());
  EXPECT_EQ(read_text(copies[0]), bad);
}

TEST_F(PrefsFile, OlderSignatureIsMergedAtLoad) {
  fs::create_directories(folder);
  write_text(file, R"({"saved_signature": {"Typed": {"text": "Me", "font": "Times-BoldItalic"}}})");
  const auto loaded = tirven::prefs::Prefs::load();
  ASSERT_EQ(loaded.signatures.size(), 1u);
  EXPECT_FALSE(loaded.saved_signature);
}

TEST_F(PrefsFile, PreferencesPathFollowsTheEnvironment) {
  ScopedEnv named("QUORSEL_PREFS", (scratch.folder() / "new" / "prefs").c_str());
  EXPECT_EQ(tirven::prefs::Prefs::path(), scratch.folder() / "new" / "prefs");
  ASSERT_TRUE(tirven::prefs::Prefs{}.save());
  EXPECT_TRUE(fs::is_regular_file(scratch.folder() / "new" / "prefs"));
  // views.json stays in the settings folder.
  EXPECT_EQ(tirven::prefs::RememberedViews::path(), folder / "views.json");
}

TEST_F(PrefsFile, NonUtf8RecentPathDoesNotStopTheSave) {
  tirven::prefs::Prefs p;
  p.recent_files = {"/docs/a.pdf", fs::path("/docs/\xff.pdf")};
  ASSERT_TRUE(p.save());
  EXPECT_EQ(tirven::prefs::Prefs::load().recent_files, std::vector<fs::path>{"/docs/a.pdf"});
}

TEST_F(PrefsFile, ViewsRoundTripThroughTheirFile) {
  tirven::prefs::RememberedViews views;
  views.set("/a.pdf", 4, 1.5f);
  views.set("/b.pdf", 0, 0);
  ASSERT_TRUE(views.save());
  EXPECT_EQ(mode_of(folder / "views.json"), 0600u);
  EXPECT_EQ(tirven::prefs::RememberedViews::load().views, views.views);

  write_text(folder / "views.json", R"({"views": [["/a.pdf", 1, 2, 3]]})");
  EXPECT_TRUE(tirven::prefs::RememberedViews::load().views.empty());
}

TEST_F(PrefsFile, FailedSaveIsLoggedEachTimeAndShownOnce) {
  // A folder where the file should be: the rename fails even for root.
  fs::create_directories(file);
  tirven::fakes::AppHarness h;
  h.app.store_prefs = [](const tirven::prefs::Prefs& p) { return p.save(); };
  h.app.save_prefs();
  ASSERT_TRUE(h.app.dialogs.error);
  EXPECT_TRUE(h.app.dialogs.error->starts_with("Your preferences could not be saved: ")) << *h.app.dialogs.error;
  h.app.dialogs.error.reset();
  h.app.save_prefs();
  EXPECT_FALSE(h.app.dialogs.error);

  const std::string log = read_text(folder / "diagnostics.log");
  std::size_t lines = 0;
  for (std::size_t at = log.find("preferences.json could not be saved"); at != std::string::npos;
       at = log.find("preferences.json could not be saved", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u);
}

TEST_F(PrefsFile, SaveFailsWhenAParentFolderIsAFile) {
  write_text(scratch.folder() / "tirven", "a file");
  tirven::fakes::AppHarness h;
  h.app.store_prefs = [](const tirven::prefs::Prefs& p) { return p.save(); };
  h.app.store_views = [](const tirven::prefs::RememberedViews& v) { return v.save(); };
  h.app.save_views();
  ASSERT_TRUE(h.app.dialogs.error);
  EXPECT_NE(h.app.dialogs.error->find("is not a folder"), std::string::npos) << *h.app.dialogs.error;
  h.app.dialogs.error.reset();
  h.app.save_prefs();
  EXPECT_FALSE(h.app.dialogs.error);
  EXPECT_EQ(read_text(scratch.folder() / "tirven"), "a file");
}

}  // namespace
