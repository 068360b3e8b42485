#include "app/tools/plugins/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "pdf_fixture.h"
#include "plugin_fixture.h"

namespace plugins = tirven::plugins;
namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using tirven::plugin_testing::make_plugin;
using tirven::plugin_testing::write_file;

namespace {

std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// The digest rebuilt with the system's own tools: each file's name, a zero byte and its
// sha256sum as bytes, in C-locale name order, hashed once more.
std::string digest_by_tools(const fs::path& dir) {
  const std::string script =
      "cd '" + dir.string() + "' && find . -type f -printf '%P\\n' | LC_ALL=C sort | "
      "while IFS= read -r f; do printf '%s\\0' \"$f\"; "
      "printf \"$(sha256sum \"$f\" | cut -c1-64 | sed 's/../\\\\x&/g')\"; done | sha256sum | cut -c1-64";
  std::string out = shell_output("/bin/bash -c " + std::string("'") + [&] {
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class PluginFiles : public ::testing::Test {
 protected:
  quorsel_core::testing::TempFile scratch_{"x"};
  fs::path dir_ = scratch_.folder() / "plugin";
  void SetUp() override { make_plugin(dir_, "probe"); }
};

TEST_F(PluginFiles, DigestIsTheHashOfNamesAndFileHashesInNameOrder) {
  write_file(dir_ / "lib" / "b.txt", "bee");
  write_file(dir_ / "lib" / "a b.txt", "a bee");
  write_file(dir_ / "Zed", "capital sorts first");
  write_file(dir_ / ".hidden" / "x", "");
  fs::create_directories(dir_ / "empty");
  auto files = plugins::files_of(dir_);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> names;
  for (const auto& f : *files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden/x", "Zed", "lib/a b.txt", "lib/b.txt", "plugin.json", "run.sh"}));

  auto d = plugins::digest(dir_);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->size(), 64u);
  EXPECT_EQ(*d, digest_by_tools(dir_));

  // A touch or a mode change leaves it; a new hidden file, a move or one byte more change it.
  fs::last_write_time(dir_ / "Zed", fs::last_write_time(dir_ / "Zed") - std::chrono::hours(5));
  fs::permissions(dir_ / "Zed", fs::perms::owner_all);
  fs::create_directories(dir_ / "another-empty");
  EXPECT_EQ(plugins::digest(dir_).value(), *d);
  write_file(dir_ / ".new", "");
  const auto with_hidden = plugins::digest(dir_).value();
  EXPECT_NE(with_hidden, *d);
  fs::rename(dir_ / ".new", dir_ / "lib" / ".new");
  const auto moved = plugins::digest(dir_).value();
  EXPECT_NE(moved, with_hidden);
  EXPECT_EQ(moved, digest_by_tools(dir_));
}

TEST_F(PluginFiles, WalkRefusesLinksAnywhereAndMoreThan2000Files) {
  for (int i = 2; i < 2000; ++i) write_file(dir_ / "many" / std::to_string(i), "");
  auto files = plugins::files_of(dir_);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(files->size(), 2000u);
  write_file(dir_ / "many" / "one-more", "");
  EXPECT_EQ(plugins::files_of(dir_).error(), "the plug-in has too many files or is too large");
  fs::remove_all(dir_ / "many");

  fs::create_directories(dir_ / "deep" / "er");
  fs::create_symlink("/etc/hostname", dir_ / "deep" / "er" / "link");
  EXPECT_EQ(plugins::digest(dir_).error(),
            "“" + (dir_ / "deep" / "er" / "link").string() + "” is a symbolic link; plug-ins may not contain links");
  const fs::path absent = scratch_.folder() / "absent";
  EXPECT_TRUE(plugins::files_of(absent).error().starts_with("“" + absent.string() + "” could not be read: "));
}

TEST_F(PluginFiles, TotalSizeLimitIs200MiB) {
  // Sparse files: the walk counts sizes, it does not read.
  auto sized = [&](const std::string& name, std::uintmax_t size) {
    write_file(dir_ / name, "");
    fs::resize_file(dir_ / name, size);
  };
  const auto used = fs::file_size(dir_ / "plugin.json") + fs::file_size(dir_ / "run.sh");
  sized("big", plugins::kMaxTotalBytes - used);
  EXPECT_TRUE(plugins::files_of(dir_));
  sized("big", plugins::kMaxTotalBytes - used + 1);
  EXPECT_EQ(plugins::files_of(dir_).error(), "the plug-in has too many files or is too large");
}

class PluginRegistry : public ::testing::Test {
 protected:
  quorsel_core::testing::TempFile scratch_{"x"};
  fs::path root_ = scratch_.folder() / "plug-ins";
  ScopedEnv env_{"QUORSEL_PLUGINS_DIR", (scratch_.folder() / "plug-ins").c_str()};
};

TEST_F(PluginRegistry, ScanListsPluginFoldersInNameOrder) {
  make_plugin(root_ / "b-folder", "zeta");
  make_plugin(root_ / "a-folder", "alpha");
  make_plugin(root_ / ".staging-0123456789ab", "hidden");
  write_file(root_ / "plain-file", "x");
  make_plugin(scratch_.folder() / "linked", "linked");
  fs::create_symlink(scratch_.folder() / "linked", root_ / "c-link");
  write_file(root_ / "d-broken" / "plugin.json", "{");

  EXPECT_EQ(plugins::plugins_dir(), root_);
  plugins::Registry r;
  r.scan();
  EXPECT_TRUE(r.scanned);
  EXPECT_EQ(r.generation, 1u);
  ASSERT_EQ(r.installed.size(), 4u);
  EXPECT_EQ(r.installed[0].id(), "alpha");
  EXPECT_EQ(r.installed[1].id(), "zeta");
  EXPECT_EQ(r.installed[2].id(), "linked");
  EXPECT_EQ(r.installed[3].id(), "d-broken");
  EXPECT_EQ(r.installed[0].digest, plugins::digest(root_ / "a-folder").value());
  const auto broken = plugins::status(r.installed[3], {});
  ASSERT_TRUE(std::holds_alternative<plugins::NotValid>(broken));
  EXPECT_TRUE(std::get<plugins::NotValid>(broken).reason.starts_with("plugin.json is not valid: "));

  // A plug-in whose files cannot be walked has no digest and is not read further.
  fs::create_symlink("/etc/hostname", root_ / "a-folder" / "link");
  r.scan();
  EXPECT_EQ(r.generation, 2u);
  EXPECT_EQ(r.installed[0].digest, "");
  EXPECT_EQ(r.installed[0].id(), "a-folder");
  EXPECT_TRUE(r.installed[0].manifest.error().ends_with("is a symbolic link; plug-ins may not contain links"));

  // A missing folder is an empty registry.
  ScopedEnv gone{"QUORSEL_PLUGINS_DIR", (scratch_.folder() / "nowhere").c_str()};
  r.scan();
  EXPECT_TRUE(r.installed.empty());
}

TEST_F(PluginRegistry, GrantFollowsTheExactFilesThroughEnableChangeAndReenable) {
  make_plugin(root_ / "probe", "probe");
  make_plugin(root_ / "other", "other");
  plugins::Registry r;
  r.scan();
  std::vector<tirven::shell::PluginGrant> grants{{"other", "stale"}};
  auto status_of = [&](std::size_t i) { return plugins::status(r.installed.at(i), grants).index(); };
  constexpr std::size_t kEnabled = 0, kDisabled = 1, kChanged = 2;
  ASSERT_EQ(r.installed[1].id(), "probe");
  EXPECT_EQ(status_of(1), kDisabled);
  EXPECT_EQ(status_of(0), kChanged);

  const auto before = r.generation;
  plugins::set_grant(r, grants, "probe", true);
  EXPECT_EQ(r.generation, before + 1);
  EXPECT_EQ(status_of(1), kEnabled);
  auto on = plugins::enabled(r, grants);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].second.id, "probe");

  write_file(root_ / "probe" / "run.sh", "#!/bin/sh\nexit 0\n\n", 0755);  // one byte more
  r.scan();
  EXPECT_EQ(status_of(1), kChanged);
  EXPECT_TRUE(plugins::enabled(r, grants).empty());

  plugins::set_grant(r, grants, "probe", true);
  EXPECT_EQ(status_of(1), kEnabled);
  EXPECT_EQ(std::count_if(grants.begin(), grants.end(), [](const auto& g) { return g.id == "probe"; }), 1);

  plugins::set_grant(r, grants, "probe", false);
  EXPECT_EQ(status_of(1), kDisabled);
  EXPECT_EQ(grants.size(), 1u);  // the other plug-in's stale grant stays
}

}  // namespace
