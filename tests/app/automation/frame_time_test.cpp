#include "app/automation/frame_time.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace frame_time = tirven::automation;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(FrameTimeSchedstat, ReadsTheRunQueueWaitOnly) {
  struct Row {
    std::string text;
    std::optional<nanoseconds> wait;
  };
  const std::vector<Row> rows{
      {"1374052 380552 1\n", nanoseconds(380552)},
      {"5 0 9", nanoseconds(0)},
      {"0 9223372036854775807 1\n", nanoseconds(9223372036854775807)},
      {"0 9223372036854775808 1\n", std::nullopt},
      {"0 99999999999999999999 1\n", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"1 2\n", std::nullopt},
      {"1 2 \n", std::nullopt},
      {"1 2 3 4\n", std::nullopt},
      {"1  2 3\n", std::nullopt},
      {"1 -2 3\n", std::nullopt},
      {"1 x 3\n", std::nullopt},
      {"1 2 3\n\n", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(frame_time::run_queue_wait(row.text), row.wait) << row.text;
}

TEST(FrameTimeClock, TheQueuedPartComesOffTheWallTimeWhenBothEndsAreKnown) {
  using Tp = std::chrono::steady_clock::time_point;
  struct Row {
    milliseconds wall_start, wall_end;
    std::optional<milliseconds> queued_start, queued_end;
    milliseconds wall, queued, judged;
  };
  const std::vector<Row> rows{
      {milliseconds(10), milliseconds(2206), milliseconds(50), milliseconds(1050), milliseconds(2196),
       milliseconds(1000), milliseconds(1196)},
      {milliseconds(0), milliseconds(3000), milliseconds(7), milliseconds(7), milliseconds(3000), milliseconds(0),
       milliseconds(3000)},
      // Unknown at either end: the wall time alone.
      {milliseconds(0), milliseconds(2500), std::nullopt, milliseconds(900), milliseconds(2500), milliseconds(0),
       milliseconds(2500)},
      {milliseconds(0), milliseconds(2500), milliseconds(900), std::nullopt, milliseconds(2500), milliseconds(0),
       milliseconds(2500)},
      // A counter that went back is not trusted.
      {milliseconds(0), milliseconds(2500), milliseconds(900), milliseconds(100), milliseconds(2500), milliseconds(0),
       milliseconds(2500)},
  };
  for (const auto& row : rows) {
    std::vector<Tp> walls{Tp(row.wall_start), Tp(row.wall_end)};
    std::vector<std::optional<milliseconds>> queues{row.queued_start, row.queued_end};
    std::size_t wall_reads = 0, queue_reads = 0;
    const frame_time::FrameClock clock(frame_time::ClockSource{
        [&] { return walls.at(wall_reads++); },
        [&]() -> std::optional<nanoseconds> {
          const auto q = queues.at(queue_reads++);
          if (!q) return std::nullopt;
          return nanoseconds(*q);
        }});
    const auto start = clock.mark();
    const auto t = clock.since(start);
    EXPECT_EQ(t.wall, row.wall) << row.wall_end.count();
    EXPECT_EQ(t.queued, row.queued) << row.wall_end.count();
    EXPECT_EQ(t.judged(), row.judged) << row.wall_end.count();
    EXPECT_EQ(wall_reads, 2u);
    EXPECT_EQ(queue_reads, 2u);
  }
}

nanoseconds thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

// This thread and a spinning child process pinned to one processor, so that the child holds
// it for a share of every frame; restored and killed (by its pid) at the end.
class PinnedRival {
 public:
  PinnedRival() {
    if (pthread_getaffinity_np(pthread_self(), sizeof before_, &before_) != 0) return;
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before_)) ++cpu;
    if (cpu == CPU_SETSIZE) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return;
    pinned_ = true;
    // The child inherits the one processor.
    child_ = fork();
    if (child_ == 0) {
      alarm(60);  // never outlives a test that died
      volatile unsigned long spins = 0;
      for (;;) spins = spins + 1;
    }
  }
  PinnedRival(const PinnedRival&) = delete;
  PinnedRival& operator=(const PinnedRival&) = delete;
  ~PinnedRival() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof before_, &before_);
  }
  bool ready() const { return pinned_ && child_ > 0; }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
  pid_t child_ = -1;
};

// The real clocks of this thread, on a processor shared with a spinning process: a frame of
// short work is judged by that work although its wall time is far longer, and a sleep counts
// in full.
TEST(FrameTimeClock, OtherProcessesOnTheProcessorDoNotCountButASleepDoes) {
  const auto clock = frame_time::FrameClock::of_this_thread();
  PinnedRival rival;
  ASSERT_TRUE(rival.ready());
  {
    const nanoseconds work = milliseconds(200);
    const auto cpu_start = thread_cpu();
    const auto start = clock.mark();
    while (thread_cpu() - cpu_start < work) {
    }
    const auto t = clock.since(start);
    const auto cpu = thread_cpu() - cpu_start;
    // The child held the processor for part of the frame, and that part is left out.
    EXPECT_GT(t.queued, cpu / 4) << "wall " << t.wall.count() << " cpu " << cpu.count();
    EXPECT_GE(t.wall, cpu + t.queued - milliseconds(5));
    EXPECT_GE(t.judged(), cpu - milliseconds(5));
    EXPECT_LE(t.judged(), cpu + milliseconds(60)) << "wall " << t.wall.count() << " queued " << t.queued.count();
  }
  {
    const auto cpu_start = thread_cpu();
    const auto start = clock.mark();
    std::this_thread::sleep_for(milliseconds(300));
    const auto t = clock.since(start);
    const auto cpu = thread_cpu() - cpu_start;
    EXPECT_GE(t.judged(), milliseconds(300));
    EXPECT_GE(t.judged() - cpu, milliseconds(290));
  }
}

}  // namespace
