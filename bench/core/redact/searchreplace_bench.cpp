// tirven-bench searchreplace-find FILE QUERY [PAGES]: the content-stream search over the first
// PAGES pages (all without), case-insensitive, as the Search & Replace window runs it. Its peer
// is `pdftotext -l PAGES FILE - | grep -ci QUERY` (lines, not matches: a count to compare, not
// to match).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/redact/searchreplace.h"
#include "rows.h"

namespace tirven::bench_searchreplace {

int cmd_searchreplace_find(std::span<const std::string> args) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const double open_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::size_t n = doc->page_count();
  if (args.size() > 2) {
    const long want = std::strtol(args[2].c_str(), nullptr, 10);
    if (want <= 0) return 2;
    n = std::min(n, static_cast<std::size_t>(want));
  }
  std::vector<std::size_t> pages(n);
  std::iota(pages.begin(), pages.end(), std::size_t{0});
  const auto t1 = Clock::now();
  auto found = quorsel_core::searchreplace::find(*doc, pages, args[1], false, false);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
  if (!found) {
    std::fprintf(stderr, "%s\n", found.error().message().c_str());
    return 1;
  }
  std::printf("searchreplace-find pages=%zu occurrences=%zu ms=%.3f ms_per_page=%.3f open_ms=%.3f\n", n,
              found->size(), ms, n ? ms / static_cast<double>(n) : 0.0, open_ms);
  return 0;
}

}  // namespace tirven::bench_searchreplace

namespace tirven::bench {

std::span<const Row> searchreplace_rows() {
  static constexpr Row kRows[] = {
      {"searchreplace-find", "FILE.pdf QUERY [PAGES] (content-stream search of the first PAGES pages)", 2,
       tirven::bench_searchreplace::cmd_searchreplace_find, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
