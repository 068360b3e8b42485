// Open (read, cross-reference data, trailer, page tree) and count the pages:
//   tirven-bench open FILE.pdf
// bench/compare times it as a whole process beside `mutool pages`.

#include <chrono>
#include <cstdio>
#include <span>
#include <string>

#include <sys/resource.h>

#include "core/document/document.h"
#include "rows.h"

namespace tirven::bench_open {

int cmd_open(std::span<const std::string> args) {
  const auto start = std::chrono::steady_clock::now();
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("open pages=%zu repaired=%d ms=%.3f peak_mib=%.1f\n", doc->page_count(), doc->was_repaired() ? 1 : 0,
              ms, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}

}  // namespace tirven::bench_open

namespace tirven::bench {

std::span<const Row> open_rows() {
  static constexpr Row kRows[] = {
      {"open", "FILE.pdf", 1, tirven::bench_open::cmd_open},
  };
  return kRows;
}

}  // namespace tirven::bench
