#include "app/protect/policies/store.h"

#include "app/share/cloud/share_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace fs = std::filesystem;

namespace store_test {

// A record as a feature module would keep one: two numbers that must be written shortest.
struct Swatch {
  std::string name;
  float size = 0;
  float ratio = 0;
};

std::expected<Swatch, tirven::json::Error> read_json(const tirven::json::Value& v, std::type_identity<Swatch>) {
  static constexpr std::array<std::string_view, 3> keys{"name", "size", "ratio"};
  Swatch out;
  auto given = tirven::json::read_record(v, keys, "a swatch",
                                         [&](std::size_t i, const tirven::json::Value& m) -> std::expected<void, tirven::json::Error> {
                                           if (i == 0) return tirven::json::read_text(m, out.name);
                                           auto f = tirven::json::to_float(m);
                                           if (!f) return std::unexpected(f.error());
                                           (i == 1 ? out.size : out.ratio) = *f;
                                           return {};
                                         });
  if (!given) return std::unexpected(given.error());
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (!(*given)[i]) return std::unexpected(tirven::json::missing_field(v, keys[i]));
  return out;
}

tirven::json::Value to_json(const Swatch& s) {
  auto out = tirven::json::Value::object();
  out.add("name", tirven::json::Value::of_string(s.name));
  out.add("size", tirven::json::Value::of_float(s.size));
  out.add("ratio", tirven::json::Value::of_float(s.ratio));
  return out;
}

namespace store = tirven::protect::store;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;
using Swatches = std::vector<Swatch>;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

TEST(SettingsStore, FolderFollowsThePrefsVariable) {
  struct Case {
    std::optional<std::string> prefs;
    std::optional<fs::path> dir;
  };
  const ScopedEnv xdg{"XDG_CONFIG_HOME", "/xdg/home"};
  for (const Case& c : std::vector<Case>{{"/some/where/preferences.json", fs::path("/some/where")},
                                         {"preferences.json", fs::path(".")},
                                         {"", std::nullopt},
                                         {"/", std::nullopt},
                                         {std::nullopt, fs::path("/xdg/home/tirven")}}) {
    const ScopedEnv prefs{"QUORSEL_PREFS", c.prefs};
    EXPECT_EQ(store::dir(), c.dir) << c.prefs.value_or("(unset)");
  }
}

// The sharing data folder lies inside the settings folder unless named on its own.
TEST(SettingsStore, SharingFolder) {
  struct Case {
    std::optional<std::string> share;
    std::optional<std::string> prefs;
    std::optional<fs::path> dir;
  };
  const ScopedEnv xdg{"XDG_CONFIG_HOME", "/xdg/home"};
  for (const Case& c : std::vector<Case>{{"/data/share-here", "/some/where/preferences.json", fs::path("/data/share-here")},
                                         {"/data/share-here", "", fs::path("/data/share-here")},
                                         {"", "/some/where/preferences.json", fs::path("/some/where/share")},
                                         {std::nullopt, "/some/where/preferences.json", fs::path("/some/where/share")},
                                         {std::nullopt, "preferences.json", fs::path("./share")},
                                         {std::nullopt, "", std::nullopt},
                                         {std::nullopt, std::nullopt, fs::path("/xdg/home/tirven/share")}}) {
    const ScopedEnv share{"QUORSEL_SHARE_DIR", c.share};
    const ScopedEnv prefs{"QUORSEL_PREFS", c.prefs};
    EXPECT_EQ(tirven::share::share_dir(), c.dir) << c.share.value_or("(unset)") << " " << c.prefs.value_or("(unset)");
  }
}

// Files written there go without following links; anything else keeps the usual rules.
TEST(SettingsStore, InsideTheSharingFolder) {
  struct Case {
    std::optional<std::string> share;
    fs::path path;
    bool inside;
  };
  const ScopedEnv prefs{"QUORSEL_PREFS", "/some/where/preferences.json"};
  const fs::path here = fs::current_path();
  for (const Case& c : std::vector<Case>{{"/data/share", "/data/share/cloud/a.pdf", true},
                                         {"/data/share/", "/data/share/remote.json", true},
                                         {"/data/share", "/data/share", false},
                                         {"/data/share", "/data/share/", false},
                                         {"/data/share", "/data/shared/a.pdf", false},
                                         {"/data/share", "/data/share/../a.pdf", false},
                                         {"/data/share", "/data/./share/x/./a.pdf", true},
                                         {"rel", here / "rel" / "a.pdf", true},
                                         {"rel", "rel/a.pdf", true},
                                         {"rel", "other/a.pdf", false},
                                         {std::nullopt, "/some/where/share/a.pdf", true},
                                         {std::nullopt, "/some/where/a.pdf", false}}) {
    const ScopedEnv share{"QUORSEL_SHARE_DIR", c.share};
    EXPECT_EQ(tirven::share::in_share_dir(c.path), c.inside) << c.share.value_or("(unset)") << " " << c.path;
  }
  const ScopedEnv none{"QUORSEL_PREFS", ""};
  const ScopedEnv share{"QUORSEL_SHARE_DIR", std::nullopt};
  EXPECT_FALSE(tirven::share::share_dir().has_value());
  EXPECT_FALSE(tirven::share::in_share_dir("/a.pdf"));
}

TEST(SettingsStore, SavesPrettyBytesIntoANewFolderAndReadsThemBack) {
  TempFile scratch("x");
  const fs::path folder = scratch.folder() / "a" / "b";
  const ScopedEnv prefs{"QUORSEL_PREFS", (folder / "preferences.json").string()};
  const Swatches list{{"Grüße \"q\"\n", 10.0f, 0.86f}, {"b", 0.1f, 3.0f}};
  ASSERT_TRUE(store::save("swatches.json", list).has_value());
  const std::string want =
      "[\n"
      "  {\n"
      "    \"name\": \"Grüße \\\"q\\\"\\n\",\n"
      "    \"size\": 10.0,\n"
      "    \"ratio\": 0.86\n"
      "  },\n"
      "  {\n"
      "    \"name\": \"b\",\n"
      "    \"size\": 0.1,\n"
      "    \"ratio\": 3.0\n"
      "  }\n"
      "]";
  EXPECT_EQ(slurp(folder / "swatches.json"), want);
  struct stat st {};
  ASSERT_EQ(::stat((folder / "swatches.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto back = store::load<Swatches>("swatches.json");
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].name, list[0].name);
  EXPECT_EQ((*back)[0].ratio, 0.86f);
  EXPECT_EQ((*back)[1].size, 0.1f);
  ASSERT_TRUE(store::save("empty.json", Swatches{}).has_value());
  EXPECT_EQ(slurp(folder / "empty.json"), "[]");
}

TEST(SettingsStore, ReadsOnlyWhatIsItsRecord) {
  TempFile scratch("x");
  const ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  const std::string one = R"({"name":"a","size":1,"ratio":2)";
  auto nested = [&](int depth) {
    return "[" + one + R"(,"extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}]";
  };
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::size_t> count;  // none: unreadable
  };
  for (const Case& c : std::vector<Case>{
           {"empty list, white space after", "[] \t\r\n", 0},
           {"other text after", "[] x", std::nullopt},
           {"unknown key skipped", "[" + one + R"(,"later":{"x":[1]}}])", 1},
           {"key twice", "[" + one + R"(,"name":"b"}])", std::nullopt},
           {"key missing", R"([{"name":"a","size":1}])", std::nullopt},
           {"wrong type", R"([{"name":1,"size":1,"ratio":2}])", std::nullopt},
           {"not a list", one + "}", std::nullopt},
           {"nested 127 deep", nested(125), 1},
           {"nested 128 deep", nested(126), std::nullopt},
           {"not UTF-8", "[{\"name\":\"\xff\",\"size\":1,\"ratio\":2}]", std::nullopt},
       }) {
    put(scratch.folder() / "s.json", c.text);
    const auto got = store::load<Swatches>("s.json");
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->size(), *c.count) << c.what;
    }
  }
  fs::remove(scratch.folder() / "s.json");
  EXPECT_FALSE(store::load<Swatches>("s.json").has_value());
  fs::create_directory(scratch.folder() / "s.json");
  EXPECT_FALSE(store::load<Swatches>("s.json").has_value()) << "a folder is no file";
}

TEST(SettingsStore, NoFolderMeansNoneAndAnError) {
  const ScopedEnv prefs{"QUORSEL_PREFS", ""};
  EXPECT_FALSE(store::load<Swatches>("swatches.json").has_value());
  const auto saved = store::save("swatches.json", Swatches{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "There is no settings folder.");
}

TEST(SettingsStore, BareNameLivesInTheWorkingFolder) {
  TempFile scratch("x");
  const fs::path was = fs::current_path();
  fs::current_path(scratch.folder());
  {
    const ScopedEnv prefs{"QUORSEL_PREFS", "preferences.json"};
    const auto saved = store::save("swatches.json", Swatches{{"w", 1, 1}});
    EXPECT_TRUE(saved.has_value());
  }
  fs::current_path(was);
  EXPECT_TRUE(fs::is_regular_file(scratch.folder() / "swatches.json"));
}

TEST(SettingsStore, AnUnreadableFileIsKeptAsideBeforeItIsReplaced) {
  TempFile scratch("x");
  const ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  const std::string old = R"([{"name":"only in here","size":1}])";  // lacks "ratio"
  put(scratch.folder() / "swatches.json", old);
  ASSERT_TRUE(store::save("swatches.json", Swatches{{"new", 2, 2}}).has_value());
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(scratch.folder()))
    if (e.path().filename().string().starts_with("swatches.json.invalid-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), old);
  ASSERT_TRUE(store::load<Swatches>("swatches.json").has_value());

  // A file that reads is replaced without a copy.
  ASSERT_TRUE(store::save("swatches.json", Swatches{}).has_value());
  std::size_t copies = 0;
  for (const auto& e : fs::directory_iterator(scratch.folder()))
    copies += e.path().filename().string().find(".invalid-") != std::string::npos;
  EXPECT_EQ(copies, 1u);
}

TEST(SettingsStore, AFailedWriteNamesTheFileAndLeavesTheOldOne) {
  TempFile scratch("x");
  const ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  // A folder in the file's place cannot be replaced by a file, not even by root.
  fs::create_directory(scratch.folder() / "swatches.json");
  put(scratch.folder() / "swatches.json" / "inside", "kept");
  const auto saved = store::save("swatches.json", Swatches{{"x", 1, 1}});
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("swatches.json could not be saved: ")) << saved.error();
  EXPECT_EQ(slurp(scratch.folder() / "swatches.json" / "inside"), "kept");

  // A folder that cannot be made gives the system's reason alone.
  put(scratch.folder() / "plain", "file");
  const ScopedEnv deeper{"QUORSEL_PREFS", (scratch.folder() / "plain" / "sub" / "p.json").string()};
  const auto made = store::save("swatches.json", Swatches{});
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace store_test
