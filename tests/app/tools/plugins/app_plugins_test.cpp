#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "app/tools/plugins/install.h"
#include "app/tools/plugins/registry.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "plugin_fixture.h"

namespace plugins = tirven::plugins;
namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using tirven::plugin_testing::make_plugin;
using tirven::plugin_testing::write_file;

namespace {

TEST(PluginsInTheApp, InstallEnableAndReinstallKeepGrantsOnlyForTheSameFiles) {
  quorsel_core::testing::TempFile scratch{"x"};
  const fs::path root = scratch.folder() / "plug-ins";
  ScopedEnv env{"QUORSEL_PLUGINS_DIR", root.c_str()};
  tirven::fakes::AppHarness h;
  int saves = 0;
  h.app.store_prefs = [&](const tirven::prefs::Prefs&) -> std::expected<void, std::string> {
    ++saves;
    return {};
  };
  make_plugin(scratch.folder() / "src", "probe");

  auto installed = plugins::install_and_report(h.app, scratch.folder() / "src");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "Installed “Probe” 1.0. It is disabled until you review its permissions and enable it.");
  EXPECT_EQ(plugins::manager(h.app).notice, *installed);
  EXPECT_EQ(plugins::manager(h.app).selected, "probe");
  const auto& registry = plugins::registry(h.app);
  ASSERT_EQ(registry.installed.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<plugins::Disabled>(plugins::status(registry.installed[0], h.app.prefs.shell.plugins)));
  EXPECT_TRUE(plugins::enabled(h.app).empty());

  const auto generation = registry.generation;
  ASSERT_TRUE(plugins::set_enabled(h.app, "probe", true));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(plugins::registry(h.app).generation, generation + 1);
  ASSERT_EQ(plugins::enabled(h.app).size(), 1u);

  // Deleted by other means and installed again with the very same files: still enabled.
  fs::remove_all(root / "probe");
  ASSERT_TRUE(plugins::install_and_report(h.app, scratch.folder() / "src"));
  EXPECT_EQ(plugins::enabled(h.app).size(), 1u);

  // The same id with other files starts disabled, and its stale grant is gone.
  fs::remove_all(root / "probe");
  write_file(scratch.folder() / "src" / "extra.txt", "changed");
  ASSERT_TRUE(plugins::install_and_report(h.app, scratch.folder() / "src"));
  EXPECT_TRUE(plugins::enabled(h.app).empty());
  EXPECT_TRUE(h.app.prefs.shell.plugins.empty());

  // A failed installation reports and changes nothing.
  auto again = plugins::install_and_report(h.app, scratch.folder() / "src");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A plug-in with the id “probe” is already installed. Uninstall it first.");
  EXPECT_EQ(plugins::manager(h.app).notice, *installed);
}

TEST(PluginsInTheApp, OpeningTheManagerRescansAndSelectsTheFirstPlugin) {
  quorsel_core::testing::TempFile scratch{"x"};
  const fs::path root = scratch.folder() / "plug-ins";
  ScopedEnv env{"QUORSEL_PLUGINS_DIR", root.c_str()};
  tirven::fakes::AppHarness h;
  plugins::open_manager(h.app);
  EXPECT_TRUE(plugins::manager(h.app).open);
  EXPECT_EQ(plugins::manager(h.app).selected, std::nullopt);

  make_plugin(root / "a-folder", "zulu");
  make_plugin(root / "b-folder", "alpha");
  plugins::manager(h.app).open = false;
  plugins::open_manager(h.app);  // rescans: the new plug-ins show at once
  EXPECT_TRUE(plugins::manager(h.app).open);
  EXPECT_EQ(plugins::manager(h.app).selected, "zulu");  // the first folder's
  plugins::manager(h.app).selected = "alpha";
  plugins::open_manager(h.app);
  EXPECT_EQ(plugins::manager(h.app).selected, "alpha");
}

}  // namespace
