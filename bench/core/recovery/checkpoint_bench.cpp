// A recovery copy written as the checkpoint thread writes it:
//   tirven-bench checkpoint FILE [FOLDER]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/recovery/recovery.h"
#include "core/write/persist.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// A recovery copy of FILE's bytes, as the checkpoint thread writes it: the copy through the
// atomic writer (write, sync, read back and hash) and then its record. The first run creates
// the copy, the later ones replace it, as a tab's later checkpoints do. The store sits in a
// fresh folder below FOLDER (default: the temporary folder), removed afterwards.
int cmd_checkpoint(std::span<const std::string> args) {
  auto read = document::read_file(args[0]);
  if (!read) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), read.error().message().c_str());
    return 1;
  }
  const std::vector<std::uint8_t> bytes = std::move(*read);
  const std::filesystem::path parent = args.size() > 1 ? std::filesystem::path(args[1])
                                                        : std::filesystem::temp_directory_path();
  const std::filesystem::path folder = parent / ("tirven-bench-recovery-" + std::to_string(::getpid()));
  auto store = recovery::RecoveryStore::open(folder);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().message().c_str());
    return 1;
  }
  constexpr int kRuns = 5;
  std::vector<double> runs;
  persist::StepTimes steps;
  for (int i = 0; i < kRuns; ++i) {
    const persist::StepTimer timer(steps);
    const auto start = Clock::now();
    auto written = store->checkpoint("bench", recovery::RecordData{"bench", args[0], std::nullopt, 1}, bytes);
    runs.push_back(ms_since(start));
    if (!written) {
      std::fprintf(stderr, "checkpoint: %s\n", written.error().message().c_str());
      std::filesystem::remove_all(folder);
      return 1;
    }
  }
  std::filesystem::remove_all(folder);
  const double first = runs.front();
  std::sort(runs.begin(), runs.end());
  // Step times summed over the runs (each the record's write too), shown per run.
  std::printf(
      "checkpoint bytes=%zu runs=%d first_ms=%.3f median_ms=%.3f min_ms=%.3f write_ms=%.3f sync_ms=%.3f "
      "verify_ms=%.3f rename_ms=%.3f peak_mib=%.1f\n",
      bytes.size(), kRuns, first, runs[kRuns / 2], runs.front(), steps.write / kRuns, steps.sync / kRuns,
      steps.verify / kRuns, steps.rename / kRuns, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> checkpoint_rows() {
  static constexpr Row kRows[] = {
      {"checkpoint", "FILE [FOLDER] (a recovery copy of FILE's bytes, stored below FOLDER)", 1, cmd_checkpoint, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
