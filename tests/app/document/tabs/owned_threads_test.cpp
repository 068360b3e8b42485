#include "app/document/tabs/owned_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tirven::app::OwnedThreads;
namespace detached = tirven::app::detached;

TEST(OwnedThreads, TheOwnerStopsAndJoinsItsThreadsBeforeWhatTheyHoldGoes) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::atomic<int> steps{0};
  {
    OwnedThreads threads;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(threads.start([held, stop = threads.stop_flag(), &steps] {
        while (!stop->load()) {
          ++steps;
          std::this_thread::sleep_for(1ms);
        }
      }));
    }
    held.reset();
    // Each is inside its loop when the owner goes.
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (steps.load() < 3 && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(threads.running(), 3u);
    EXPECT_FALSE(watch.expired());
  }
  // Every thread saw the flag and ended before the owner did: nothing holds the value now.
  EXPECT_TRUE(watch.expired());
}

TEST(OwnedThreads, ThreadsStartedAfterAStopRunWithAClearFlag) {
  OwnedThreads threads;
  ASSERT_TRUE(threads.start([] {}));
  threads.stop_and_join();
  EXPECT_EQ(threads.running(), 0u);
  std::atomic<bool> saw_stop{true}, ran{false};
  ASSERT_TRUE(threads.start([stop = threads.stop_flag(), &saw_stop, &ran] {
    saw_stop = stop->load();
    ran = true;
  }));
  const auto bound = std::chrono::steady_clock::now() + 30s;
  while (!ran.load() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(1ms);
  threads.stop_and_join();
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(saw_stop.load());
}

TEST(DetachedThreads, TheProgramCanWaitForEveryOne) {
  ASSERT_TRUE(detached::wait_all(30s));
  std::atomic<bool> release{false};
  ASSERT_TRUE(detached::start("test-wait", [&release] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
  }));
  EXPECT_EQ(detached::running(), 1u);
  EXPECT_FALSE(detached::wait_all(20ms));
  release = true;
  EXPECT_TRUE(detached::wait_all(30s));
  EXPECT_EQ(detached::running(), 0u);
}

// What a body holds is let go of before the thread counts as ended: a wait for the count is also a
// wait for those frees (a document's last reference, freed after the jobs stop).
TEST(DetachedThreads, WhatTheBodyHeldIsGoneWhenTheWaitReturns) {
  ASSERT_TRUE(detached::wait_all(30s));
  struct SlowToFree {
    std::atomic<bool>* freed;
    explicit SlowToFree(std::atomic<bool>* f) : freed(f) {}
    SlowToFree(const SlowToFree&) = delete;
    SlowToFree& operator=(const SlowToFree&) = delete;
    ~SlowToFree() {
      std::this_thread::sleep_for(100ms);
      freed->store(true);
    }
  };
  std::atomic<bool> freed{false};
  auto held = std::make_shared<SlowToFree>(&freed);
  ASSERT_TRUE(detached::start("test-held", [held = std::move(held)] { (void)held; }));
  ASSERT_TRUE(detached::wait_all(30s));
  EXPECT_TRUE(freed.load());
}

}  // namespace
