// The trust-list store on disk: what load reads and when, and why a save fails.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/document/jobs/at_exit.h"
#include "app/document/tabs/owned_threads.h"
#include "app/sign/trust_lists/trustlists.h"
#include "pdf_fixture.h"

namespace trustlists_store_test {

namespace tl = tirven::sign::trustlists;
namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

tl::Stored with_source(const std::string& id) {
  tl::Stored s;
  s.sources.push_back(tl::Source{});
  s.sources.back().id = id;
  s.sources.back().enabled = true;
  return s;
}

// A store in a scratch folder of its own, its cache emptied by a save there.
struct Scratch {
  qt::TempFile folder{"x"};
  fs::path prefs = folder.folder() / "cfg" / "prefs.json";
  fs::path file = folder.folder() / "cfg" / "trust-lists.json";
  qt::ScopedEnv env{"QUORSEL_PREFS", prefs.c_str()};
  Scratch() {
    EXPECT_TRUE(tl::save(tl::Stored{}).has_value());
    fs::remove(file);
  }
};

TEST(TrustListsStore, WithoutAFileLoadGivesTheDefaults) {
  Scratch s;
  EXPECT_EQ(tl::load(), tl::Stored{});
  EXPECT_FALSE(fs::exists(s.file)) << "loading writes nothing";
}

TEST(TrustListsStore, LoadReadsTheFileOnceUntilTheNextSave) {
  Scratch s;
  put(s.file, tl::serialize(with_source("a")));
  EXPECT_EQ(tl::load(), with_source("a"));
  put(s.file, tl::serialize(with_source("b")));
  EXPECT_EQ(tl::load(), with_source("a")) << "the second load comes from the cache";

  const auto generation = tl::GENERATION.load();
  ASSERT_TRUE(tl::save(with_source("c")).has_value());
  EXPECT_EQ(tl::GENERATION.load(), generation + 1);
  EXPECT_EQ(file_text(s.file), tl::serialize(with_source("c")));
  EXPECT_EQ(file_text(s.file).back(), '}');
  put(s.file, tl::serialize(with_source("d")));
  EXPECT_EQ(tl::load(), with_source("d")) << "a save empties the cache";
}

TEST(TrustListsStore, AnUnusableFileReadsAsTheDefaultsAndTheNextSaveReplacesIt) {
  for (const char* text : {R"({"sources": [], "sources": []})", R"({"settings": {"interval_days": -1}})",
                           R"({"sources": [{"id": "eu"}]} {})", "{"}) {
    Scratch s;
    put(s.file, text);
    EXPECT_EQ(tl::load(), tl::Stored{}) << text;
    EXPECT_EQ(file_text(s.file), text) << "left on disk as it was";
    tl::Stored changed = tl::load();
    changed.settings.auto_update = true;
    ASSERT_TRUE(tl::save(changed).has_value());
    auto back = tl::deserialize(file_text(s.file));
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, changed) << text;
  }
}

TEST(TrustListsStore, AFailedSaveSaysWhyAndChangesNothing) {
  qt::TempFile scratch{"x"};
  const fs::path blocker = scratch.folder() / "plain";
  put(blocker, "not a folder");
  const fs::path taken = scratch.folder() / "taken";
  fs::create_directories(taken / "trust-lists.json" / "inside");
  tl::Stored bad_path;
  bad_path.settings.pinned_file = std::string("/certs/\xff\xfe.pem");
  tl::Stored bad_source = with_source("file:/certs/\xc0\xaf.pem");  // an overlong "/"
  const struct {
    std::string prefs;
    tl::Stored stored;
    std::string error;
  } cases[] = {
      {"", tl::Stored{}, "There is no settings folder."},
      {(blocker / "sub" / "prefs.json").string(), tl::Stored{}, blocker.string() + " is not a folder"},
      {(scratch.folder() / "ok" / "prefs.json").string(), bad_path, "path contains invalid UTF-8 characters"},
      {(scratch.folder() / "ok" / "prefs.json").string(), bad_source, "path contains invalid UTF-8 characters"},
      {(taken / "prefs.json").string(), tl::Stored{}, "The trust lists could not be saved: "},
  };
  for (const auto& c : cases) {
    qt::ScopedEnv env{"QUORSEL_PREFS", c.prefs.c_str()};
    const auto generation = tl::GENERATION.load();
    auto saved = tl::save(c.stored);
    ASSERT_FALSE(saved.has_value()) << c.prefs;
    if (c.error.ends_with(": "))
      EXPECT_TRUE(saved.error().starts_with(c.error) && saved.error().size() > c.error.size()) << saved.error();
    else
      EXPECT_EQ(saved.error(), c.error) << c.prefs;
    EXPECT_EQ(tl::GENERATION.load(), generation) << c.prefs;
  }
  EXPECT_FALSE(fs::exists(scratch.folder() / "ok" / "trust-lists.json"));
  EXPECT_TRUE(fs::is_directory(taken / "trust-lists.json" / "inside"));
}

TEST(TrustListsStore, TheUtf8CheckTellsTextFromBytes) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"plain", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92", true},
      {"\xc3", false},              // cut short
      {"\xe2\x82", false},          // cut short
      {"\xc0\x80", false},          // overlong NUL
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // a lone continuation byte
      {"\xf8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    tl::Stored s;
    s.settings.lotl_url = c.text;
    EXPECT_EQ(!tl::not_utf8(s).has_value(), c.ok) << c.text;
  }
}

// A store of `anchors` certificates of 1,400 bytes, as an EU import leaves them: its write takes
// a while.
tl::Stored with_anchors(const std::string& id, std::size_t anchors) {
  tl::Stored s = with_source(id);
  for (std::size_t i = 0; i < anchors; ++i)
    s.sources.back().anchors.push_back(tl::StoredAnchor{std::string(1868, static_cast<char>('A' + i % 26)),
                                                        "CN=CA " + std::to_string(i), "EU", "Provider", "Service"});
  return s;
}

// The writer's thread held back: its body waits here until the test runs it.
struct HeldWriter {
  static std::move_only_function<void()>& body() {
    static std::move_only_function<void()> b;
    return b;
  }
  static int& starts() {
    static int n = 0;
    return n;
  }
  static std::expected<void, std::string> hold(const std::string&, std::move_only_function<void()> b) {
    ++starts();
    body() = std::move(b);
    return {};
  }
  HeldWriter() {
    starts() = 0;
    tl::start_writer = &hold;
  }
  ~HeldWriter() {
    tl::start_writer = &tirven::app::detached::start;
    // A test that stopped early leaves nothing waiting for the next one.
    if (!tl::wait_written(std::chrono::milliseconds(0)) && body()) body()();
  }
};

TEST(TrustListsStore, AStoreIsCurrentAtOnceAndWrittenByTheWritersThreadTheLastOneWinning) {
  Scratch s;
  put(s.file, tl::serialize(with_source("on disk")));
  HeldWriter held;
  const auto generation = tl::GENERATION.load();
  ASSERT_TRUE(tl::store(with_source("a")).has_value());
  EXPECT_EQ(file_text(s.file), tl::serialize(with_source("on disk"))) << "the caller's thread writes nothing";
  ASSERT_EQ(HeldWriter::starts(), 1) << "the writer's thread writes it";
  EXPECT_EQ(tl::load(), with_source("a")) << "load gives the store without the file";
  EXPECT_GT(tl::GENERATION.load(), generation);
  ASSERT_TRUE(tl::store(with_source("b")).has_value());
  EXPECT_EQ(HeldWriter::starts(), 1) << "one writer at a time: the second store waits for it";
  ASSERT_TRUE(HeldWriter::body());
  EXPECT_EQ(tl::load(), with_source("b"));
  EXPECT_FALSE(tl::wait_written(std::chrono::milliseconds(0))) << "the writer has not run";
  HeldWriter::body()();
  EXPECT_TRUE(tl::wait_written(std::chrono::milliseconds(0)));
  EXPECT_EQ(file_text(s.file), tl::serialize(with_source("b"))) << "the newer store replaced the waiting one";
  EXPECT_EQ(tl::load(), with_source("b")) << "what was written stays current";
  EXPECT_FALSE(tl::take_write_failure());
}

// As the program ends: what the window stored just before is on disk once the program's
// threads are waited for, the last of quick changes last.
TEST(TrustListsStore, QuickStoresAreOnDiskInOrderOnceTheProgramsThreadsAreWaitedFor) {
  for (int round = 0; round < 8; ++round) {
    Scratch s;
    const tl::Stored first = with_anchors("first", 400), last = with_anchors("last " + std::to_string(round), 400);
    ASSERT_TRUE(tl::store(first).has_value());
    for (int i = 0; i < round; ++i) ASSERT_TRUE(tl::store(with_anchors("between", 50)).has_value());
    ASSERT_TRUE(tl::store(last).has_value());
    ASSERT_TRUE(tirven::jobs::finish_at_exit(std::chrono::seconds(120))) << "a bound on a hang";
    EXPECT_EQ(file_text(s.file), tl::serialize(last)) << round;
    EXPECT_FALSE(tl::take_write_failure()) << round;
  }
}

TEST(TrustListsStore, AStoreRefusedAtOnceOrFailingLaterSaysWhy) {
  qt::TempFile scratch{"x"};
  {
    qt::ScopedEnv env{"QUORSEL_PREFS", ""};
    auto stored = tl::store(tl::Stored{});
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error(), "There is no settings folder.");
  }
  const fs::path taken = scratch.folder() / "taken";
  fs::create_directories(taken / "trust-lists.json" / "inside");
  qt::ScopedEnv env{"QUORSEL_PREFS", (taken / "prefs.json").c_str()};
  tl::Stored bad = with_source("file:/certs/\xc0\xaf.pem");
  auto refused = tl::store(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");

  ASSERT_TRUE(tl::store(with_source("a")).has_value()) << "the write fails later, on the writer's thread";
  ASSERT_TRUE(tl::wait_written(std::chrono::seconds(120)));
  const auto failure = tl::take_write_failure();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("The trust lists could not be saved: ")) << *failure;
  EXPECT_FALSE(tl::take_write_failure()) << "said once";
  EXPECT_EQ(tl::load(), tl::Stored{}) << "what the disk holds is shown again";
  EXPECT_TRUE(fs::is_directory(taken / "trust-lists.json" / "inside"));
}

}  // namespace trustlists_store_test
