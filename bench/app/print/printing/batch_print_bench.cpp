// tirven-bench batch-print FOLDER [QUEUE]: Batch Print's job over the folder's PDF files beside
// a shell loop of `lp` over the same files, both to the queue of the scheduler that
// CUPS_SERVER names (tests/tools/cups-sandbox.sh starts one; no other server is used).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "app/document/jobs/jobs.h"
#include "app/print/printing/print_extra.h"
#include "platform/os/printing.h"
#include "platform/os/process.h"
#include "rows.h"

namespace tirven::bench_batch_print {

namespace {

using BatchClock = std::chrono::steady_clock;
double batch_ms(BatchClock::time_point t) { return std::chrono::duration<double, std::milli>(BatchClock::now() - t).count(); }

}  // namespace

int cmd_batch_print(std::span<const std::string> args) {
  const char* server = std::getenv("CUPS_SERVER");
  if (!server || !*server || server[0] != '/') {
    std::fprintf(stderr, "batch-print: CUPS_SERVER must name a test scheduler's socket\n");
    return 1;
  }
  print_extra::BatchJob job;
  job.paths = print_extra::folder_pdfs(args[0]);
  job.printer = args.size() > 1 ? args[1] : "Office";
  if (job.paths.empty()) {
    std::fprintf(stderr, "batch-print: no PDF files in %s\n", args[0].c_str());
    return 1;
  }
  jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
  auto start = BatchClock::now();
  const auto done = print_extra::print_files(ctx, job);
  const double batch = batch_ms(start);
  std::size_t failed = 0;
  for (const auto& item : ctx.shared->items)
    if (!item.ok) {
      ++failed;
      std::fprintf(stderr, "%s: %s\n", item.name.c_str(), item.message.c_str());
    }
  if (!done || failed) return 1;

  // The same files by hand: for f in FILES; do lp -d QUEUE -n 1 "$f"; done
  platform::os::SpawnOptions loop;
  loop.argv = {"/bin/sh", "-c", "q=$1; shift; for f; do \"$LP\" -d \"$q\" -n 1 \"$f\" >/dev/null || exit 1; done", "sh",
               job.printer};
  for (const auto& p : job.paths) loop.argv.push_back(p.string());
  loop.env = platform::os::printing::tool_environment();
  loop.env.push_back("LP=" + platform::os::printing::tool_path("lp"));
  platform::os::Watch watch;
  watch.timeout = std::chrono::minutes(10);
  watch.poll = std::chrono::milliseconds(2);
  start = BatchClock::now();
  const auto ran = platform::os::run(loop, watch);
  const double shell = batch_ms(start);
  if (!ran || ran->status.signaled || ran->status.code != 0) {
    std::fprintf(stderr, "the lp loop failed\n");
    return 1;
  }
  // The checks alone, one after the other: what the job adds to lp.
  start = BatchClock::now();
  for (const auto& p : job.paths) (void)print_extra::refusal(p);
  const double checks = batch_ms(start);
  std::printf("batch-print files=%zu checks_ms=%.3f batch_ms=%.3f lp_loop_ms=%.3f ratio=%.2f\n", job.paths.size(),
              checks, batch, shell, shell > 0 ? batch / shell : 0.0);
  return 0;
}

}  // namespace tirven::bench_batch_print

namespace tirven::bench {

std::span<const Row> batch_print_rows() {
  static constexpr Row kRows[] = {
      {"batch-print", "FOLDER [QUEUE] (with CUPS_SERVER: Batch Print of the folder's PDFs and an lp loop)", 1,
       tirven::bench_batch_print::cmd_batch_print, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
