#pragma once
// Plain-data work spread over a few threads: deflating, encoding and tidying while a file is
// written. The work must not reach a document; only plain data is shared.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "core/syntax/deflate_level.h"

namespace quorsel_core::parallel {

// True on a thread that runs work for each_in_parallel.
inline thread_local bool in_worker = false;

// The processors the calling thread may run on (its affinity, as taskset or a container's
// cpuset leaves it), at least 1: threads past them only take turns on the same processors,
// each setting up its own compressors. One system call; the machine's count when it fails.
inline unsigned processors() noexcept {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs work(i) for every i below n on up to 8 threads, no more than processors(), the calling
// one among them, each at the calling thread's deflate level. Work started inside work that
// runs on several threads runs on its own thread alone.
template <class Work>
void each_in_parallel(std::size_t n, const Work& work) {
  const unsigned hw = processors();
  const std::size_t count = in_worker ? std::min<std::size_t>(1, n) : std::min<std::size_t>(std::min(hw, 8u), n);
  const int level = obj::deflate_level();
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    const obj::DeflateLevel same(level);
    const bool was = in_worker;
    in_worker = was || count > 1;
    for (std::size_t i = next++; i < n; i = next++) work(i);
    in_worker = was;
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(run);
  run();
  for (auto& t : threads) t.join();
}

}  // namespace quorsel_core::parallel
