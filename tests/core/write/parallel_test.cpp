#include "core/write/parallel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "affinity.h"

namespace {

namespace parallel = quorsel_core::parallel;
using quorsel_core::testing::Affinity;

// Each index runs once, on no more threads than the processors the caller may use: threads past
// them would only take turns (on one processor, the work all runs on the calling thread).
TEST(ParallelWork, ThreadsNoMoreThanTheProcessorsTheCallerMayUse) {
  const Affinity affinity;
  const std::vector<int> given = affinity.given();
  ASSERT_FALSE(given.empty());
  for (std::size_t allowed : {std::size_t{1}, std::size_t{2}}) {
    if (given.size() < allowed) continue;
    ASSERT_TRUE(affinity.keep(std::vector<int>(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(allowed))));
    EXPECT_EQ(parallel::processors(), allowed);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::vector<int> runs(200, 0);
    parallel::each_in_parallel(runs.size(), [&](std::size_t i) {
      const std::lock_guard hold(lock);
      threads.insert(std::this_thread::get_id());
      ++runs[i];
    });
    EXPECT_EQ(runs, std::vector<int>(200, 1)) << allowed;
    EXPECT_LE(threads.size(), allowed);
    if (allowed == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

}  // namespace
