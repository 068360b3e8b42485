#pragma once
// The window layer marks the stretch of a frame in which it draws and presents; background
// readers that share the processors with it step aside at their next break until it ends. A
// software renderer rasterises on threads of its own, which otherwise wake behind the readers
// and make the frame late.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tirven::platform::os {

class DrawGate {
 public:
  using Clock = std::chrono::steady_clock;

  // The drawing thread, around the drawing of a frame; nested pairs count as one.
  void begin();
  void end();

  // Any other thread: returns at once when nothing is being drawn; otherwise when that drawing
  // ends, or once `bound` has passed since it began. A frame that never ends (a modal wait on
  // the drawing thread) so holds each waiter for at most the rest of `bound`, and no one after.
  void wait(std::chrono::milliseconds bound);

  // The threads in wait now.
  int waiting();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  Clock::time_point since_;
  std::uint64_t begun_ = 0;  // drawings begun, so that a waiter does not wait on into the next one
  int depth_ = 0;
  int waiting_ = 0;
  std::atomic<bool> drawing_{false};  // read without the lock before every page
};

// The one gate of the process: the window layer marks it, the find readers wait on it.
DrawGate& draw_gate();

}  // namespace tirven::platform::os
