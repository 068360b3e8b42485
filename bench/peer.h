#pragma once
// Peer tools timed beside our own code: the benchmark runs the tool once per iteration.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/process.h"

namespace tirven::bench {

// A tool that fails or is missing skips the benchmark rather than timing an error.
inline void time_peer(benchmark::State& state, std::vector<std::string> argv) {
  platform::os::SpawnOptions spawn;
  spawn.argv = std::move(argv);
  platform::os::Watch watch;
  watch.timeout = std::chrono::minutes(10);
  for (auto _ : state) {
    auto r = platform::os::run(spawn, watch);
    if (!r || r->status.signaled || r->status.code != 0) return state.SkipWithError("the tool failed or is missing");
  }
}

}  // namespace tirven::bench
