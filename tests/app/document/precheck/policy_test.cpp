#include "app/document/precheck/policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace policy = tirven::policy;
using quorsel_core::testing::TempFile;
using LineKind = policy::WindowLine::Kind;

namespace {

constexpr const char* kUnreadableReason =
    "Your organization's policy file could not be read, so this feature is turned off.";

void write_text(const TempFile& file, const std::string& text) {
  file.write(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> all_ids() {
  std::vector<std::string> ids;
  for (const auto& f : policy::FEATURES) ids.emplace_back(f.id);
  return ids;
}

}  // namespace

TEST(Policy, MissingFileMeansNoPolicy) {
  TempFile folder("unused");
  const auto p = policy::Policy::load(folder.folder() / "policy.json", std::nullopt);
  EXPECT_EQ(p, policy::Policy{});
  for (const auto& f : policy::FEATURES) EXPECT_FALSE(p.reason(f.id)) << f.id;
  EXPECT_FALSE(policy::command_reason(p, "ai.ask"));
  EXPECT_EQ(policy::window_lines(p),
            (std::vector<policy::WindowLine>{{LineKind::Text, "No organization policy applies to this installation."}}));
}

TEST(Policy, DisabledFeatureGivesItsReasonAndWindow) {
  TempFile file("policy.json");
  write_text(file, "{\"disable\": [\"ai\"]}\n");
  const auto p = policy::Policy::load(file.path(), std::nullopt);
  ASSERT_EQ(p.source, file.path());
  EXPECT_FALSE(p.error);
  EXPECT_EQ(p.reason("ai"), "Turned off by your organization's policy.");
  EXPECT_EQ(policy::command_reason(p, "ai.summarize"), "Turned off by your organization's policy.");
  EXPECT_FALSE(policy::command_reason(p, "cloud.open"));
  EXPECT_FALSE(policy::command_reason(p, "aix.other"));

  std::vector<policy::WindowLine> expected{
      {LineKind::Title, "Organization policy"},
      {LineKind::Text, "Version: \u2014"},
      {LineKind::Text, "Source: " + file.path().string()},
      {LineKind::Separator, ""},
  };
  for (const auto& f : policy::FEATURES)
    expected.push_back({LineKind::Text, std::string(std::string(f.id) == "ai" ? "\u2715 Off \u2014 " : "\u2713 Allowed \u2014 ") + f.label});
  EXPECT_EQ(policy::window_lines(p), expected);
}

TEST(Policy, ReasonNamesThePolicyAndHeaderShowsItsFields) {
  const auto p = policy::Policy::parse(
      R"({"name": "Lab", "version": "3.1", "effective": "2026-01-01", "disable": ["cloud", "export"],
          "trusted_locations": ["/srv/forms", "/mnt/share"], "unknown": {"nested": [1, 2.5, null, true]}})");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->reason("cloud"), "Turned off by your organization's policy \u201cLab\u201d.");
  EXPECT_EQ(policy::command_reason(*p, "convert.word"), "Turned off by your organization's policy \u201cLab\u201d.");
  const auto lines = policy::window_lines(*p);  // no source: parse alone applies to nothing
  EXPECT_EQ(lines.size(), 1u);

  auto with_source = *p;
  with_source.source = "/etc/tirven/policy.json";
  const auto shown = policy::window_lines(with_source);
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], (policy::WindowLine{LineKind::Title, "Lab"}));
  EXPECT_EQ(shown[1].text, "Version: 3.1");
  EXPECT_EQ(shown[2].text, "In effect from: 2026-01-01");
  const std::vector<policy::WindowLine> tail(shown.end() - 4, shown.end());
  EXPECT_EQ(tail, (std::vector<policy::WindowLine>{{LineKind::Separator, ""},
                                                   {LineKind::Text, "Trusted locations:"},
                                                   {LineKind::Text, "\u2022 /srv/forms"},
                                                   {LineKind::Text, "\u2022 /mnt/share"}}));
  // Trusted locations turn nothing off.
  EXPECT_FALSE(p->reason("javascript"));
}

TEST(Policy, ForcedPreferencesFollowExactIds) {
  const auto exact = policy::Policy::parse(R"({"disable": ["javascript", "launch", "web-links"]})");
  ASSERT_TRUE(exact.has_value());
  const auto f = policy::forced(*exact);
  EXPECT_TRUE(f.javascript_off && f.launch_off && f.web_links_blocked);

  const auto other_case = policy::Policy::parse(R"({"disable": ["JavaScript", "Launch", "web_links", "bogus"]})");
  ASSERT_TRUE(other_case.has_value());
  const auto g = policy::forced(*other_case);
  EXPECT_FALSE(g.javascript_off || g.launch_off || g.web_links_blocked);
  for (const auto& feature : policy::FEATURES) EXPECT_FALSE(other_case->reason(feature.id));
}

struct Malformed {
  const char* name;
  const char* text;
  const char* message_start;
};

class PolicyMalformed : public ::testing::TestWithParam<Malformed> {};

// Every problem in the file turns every feature off and keeps the reader's message.
TEST_P(PolicyMalformed, FailsClosedWithTheReadersMessage) {
  TempFile file("policy.json");
  write_text(file, GetParam().text);
  const auto p = policy::Policy::load(file.path(), std::nullopt);
  ASSERT_TRUE(p.error.has_value());
  EXPECT_TRUE(p.error->starts_with(GetParam().message_start)) << *p.error;
  EXPECT_NE(p.error->find(" at line "), std::string::npos) << *p.error;
  EXPECT_NE(p.error->find(" column "), std::string::npos) << *p.error;
  EXPECT_EQ(p.name, "Unreadable policy");
  EXPECT_EQ(p.disable, all_ids());
  EXPECT_EQ(p.source, file.path());
  for (const auto& f : policy::FEATURES) EXPECT_EQ(p.reason(f.id), kUnreadableReason);
  const auto forced = policy::forced(p);
  EXPECT_TRUE(forced.javascript_off && forced.launch_off && forced.web_links_blocked);
  const auto lines = policy::window_lines(p);
  const auto error = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.kind == LineKind::Error; });
  ASSERT_NE(error, lines.end());
  EXPECT_EQ(error->text, "The policy file could not be read (" + *p.error + "); managed features are turned off.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyMalformed,
    ::testing::Values(
        Malformed{"VersionAsNumber", "{\"version\": 2}", "invalid type: integer `2`, expected a string at line 1 column "},
        Malformed{"DuplicateKey", "{\"name\": \"a\",\n \"name\": \"b\"}", "duplicate field `name` at line 2 column "},
        Malformed{"DisableNotAList", "{\"disable\": \"ai\"}", "invalid type: string \"ai\", expected a sequence"},
        Malformed{"DisableItemNotText", "{\"disable\": [\"ai\", 5]}", "invalid type: integer `5`, expected a string"},
        Malformed{"EffectiveNumber", "{\"effective\": 2026}", "invalid type: integer `2026`"},
        Malformed{"TrailingText", "{} {}", "trailing characters"},
        Malformed{"NotAnObject", "[\"ai\"]", "invalid type: sequence, expected a policy object"},
        Malformed{"Empty", "", "EOF while parsing a value"},
        Malformed{"Truncated", "{\"disable\": [\"ai\"", "EOF while parsing a list"},
        Malformed{"BadLiteral", "{\"name\": nope}", "expected value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Policy, FolderInPlaceOfTheFileIsUnreadable) {
  TempFile file("unused");
  const auto p = policy::Policy::load(file.folder(), std::nullopt);
  ASSERT_TRUE(p.error.has_value());
  EXPECT_EQ(p.disable, all_ids());
  EXPECT_EQ(p.source, file.folder());
}

TEST(Policy, UserPolicyOnlyAddsRestrictions) {
  TempFile system("policy.json");
  TempFile user("mine.json");
  write_text(system, R"({"name": "Corp", "disable": ["javascript"]})");

  // Trying to lift: an empty list, a missing file, a different name.
  write_text(user, R"({"name": "Me", "disable": []})");
  auto p = policy::Policy::load(system.path(), user.path());
  EXPECT_TRUE(p.disables("javascript"));
  EXPECT_EQ(p.name, "Corp");
  EXPECT_EQ(p.source, system.path());
  p = policy::Policy::load(system.path(), user.folder() / "missing.json");
  EXPECT_EQ(p.disable, std::vector<std::string>{"javascript"});

  // Adding: the union.
  write_text(user, R"({"disable": ["cloud", "javascript"]})");
  p = policy::Policy::load(system.path(), user.path());
  EXPECT_EQ(p.disable, (std::vector<std::string>{"javascript", "cloud"}));
  EXPECT_EQ(p.reason("cloud"), "Turned off by your organization's policy \u201cCorp\u201d.");

  // An unreadable user file can only turn more off.
  write_text(user, "{\"disable\": 1}");
  p = policy::Policy::load(system.path(), user.path());
  EXPECT_EQ(p.disable, all_ids());

  // A broken system file stays in force whatever the user names.
  write_text(system, "{\"version\": 2}");
  write_text(user, "{}");
  p = policy::Policy::load(system.path(), user.path());
  EXPECT_EQ(p.disable, all_ids());
  EXPECT_EQ(p.source, system.path());

  // Without a system file the user's file is the policy.
  write_text(user, R"({"disable": ["ai"]})");
  p = policy::Policy::load(system.folder() / "absent.json", user.path());
  EXPECT_EQ(p.disable, std::vector<std::string>{"ai"});
  EXPECT_EQ(p.source, user.path());
}

TEST(Policy, EscapesInTextsAreDecoded) {
  const auto p = policy::Policy::parse(R"({"name": "Caf\u00e9 \ud83d\ude00 \"Q\"\n"})");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->name, "Caf\u00e9 \U0001F600 \"Q\"\n");
  EXPECT_FALSE(policy::Policy::parse(R"({"name": "\ud800"})").has_value());
  EXPECT_FALSE(policy::Policy::parse("{\"name\": \"a\tb\"}").has_value());  // raw control character
}
