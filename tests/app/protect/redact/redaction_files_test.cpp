#include "app/protect/redact/redaction_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/protect/policies/store.h"
#include "pdf_fixture.h"

namespace fs = std::filesystem;

namespace redaction_files_test {

namespace store = tirven::protect::store;
using quorsel_core::redact::Align;
using quorsel_core::redact::Appearance;
using quorsel_core::sensitive::Pattern;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;

std::string slurp_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Each case starts from a settings folder holding only the one file (or none).
struct Folder {
  TempFile scratch{"x"};
  ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  void hold(std::string_view name, const std::optional<std::string>& text) {
    fs::remove(scratch.folder() / name);
    if (text) put_file(scratch.folder() / name, *text);
  }
};

TEST(RedactionSettings, CodeSetsFallBackToTheBuiltInOnesOnlyWhenTheFileDoesNotRead) {
  Folder f;
  const std::vector<store::CodeSet> builtin = store::default_code_sets();
  ASSERT_EQ(builtin.size(), 2u);
  EXPECT_EQ(builtin[0].name, "US FOIA exemptions");
  ASSERT_EQ(builtin[0].codes.size(), 14u);
  EXPECT_EQ(builtin[0].codes[0], (store::Code{"(b)(1)", "National defense or foreign policy information properly classified"}));
  EXPECT_EQ(builtin[0].codes[8], (store::Code{"(b)(7)(C)", "Law enforcement: personal privacy"}));
  EXPECT_EQ(builtin[0].codes[13].code, "(b)(9)");
  EXPECT_EQ(builtin[1].name, "General");
  ASSERT_EQ(builtin[1].codes.size(), 4u);
  EXPECT_EQ(builtin[1].codes[3], (store::Code{"Redacted", "Removed before release"}));

  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::vector<store::CodeSet> want;
  };
  for (const Case& c : std::vector<Case>{
           {"no file", std::nullopt, builtin},
           {"an empty list wins", "[]\n", {}},
           {"every key may be absent", R"([{"codes":[{}]},{"name":"N"}])", {{"", {{"", ""}}}, {"N", {}}}},
           {"unknown keys skipped", R"([{"name":"A","x":[1],"codes":[{"description":"d","code":"c","y":null}]}])",
            {{"A", {{"c", "d"}}}}},
           {"wrong type", R"([{"name":1}])", builtin},
           {"a code that is no object", R"j([{"codes":["(b)(6)"]}])j", builtin},
           {"key twice", R"([{"name":"A","name":"B"}])", builtin},
           {"text after the list", "[] x", builtin},
           {"not a list", R"({"name":"A"})", builtin},
       }) {
    f.hold(store::kCodesFile, c.file);
    EXPECT_EQ(store::code_sets(), c.want) << c.what;
  }
}

TEST(RedactionSettings, ProfilesFileIsReadWholeOrNotAtAll) {
  Folder f;
  store::Profile full{"Case 12", {{"Jane Roe", "(b)(6)"}, {"Acme", ""}}, {Pattern::Phone, Pattern::IpAddress},
                      {"[0-9]{4}"}, true, false, true};
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::vector<store::Profile> want;
  };
  for (const Case& c : std::vector<Case>{
           {"no file", std::nullopt, {}},
           {"every key may be absent", "[{}]", {store::Profile{}}},
           {"all keys", R"j([{"name":"Case 12","terms":[["Jane Roe","(b)(6)"],["Acme",""]],"patterns":["Phone","IpAddress"],)j"
                        R"("regexes":["[0-9]{4}"],"whole_words":true,"case_sensitive":false,"auto_size":true,"later":1}])",
            {full}},
           {"a pattern outside the seven", R"([{"name":"ok"},{"patterns":["Phone","Passport"]}])", {}},
           {"a term of one text", R"([{"terms":[["Jane"]]}])", {}},
           {"a term of three texts", R"([{"terms":[["a","b","c"]]}])", {}},
           {"a term with a number", R"([{"terms":[["a",1]]}])", {}},
           {"a switch as text", R"([{"whole_words":"true"}])", {}},
           {"a profile as a list", R"([["n"]])", {}},
       }) {
    f.hold(store::kProfilesFile, c.file);
    EXPECT_EQ(store::profiles(), c.want) << c.what;
  }

  // The unreadable file is not lost when the next save replaces it.
  const std::string bad = R"([{"name":"mine","patterns":["Passport"]}])";
  f.hold(store::kProfilesFile, bad);
  ASSERT_TRUE(store::profiles().empty());
  ASSERT_TRUE(store::save(store::kProfilesFile, std::vector<store::Profile>{full}).has_value());
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(f.scratch.folder()))
    if (e.path().filename().string().starts_with("redaction-profiles.json.invalid-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp_file(aside[0]), bad);
  EXPECT_EQ(store::profiles(), std::vector<store::Profile>{full});
}

TEST(RedactionSettings, AppearanceFileGivesEachAbsentKeyItsDefault) {
  Folder f;
  Appearance fourteen;
  fourteen.font_size = 14;
  Appearance custom;
  custom.overlay_text = "WITHHELD";
  custom.align = Align::Right;
  custom.repeat = true;
  custom.fill = {0.5f, 0.25f, 1};
  struct Case {
    const char* what;
    std::optional<std::string> file;
    Appearance want;
  };
  for (const Case& c : std::vector<Case>{
           {"no file", std::nullopt, Appearance{}},
           {"empty object", "{}", Appearance{}},
           {"font size alone", R"({"font_size": 14})", fourteen},
           {"some keys", R"({"repeat":true,"align":"Right","overlay_text":"WITHHELD","fill":[0.5,0.25,1]})", custom},
           {"wrong type", R"({"repeat":"yes"})", Appearance{}},
           {"unknown alignment", R"({"align":"Justify"})", Appearance{}},
           {"text after", "{} {}", Appearance{}},
           {"a list of numbers", "[1, 2]", Appearance{}},
       }) {
    f.hold(store::kAppearanceFile, c.file);
    EXPECT_EQ(store::appearance(), c.want) << c.what;
  }
}

TEST(RedactionSettings, FilesAreWrittenByteForByteAndReadBack) {
  Folder f;
  const std::vector<store::Profile> profiles{
      {"P \"1\"", {{"Jane", ""}}, {Pattern::CreditCard}, {"a\\d"}, false, true, false}, {}};
  ASSERT_TRUE(store::save(store::kProfilesFile, profiles).has_value());
  EXPECT_EQ(slurp_file(f.scratch.folder() / store::kProfilesFile),
            "[\n"
            "  {\n"
            "    \"name\": \"P \\\"1\\\"\",\n"
            "    \"terms\": [\n"
            "      [\n"
            "        \"Jane\",\n"
            "        \"\"\n"
            "      ]\n"
            "    ],\n"
            "    \"patterns\": [\n"
            "      \"CreditCard\"\n"
            "    ],\n"
            "    \"regexes\": [\n"
            "      \"a\\\\d\"\n"
            "    ],\n"
            "    \"whole_words\": false,\n"
            "    \"case_sensitive\": true,\n"
            "    \"auto_size\": false\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"\",\n"
            "    \"terms\": [],\n"
            "    \"patterns\": [],\n"
            "    \"regexes\": [],\n"
            "    \"whole_words\": false,\n"
            "    \"case_sensitive\": false,\n"
            "    \"auto_size\": false\n"
            "  }\n"
            "]");
  EXPECT_EQ(store::profiles(), profiles);

  const std::vector<store::CodeSet> sets{{"Court", {{"(c)", "Sealed\tby order"}}}, {"Empty", {}}};
  ASSERT_TRUE(store::save(store::kCodesFile, sets).has_value());
  EXPECT_EQ(slurp_file(f.scratch.folder() / store::kCodesFile),
            "[\n"
            "  {\n"
            "    \"name\": \"Court\",\n"
            "    \"codes\": [\n"
            "      {\n"
            "        \"code\": \"(c)\",\n"
            "        \"description\": \"Sealed\\tby order\"\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"Empty\",\n"
            "    \"codes\": []\n"
            "  }\n"
            "]");
  EXPECT_EQ(store::code_sets(), sets);

  Appearance look;
  look.overlay_text = "WITHHELD";
  look.repeat = true;
  look.align = Align::Center;
  ASSERT_TRUE(store::save(store::kAppearanceFile, look).has_value());
  const std::string colours = "    0.0,\n    0.0,\n    0.0\n";
  EXPECT_EQ(slurp_file(f.scratch.folder() / store::kAppearanceFile),
            "{\n"
            "  \"fill\": [\n" + colours + "  ],\n"
            "  \"overlay_text\": \"WITHHELD\",\n"
            "  \"font_size\": 10.0,\n"
            "  \"text_color\": [\n    1.0,\n    1.0,\n    1.0\n  ],\n"
            "  \"align\": \"Center\",\n"
            "  \"repeat\": true,\n"
            "  \"mark_color\": [\n    0.86,\n    0.12,\n    0.16\n  ]\n"
            "}");
  EXPECT_EQ(store::appearance(), look);
  EXPECT_EQ(store::write_appearance(look), slurp_file(f.scratch.folder() / store::kAppearanceFile));
}

store::Profile named_profile(std::string name) {
  store::Profile p;
  p.name = std::move(name);
  return p;
}

TEST(RedactionSettings, ImportTakesOneRecordOrAList) {
  const std::string profile = R"({"name":"A","patterns":["Email"]})";
  const store::Profile a{"A", {}, {Pattern::Email}, {}, false, false, false};
  const store::Profile b = named_profile("B");
  struct ProfileCase {
    const char* what;
    std::string text;
    std::optional<std::vector<store::Profile>> want;
  };
  for (const ProfileCase& c : std::vector<ProfileCase>{
           {"one profile", profile + "\n", std::vector{a}},
           {"a list", "[" + profile + R"(,{"name":"B"}])", std::vector{a, b}},
           {"an empty list", "[]", std::vector<store::Profile>{}},
           {"text after one", profile + " x", std::nullopt},
           {"text after a list", "[" + profile + "]]", std::nullopt},
           {"a code set is no profile", R"({"name":"A","codes":[]})", std::vector{named_profile("A")}},
           {"a foreign pattern", R"({"patterns":["Face"]})", std::nullopt},
           {"not JSON", "name=A", std::nullopt},
       }) {
    const auto got = store::parse_profile_import(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.what;
    }
  }

  const std::string set = R"j({"name":"Court","codes":[{"code":"(c)"}]})j";
  const store::CodeSet court{"Court", {{"(c)", ""}}};
  struct SetCase {
    const char* what;
    std::string text;
    std::optional<std::vector<store::CodeSet>> want;
  };
  for (const SetCase& c : std::vector<SetCase>{
           {"one set", set, std::vector{court}},
           {"a list", "[" + set + "," + set + "]\t", std::vector{court, court}},
           {"text after one", set + "}", std::nullopt},
           {"text after a list", "[" + set + "] []", std::nullopt},
           {"a code of the wrong type", R"({"codes":[{"code":7}]})", std::nullopt},
           {"a bare string", R"("Court")", std::nullopt},
       }) {
    const auto got = store::parse_code_set_import(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.what;
    }
  }
}

}  // namespace redaction_files_test
