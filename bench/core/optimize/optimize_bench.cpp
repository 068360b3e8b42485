// The optimizer as a whole process, for timing and sizes against qpdf, ghostscript and mutool:
//   tirven-bench optimize IN OUT standard|mobile|hq
//     (TIRVEN_BENCH_STEPS=1: each step's time from the start on standard error)
//   tirven-bench audit FILE      the space audit alone (the command runs it on the UI thread)
// bench/compare-optimize runs it beside the peers on the installed manuals.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/optimize/audit.h"
#include "core/optimize/optimize.h"
#include "core/optimize/settings.h"
#include "rows.h"
#include "whole_run.h"

namespace tirven::bench_optimize {

namespace {

namespace core = quorsel_core;
using OptimizeClock = std::chrono::steady_clock;

}  // namespace

int cmd_optimize(std::span<const std::string> args) {
  const auto start = OptimizeClock::now();
  core::optimize::Settings settings;
  if (args[2] == "standard") settings = core::optimize::standard();
  else if (args[2] == "mobile") settings = core::optimize::mobile();
  else if (args[2] == "hq") settings = core::optimize::high_quality();
  else {
    std::fprintf(stderr, "preset must be standard, mobile or hq\n");
    return 2;
  }
  auto doc = core::document::Document::from_bytes(tirven::bench::read_input_bytes(args[0]));
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const bool steps = std::getenv("TIRVEN_BENCH_STEPS") != nullptr;
  auto report = core::optimize::optimize(std::move(*doc), settings, [&](std::string_view text) {
    if (steps)
      std::fprintf(stderr, "%8.1f ms  %.*s\n",
                   std::chrono::duration<double, std::milli>(OptimizeClock::now() - start).count(),
                   static_cast<int>(text.size()), text.data());
    return false;
  });
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().message().c_str());
    return 1;
  }
  if (!tirven::bench::write_whole(args[1], report->bytes)) return 1;
  const double ms = std::chrono::duration<double, std::milli>(OptimizeClock::now() - start).count();
  std::printf("optimize %s in=%llu out=%llu downsampled=%llu recompressed=%llu fonts=%llu discarded=%llu ms=%.0f\n",
              args[2].c_str(), static_cast<unsigned long long>(report->input_size),
              static_cast<unsigned long long>(report->optimized_size),
              static_cast<unsigned long long>(report->images_downsampled),
              static_cast<unsigned long long>(report->images_recompressed),
              static_cast<unsigned long long>(report->fonts_unembedded),
              static_cast<unsigned long long>(report->objects_discarded), ms);
  return 0;
}

int cmd_audit(std::span<const std::string> args) {
  auto doc = core::document::Document::from_bytes(tirven::bench::read_input_bytes(args[0]));
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const auto start = OptimizeClock::now();
  const auto rows = core::optimize::audit(*doc);
  const double ms = std::chrono::duration<double, std::milli>(OptimizeClock::now() - start).count();
  for (const auto& row : rows)
    std::printf("  %-36s %12llu bytes %8llu objects\n", row.category, static_cast<unsigned long long>(row.bytes),
                static_cast<unsigned long long>(row.objects));
  std::printf("audit pages=%zu rows=%zu ms=%.0f\n", doc->page_count(), rows.size(), ms);
  return 0;
}

}  // namespace tirven::bench_optimize

namespace tirven::bench {

std::span<const Row> optimize_rows() {
  static constexpr Row kRows[] = {
      {"optimize", "IN.pdf OUT.pdf standard|mobile|hq", 3, tirven::bench_optimize::cmd_optimize},
      {"audit", "FILE.pdf (the space audit, timed without the open)", 1, tirven::bench_optimize::cmd_audit},
  };
  return kRows;
}

}  // namespace tirven::bench
