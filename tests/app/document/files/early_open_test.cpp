#include "app/document/files/early_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "pdf_fixture.h"

namespace early = tirven::app::early_open;
namespace iso = tirven::isolation;
namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;

namespace {

class EarlyOpen : public ::testing::Test {
 protected:
  void SetUp() override { iso::set_worker_program(fs::path(TIRVEN_BINARY)); }
  void TearDown() override {
    early::stop_all();
    early::forget_picture();
    iso::set_worker_program(std::nullopt);
  }
  // A file no other test checks: the passes are remembered by content for the process.
  static std::unique_ptr<TempFile> file(const std::string& name, const std::string& text) {
    auto f = std::make_unique<TempFile>(name);
    auto bytes = quorsel_core::testing::text_pages({text}).bytes();
    const std::string tail = "%" + name + "-" + std::to_string(::getpid()) + "\n";
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    f->write(bytes);
    return f;
  }
  TempFile settings_{"preferences.json"};
  ScopedEnv prefs_{"QUORSEL_PREFS", settings_.path().string()};
  ScopedEnv no_isolation_{"QUORSEL_NO_ISOLATION", std::nullopt};
  ScopedEnv fault_{"QUORSEL_WORKER_FAULT", std::nullopt};
};

// The open takes the file as read and checked, once; page 1 came on the way.
TEST_F(EarlyOpen, TheOpenTakesTheCheckedFileAndItsPicture) {
  const auto f = file("early-a.pdf", "Early");
  const auto before = iso::workers_started();
  early::start({f->path()}, 200);
  EXPECT_FALSE(early::take("/elsewhere/other.pdf", nullptr).has_value());
  auto got = early::take(f->path(), nullptr);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->read.has_value());
  EXPECT_FALSE(got->failure.has_value());
  ASSERT_TRUE(got->read->bytes);
  EXPECT_EQ(got->read->bytes->span().size(), fs::file_size(f->path()));
  EXPECT_EQ(iso::workers_started(), before + 1);
  const auto picture = early::picture(f->path());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->picture.width, 200u);
  EXPECT_EQ(picture->pages, 1u);
  EXPECT_FALSE(early::picture("/elsewhere/other.pdf"));
  early::forget_picture();
  EXPECT_FALSE(early::picture(f->path()));
  // Taken once: a later open of the file checks it as ever.
  EXPECT_FALSE(early::take(f->path(), nullptr).has_value());
}

// Several files: each is checked, none is drawn ahead (only one tab's page could be shown).
TEST_F(EarlyOpen, SeveralFilesAreCheckedWithoutPictures) {
  const auto a = file("early-b.pdf", "B"), b = file("early-c.pdf", "C");
  early::start({a->path(), b->path()}, 200);
  for (const auto* f : {b.get(), a.get()}) {
    auto got = early::take(f->path(), nullptr);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->read.has_value());
    EXPECT_FALSE(got->failure.has_value());
  }
  EXPECT_FALSE(early::picture(a->path()));
  EXPECT_FALSE(early::picture(b->path()));
}

// A stopped open stops the check: the worker that would hang for the whole time limit is
// ended, and nothing is handed over.
TEST_F(EarlyOpen, AStoppedOpenEndsTheCheck) {
  ScopedEnv hang("QUORSEL_WORKER_FAULT", "hang");
  const auto f = file("early-d.pdf", "D");
  early::start({f->path()}, 0);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(early::take(f->path(), &stop).has_value());
  stopper.join();
  // Far below the check's own 20-second limit, the bound of a check nobody stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST_F(EarlyOpen, NothingRunsWithTheCheckOff) {
  ScopedEnv off("QUORSEL_NO_ISOLATION", "1");
  const auto f = file("early-e.pdf", "E");
  const auto before = iso::workers_started();
  early::start({f->path()}, 200);
  EXPECT_FALSE(early::take(f->path(), nullptr).has_value());
  EXPECT_EQ(iso::workers_started(), before);
}

}  // namespace
