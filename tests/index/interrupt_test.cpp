// A build killed part way, and a cancelled one saved: what is on disk still loads and answers.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <fstream>

#include "index/index.h"
#include "index/search.h"
#include "index_fixture.h"
#include "pdf_fixture.h"

namespace qi = quorsel_index;
namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;

namespace {

void aged_pdf(const fs::path& path, const std::string& text) {
  const auto bytes = qt::text_pages({text}).bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        (std::chrono::system_clock::now() - std::chrono::minutes(1)).time_since_epoch())
                        .count();
  struct utimbuf t {static_cast<time_t>(secs), static_cast<time_t>(secs)};
  ::utime(path.c_str(), &t);
}

// Updates the index at `out` in a child that kills itself when asked for file `kill_at`.
void build_killed(const fs::path& folder, const fs::path& out, std::size_t kill_at) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto loaded = qi::Index::load(out);
    qi::Index ix = loaded ? *loaded : qi::Index::create("k", {folder.string()}, {});
    ix.update([&](std::size_t i, std::size_t, std::string_view) {
      if (i == kill_at) ::kill(::getpid(), SIGKILL);
      return true;
    });
    (void)ix.save(out);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// Every word of every file the index lists as Indexed is found on that file's page 0.
void answers_for_indexed(const qi::Index& ix) {
  for (const auto& [n, e] : ix.entries()) {
    const std::string word = fs::path(e->path).stem().string();
    const auto hits = ix.search(word, {});
    if (e->status.indexed) {
      ASSERT_EQ(hits.size(), 1u) << word;
      EXPECT_EQ(hits[0].path, e->path);
      EXPECT_EQ(hits[0].page, 0u);
    } else {
      EXPECT_TRUE(hits.empty()) << word;
    }
  }
}

}  // namespace

TEST(IndexInterrupt, KilledBuildsLeaveNothingOrTheLastIndex) {
  qi::testing::TempDir dir;
  const fs::path folder = dir.path() / "docs";
  fs::create_directories(folder);
  for (const char* w : {"apple", "banana", "cherry", "damson", "elder"}) aged_pdf(folder / (std::string(w) + ".pdf"), w);
  const fs::path out = dir.path() / "docs.tirvenindex";

  build_killed(folder, out, 0);
  EXPECT_FALSE(fs::exists(out));
  build_killed(folder, out, 2);
  EXPECT_FALSE(fs::exists(out));

  // A complete index, then more files and a killed update: the complete one is still there.
  qi::Index ix = qi::Index::create("k", {folder.string()}, {});
  ix.update({});
  ASSERT_TRUE(ix.save(out));
  for (const char* w : {"fig", "grape", "hazel"}) aged_pdf(folder / (std::string(w) + ".pdf"), w);
  build_killed(folder, out, 2);
  const auto kept = qi::Index::load(out);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(*kept, ix);
  answers_for_indexed(*kept);
}

TEST(IndexInterrupt, CancelledUpdateSavesPlaceholders) {
  qi::testing::TempDir dir;
  for (const char* w : {"apple", "banana", "cherry", "damson", "elder"})
    aged_pdf(dir.path() / (std::string(w) + ".pdf"), w);
  qi::Index ix = qi::Index::create("c", {dir.path().string()}, {});
  const auto r = ix.update([](std::size_t i, std::size_t, std::string_view) { return i < 2; });
  ASSERT_TRUE(r.stopped);
  const fs::path out = dir.path() / "c.tirvenindex";
  ASSERT_TRUE(ix.save(out));
  const auto loaded = qi::Index::load(out);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, ix);
  std::size_t waiting = 0;
  for (const auto& [n, e] : loaded->entries()) waiting += e->status == qi::Status::skipped("not indexed yet");
  EXPECT_EQ(waiting, 3u);
  answers_for_indexed(*loaded);
}
