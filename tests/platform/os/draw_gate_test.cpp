#include "platform/os/draw_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using GateClock = std::chrono::steady_clock;
using tirven::platform::os::DrawGate;

// Far above any wait these tests expect: reaching it means a waiter was held.
constexpr std::chrono::milliseconds kHang{10'000};

std::chrono::milliseconds gate_ms_since(GateClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(GateClock::now() - start);
}

TEST(DrawGate, NobodyWaitsWhileNothingIsDrawn) {
  struct Case {
    const char* what;
    std::function<void(DrawGate&)> marks;
  };
  const Case cases[] = {
      {"never drawn", [](DrawGate&) {}},
      {"one frame drawn", [](DrawGate& g) {
         g.begin();
         g.end();
       }},
      {"a nested pair", [](DrawGate& g) {
         g.begin();
         g.begin();
         g.end();
         g.end();
       }},
      {"an end without a begin", [](DrawGate& g) {
         g.end();
         g.begin();
         g.end();
       }},
  };
  for (const Case& c : cases) {
    DrawGate gate;
    c.marks(gate);
    const auto start = GateClock::now();
    gate.wait(kHang);
    EXPECT_LT(gate_ms_since(start), kHang) << c.what;
  }
}

TEST(DrawGate, TheEndOfTheDrawingReleasesItsWaitersAndANestedEndDoesNot) {
  DrawGate gate;
  gate.begin();
  gate.begin();
  std::atomic<bool> returned{false};
  std::chrono::milliseconds waited{0};
  std::thread waiter([&] {
    const auto start = GateClock::now();
    gate.wait(kHang);
    waited = gate_ms_since(start);
    returned = true;
  });
  while (gate.waiting() == 0 && !returned) std::this_thread::yield();
  gate.end();  // the inner pair: still drawing
  EXPECT_FALSE(returned);
  EXPECT_EQ(gate.waiting(), 1);
  gate.end();
  waiter.join();
  EXPECT_LT(waited, kHang);
  EXPECT_EQ(gate.waiting(), 0);
}

TEST(DrawGate, AFrameThatNeverEndsHoldsEachWaiterUntilTheBoundAfterItsBeginOnly) {
  DrawGate gate;
  constexpr std::chrono::milliseconds bound{300};
  const auto begun = GateClock::now();
  gate.begin();
  gate.wait(bound);
  // It stood aside for the whole bound although the frame is still being drawn...
  EXPECT_GE(gate_ms_since(begun), bound);
  // ...and later waits count from the same begin, so they do not wait a bound again.
  gate.wait(bound);
  gate.wait(bound);
  EXPECT_LT(gate_ms_since(begun), 2 * bound);
  gate.end();
}

}  // namespace
