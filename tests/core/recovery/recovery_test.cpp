#include "core/recovery/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
using quorsel_core::recovery::Checkpoint;
using quorsel_core::recovery::hex;
using quorsel_core::recovery::new_session_id;
using quorsel_core::recovery::over_limits;
using quorsel_core::recovery::Pruned;
using quorsel_core::recovery::RandomFill;
using quorsel_core::recovery::read_record;
using quorsel_core::recovery::RecordData;
using quorsel_core::recovery::RecoveryStore;
using quorsel_core::recovery::valid_id;
using quorsel_core::recovery::write_record;

constexpr std::int64_t kNow = 1'800'000'000;  // the faked clock's start

void set_mtime(const fs::path& p, std::int64_t secs) {
  struct timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

std::int64_t mtime_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mtim.tv_sec;
}

// Every entry below a folder: name → (mode, bytes or link target), links not followed.
std::map<std::string, std::pair<mode_t, std::string>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<mode_t, std::string>> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path p = it->path();
    std::string content;
    if (it->is_symlink())
      content = "-> " + fs::read_symlink(p).string();
    else if (it->is_regular_file())
      content = fixture::read_text(p);
    out[fs::relative(p, dir).string()] = {fixture::mode_of(p), content};
  }
  return out;
}

std::vector<std::string> sorted_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("recovery-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    dir_ = root_ / "store";
  }
  void TearDown() override { fs::remove_all(root_); }

  RecoveryStore open_store() {
    auto store = RecoveryStore::open(dir_, [this] { return *now_; });
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().message());
    return std::move(*store);
  }

  Checkpoint put(const RecoveryStore& store, const std::string& id, std::string_view content,
                 std::uint64_t revision = 1) {
    auto written = store.checkpoint(id, RecordData{"Doc " + id, std::nullopt, std::nullopt, revision},
                                    fixture::bytes_of(content));
    EXPECT_TRUE(written.has_value()) << id;
    return written ? *written : Checkpoint{};
  }

  fs::path root_;
  fs::path dir_;
  std::shared_ptr<std::int64_t> now_ = std::make_shared<std::int64_t>(kNow);
};

TEST(RecoveryIds, ValidIdsAndTheirUseByCheckpointAndDiscard) {
  struct Case {
    std::string id;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"a", true},
      {"0123456789abcdef01234567", true},
      {"Az09-_", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {"", false},
      {"a.b", false},
      {"a/b", false},
      {"..", false},
      {"../x", false},
      {"a b", false},
      {"\xc3\xa9t\xc3\xa9", false},
      {std::string("a\0b", 3), false},
  };
  const fs::path dir = fs::temp_directory_path() / ("recovery-ids-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto store = RecoveryStore::open(dir);
  ASSERT_TRUE(store.has_value());
  for (const Case& c : cases) {
    EXPECT_EQ(valid_id(c.id), c.valid) << c.id;
    const auto before = sorted_names(dir);
    auto r = store->checkpoint(c.id, RecordData{"n", std::nullopt, std::nullopt, 1}, fixture::bytes_of("%PDF-1.7"));
    if (c.valid) {
      ASSERT_TRUE(r.has_value()) << c.id;
      store->discard(c.id);
      EXPECT_EQ(sorted_names(dir), before) << c.id;
    } else {
      ASSERT_FALSE(r.has_value()) << c.id;
      EXPECT_EQ(r.error().message(), "invalid checkpoint id");
      EXPECT_EQ(r.error().code, std::errc::invalid_argument);
      EXPECT_EQ(sorted_names(dir), before) << c.id;
    }
  }
  // A file whose name an invalid id would reach is left by discard.
  fixture::write_text(dir / "a.b.pdf", "keep");
  store->discard("a.b");
  EXPECT_TRUE(fs::exists(dir / "a.b.pdf"));
  fs::remove_all(dir);
}

TEST(RecoveryIds, SessionIdsAreRandomHexAndEmptyWhenTheSourceFails) {
  const std::string a = new_session_id();
  const std::string b = new_session_id();
  EXPECT_EQ(a.size(), 24u);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  EXPECT_TRUE(valid_id(a));
  EXPECT_NE(a, b);

  EXPECT_EQ(new_session_id([](std::span<std::uint8_t> out) {
              for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 17 + 10);
              return true;
            }),
            "0a1b2c3d4e5f708192a3b4c5");
  EXPECT_EQ(new_session_id([](std::span<std::uint8_t>) { return false; }), "");
  EXPECT_EQ(new_session_id(RandomFill{}), "");
}

TEST_F(Recovery, CheckpointWritesCopyAndRecordPrivatelyWithKeysInOrder) {
  RecoveryStore store = open_store();
  EXPECT_EQ(fixture::mode_of(dir_), 0700u);
  std::array<std::uint8_t, 32> src{};
  src.fill(0xab);
  auto r = store.checkpoint("abc", RecordData{"Report “Q3”", fs::path("/docs/report.pdf"), src, 7},
                            fixture::bytes_of("%PDF-1.7 body"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(fixture::read_text(dir_ / "abc.pdf"), "%PDF-1.7 body");
  EXPECT_EQ(fixture::mode_of(dir_ / "abc.pdf"), 0600u);
  EXPECT_EQ(fixture::mode_of(dir_ / "abc.json"), 0600u);
  std::string ab;
  for (int i = 0; i < 32; ++i) ab += "ab";
  const std::string sha = hex(quorsel_core::persist::Fingerprint::of_bytes(fixture::bytes_of("%PDF-1.7 body")).sha256);
  const std::string expected = std::string("{\n") +
                               "  \"id\": \"abc\",\n"
                               "  \"source\": \"/docs/report.pdf\",\n"
                               "  \"source_sha256\": \"" + ab + "\",\n"
                               "  \"name\": \"Report “Q3”\",\n"
                               "  \"created\": 1800000000,\n"
                               "  \"updated\": 1800000000,\n"
                               "  \"len\": 13,\n"
                               "  \"sha256\": \"" + sha + "\",\n"
                               "  \"revision\": 7\n"
                               "}";
  EXPECT_EQ(fixture::read_text(dir_ / "abc.json"), expected);
  EXPECT_EQ(r->sha256, sha);
  EXPECT_EQ(store.read_meta("abc"), *r);

  // A never-saved document: both source keys are null, still in their places.
  put(store, "new", "x");
  const std::string text = fixture::read_text(dir_ / "new.json");
  std::size_t at = 0;
  for (const char* key : {"\"id\"", "\"source\": null", "\"source_sha256\": null", "\"name\"", "\"created\"",
                          "\"updated\"", "\"len\"", "\"sha256\"", "\"revision\""}) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in " << text;
    at = found;
  }
}

TEST_F(Recovery, SecondCheckpointKeepsCreatedAndUpdatesTheRest) {
  RecoveryStore store = open_store();
  const Checkpoint first = put(store, "t1", "first", 3);
  *now_ += 95;
  const Checkpoint second = put(store, "t1", "second copy", 9);
  EXPECT_EQ(second.created, first.created);
  EXPECT_EQ(second.updated, first.updated + 95);
  EXPECT_EQ(second.len, 11u);
  EXPECT_NE(second.sha256, first.sha256);
  EXPECT_EQ(second.revision, 9u);
  EXPECT_EQ(store.read_meta("t1"), second);
  auto loaded = store.load("t1");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, fixture::bytes_of("second copy"));
}

// The copy of a password-protected document is its bytes as they are: still encrypted on disk.
TEST_F(Recovery, EncryptedDocumentStaysEncrypted) {
  if (!quorsel_core::fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto encrypted =
      quorsel_core::fixture::qpdf_transform(quorsel_core::fixture::page_document(1).bytes(), {"--encrypt", "u", "o", "256", "--"});
  ASSERT_FALSE(encrypted.empty());
  RecoveryStore store = open_store();
  ASSERT_TRUE(store.checkpoint("enc", RecordData{"secret.pdf", std::nullopt, std::nullopt, 2}, encrypted).has_value());
  EXPECT_EQ(quorsel_core::fixture::run_program({"qpdf", "--requires-password", (dir_ / "enc.pdf").string()}), 0);
  auto loaded = store.load("enc");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, encrypted);
}

TEST_F(Recovery, ClockBefore1970WritesZero) {
  *now_ = -50;
  RecoveryStore store = open_store();
  const Checkpoint c = put(store, "old", "x");
  EXPECT_EQ(c.created, 0u);
  EXPECT_EQ(c.updated, 0u);
}

TEST_F(Recovery, SourcePathThatIsNotUtf8IsKeptReadable) {
  RecoveryStore store = open_store();
  auto r = store.checkpoint("p", RecordData{"n", fs::path(std::string("/tmp/caf\xe9.pdf")), std::nullopt, 1},
                            fixture::bytes_of("x"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->source, "/tmp/caf\xef\xbf\xbd.pdf");
  EXPECT_EQ(store.read_meta("p"), *r);
}

TEST(RecoveryRecord, StrictReader) {
  const std::string sha(64, 'c');
  auto record = [&](std::string_view extra_front, std::string_view created = "1") {
    return "{" + std::string(extra_front) + "\"id\":\"a\",\"name\":\"N\",\"created\":" + std::string(created) +
           ",\"updated\":2,\"len\":3,\"sha256\":\"" + sha + "\",\"revision\":4}";
  };
  struct Case {
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {record(""), true},
      {record("\"source\":null,\"source_sha256\":null,"), true},
      {record("\"source\":\"/a.pdf\","), true},
      {record("\"extra\":[1,{\"x\":null}],\"extra\":true,"), true},
      {"  " + record("") + " \n\t", true},
      {record("", "18446744073709551615"), true},
      {record("\"id\":\"a\","), false},          // a key given twice
      {record("\"source\":1,"), false},          // wrong types
      {record("\"source_sha256\":false,"), false},
      {record("", "\"1\""), false},
      {record("", "1.0"), false},
      {record("", "1e3"), false},
      {record("", "-1"), false},
      {record("", "18446744073709551616"), false},
      {record("", "null"), false},
      {record("") + "x", false},                 // trailing text
      {record("") + "{}", false},
      {"\xEF\xBB\xBF" + record(""), false},      // byte order mark
      {"{\"id\":\"a\"}", false},                 // missing keys
      {"[\"a\",null,null,\"N\",1,2,3,\"" + sha + "\",4]", false},  // not an object
      {"", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    auto r = read_record(c.text);
    EXPECT_EQ(r.has_value(), c.readable) << c.text << (r ? "" : " -> " + r.error());
  }
  auto r = read_record(record("\"source\":\"/a.pdf\",\"source_sha256\":\"" + sha + "\","));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Checkpoint{"a", "/a.pdf", sha, "N", 1, 2, 3, sha, 4}));
  // Written and read back: the same record.
  EXPECT_EQ(read_record(write_record(*r)), *r);
}

TEST_F(Recovery, RecordOfAnotherIdAndDamagedCopies) {
  RecoveryStore store = open_store();
  put(store, "good", "intact copy");
  put(store, "other", "other copy");
  put(store, "changed", "will change");
  // "other.json" now names "someone": invisible, and load refuses it.
  std::string text = fixture::read_text(dir_ / "other.json");
  text.replace(text.find("\"other\""), 7, "\"someone\"");
  fixture::write_text(dir_ / "other.json", text, 0600);
  // "changed.pdf" altered after it was written, same length.
  fixture::write_text(dir_ / "changed.pdf", "was changed", 0600);

  EXPECT_FALSE(store.read_meta("other").has_value());
  auto other = store.load("other");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().message(), "no such checkpoint");
  auto changed = store.load("changed");
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().message(), "the checkpoint is damaged");
  auto missing = store.load("nothing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "no such checkpoint");

  const auto listed = store.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "good");
  EXPECT_EQ(store.ids(), (std::vector<std::string>{"changed", "good", "other"}));
}

TEST_F(Recovery, ListIsNewestFirstWithTiesByIdAndSkipsWrongLengths) {
  RecoveryStore store = open_store();
  put(store, "b", "1");
  put(store, "a", "2");
  *now_ += 10;
  put(store, "c", "3");
  put(store, "short", "abcdef");
  // Cut: the record's len no longer matches.
  fixture::write_text(dir_ / "short.pdf", "abc", 0600);
  std::vector<std::string> order;
  for (const auto& c : store.list()) order.push_back(c.id);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(RecoveryLimits, OverLimitsTable) {
  auto make = [](std::size_t n, std::uint64_t len, std::uint64_t newest, std::uint64_t step) {
    std::vector<Checkpoint> out;
    for (std::size_t i = 0; i < n; ++i) {
      Checkpoint c;
      c.id = "c" + std::to_string(i);
      c.len = len;
      c.updated = newest - i * step;
      out.push_back(c);
    }
    return out;
  };
  const std::uint64_t now = 2'000'000'000;
  const std::uint64_t mib = 1048576;
  struct Case {
    const char* what;
    std::vector<Checkpoint> list;
    std::vector<std::string> keep;
    std::optional<std::uint64_t> now;
    std::vector<std::string> deleted;
  };
  std::vector<Checkpoint> aged = make(3, 10, now, 0);
  aged[1].updated = now - 1209600;      // exactly 14 days: stays
  aged[2].updated = now - 1209601;      // one second more: goes
  std::vector<Checkpoint> future = make(1, 10, now + 500, 0);
  const std::vector<Case> cases = {
      {"25 of 1 KB: the 5 oldest go", make(25, 1024, now, 60), {},
       now, {"c20", "c21", "c22", "c23", "c24"}},
      {"kept ids count towards the 20", make(25, 1024, now, 60), {"c24", "c0", "c21"},
       now, {"c20", "c22", "c23"}},
      {"3 of 400 MiB: the third would pass 1 GiB", make(3, 400 * mib, now, 1), {}, now, {"c2"}},
      {"kept ones count towards the total", [&] {
         auto l = make(3, 400 * mib, now, 1);
         l[0].len = 700 * mib;
         return l;
       }(), {"c0"}, now, {"c1", "c2"}},
      {"exactly 1 GiB stays", make(2, 512 * mib, now, 1), {}, now, {}},
      {"one copy over 1 GiB goes", make(1, 1024 * mib + 1, now, 1), {}, now, {"c0"}},
      {"a deleted copy adds nothing", [&] {
         auto l = make(3, 100, now, 1);
         l[1].len = 1024 * mib;
         return l;
       }(), {}, now, {"c1"}},
      {"age limit", aged, {}, now, {"c2"}},
      {"no age test before 1970", aged, {}, std::nullopt, {}},
      {"updated in the future counts as age 0", future, {}, now, {}},
      {"kept old ones stay", aged, {"c2"}, now, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(over_limits(c.list, c.keep, c.now, quorsel_core::recovery::Limits{}), c.deleted) << c.what;
}

TEST_F(Recovery, PruneStraysDamagedAndLimits) {
  RecoveryStore store = open_store();
  // 22 intact checkpoints a minute apart: the 2 oldest are over the count.
  for (int i = 0; i < 22; ++i) {
    put(store, "k" + std::to_string(100 + i), "copy " + std::to_string(i));
    *now_ += 60;
  }
  put(store, "torn", "a copy that will be cut");
  fixture::write_text(dir_ / "torn.pdf", "a copy", 0600);
  fixture::write_text(dir_ / "orphan.pdf", "copy without record", 0600);
  put(store, "lonely", "x");
  fs::remove(dir_ / "lonely.pdf");
  const std::string stale = ".k100.pdf.0123456789ab.partial";
  const std::string fresh = ".k101.json.0123456789ab.partial";
  const std::string future = ".k102.pdf.0123456789ab.partial";
  const std::string foreign_partial = "notes.partial";
  for (const auto& n : {stale, fresh, future, foreign_partial}) fixture::write_text(dir_ / n, "half", 0600);
  set_mtime(dir_ / stale, *now_ - 3601);
  set_mtime(dir_ / fresh, *now_ - 3600);
  set_mtime(dir_ / future, *now_ + 100);
  set_mtime(dir_ / foreign_partial, *now_ - 100000);
  fixture::write_text(dir_ / "notes", "no dot", 0600);
  fixture::write_text(dir_ / "x.txt", "other extension", 0600);

  const Pruned pruned = store.prune({});
  EXPECT_EQ(pruned.deleted, (std::vector<std::string>{"k101", "k100"}));
  EXPECT_EQ(pruned.damaged, (std::vector<std::string>{"orphan", "torn"}));

  const fs::path damaged = store.damaged_folder();
  EXPECT_EQ(fixture::mode_of(damaged), 0700u);
  EXPECT_EQ(sorted_names(damaged), (std::vector<std::string>{"orphan.pdf", "torn.json", "torn.pdf"}));
  EXPECT_EQ(fixture::read_text(damaged / "torn.pdf"), "a copy");
  EXPECT_EQ(fixture::read_text(damaged / "orphan.pdf"), "copy without record");
  EXPECT_FALSE(fs::exists(dir_ / "lonely.json"));
  EXPECT_FALSE(fs::exists(dir_ / stale));
  for (const auto& n : {fresh, future, foreign_partial, std::string("notes"), std::string("x.txt")})
    EXPECT_TRUE(fs::exists(dir_ / n)) << n;
  EXPECT_EQ(store.list().size(), 20u);
  EXPECT_EQ(store.ids().size(), 20u);

  // The same id damaged again keeps the first pair; files in damaged/ go by age only.
  put(store, "torn", "cut again later");
  fixture::write_text(dir_ / "torn.pdf", "cut", 0600);
  *now_ += 1209600;
  Pruned again = store.prune(std::vector<std::string>{"k121"});
  EXPECT_EQ(again.damaged, (std::vector<std::string>{"torn"}));
  EXPECT_EQ(sorted_names(damaged),
            (std::vector<std::string>{"orphan.pdf", "torn-2.json", "torn-2.pdf", "torn.json", "torn.pdf"}));
  // Every intact copy is now older than 14 days except the one kept.
  EXPECT_EQ(again.deleted.size(), 19u);
  EXPECT_EQ(store.ids(), (std::vector<std::string>{"k121"}));
  *now_ += 1;
  store.prune(std::vector<std::string>{"k121"});
  EXPECT_EQ(sorted_names(damaged), (std::vector<std::string>{"torn-2.json", "torn-2.pdf"}));
  EXPECT_EQ(mtime_of(damaged / "torn-2.pdf"), *now_ - 1);
}

// A checkpoint stopped between its steps (the copy written beside the old one, then its
// record, then the copy in place): the next start's prune completes it, keeps the whole old
// pair, or keeps a first copy aside; a finished checkpoint leaves nothing beside its pair.
TEST_F(Recovery, ACheckpointCutBetweenItsStepsIsCompletedOrKept) {
  struct Case {
    const char* what;
    bool old_pair;       // an earlier checkpoint "first" exists
    bool record_written; // the new record was written before the stop
    std::string loads;   // what the id loads afterwards; empty: not offered
    std::vector<std::string> damaged;
  };
  const Case cases[] = {
      {"stopped after the new copy", true, false, "first", {}},
      {"stopped after the new record", true, true, "second copy", {}},
      {"stopped in the first checkpoint", false, false, "", {"t1"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    RecoveryStore store = open_store();
    if (c.old_pair) put(store, "t1", "first");
    if (c.record_written) {
      put(store, "t1", "second copy");
      fixture::write_text(dir_ / "t1.pdf", "first", 0600);
    }
    fixture::write_text(dir_ / "t1.next.pdf", "second copy", 0600);
    const Pruned pruned = store.prune({});
    EXPECT_EQ(pruned.damaged, c.damaged) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "t1.next.pdf")) << c.what;
    auto loaded = store.load("t1");
    if (c.loads.empty()) {
      EXPECT_FALSE(loaded.has_value()) << c.what;
      EXPECT_EQ(fixture::read_text(store.damaged_folder() / "t1.pdf"), "second copy") << c.what;
    } else {
      ASSERT_TRUE(loaded.has_value()) << c.what;
      EXPECT_EQ(*loaded, fixture::bytes_of(c.loads)) << c.what;
      EXPECT_EQ(store.list().size(), 1u) << c.what;
    }
  }
  fs::remove_all(dir_);
  RecoveryStore store = open_store();
  put(store, "t2", "one");
  put(store, "t2", "two");
  EXPECT_EQ(sorted_names(dir_), (std::vector<std::string>{".tirven-recovery", "t2.json", "t2.pdf"}));
  store.discard("t2");
  fixture::write_text(dir_ / "t2.next.pdf", "left", 0600);
  store.discard("t2");
  EXPECT_EQ(sorted_names(dir_), (std::vector<std::string>{".tirven-recovery"}));
}

TEST_F(Recovery, PruneLeavesKeptIdsAndSymbolicLinks) {
  RecoveryStore store = open_store();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fixture::write_text(outside / "mine.pdf", "user file", 0644);
  put(store, "kept", "x");
  fixture::write_text(dir_ / "kept.pdf", "cut", 0600);        // damaged but kept
  fixture::write_text(dir_ / "keptorphan.pdf", "y", 0600);    // no record but kept
  fs::create_symlink(outside / "mine.pdf", dir_ / "link.pdf");
  fs::create_symlink(outside / "mine.pdf", dir_ / "lnk.json");
  fs::create_symlink(outside / "mine.pdf", dir_ / ".a.pdf.0123456789ab.partial");
  set_mtime(dir_ / ".a.pdf.0123456789ab.partial", *now_ - 100000);
  const auto before_outside = snapshot(outside);

  const Pruned pruned = store.prune(std::vector<std::string>{"kept", "keptorphan"});
  EXPECT_TRUE(pruned.deleted.empty());
  EXPECT_TRUE(pruned.damaged.empty());
  for (const char* n : {"kept.pdf", "kept.json", "keptorphan.pdf", "link.pdf", "lnk.json", ".a.pdf.0123456789ab.partial"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / n))) << n;
  EXPECT_EQ(snapshot(outside), before_outside);

  // A damaged/ that is a link is not used: the damaged copy stays where it is.
  fs::create_symlink(outside, dir_ / "damaged");
  *now_ += 3 * 1209600;
  set_mtime(outside / "mine.pdf", *now_ - 2 * 1209600);
  const Pruned second = store.prune({});
  EXPECT_TRUE(second.damaged.empty());
  EXPECT_TRUE(fs::exists(dir_ / "kept.pdf"));
  EXPECT_TRUE(fs::exists(dir_ / "keptorphan.pdf"));
  EXPECT_EQ(snapshot(outside), before_outside);
  EXPECT_TRUE(fs::exists(outside / "mine.pdf"));
  EXPECT_EQ(sorted_names(outside), (std::vector<std::string>{"mine.pdf"}));
}

TEST_F(Recovery, OpenCreatesAdoptsOrRefusesTheFolder) {
  // Created with its parents: private and marked.
  const fs::path deep = root_ / "a" / "b" / "store";
  auto created = RecoveryStore::open(deep);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(fixture::mode_of(deep), 0700u);
  EXPECT_EQ(fixture::mode_of(deep / ".tirven-recovery"), 0600u);
  EXPECT_EQ(sorted_names(deep), (std::vector<std::string>{".tirven-recovery"}));
  // Opened again, marked: used, and made private again.
  ::chmod(deep.c_str(), 0755);
  ASSERT_TRUE(RecoveryStore::open(deep).has_value());
  EXPECT_EQ(fixture::mode_of(deep), 0700u);
  // An empty folder is adopted.
  const fs::path empty = root_ / "empty";
  fs::create_directories(empty);
  ::chmod(empty.c_str(), 0755);
  ASSERT_TRUE(RecoveryStore::open(empty).has_value());
  EXPECT_EQ(fixture::mode_of(empty), 0700u);
  EXPECT_TRUE(fs::is_regular_file(empty / ".tirven-recovery"));

  // Refused: each left exactly as it was.
  const fs::path foreign = root_ / "foreign";
  fs::create_directories(foreign / "sub");
  fixture::write_text(foreign / "report.pdf", "%PDF user's report", 0644);
  fixture::write_text(foreign / "config.json", "{}", 0640);
  fixture::write_text(foreign / ".old.pdf.0123456789ab.partial", "half", 0600);
  set_mtime(foreign / ".old.pdf.0123456789ab.partial", 1000);
  ::chmod(foreign.c_str(), 0755);
  const fs::path link = root_ / "link";
  fs::create_symlink(deep, link);
  const fs::path plain = root_ / "plain";
  fixture::write_text(plain, "a file", 0644);
  const fs::path markdir = root_ / "markdir";
  fs::create_directories(markdir / ".tirven-recovery");
  fixture::write_text(markdir / "x.pdf", "x", 0644);
  ::chmod(markdir.c_str(), 0750);
  const fs::path others = root_ / "others";
  fs::create_directories(others);
  // Another user's folder can be made only with the right to give files away (root).
  const bool given_away = ::chown(others.c_str(), 65534, 65534) == 0;
  ::chmod(others.c_str(), 0777);

  struct Case {
    fs::path path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {foreign, "holds other files"},
      {foreign / "report.pdf", "is not a folder"},
      {link, "symbolic link"},
      {link.string() + "//", "symbolic link"},
      {plain, "is not a folder"},
      {markdir, "holds other files"},
      {plain / "below", "could not read"},
  };
  if (given_away) cases.push_back({others, "another user"});
  for (const Case& c : cases) {
    const auto before = snapshot(root_);
    auto r = RecoveryStore::open(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_TRUE(r.error().message().starts_with("Recovery is unavailable: ")) << r.error().message();
    EXPECT_NE(r.error().message().find(c.reason), std::string::npos) << r.error().message();
    EXPECT_EQ(snapshot(root_), before) << c.path;
  }
  EXPECT_EQ(fixture::mode_of(foreign), 0755u);
  EXPECT_EQ(fixture::mode_of(others), 0777u);
  EXPECT_EQ(mtime_of(foreign / ".old.pdf.0123456789ab.partial"), 1000);
}

}  // namespace
