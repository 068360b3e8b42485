// The command catalogue, new steps with their defaults, and the ready-made sequences.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "actions/catalogue.h"
#include "actions/sequence.h"

namespace {

namespace qa = quorsel_actions;
namespace sq = quorsel_actions::sequence;

TEST(ActionCatalogue, RowsAreDistinctKnownKindsAndOnlyTheLastSixAreNotRunnable) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < qa::COMMANDS.size(); ++i) {
    const auto& row = qa::COMMANDS[i];
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_FALSE(row.title.empty()) << row.name;
    EXPECT_FALSE(row.description.empty()) << row.name;
    EXPECT_EQ(row.runnable, i < 19) << row.name;
    for (const auto& d : row.defaults) {
      EXPECT_TRUE(d.kind == "text" || d.kind == "boolean" || d.kind == "integer" || d.kind == "string")
          << row.name << " " << d.name;
    }
  }
  EXPECT_EQ(qa::find_command("DocSecurity")->title, "Encrypt with Password");
  EXPECT_EQ(qa::find_command("docsecurity"), nullptr);
}

TEST(ActionCatalogue, TitlesFallBackToTheName) {
  EXPECT_EQ(qa::command_title("Cpt:CapturePages"), "Recognize Text (OCR)");
  EXPECT_EQ(qa::command_title("Tirven:OCR"), "Recognize Text (OCR)");
  EXPECT_EQ(qa::command_title("COMP:AddHeadFoot"), "Add Header & Footer");
  EXPECT_EQ(qa::command_title("Vendor:Unknown"), "Vendor:Unknown");
}

sq::Sequence one_step(sq::Command c) {
  sq::Sequence s;
  s.groups.push_back(sq::Group{"g", {std::move(c)}});
  return s;
}

TEST(ActionCatalogue, NewCommandCarriesTheDefaultsAndIsWrittenWithBothFlags) {
  const auto wm = qa::new_command("COMP:AddWatermark");
  EXPECT_FALSE(wm.pause_before);
  EXPECT_EQ(wm.prompt_user, std::optional<bool>(false));
  const std::vector<sq::Item> expected = {
      {"Text", "text", "CONFIDENTIAL", {}, false}, {"FontSize", "integer", "72", {}, false},
      {"Opacity", "integer", "25", {}, false},     {"Rotation", "integer", "45", {}, false},
      {"Color", "text", "#FF0000", {}, false},     {"Behind", "boolean", "false", {}, false}};
  EXPECT_EQ(wm.items, expected);
  const std::string text = sq::write(one_step(wm));
  EXPECT_NE(text.find("\t\t<Command name=\"COMP:AddWatermark\" pauseBefore=\"false\" promptUser=\"false\">\r\n"
                      "\t\t\t<Items>\r\n\t\t\t\t<Item name=\"Text\" type=\"text\" value=\"CONFIDENTIAL\"/>\r\n"),
            std::string::npos)
      << text;

  // Empty defaults are empty values, not absent ones.
  const auto info = qa::new_command("GeneralInfo");
  ASSERT_EQ(info.items.size(), 4u);
  for (const auto& it : info.items) EXPECT_EQ(it.value, std::optional<std::string>("")) << it.name;

  const auto unknown = qa::new_command("Vendor:Unknown");
  EXPECT_TRUE(unknown.items.empty());
  EXPECT_NE(sq::write(one_step(unknown))
                .find("\r\n\t\t<Command name=\"Vendor:Unknown\" pauseBefore=\"false\" promptUser=\"false\"/>\r\n"),
            std::string::npos);
}

TEST(ActionCatalogue, BuiltinSequences) {
  const auto all = qa::builtin();
  struct Expect {
    const char* title;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  };
  const std::vector<Expect> expected = {
      {"Prepare for Distribution",
       {{"Clean up and brand", {"RemoveHiddenInfo", "COMP:AddWatermark", "COMP:AddHeadFoot", "WorkflowPlaybackSaveFiles"}}}},
      {"Publish Sensitive Information",
       {{"Redact, remove and reduce", {"Tirven:SearchAndRedact", "RemoveHiddenInfo", "ReduceFileSize"}},
        {"Protect and save", {"DocSecurity", "WorkflowPlaybackSaveFiles"}}}},
      {"Optimize Scanned Documents", {{"Enhance", {"Scan:OPT", "WorkflowPlaybackSaveFiles"}}}},
      {"Make Accessible (basic)",
       {{"Prepare", {"OpenInfo", "SetReadingLanguage", "SetTabOrder", "WorkflowPlaybackSaveFiles"}}}},
      {"Bates Number Files", {{"Number", {"Tirven:BatesNumbering", "WorkflowPlaybackSaveFiles"}}}},
  };
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& s = all[i];
    EXPECT_EQ(s.title, expected[i].title);
    EXPECT_FALSE(s.description.empty());
    EXPECT_EQ(s.major_version, 1u);
    EXPECT_EQ(s.minor_version, 0u);
    ASSERT_EQ(s.groups.size(), expected[i].groups.size()) << s.title;
    for (std::size_t g = 0; g < s.groups.size(); ++g) {
      EXPECT_EQ(s.groups[g].label, expected[i].groups[g].first);
      const auto& names = expected[i].groups[g].second;
      ASSERT_EQ(s.groups[g].steps.size(), names.size()) << s.title;
      for (std::size_t k = 0; k < names.size(); ++k) {
        const auto* c = std::get_if<sq::Command>(&s.groups[g].steps[k]);
        ASSERT_NE(c, nullptr) << s.title;
        EXPECT_EQ(*c, qa::new_command(names[k])) << s.title << " " << names[k];
      }
    }
  }
  // As delivered, the redaction sequence has no search terms yet.
  EXPECT_EQ(std::get<sq::Command>(all[1].groups[0].steps[0]).text("Terms"), "");
}

// Its document properties step with empty values would erase every file's title, author,
// subject and keywords.
TEST(ActionCatalogue, ScannedDocumentsSequenceLeavesDocumentPropertiesAlone) {
  const auto scanned = qa::builtin()[2];
  for (const auto& g : scanned.groups) {
    for (const auto& step : g.steps) {
      const auto* c = std::get_if<sq::Command>(&step);
      ASSERT_NE(c, nullptr);
      EXPECT_NE(c->name, "GeneralInfo");
    }
  }
}

}  // namespace
