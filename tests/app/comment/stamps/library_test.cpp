#include "app/comment/stamps/library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "image_files.h"
#include "pdf_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace sl = tirven::stamp_library;
namespace fixture = quorsel_core::testing;

struct StampFolderTest : ::testing::Test {
  fs::path root;
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "stamps-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    dir = root / "lib";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 200);
    return *quorsel_core::images::encode_png(rgba, w, h);
  }
  std::vector<fs::path> entries(const fs::path& folder) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A 3 x 2 GIF in two colours.
std::vector<std::uint8_t> stamp_gif() {
  return fixture::gif_file(3, 2, {{255, 0, 0}, {0, 0, 255}}, -1, {{0, 0, 3, 2, false, {0, 1, 0, 1, 0, 1}}});
}

sl::Library stamp_sample_library() {
  sl::Library lib;
  lib.categories = {"My Stamps", "Dynamic"};
  lib.stamps.push_back({"s1", "logo", "My Stamps", sl::ImageKind{"s1.png"}, true, 1.0f});
  lib.stamps.push_back({"s2", "Page", "My Stamps", sl::PdfKind{"s2.pdf"}, false, 0.5f});
  lib.stamps.push_back({"s3", "Élan", "Dynamic", sl::DynamicKind{"OK", "By <author>", {40, 90, 190}}, false, 1.0f});
  return lib;
}

TEST(StampLibraryFormat, WritesTheIndexExactlyAndReadsItBack) {
  const std::string want = R"({
  "categories": [
    "My Stamps",
    "Dynamic"
  ],
  "stamps": [
    {
      "id": "s1",
      "name": "logo",
      "category": "My Stamps",
      "kind": {
        "Image": {
          "file": "s1.png"
        }
      },
      "favorite": true,
      "opacity": 1.0
    },
    {
      "id": "s2",
      "name": "Page",
      "category": "My Stamps",
      "kind": {
        "Pdf": {
          "file": "s2.pdf"
        }
      },
      "favorite": false,
      "opacity": 0.5
    },
    {
      "id": "s3",
      "name": "Élan",
      "category": "Dynamic",
      "kind": {
        "Dynamic": {
          "text": "OK",
          "line2": "By <author>",
          "color": [
            40,
            90,
            190
          ]
        }
      },
      "favorite": false,
      "opacity": 1.0
    }
  ]
})";
  EXPECT_EQ(stamp_sample_library().serialize(), want);
  auto back = sl::Library::deserialize(want);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(back->categories, stamp_sample_library().categories);
  EXPECT_EQ(back->stamps, stamp_sample_library().stamps);
  EXPECT_EQ(sl::Library{}.serialize(), "{\n  \"categories\": [],\n  \"stamps\": []\n}");
}

TEST(StampLibraryFormat, ReadsWhatTheFileMayLeaveOutAndRefusesTheRest) {
  const std::string image = R"({"id":"a","name":"A","category":"C","kind":{"Image":{"file":"a.png"}}})";
  struct Row {
    std::string text;
    bool valid;
    std::size_t categories = 0;
    std::size_t stamps = 0;
  };
  const Row rows[] = {
      {"{}", true},
      {R"({"stamps":[)" + image + "]}", true, 0, 1},
      {R"({"categories":["C"],"stamps":[)" + image + "], \"extra\": 5}\n  ", true, 1, 1},
      {R"({"stamps":[{"id":"a","name":"A","category":"C","kind":{"Image":{"file":"a.png"}},"opacity":5,"x":1}]})", true,
       0, 1},
      // One unknown kind, a bare kind name or a kind with two keys spoils the whole file.
      {R"({"stamps":[)" + image + R"(,{"id":"b","name":"B","category":"C","kind":{"Svg":{"file":"b.svg"}}}]})", false},
      {R"({"stamps":[{"id":"b","name":"B","category":"C","kind":"Image"}]})", false},
      {R"({"stamps":[{"id":"b","name":"B","category":"C","kind":{"Image":{"file":"b.png"},"Pdf":{"file":"b.pdf"}}}]})",
       false},
      {R"({"categories":[],"categories":[]})", false},
      {R"({"stamps":[{"id":"a","id":"b","name":"A","category":"C","kind":{"Image":{"file":"a.png"}}}]})", false},
      {R"({"stamps":[{"name":"A","category":"C","kind":{"Image":{"file":"a.png"}}}]})", false},
      {R"({"stamps":[{"id":"a","name":"A","category":"C","kind":{"Dynamic":{"text":"T","line2":"","color":[1,2]}}}]})",
       false},
      {R"({"stamps":[{"id":"a","name":"A","category":"C","kind":{"Dynamic":{"text":"T","line2":"","color":[1,2,256]}}}]})",
       false},
      {R"({"stamps":[{"id":"a","name":"A","category":"C","kind":{"Dynamic":{"text":"T","color":[1,2,3]}}}]})", false},
      {R"({"stamps":[{"id":"a","name":"A","category":"C","kind":{"Image":{"file":"a.png"}},"favorite":1}]})", false},
      {"{} x", false},
      {"[]", false},
  };
  for (const Row& row : rows) {
    auto lib = sl::Library::deserialize(row.text);
    EXPECT_EQ(lib.has_value(), row.valid) << row.text;
    if (!lib || !row.valid) continue;
    EXPECT_EQ(lib->categories.size(), row.categories) << row.text;
    EXPECT_EQ(lib->stamps.size(), row.stamps) << row.text;
  }
  auto lenient = sl::Library::deserialize(rows[3].text);
  ASSERT_TRUE(lenient.has_value());
  EXPECT_FALSE(lenient->stamps[0].favorite);
  EXPECT_EQ(lenient->stamps[0].opacity, 5.0f);
  EXPECT_EQ(lenient->stamps[0].category, "C");
}

TEST(StampLibraryIds, HexOfTheClockAndTheCounter) {
  EXPECT_EQ(sl::make_id(1'700'000'000'000, 0), "s18bcfe568000");
  EXPECT_EQ(sl::make_id(1'700'000'000'000, 26), "s18bcfe568001a");
  EXPECT_EQ(sl::make_id(-5, 255), "s0ff");
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(sl::new_id());
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_TRUE(ids.begin()->starts_with("s"));
}

TEST(StampLibraryChanges, AddFilesNamesAndClampsTheStamp) {
  sl::Library lib;
  for (int i = 0; i < 3; ++i) lib.add("x", "Old", sl::DynamicKind{}, 1);
  struct Row {
    const char* name;
    const char* category;
    sl::StampKind kind;
    float opacity;
    const char* want_name;
    const char* want_category;
    float want_opacity;
    const char* want_id;  // empty: a new id
  };
  const Row rows[] = {
      {"   ", "", sl::ImageKind{"abc.def.png"}, 0.0f, "Stamp 4", "My Stamps", 0.05f, "abc"},
      {" Seal ", " \tMy Stamps ", sl::PdfKind{"nodot"}, 1.5f, "Seal", "My Stamps", 1.0f, "nodot"},
      {"Dyn", "Dynamic", sl::DynamicKind{"T", "L", {1, 2, 3}}, 0.5f, "Dyn", "Dynamic", 0.5f, ""},
  };
  for (const Row& row : rows) {
    const std::string id = lib.add(row.name, row.category, row.kind, row.opacity);
    const sl::StampDef& s = lib.stamps.back();
    EXPECT_EQ(s.id, id);
    if (*row.want_id) EXPECT_EQ(id, row.want_id);
    else EXPECT_TRUE(id.starts_with("s")) << id;
    EXPECT_EQ(s.name, row.want_name);
    EXPECT_EQ(s.category, row.want_category);
    EXPECT_FLOAT_EQ(s.opacity, row.want_opacity);
    EXPECT_FALSE(s.favorite);
  }
  EXPECT_EQ(lib.categories, (std::vector<std::string>{"Old", "My Stamps", "Dynamic"}));
}

TEST(StampLibraryChanges, RenamingCategoriesMergesAndMoves) {
  struct Row {
    const char* from;
    const char* to;
    std::vector<std::string> categories;
    std::vector<std::string> of_stamps;  // A's, B's and C's stamp after the change
  };
  const Row rows[] = {
      {"A", " B", {"B", "C"}, {"B", "B", "C"}},
      {"A", "D", {"B", "C", "D"}, {"D", "B", "C"}},
      {"A", "   ", {"A", "B", "C"}, {"A", "B", "C"}},
      {"A", "A", {"A", "B", "C"}, {"A", "B", "C"}},
  };
  for (const Row& row : rows) {
    sl::Library lib;
    for (const char* c : {"A", "B", "C"}) lib.add(c, c, sl::DynamicKind{}, 1);
    lib.rename_category(row.from, row.to);
    EXPECT_EQ(lib.categories, row.categories) << row.from << "->" << row.to;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lib.stamps[i].category, row.of_stamps[i]) << row.to;
  }
}

TEST(StampLibraryFiles, OnlyPlainNamesWithTheirKindsExtensionAreUsed) {
  struct Row {
    sl::StampKind kind;
    bool safe;
  };
  const Row rows[] = {
      {sl::ImageKind{"s1.png"}, true},     {sl::PdfKind{"s1.pdf"}, true},
      {sl::ImageKind{"../victim"}, false}, {sl::ImageKind{"/abs/x.png"}, false},
      {sl::ImageKind{"a/b.png"}, false},   {sl::ImageKind{"s1.pdf"}, false},
      {sl::PdfKind{"s1.png"}, false},      {sl::ImageKind{".png"}, false},
      {sl::ImageKind{".."}, false},        {sl::ImageKind{std::string("a\0b.png", 7)}, false},
      {sl::DynamicKind{}, false},
  };
  for (const Row& row : rows) {
    sl::StampDef s{"id", "n", "c", row.kind, false, 1};
    EXPECT_EQ(sl::safe_file(s).has_value(), row.safe) << std::visit([](const auto& k) {
      if constexpr (requires { k.file; }) return k.file;
      else return std::string("dynamic");
    }, row.kind);
  }
}

TEST_F(StampFolderTest, SavingCreatesTheFolderAndLoadingReadsItBack) {
  const fs::path deep = dir / "a" / "b";
  auto saved = stamp_sample_library().save(deep);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_FALSE(saved->notice.has_value());
  EXPECT_EQ(fixture::read_text(deep / "library.json"), stamp_sample_library().serialize());
  EXPECT_EQ(sl::Library::load(deep).stamps, stamp_sample_library().stamps);
  // Missing and invalid indexes load as empty libraries.
  EXPECT_TRUE(sl::Library::load(root / "none").stamps.empty());
  fixture::write_text(deep / "library.json", "{\"stamps\": [");
  EXPECT_TRUE(sl::Library::load(deep).stamps.empty());
}

TEST_F(StampFolderTest, AnUnreadableIndexIsKeptAsideBeforeASaveReplacesIt) {
  fs::create_directories(dir);
  const std::string broken = R"({"stamps":[{"id":"a","name":"A","category":"C","kind":{"Svg":{}}}]})";
  fixture::write_text(dir / "library.json", broken);
  sl::Library lib = sl::Library::load(dir);
  EXPECT_TRUE(lib.stamps.empty());
  lib.add("new", "", sl::DynamicKind{"T", "", {}}, 1);
  auto saved = lib.save(dir);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  ASSERT_TRUE(saved->notice.has_value());
  std::optional<fs::path> aside;
  for (const fs::path& name : entries(dir))
    if (name.string().starts_with("library.json.invalid-")) aside = name;
  ASSERT_TRUE(aside.has_value());
  EXPECT_EQ(fixture::read_text(dir / *aside), broken);
  EXPECT_EQ(*saved->notice, "The stamp library could not be read; it was kept as \u201c" + aside->string() + "\u201d.");
  EXPECT_EQ(sl::Library::load(dir).stamps.size(), 1u);
  // Once replaced, the next save has nothing to keep aside.
  auto again = lib.save(dir);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->notice.has_value());
}

TEST_F(StampFolderTest, PicturesOfAnyReadableFormatBecomePngStamps) {
  sl::Library lib;
  const auto gif = stamp_gif();
  ASSERT_FALSE(gif.empty());
  auto a = lib.add_image_bytes(dir, gif, "anim", 0.7f, "Pics");
  ASSERT_TRUE(a.has_value()) << a.error();
  auto b = lib.add_image_bytes(dir, png(4, 2), "", 1, "");
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_NE(*a, *b);
  EXPECT_EQ(entries(dir), (std::vector<fs::path>{*a + ".png", *b + ".png"}));
  const auto written = fixture::read_file(dir / (*a + ".png"));
  auto decoded = quorsel_core::images::decode_file(written);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(lib.stamps[0].kind, sl::StampKind(sl::ImageKind{*a + ".png"}));
  EXPECT_EQ(lib.stamps[1].name, "Stamp 2");
  auto bad = lib.add_image_bytes(dir, fixture::bytes_of("not a picture"), "x", 1, "");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "This is not an image format that can be read.");
  EXPECT_EQ(lib.stamps.size(), 2u);
}

TEST_F(StampFolderTest, DeletingRemovesOnlyOwnFilesAndOnlyAfterTheIndexIsSaved) {
  sl::Library lib;
  auto own = lib.add_image_bytes(dir, png(2, 2), "own", 1, "Mine");
  ASSERT_TRUE(own.has_value());
  fixture::write_text(root / "victim", "keep me");
  fs::create_directories(root / "abs");
  fixture::write_text(root / "abs" / "x.png", "keep me too");
  lib.stamps.push_back({"v", "victim", "Mine", sl::ImageKind{"../victim"}, false, 1});
  lib.stamps.push_back({"w", "abs", "Mine", sl::ImageKind{(root / "abs" / "x.png").string()}, false, 1});
  lib.stamps.push_back({"d", "dyn", "Mine", sl::DynamicKind{}, false, 1});
  ASSERT_TRUE(lib.save(dir).has_value());

  EXPECT_FALSE(sl::read_file(dir, *lib.find("v")).has_value());
  EXPECT_FALSE(sl::read_file(dir, *lib.find("w")).has_value());
  EXPECT_TRUE(sl::read_file(dir, *lib.find(*own)).has_value());
  EXPECT_FALSE(lib.remove("absent").has_value());
  EXPECT_EQ(lib.stamps.size(), 4u);

  // A failed save (library.json cannot be replaced, even as root) keeps the picture.
  sl::Library failing = lib;
  const auto file = failing.remove(*own);
  ASSERT_EQ(file, *own + ".png");
  fs::remove(dir / "library.json");
  fs::create_directories(dir / "library.json" / "inside");
  EXPECT_FALSE(sl::save_removing(failing, dir, {*file}).has_value());
  EXPECT_TRUE(fs::exists(dir / *file));
  fs::remove_all(dir / "library.json");

  // Deleting the whole category: the index goes first, then the own file; the others stay.
  auto files = lib.remove_category("Mine");
  EXPECT_EQ(files, (std::vector<std::string>{*own + ".png"}));
  EXPECT_TRUE(lib.stamps.empty());
  EXPECT_TRUE(lib.categories.empty());
  ASSERT_TRUE(sl::save_removing(lib, dir, files).has_value());
  EXPECT_FALSE(fs::exists(dir / (*own + ".png")));
  EXPECT_EQ(fixture::read_text(root / "victim"), "keep me");
  EXPECT_EQ(fixture::read_text(root / "abs" / "x.png"), "keep me too");
  EXPECT_TRUE(sl::Library::load(dir).stamps.empty());
}

TEST_F(StampFolderTest, LinksAreNotFollowedWhenReading) {
  fs::create_directories(dir);
  fixture::write_text(root / "secret.png", "x");
  fs::create_symlink(root / "secret.png", dir / "s1.png");
  const sl::StampDef linked{"s1", "n", "c", sl::ImageKind{"s1.png"}, false, 1};
  EXPECT_FALSE(sl::read_file(dir, linked).has_value());
  fixture::write_text(dir / "s2.png", "plain");
  const sl::StampDef plain{"s2", "n", "c", sl::ImageKind{"s2.png"}, false, 1};
  ASSERT_TRUE(sl::read_file(dir, plain).has_value());
  EXPECT_EQ(sl::read_file(dir, plain)->size(), 5u);
}

TEST_F(StampFolderTest, TheCachedIndexIsReadAgainOnlyWhenTheFileChanges) {
  auto names = [](const sl::Library& lib) {
    std::vector<std::string> out;
    for (const auto& s : lib.stamps) out.push_back(s.name);
    return out;
  };
  auto reads_for = [&](auto&& step) {
    const std::uint64_t before = sl::Library::cached_reads();
    step();
    const auto lib = sl::Library::cached(dir);
    return std::pair{sl::Library::cached_reads() - before, names(*lib)};
  };
  using Names = std::vector<std::string>;
  // No folder yet: an empty library, read once and then kept.
  EXPECT_EQ(reads_for([] {}), std::pair(std::uint64_t{1}, Names{}));
  EXPECT_EQ(reads_for([] {}), std::pair(std::uint64_t{0}, Names{}));
  // A save replaces the file.
  sl::Library lib = stamp_sample_library();
  EXPECT_EQ(reads_for([&] { ASSERT_TRUE(lib.save(dir)); }), std::pair(std::uint64_t{1}, Names{"logo", "Page", "Élan"}));
  EXPECT_EQ(reads_for([] {}), std::pair(std::uint64_t{0}, Names{"logo", "Page", "Élan"}));
  // A hand edit in place, of the same length, seen by its later modification time.
  const fs::path file = dir / "library.json";
  EXPECT_EQ(reads_for([&] {
              std::string text = fixture::read_text(file);
              text.replace(text.find("logo"), 4, "LOGO");
              const auto when = fs::last_write_time(file);
              fixture::write_text(file, text);
              fs::last_write_time(file, when + std::chrono::seconds(1));
            }),
            std::pair(std::uint64_t{1}, Names{"LOGO", "Page", "Élan"}));
  // Another folder has a cache entry of its own; removing the file empties the library.
  EXPECT_TRUE(sl::Library::cached(root / "other")->stamps.empty());
  EXPECT_EQ(reads_for([&] { fs::remove(file); }), std::pair(std::uint64_t{1}, Names{}));
}

TEST(StampLibraryFolder, OnlyAnAbsoluteOverrideCounts) {
  fixture::ScopedEnv home("XDG_CONFIG_HOME", "/cfg");
  struct Row {
    const char* env;
    const char* want;
  };
  for (const Row& row : {Row{"/srv/stamps", "/srv/stamps"}, Row{"", "/cfg/tirven/stamps"},
                         Row{"relative/dir", "/cfg/tirven/stamps"}, Row{nullptr, "/cfg/tirven/stamps"}}) {
    fixture::ScopedEnv env("QUORSEL_STAMPS_DIR", row.env);
    auto dir = sl::library_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, fs::path(row.want)) << (row.env ? row.env : "(unset)");
  }
}

}  // namespace
