#include "app/digsig/trustlists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/diagnostics.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace tl = tirven::sign_extra::trustlists;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;

constexpr const char* kWritten = R"({
  "settings": {
    "auto_update": true,
    "interval_days": 7,
    "last_check": -12,
    "lotl_url": "",
    "pinned_file": null,
    "learnt_signers": [
      "AAEC"
    ],
    "include_timestamping": false
  },
  "sources": [
    {
      "id": "eu",
      "enabled": true,
      "anchors": [
        {
          "der": "AA"
        },
        {
          "der": "AB"
        }
      ],
      "future": 1
    },
    {
      "id": "file:/x.pem",
      "enabled": false,
      "anchors": [
        {
          "der": "AC"
        }
      ]
    }
  ]
})";

TEST(TrustLists, ReadsAndWritesTheFileExactlyKeepingSources) {
  auto stored = tl::deserialize(kWritten);
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_TRUE(stored->settings.auto_update);
  EXPECT_EQ(stored->settings.interval_days, 7u);
  EXPECT_EQ(stored->settings.last_check, -12);
  EXPECT_EQ(tl::anchor_count(*stored), 2u);  // only the enabled source counts
  EXPECT_EQ(tl::serialize(*stored), kWritten);
  // Missing keys take their defaults.
  auto empty = tl::deserialize("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->settings, tl::Settings{});
  EXPECT_EQ(empty->settings.interval_days, 28u);
}

TEST(TrustLists, RefusesRepeatedKeysWrongKindsAndTrailingText) {
  for (const char* text : {R"({"settings": {"auto_update": true, "auto_update": false}})",
                           R"({"sources": [{"id": "a", "id": "b"}]})",
                           R"({"settings": {"interval_days": -1}})",
                           R"({"settings": {"last_check": 1.5}})",
                           R"({"sources": [1]})",
                           R"({} x)",
                           R"([])"})
    EXPECT_FALSE(tl::deserialize(text).has_value()) << text;
}

TEST(TrustLists, TheGroupWritesTheStoreWhenTheBoxChanges) {
  fixture::TempFile scratch{"x"};
  fixture::ScopedEnv env{"XDG_CONFIG_HOME", scratch.folder().string().c_str()};
  const fs::path file = scratch.folder() / "tirven" / "trust-lists.json";
  ASSERT_EQ(tl::path(), file);
  tirven::testing::HeadlessGui gui;
  auto draw = [] {
    ImGui::Begin("w");
    tl::preferences();
    ImGui::End();
  };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(fs::exists(file));  // drawing alone writes nothing
  ASSERT_NE(gui.find_prefix("0 certificate(s) imported"), nullptr);
  const auto generation = tl::GENERATION.load();
  ASSERT_TRUE(gui.click("Update the EU Trusted Lists automatically every", draw));
  EXPECT_GT(tl::GENERATION.load(), generation);
  auto back = tl::deserialize([&] {
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->settings.auto_update);
}

}  // namespace
