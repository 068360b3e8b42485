// Where the trust-list store lives when QUORSEL_PREFS names the preferences file.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/sign/trust_lists/trustlists.h"
#include "pdf_fixture.h"

namespace trustlists_path_test {

namespace tl = tirven::sign::trustlists;
namespace qt = quorsel_core::testing;
using std::filesystem::path;

TEST(TrustListsPath, FollowsThePreferencesFileWhenOneIsNamed) {
  qt::TempFile scratch{"x"};
  qt::ScopedEnv home{"XDG_CONFIG_HOME", scratch.folder().string().c_str()};
  const struct {
    const char* prefs;
    std::optional<path> expected;
  } cases[] = {
      {"/srv/cfg/prefs.json", path("/srv/cfg/trust-lists.json")},
      {"/srv/missing/also-missing.json", path("/srv/missing/trust-lists.json")},  // need not exist
      {"prefs.json", path("./trust-lists.json")},
      {"", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) {
    qt::ScopedEnv env{"QUORSEL_PREFS", c.prefs};
    EXPECT_EQ(tl::path(), c.expected) << '"' << c.prefs << '"';
  }
  qt::ScopedEnv unset{"QUORSEL_PREFS", static_cast<const char*>(nullptr)};
  EXPECT_EQ(tl::path(), scratch.folder() / "tirven" / "trust-lists.json");
}

TEST(TrustListsPath, SavesBesideThePreferencesFile) {
  qt::TempFile scratch{"x"};
  const auto prefs_file = scratch.folder() / "deep" / "prefs.json";
  qt::ScopedEnv env{"QUORSEL_PREFS", prefs_file.c_str()};
  ASSERT_TRUE(tl::save(tl::Stored{}).has_value());
  EXPECT_TRUE(std::filesystem::exists(scratch.folder() / "deep" / "trust-lists.json"));
  EXPECT_FALSE(std::filesystem::exists(prefs_file)) << "the preferences file is not made";
}

}  // namespace trustlists_path_test
