#include "app/document/jobs/at_exit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/document/tabs/owned_threads.h"
#include "pdf_fixture.h"
#include "platform/pdf/parser.h"
#include "share/util/task.h"

namespace {

namespace exit_pdf = tirven::platform::pdf;
namespace exit_fixture = quorsel_core::testing;
using std::chrono::milliseconds;

// Holds a background thread until released.
struct ExitGate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

enum class ExitHolder { Job, SharingTask };

// Starts a thread of that kind that holds `view` until the gate opens and then lets go of it.
std::optional<quorsel_share::task::Task<int>> exit_hold(ExitHolder holder, std::shared_ptr<const exit_pdf::View> view,
                                                   std::shared_ptr<ExitGate> gate) {
  if (holder == ExitHolder::Job) {
    EXPECT_TRUE(tirven::app::detached::start("exit-test", [view = std::move(view), gate]() mutable {
      gate->wait();
      view.reset();
    }));
    return std::nullopt;
  }
  return quorsel_share::task::Task<int>::spawn([view = std::move(view), gate] {
    gate->wait();
    return 1;
  });
}

// A cancelled job or a sharing task that ends after the window has gone holds the last
// reference to its document: the exit waits for it and frees the document after it stopped.
TEST(JobsAtExit, DocumentsLetGoOfByBackgroundThreadsAreFreedAfterTheyStop) {
  for (const ExitHolder holder : {ExitHolder::Job, ExitHolder::SharingTask}) {
    SCOPED_TRACE(static_cast<int>(holder));
    const exit_pdf::SharedBytes bytes = exit_pdf::share_bytes(exit_fixture::page_document(1).bytes());
    auto opened = exit_pdf::View::open(bytes, nullptr);
    ASSERT_TRUE(opened);
    auto gate = std::make_shared<ExitGate>();
    auto task = exit_hold(holder, std::move(*opened), gate);
    std::thread late([gate] {
      std::this_thread::sleep_for(milliseconds(50));
      gate->release();
    });
    EXPECT_TRUE(tirven::jobs::finish_at_exit(std::chrono::seconds(30)));
    late.join();
    EXPECT_FALSE(exit_pdf::released_documents_pending());
    EXPECT_EQ(bytes.use_count(), 1) << "the document was not freed after its thread stopped";
  }
}

// A thread still running at the bound is reported; what the others let go of is freed anyway.
TEST(JobsAtExit, AThreadStillRunningAtTheBoundIsReported) {
  for (const ExitHolder holder : {ExitHolder::Job, ExitHolder::SharingTask}) {
    SCOPED_TRACE(static_cast<int>(holder));
    const exit_pdf::SharedBytes bytes = exit_pdf::share_bytes(exit_fixture::page_document(1).bytes());
    auto opened = exit_pdf::View::open(bytes, nullptr);
    ASSERT_TRUE(opened);
    std::thread([v = std::move(*opened)]() mutable { v.reset(); }).join();
    ASSERT_TRUE(exit_pdf::released_documents_pending());
    auto gate = std::make_shared<ExitGate>();
    auto task = exit_hold(holder, nullptr, gate);
    EXPECT_FALSE(tirven::jobs::finish_at_exit(milliseconds(50)));
    EXPECT_FALSE(exit_pdf::released_documents_pending());
    EXPECT_EQ(bytes.use_count(), 1);
    gate->release();
    EXPECT_TRUE(tirven::jobs::finish_at_exit(std::chrono::seconds(30)));
  }
}

}  // namespace
