#pragma once
// How long a frame of the window's thread took, judged by what that thread did: its own
// processor time plus the time it spent blocked in its own calls (a file, a process, a lock, a
// sleep). The time it was ready to run while other processes held the processors is left out,
// so that a loaded machine does not fail a window that kept drawing, while a window that
// computes or waits for seconds still does.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace tirven::automation {

// A frame's wall time and the part of it that its thread spent runnable but waiting for a
// processor.
struct FrameTime {
  FrameTime() = default;
  // A frame whose thread never waited for a processor (or nothing could tell).
  template <class Rep, class Period>
  FrameTime(std::chrono::duration<Rep, Period> wall_time)
      : wall(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wall_time)) {}
  FrameTime(std::chrono::steady_clock::duration wall_time, std::chrono::steady_clock::duration queued_time)
      : wall(wall_time), queued(queued_time) {}

  std::chrono::steady_clock::duration wall{};
  std::chrono::steady_clock::duration queued{};

  // What the frame guard holds to its bound: the wall time less the queued time, never below 0.
  std::chrono::steady_clock::duration judged() const;
};

// The total time the thread has waited on a run queue, from the text of its scheduler
// statistics ("ns on a processor, ns waiting on a run queue, timeslices"); none when the text
// does not read so.
std::optional<std::chrono::nanoseconds> run_queue_wait(std::string_view schedstat);

// What a FrameClock reads; tests hand in their own.
struct ClockSource {
  std::function<std::chrono::steady_clock::time_point()> now;
  // The thread's total run-queue wait so far; none when it cannot be read.
  std::function<std::optional<std::chrono::nanoseconds>()> queued;
};

// The clocks at the start of a frame.
struct FrameMark {
  std::chrono::steady_clock::time_point wall;
  std::optional<std::chrono::nanoseconds> queued;
};

class FrameClock {
 public:
  // Reads the calling thread's own statistics (/proc/thread-self/schedstat, opened once, one
  // read per mark); where the kernel has none, frames are judged by wall time alone.
  static FrameClock of_this_thread();
  explicit FrameClock(ClockSource source) : source_(std::move(source)) {}

  FrameMark mark() const;
  // The frame from `start` to now.
  FrameTime since(const FrameMark& start) const;

 private:
  ClockSource source_;
};

}  // namespace tirven::automation
