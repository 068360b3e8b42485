#include "share/cloud/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/syntax/json.h"
#include "share/util/util.h"

namespace {

namespace cloud = quorsel_share::cloud;
namespace fs = std::filesystem;

constexpr const char* kRegId = "0f1e2d3c4b5a6978";

std::string reg_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void reg_put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct RegShareDir {
  fs::path dir;
  RegShareDir() {
    std::string t = (fs::temp_directory_path() / "cloud-reg-XXXXXX").string();
    dir = mkdtemp(t.data());
  }
  ~RegShareDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Files beside the registry whose names tell they were kept aside.
  std::vector<fs::path> kept_aside(const fs::path& folder) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().find(".invalid-") != std::string::npos) out.push_back(e.path());
    return out;
  }
};

// A working copy with the bytes given, entered with its hash.
cloud::RemoteRecord reg_synced_copy(const fs::path& share, const std::string& path, std::string_view bytes,
                                bool uploaded = true) {
  const auto working = cloud::working_path(share, kRegId, path);
  EXPECT_TRUE(working);
  reg_put(*working, bytes);
  return {*working, kRegId, path, "\"e1\"", uploaded, quorsel_share::util::short_hash(bytes, 64)};
}

TEST(CloudRegistry, WorkingPaths) {
  const fs::path share = "/s";
  const std::string h = quorsel_share::util::short_hash("/Reports/Q3 summary.pdf", 12);
  EXPECT_EQ(cloud::working_path(share, kRegId, "/Reports/Q3 summary.pdf"),
            fs::path("/s/cloud") / kRegId / h / "Q3 summary.pdf");
  const auto a = cloud::working_path(share, kRegId, "/a/x.pdf");
  const auto b = cloud::working_path(share, kRegId, "/b/x.pdf");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->filename(), "x.pdf");
  EXPECT_EQ(b->filename(), "x.pdf");
  EXPECT_EQ(cloud::working_path(share, kRegId, "/..pdf")->filename(), "pdf");
  EXPECT_EQ(cloud::working_path(share, kRegId, "/...")->filename(), "Untitled");

  struct Refused {
    std::string id;
    std::string path;
  };
  const Refused refused[] = {
      {"../../x", "/a.pdf"},           {"0F1E2D3C4B5A6978", "/a.pdf"}, {"0f1e2d3c4b5a697", "/a.pdf"},
      {"0f1e2d3c4b5a69780", "/a.pdf"}, {"0f1e2d3c4b5a697/", "/a.pdf"}, {"", "/a.pdf"},
      {kRegId, "/../x.pdf"},              {kRegId, "/a/../../x.pdf"},         {kRegId, "a.pdf"},
      {kRegId, "/"},                      {kRegId, "/a\\..\\x.pdf"},          {kRegId, "/a//x.pdf"},
  };
  for (const auto& r : refused) EXPECT_FALSE(cloud::working_path(share, r.id, r.path)) << r.id << " " << r.path;
  EXPECT_FALSE(cloud::working_path({}, kRegId, "/a.pdf"));
}

TEST(CloudRegistry, RecordsReplaceInPlaceOfTheSameCopyAndReadBack) {
  RegShareDir s;
  const fs::path file = cloud::registry_file(s.dir);
  EXPECT_TRUE(cloud::load_registry(file).items.empty());
  EXPECT_FALSE(cloud::load_registry(file).damaged);
  const cloud::RemoteRecord one{s.dir / "cloud/a", kRegId, "/a.pdf", "\"1\"", true, std::string(64, 'a')};
  const cloud::RemoteRecord two{s.dir / "cloud/b", kRegId, "/b.pdf", std::nullopt, false, std::nullopt};
  ASSERT_TRUE(cloud::save_record(file, one));
  ASSERT_TRUE(cloud::save_record(file, two));
  auto again = one;
  again.uploaded = false;
  again.etag = "\"2\"";
  // The same copy named by an equivalent path.
  again.working = s.dir / "cloud/./a";
  ASSERT_TRUE(cloud::save_record(file, again));
  const auto loaded = cloud::load_registry(file);
  EXPECT_FALSE(loaded.damaged);
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[0], two);
  EXPECT_EQ(loaded.items[1].etag, "\"2\"");
  EXPECT_FALSE(loaded.items[1].uploaded);
  EXPECT_EQ(reg_read(file).substr(0, 5), "[\n  {");
  EXPECT_TRUE(s.kept_aside(file.parent_path()).empty());
}

TEST(CloudRegistry, AnUnreadableRecordIsDroppedTheOthersKeptAndTheFileKeptAside) {
  RegShareDir s;
  const fs::path file = cloud::registry_file(s.dir);
  const std::string w = (s.dir / "cloud/w.pdf").string();
  const std::string good = R"({"working": ")" + w + R"(", "account": ")" + kRegId +
                           R"(", "path": "/w.pdf", "uploaded": true, "later": 1})";
  // Each unreadable for its own reason: no "uploaded", a hostile id, a relative working path,
  // a path that climbs out, a wrong type, a short hash.
  const std::string bad[] = {
      R"({"working": "/x", "account": "0f1e2d3c4b5a6978", "path": "/x.pdf"})",
      R"({"working": "/x", "account": "../../x", "path": "/x.pdf", "uploaded": true})",
      R"({"working": "x", "account": "0f1e2d3c4b5a6978", "path": "/x.pdf", "uploaded": true})",
      R"({"working": "/x", "account": "0f1e2d3c4b5a6978", "path": "/../x.pdf", "uploaded": true})",
      R"({"working": "/x", "account": "0f1e2d3c4b5a6978", "path": "/x.pdf", "uploaded": "yes"})",
      R"({"working": "/x", "account": "0f1e2d3c4b5a6978", "path": "/x.pdf", "uploaded": true, "sha256": "ab"})",
  };
  std::string text = "[" + good;
  for (const auto& b : bad) text += ",\n" + b;
  text += "]";
  reg_put(file, text);
  const auto loaded = cloud::load_registry(file);
  EXPECT_TRUE(loaded.damaged);
  ASSERT_EQ(loaded.items.size(), 1u);
  EXPECT_EQ(loaded.items[0].working, fs::path(w));
  EXPECT_FALSE(loaded.items[0].etag);

  const cloud::RemoteRecord added{s.dir / "cloud/n.pdf", kRegId, "/n.pdf", std::nullopt, false, std::nullopt};
  ASSERT_TRUE(cloud::save_record(file, added));
  const auto aside = s.kept_aside(file.parent_path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(reg_read(aside[0]), text);
  const auto after = cloud::load_registry(file);
  EXPECT_FALSE(after.damaged);
  ASSERT_EQ(after.items.size(), 2u);
  EXPECT_EQ(after.items[0].working, fs::path(w));
  EXPECT_EQ(after.items[1], added);

  // Not JSON at all: nothing reads, the text is kept as it was.
  reg_put(file, "<html>oops");
  EXPECT_TRUE(cloud::load_registry(file).damaged);
  ASSERT_TRUE(cloud::save_record(file, added));
  bool found = false;
  for (const auto& p : s.kept_aside(file.parent_path())) found = found || reg_read(p) == "<html>oops";
  EXPECT_TRUE(found);
}

TEST(CloudRegistry, AccountsFile) {
  RegShareDir s;
  const fs::path file = cloud::accounts_file(s.dir);
  const auto none = cloud::load_accounts(file);
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(none.damaged);
  EXPECT_FALSE(fs::exists(file));

  auto a = quorsel_share::webdav::Account::make("Work", "https://dav.example/remote/", "ann");
  auto b = quorsel_share::webdav::Account::make("", "https://other.example/", "bob");
  ASSERT_TRUE(cloud::save_accounts(file, std::vector{a, b}));
  const auto both = cloud::load_accounts(file);
  EXPECT_FALSE(both.damaged);
  EXPECT_EQ(both.items, (std::vector{a, b}));
  EXPECT_EQ(reg_read(file).find("password"), std::string::npos);
  ASSERT_TRUE(cloud::save_accounts(file, std::vector<quorsel_share::webdav::Account>{}));
  EXPECT_EQ(reg_read(file), "[]");

  // A record that does not read is dropped and the accounts around it kept; the file is kept
  // aside before the next write replaces it.
  const std::string a_text = quorsel_core::json::write_compact(quorsel_share::webdav::account_to_json(a));
  const std::string b_text = quorsel_core::json::write_compact(quorsel_share::webdav::account_to_json(b));
  struct Case {
    const char* what;
    std::string bad;
  };
  const std::vector<Case> cases = {
      {"an id that is no folder name", R"({"id":"../../x","label":"L","url":"https://h/","user":"u"})"},
      {"not an object", "42"},
      {"a field of the wrong type", R"({"id":"0123456789abcdef","label":7,"url":"https://h/","user":"u"})"},
      {"the id of the account before it", a_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = "[" + a_text + "," + c.bad + "," + b_text + "]";
    reg_put(file, damaged);
    const auto read = cloud::load_accounts(file);
    EXPECT_TRUE(read.damaged);
    EXPECT_EQ(read.items, (std::vector{a, b}));
    for (const auto& p : s.kept_aside(s.dir)) fs::remove(p);
    ASSERT_TRUE(cloud::save_accounts(file, read.items));
    const auto aside = s.kept_aside(s.dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(reg_read(aside[0]), damaged);
    const auto again = cloud::load_accounts(file);
    EXPECT_FALSE(again.damaged);
    EXPECT_EQ(again.items, (std::vector{a, b}));
  }
}

TEST(CloudRegistry, AFailedWriteIsReported) {
  RegShareDir s;
  // The share folder is a file: neither settings file can be written (the tests run as root,
  // for whom permission bits would not stop the write).
  reg_put(s.dir / "share", "not a folder");
  const fs::path share = s.dir / "share";
  const auto acc = cloud::save_accounts(cloud::accounts_file(share), std::vector<quorsel_share::webdav::Account>{});
  ASSERT_FALSE(acc);
  EXPECT_NE(acc.error().find("could not be written"), std::string::npos) << acc.error();
  const cloud::RemoteRecord r{s.dir / "w", kRegId, "/w.pdf", std::nullopt, false, std::nullopt};
  const auto reg = cloud::save_record(cloud::registry_file(share), r);
  ASSERT_FALSE(reg);
  EXPECT_NE(reg.error().find("remote.json"), std::string::npos) << reg.error();
}

// A folder in a settings file's place reads as damaged, hashes as unreadable and makes the
// write fail: each answers instead of throwing.
TEST(CloudRegistry, AFolderInAFilesPlaceIsAnswered) {
  RegShareDir s;
  const fs::path share = s.dir / "share";
  fs::create_directories(cloud::registry_file(share));
  fs::create_directories(cloud::accounts_file(share));
  const auto reg = cloud::load_registry(cloud::registry_file(share));
  EXPECT_TRUE(reg.damaged);
  EXPECT_TRUE(reg.items.empty());
  EXPECT_TRUE(cloud::load_accounts(cloud::accounts_file(share)).damaged);
  EXPECT_FALSE(cloud::file_hash(cloud::registry_file(share)).has_value());
  const cloud::RemoteRecord r{s.dir / "w", kRegId, "/w.pdf", std::nullopt, false, std::nullopt};
  EXPECT_FALSE(cloud::save_record(cloud::registry_file(share), r));
}

TEST(CloudRegistry, ALinkPlantedAsTheRegistryIsReplacedNotFollowed) {
  RegShareDir s;
  const fs::path outside = s.dir / "outside.txt";
  reg_put(outside, "precious");
  const fs::path file = cloud::registry_file(s.dir / "share");
  fs::create_directories(file.parent_path());
  fs::create_symlink(outside, file);
  const cloud::RemoteRecord r{s.dir / "w", kRegId, "/w.pdf", std::nullopt, false, std::nullopt};
  ASSERT_TRUE(cloud::save_record(file, r));
  EXPECT_EQ(reg_read(outside), "precious");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(cloud::load_registry(file).items, std::vector{r});
}

TEST(CloudRegistry, ClearCacheDeletesOnlyUnchangedCopiesAtTheirOwnPlace) {
  RegShareDir s;
  const fs::path& share = s.dir;
  const auto done = reg_synced_copy(share, "/done.pdf", "%PDF-done");
  const auto open = reg_synced_copy(share, "/open.pdf", "%PDF-open");
  const auto pending = reg_synced_copy(share, "/pending.pdf", "%PDF-pending", false);
  auto edited = reg_synced_copy(share, "/edited.pdf", "%PDF-edited");
  reg_put(edited.working, "%PDF-edited, and changed since");
  // A record that names a file elsewhere, with the right hash of that file's bytes.
  const fs::path victim = s.dir / "victim.pdf";
  reg_put(victim, "%PDF-victim");
  cloud::RemoteRecord stray{victim, kRegId, "/stray.pdf", std::nullopt, true,
                            quorsel_share::util::short_hash("%PDF-victim", 64)};
  // Beside a copy, another file keeps its folder.
  const auto crowded = reg_synced_copy(share, "/crowded.pdf", "%PDF-crowded");
  reg_put(crowded.working.parent_path() / "note.txt", "x");
  cloud::RemoteRecord other{share / "cloud/1111222233334444/h/o.pdf", "1111222233334444", "/o.pdf", std::nullopt, true,
                            std::nullopt};
  const fs::path file = cloud::registry_file(share);
  ASSERT_TRUE(cloud::save_registry(file, std::vector{done, open, pending, edited, stray, crowded, other}));

  const auto kept = cloud::clear_cache(share, kRegId, std::vector{open.working});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, 4u);  // open, pending, edited, stray
  EXPECT_FALSE(fs::exists(done.working));
  EXPECT_FALSE(fs::exists(done.working.parent_path()));
  EXPECT_FALSE(fs::exists(crowded.working));
  EXPECT_TRUE(fs::exists(crowded.working.parent_path() / "note.txt"));
  EXPECT_EQ(reg_read(open.working), "%PDF-open");
  EXPECT_EQ(reg_read(pending.working), "%PDF-pending");
  EXPECT_EQ(reg_read(edited.working), "%PDF-edited, and changed since");
  EXPECT_EQ(reg_read(victim), "%PDF-victim");
  EXPECT_EQ(cloud::load_registry(file).items, (std::vector{open, pending, edited, stray, other}));

  // A link planted at a copy's place is not removed through (its target stays).
  auto linked = reg_synced_copy(share, "/linked.pdf", "%PDF-victim");
  fs::remove(linked.working);
  fs::create_symlink(victim, linked.working);
  ASSERT_TRUE(cloud::save_record(file, linked));
  EXPECT_FALSE(cloud::remove_working_copy(share, linked));
  EXPECT_EQ(reg_read(victim), "%PDF-victim");
}

}  // namespace
