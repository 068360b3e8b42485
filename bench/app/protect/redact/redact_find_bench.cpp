// Search & Redact and Smart Redact over a whole file, the find job's body page by page:
//   tirven-bench redact-find IN TERM [MARKS]   the term (any case) on every page, with its areas;
//                                              they go to MARKS as "PAGE X0 Y0 X1 Y1" lines
//   tirven-bench redact-detect IN      all nine kinds of personal data on every page
// bench/compare-redact-find times the first beside `pdftotext IN - | grep -c TERM`.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "input_bytes.h"
#include "app/document/jobs/jobs.h"
#include "app/protect/redact/find.h"
#include "core/document/document.h"
#include "rows.h"

namespace tirven::bench_redact_find {

namespace {

using FindClock = std::chrono::steady_clock;

int run_redact_finder(const std::string& path, const protect::redact::Finder& finder, const char* name,
                      const std::string& marks = {}) {
  const auto start = FindClock::now();
  auto doc = quorsel_core::document::Document::from_bytes(bench::read_input_bytes(path));
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), doc.error().message().c_str());
    return 1;
  }
  std::vector<std::size_t> pages(doc->page_count());
  std::iota(pages.begin(), pages.end(), std::size_t{0});
  jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
  const auto find_start = FindClock::now();
  auto found = protect::redact::find_pages(ctx, *doc, finder, pages);
  const double find_ms = bench::ms_since(find_start);
  if (!found) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), found.error().c_str());
    return 1;
  }
  if (!marks.empty()) {
    std::FILE* out = std::fopen(marks.c_str(), "w");
    if (!out) return 1;
    for (const auto& h : found->hits)
      for (const auto& r : h.rects) std::fprintf(out, "%zu %.4f %.4f %.4f %.4f\n", h.page + 1, r[0], r[1], r[2], r[3]);
    if (std::fclose(out) != 0) return 1;
  }
  std::printf("%s pages=%zu hits=%zu find_ms=%.1f ms=%.1f\n", name, pages.size(), found->hits.size(), find_ms,
              bench::ms_since(start));
  return 0;
}

}  // namespace

int cmd_redact_find(std::span<const std::string> args) {
  protect::redact::Finder finder;
  finder.queries.emplace_back().what.emplace<quorsel_core::sensitive::Term>(
      quorsel_core::sensitive::Term{args[1], false, false});
  finder.overlays.emplace_back();
  return run_redact_finder(args[0], finder, "redact-find", args.size() > 2 ? args[2] : std::string());
}

int cmd_redact_detect(std::span<const std::string> args) {
  protect::redact::Finder finder;
  finder.smart = true;
  const auto all = quorsel_core::sensitive::all_categories();
  finder.categories.assign(all.begin(), all.end());
  return run_redact_finder(args[0], finder, "redact-detect");
}

}  // namespace tirven::bench_redact_find

namespace tirven::bench {

std::span<const Row> redact_find_rows() {
  static constexpr Row kRows[] = {
      {"redact-find", "IN.pdf TERM [MARKS] (Search & Redact's job over every page; its areas written to MARKS)", 2,
       tirven::bench_redact_find::cmd_redact_find, 1},
      {"redact-detect", "IN.pdf (Smart Redact's job over every page, all nine kinds)", 1,
       tirven::bench_redact_find::cmd_redact_detect},
  };
  return kRows;
}

}  // namespace tirven::bench
