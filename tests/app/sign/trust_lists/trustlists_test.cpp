#include "app/sign/trust_lists/trustlists.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/document/safety/diagnostics.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace tl = tirven::sign::trustlists;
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
      "name": "EU Trusted Lists",
      "location": "https://example.test/lotl.xml",
      "sequence": 18446744073709551615,
      "imported": "2026-12-01 09:30",
      "verification": "Checked against the pinned signer.",
      "pinned": true,
      "enabled": true,
      "lists": [
        {
          "territory": "BE",
          "sequence": 64,
          "anchors": 2,
          "problem": null
        },
        {
          "territory": "XX",
          "sequence": null,
          "anchors": 0,
          "problem": "not reachable"
        }
      ],
      "anchors": [
        {
          "der": "AA",
          "subject": "Root A",
          "territory": "BE",
          "provider": "P",
          "service": "S"
        },
        {
          "der": "AB",
          "subject": "",
          "territory": "",
          "provider": "",
          "service": ""
        }
      ]
    },
    {
      "id": "file:/x.pem",
      "name": "x.pem",
      "location": "/x.pem",
      "sequence": null,
      "imported": "",
      "verification": "",
      "pinned": false,
      "enabled": false,
      "lists": [],
      "anchors": [
        {
          "der": "AC",
          "subject": "",
          "territory": "",
          "provider": "",
          "service": ""
        }
      ]
    }
  ]
})";

TEST(TrustLists, ReadsAndWritesTheFileExactly) {
  auto stored = tl::deserialize(kWritten);
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_TRUE(stored->settings.auto_update);
  EXPECT_EQ(stored->settings.interval_days, 7u);
  EXPECT_EQ(stored->settings.last_check, -12);
  ASSERT_EQ(stored->sources.size(), 2u);
  const tl::Source& eu = stored->sources[0];
  EXPECT_EQ(eu.sequence, UINT64_MAX);
  EXPECT_TRUE(eu.pinned);
  ASSERT_EQ(eu.lists.size(), 2u);
  EXPECT_EQ(eu.lists[0], (tl::ListSummary{"BE", 64, 2, std::nullopt}));
  EXPECT_EQ(eu.lists[1], (tl::ListSummary{"XX", std::nullopt, 0, "not reachable"}));
  ASSERT_EQ(eu.anchors.size(), 2u);
  EXPECT_EQ(eu.anchors[0], (tl::StoredAnchor{"AA", "Root A", "BE", "P", "S"}));
  EXPECT_FALSE(stored->sources[1].enabled);
  EXPECT_EQ(tl::anchor_count(*stored), 2u);  // only the enabled source counts
  EXPECT_EQ(tl::serialize(*stored), kWritten);
}

// What a reader fills in for keys it is not given, and what it skips.
TEST(TrustLists, MissingKeysTakeTheirDefaultsAndUnknownKeysAreSkipped) {
  struct Case {
    const char* text;
    tl::Stored want;
  };
  tl::Source bare;
  tl::Source named;
  named.id = "eu";
  named.enabled = true;
  tl::Source with_anchor;
  with_anchor.anchors = {tl::StoredAnchor{"AA", "", "", "", ""}};
  with_anchor.lists = {tl::ListSummary{"", std::nullopt, 0, std::nullopt}};
  const Case cases[] = {
      {"{}", {}},
      {R"({"sources": []})", {}},
      {R"({"sources": [{}]})", {tl::Settings{}, {bare}}},
      {R"({"sources": [{"enabled": true, "id": "eu", "future": [1, {"x": null}]}], "later": 2})",
       {tl::Settings{}, {named}}},
      {R"({"sources": [{"anchors": [{"der": "AA", "x": 1}], "lists": [{}]}]})", {tl::Settings{}, {with_anchor}}},
      {R"({"sources": [{"sequence": null, "lists": []}]})", {tl::Settings{}, {bare}}},
  };
  for (const Case& c : cases) {
    auto got = tl::deserialize(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.text;
    EXPECT_EQ(tl::serialize(*got), tl::serialize(c.want)) << c.text;
  }
  const tl::Settings defaults;
  EXPECT_FALSE(defaults.auto_update);
  EXPECT_EQ(defaults.interval_days, 28u);
  EXPECT_EQ(defaults.lotl_url, tl::kOfficialLotl);
  EXPECT_FALSE(defaults.last_check.has_value());
  EXPECT_FALSE(defaults.pinned_file.has_value());
  const std::string written = tl::serialize(tl::Stored{});
  EXPECT_EQ(written.back(), '}');
  EXPECT_NE(written.find("\"last_check\": null"), std::string::npos);
  EXPECT_NE(written.find("\"pinned_file\": null"), std::string::npos);
}

TEST(TrustLists, RefusesRepeatedKeysWrongKindsAndTrailingText) {
  for (const char* text : {R"({"settings": {"auto_update": true, "auto_update": false}})",
                           R"({"sources": [], "sources": []})",
                           R"({"sources": [{"id": "a", "id": "b"}]})",
                           R"({"settings": {"interval_days": -1}})",
                           R"({"settings": {"last_check": 1.5}})",
                           R"({"sources": [1]})",
                           R"({"sources": {}})",
                           R"({"sources": [{"sequence": -1}]})",
                           R"({"sources": [{"enabled": "yes"}]})",
                           R"({"sources": [{"pinned": null}]})",
                           R"({"sources": [{"name": 3}]})",
                           R"({"sources": [{"lists": [{"anchors": -2}]}]})",
                           R"({"sources": [{"lists": [{"anchors": null}]}]})",
                           R"({"sources": [{"lists": [{"problem": 1}]}]})",
                           R"({"sources": [{"lists": [{"territory": "a", "territory": "b"}]}]})",
                           R"({"sources": [{"anchors": [{"der": null}]}]})",
                           R"({"sources": [{"anchors": [{"service": true}]}]})",
                           R"({"sources": [{"anchors": "AA"}]})",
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
  ASSERT_TRUE(tl::wait_written(std::chrono::seconds(120)));  // the writer's thread writes it
  auto back = tl::deserialize([&] {
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->settings.auto_update);
}

}  // namespace
