#include "app/tools/plugins/manifest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "plugin_fixture.h"

namespace plugins = tirven::plugins;
namespace fs = std::filesystem;
using tirven::plugin_testing::make_plugin;
using tirven::plugin_testing::write_file;

namespace {

std::string plugin_testing_text() { return tirven::plugin_testing::manifest_text("probe"); }

std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

std::string json_escaped(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

TEST(PluginIds, FollowTheCharacterLengthAndDotRules) {
  struct Case {
    std::string id;
    bool dots;
    bool valid;
  };
  const std::vector<Case> cases{
      {"tools", true, true},          {"acme.pdf.tools", true, true}, {"acme.tools", false, false},
      {"a-b_c9", false, true},        {"Upper", true, false},         {"upPer", true, false},
      {".hidden", true, false},       {"a..b", true, false},          {"-dash", true, false},
      {"_low", true, false},          {"", true, false},              {"9lives", false, true},
      {std::string(100, 'a'), true, true}, {std::string(101, 'a'), true, false},
      {"sp ace", true, false},        {"ümlaut", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(plugins::valid_id(c.id, c.dots), c.valid) << c.id << " dots " << c.dots;
}

TEST(PluginPaths, SafeRelativeAcceptsOnlyPathsInsideTheFolder) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"run.sh", true},   {"bin/run", true},     {"bin//run", true},   {"bin/./run", true},
      {"bin/", true},     {"", false},           {"/bin/sh", false},   {"bin\\run", false},
      {"c:run", false},   {"./run", false},      {"../run", false},    {"bin/../run", false},
      {"..", false},      {"bin/..", false},     {".hidden", true},    {"a..b", true},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(plugins::safe_relative(text), safe) << text;
}

class PluginManifest : public ::testing::Test {
 protected:
  quorsel_core::testing::TempFile scratch_{"x"};
  fs::path dir_ = scratch_.folder() / "plugin";

  void SetUp() override { make_plugin(dir_, "probe"); }
  std::expected<plugins::Manifest, std::string> read_text(const std::string& text) {
    write_file(dir_ / "plugin.json", text);
    return plugins::read_manifest(dir_);
  }
};

std::string command_manifest(const std::string& commands) {
  return R"({"manifest_version":1,"id":"probe","name":"Probe","version":"1","commands":[)" + commands + "]}";
}

TEST_F(PluginManifest, ReadsEveryFieldWithItsDefaults) {
  auto m = read_text(R"({"manifest_version":1,"id":"acme.probe","name":"Probe","version":"2.0",
    "permissions":["network","network"],"extra":{"ignored":[1,2]},
    "commands":[{"id":"run","label":"Run","exec":"run.sh","args":["{x}","--y"],"timeout_seconds":null},
                {"id":"two","label":"Two","exec":"run.sh","needs_document":false,"timeout_seconds":5,"keywords":"k"}]})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->id, "acme.probe");
  EXPECT_EQ(m->author, "");
  EXPECT_TRUE(m->has("network"));
  EXPECT_FALSE(m->has("write-files"));
  ASSERT_EQ(m->commands.size(), 2u);
  EXPECT_EQ(m->commands[0].args, (std::vector<std::string>{"{x}", "--y"}));
  EXPECT_TRUE(m->commands[0].needs_document);
  EXPECT_FALSE(m->commands[0].timeout_seconds);
  EXPECT_FALSE(m->commands[1].needs_document);
  EXPECT_EQ(m->commands[1].timeout_seconds, 5u);
  EXPECT_EQ(m->commands[1].keywords, "k");

  // The array form: values in declaration order, trailing ones defaulted.
  auto a = read_text(R"([1,"probe","Probe","1","","",[],[["run","Run","run.sh"]]])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->commands.at(0).exec, "run.sh");
}

TEST_F(PluginManifest, RefusesFilesThatAreNotOneStrictJsonObject) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\xEF\xBB\xBF" + plugin_testing_text(), "plugin.json is not valid: "},
      {"{\"id\":\"\xFF\"}", "plugin.json could not be read: "},
      {R"({"manifest_version":1,"manifest_version":1})", "plugin.json is not valid: "},
      {R"({"manifest_version":1,"id":null})", "plugin.json is not valid: invalid type: null"},
      {plugin_testing_text() + " x", "plugin.json is not valid: "},
      {R"({"manifest_version":1,"id":"probe","name":"P","version":"1"})",
       "plugin.json is not valid: missing field `commands`"},
      {"7", "plugin.json is not valid: invalid type: "},
  };
  for (const auto& [text, prefix] : cases) {
    auto m = read_text(text);
    ASSERT_FALSE(m) << text;
    EXPECT_TRUE(m.error().starts_with(prefix)) << text << " -> " << m.error();
  }
}

TEST_F(PluginManifest, SizeLimitIsOneMebibyteAndLinksAreRefused) {
  std::string text = plugin_testing_text();
  text.resize(plugins::kManifestMaxBytes, ' ');
  EXPECT_TRUE(read_text(text)) << "exactly 1 MiB";
  text.push_back(' ');
  EXPECT_EQ(read_text(text).error(), "plugin.json is not a regular file under 1 MB");

  write_file(scratch_.folder() / "elsewhere.json", plugin_testing_text());
  fs::remove(dir_ / "plugin.json");
  fs::create_symlink(scratch_.folder() / "elsewhere.json", dir_ / "plugin.json");
  EXPECT_EQ(plugins::read_manifest(dir_).error(), "plugin.json is not a regular file under 1 MB");
  fs::remove(dir_ / "plugin.json");
  EXPECT_EQ(plugins::read_manifest(dir_).error(), "there is no plugin.json");
}

TEST_F(PluginManifest, ReportsEveryBrokenRuleInOrder) {
  std::string commands;
  for (int i = 0; i < 60; ++i)
    commands += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(i) + R"(","label":"L","exec":"run.sh"})";
  auto m = read_text(R"({"manifest_version":2,"id":"Probe","name":"","version":"1","commands":[)" + commands + "]}");
  EXPECT_EQ(m.error(),
            "manifest_version 2 is not supported (expected 1); the id “Probe” must use lowercase "
            "letters, digits, “.”, “-” and “_”; the name must have 1 to 80 characters; a plug-in "
            "needs 1 to 50 commands");

  struct Case {
    std::string manifest;
    std::string error;  // empty: valid
  };
  const std::string ok = R"("label":"L","exec":"run.sh")";
  const std::vector<Case> cases{
      {command_manifest(R"({"id":"a",)" + ok + R"(},{"id":"a",)" + ok + "}"),
       "the command id “a” is used twice"},
      {command_manifest(R"({"id":"a",)" + ok + R"(},{"id":"a",)" + ok + R"(},{"id":"a",)" + ok + "}"),
       "the command id “a” is used twice; the command id “a” is used twice"},
      {command_manifest(R"({"id":"a.b",)" + ok + "}"),
       "the command id “a.b” must use lowercase letters, digits, “-” and “_”"},
      {command_manifest(R"({"id":"a","label":"  ","exec":"run.sh"})"),
       "the command “a” needs a label of 1 to 80 characters"},
      {command_manifest(R"({"id":"a","label":")" + std::string(80, 'x') + R"(","exec":"run.sh"})"), ""},
      {command_manifest(R"({"id":"a","label":")" + std::string(81, 'x') + R"(","exec":"run.sh"})"),
       "the command “a” needs a label of 1 to 80 characters"},
      // Characters, not bytes: 80 two-byte letters fit.
      {R"({"manifest_version":1,"id":"p","name":")" + repeat("é", 80) + R"(","version":"1","commands":[{"id":"a",)" + ok + "}]}",
       ""},
      {R"({"manifest_version":1,"id":"p","name":"P","version":")" + std::string(41, '1') +
           R"(","commands":[{"id":"a",)" + ok + "}]}",
       "the version must have 1 to 40 characters"},
      {R"({"manifest_version":1,"id":"p","name":"P","version":"1","permissions":["network","spy"],"commands":[{"id":"a",)" +
           ok + "}]}",
       "unknown permission “spy”"},
      {command_manifest(R"({"id":"a","label":"L","exec":"run.sh","timeout_seconds":0})"),
       "the command “a” has a timeout outside 1–3600 seconds"},
      {command_manifest(R"({"id":"a","label":"L","exec":"run.sh","timeout_seconds":1})"), ""},
      {command_manifest(R"({"id":"a","label":"L","exec":"run.sh","timeout_seconds":3600})"), ""},
      {command_manifest(R"({"id":"a","label":"L","exec":"run.sh","timeout_seconds":3601})"),
       "the command “a” has a timeout outside 1–3600 seconds"},
      {command_manifest(R"({"id":"a","label":"L","exec":"run.sh","timeout_seconds":null})"), ""},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.manifest);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.manifest << " -> " << r.error();
    } else {
      ASSERT_FALSE(r) << c.manifest;
      EXPECT_EQ(r.error(), c.error) << c.manifest;
    }
  }
}

TEST_F(PluginManifest, ProgramsMustBeRegularFilesInsideTheFolder) {
  write_file(scratch_.folder() / "outside.sh", "#!/bin/sh\n", 0755);
  fs::create_symlink(scratch_.folder() / "outside.sh", dir_ / "link.sh");
  fs::create_directories(dir_ / "bin");
  fs::create_symlink("../run.sh", dir_ / "bin" / "inner.sh");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/bin/sh", "must be a path inside the plug-in folder"},
      {"bin\\run.sh", "must be a path inside the plug-in folder"},
      {"c:run.sh", "must be a path inside the plug-in folder"},
      {"./run.sh", "must be a path inside the plug-in folder"},
      {"bin/../run.sh", "must be a path inside the plug-in folder"},
      {"link.sh", "is missing"},
      {"absent.sh", "is missing"},
      {"bin", "is missing"},
      {"bin/inner.sh", ""},
  };
  for (const auto& [exec, tail] : cases) {
    auto r = read_text(command_manifest(R"({"id":"a","label":"L","exec":")" + json_escaped(exec) + "\"}"));
    if (tail.empty()) {
      EXPECT_TRUE(r) << exec << " -> " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << exec;
    EXPECT_EQ(r.error(), "the program “" + exec + "” " + tail) << exec;
  }
}

}  // namespace
