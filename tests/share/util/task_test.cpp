#include "share/util/task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace task = quorsel_share::task;

// Polls until the result arrives; the bound only stops a hang.
template <class T>
typename task::Task<T>::Result task_wait(task::Task<T>& t) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto r = t.poll()) return std::move(*r);
    std::this_thread::yield();
  }
  ADD_FAILURE() << "no result";
  return std::unexpected(std::string("hang"));
}

// Holds workers until released, so a test sees them unfinished.
struct TaskGate {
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

TEST(ShareTask, ResultTakenOnceAndBusyCounted) {
  const long before = task::BUSY.load();
  auto gate = std::make_shared<TaskGate>();
  std::atomic<int> woken{0};
  auto t = task::Task<int>::spawn([gate] { gate->wait(); return 42; }, [&woken] { ++woken; });
  EXPECT_EQ(task::BUSY.load(), before + 1);
  EXPECT_FALSE(t.poll());
  EXPECT_FALSE(t.done());
  gate->release();
  const auto r = task_wait(t);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
  EXPECT_TRUE(t.done());
  // The wake-up follows the result on the worker, which counts until it is done.
  ASSERT_TRUE(task::wait_all(std::chrono::seconds(30)));
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(t.poll());
  EXPECT_EQ(task::BUSY.load(), before);
}

TEST(ShareTask, ThrowingWorkersStillSendAResult) {
  const long before = task::BUSY.load();
  auto thrown = task::Task<std::string>::spawn([]() -> std::string { throw std::runtime_error("disk on fire"); });
  auto odd = task::Task<std::string>::spawn([]() -> std::string { throw 7; });
  const auto a = task_wait(thrown);
  const auto b = task_wait(odd);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "disk on fire");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "the task stopped unexpectedly");
  EXPECT_EQ(task::BUSY.load(), before);
}

TEST(ShareTask, DroppedUnfinishedGivesItsCountBackOnce) {
  const long before = task::BUSY.load();
  auto gate = std::make_shared<TaskGate>();
  {
    auto t = task::Task<int>::spawn([gate] { gate->wait(); return 1; });
    auto moved = std::move(t);
    EXPECT_EQ(task::BUSY.load(), before + 1);
  }
  EXPECT_EQ(task::BUSY.load(), before);
  // Its late result goes nowhere and counts nothing.
  gate->release();
  auto after = task::Task<int>::spawn([] { return 2; });
  EXPECT_EQ(task_wait(after).value_or(0), 2);
  EXPECT_EQ(task::BUSY.load(), before);
}

// Sets its flag when the last copy of it goes.
struct Witness {
  std::shared_ptr<std::atomic<bool>> gone;
  std::shared_ptr<int> held = std::shared_ptr<int>(new int(0), [gone = gone](int* p) {
    delete p;
    gone->store(true);
  });
};

// Every worker is waited for before the program ends, whether its Task was collected, dropped
// unfinished or its work threw, and it counts until what it was given is gone.
TEST(ShareTask, WaitAllHoldsUntilEveryWorkerAndWhatItHeldIsGone) {
  enum class Ending { Collected, Dropped, Threw };
  for (const Ending ending : {Ending::Collected, Ending::Dropped, Ending::Threw}) {
    SCOPED_TRACE(static_cast<int>(ending));
    ASSERT_TRUE(task::wait_all(std::chrono::seconds(30)));
    const long busy = task::BUSY.load();
    auto gate = std::make_shared<TaskGate>();
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::optional<task::Task<int>> t;
    {
      Witness witness{gone};
      t.emplace(task::Task<int>::spawn(
          [gate, witness, ending]() -> int {
            gate->wait();
            if (ending == Ending::Threw) throw std::runtime_error("no");
            return 5;
          },
          [witness] {}));
    }
    EXPECT_EQ(task::running(), 1u);
    if (ending == Ending::Dropped) t.reset();
    EXPECT_FALSE(task::wait_all(std::chrono::milliseconds(20)));
    EXPECT_FALSE(gone->load());
    gate->release();
    ASSERT_TRUE(task::wait_all(std::chrono::seconds(30)));
    EXPECT_EQ(task::running(), 0u);
    EXPECT_TRUE(gone->load()) << "the worker still held its work when the count dropped";
    if (ending != Ending::Dropped) {
      const auto r = t->poll();
      ASSERT_TRUE(r);
      if (ending == Ending::Collected) {
        EXPECT_EQ(r->value_or(0), 5);
      } else {
        ASSERT_FALSE(r->has_value());
        EXPECT_EQ(r->error(), "no");
      }
    }
    t.reset();
    EXPECT_EQ(task::BUSY.load(), busy);
  }
}

}  // namespace
