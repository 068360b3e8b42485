// Mark Pages for Redaction over a whole file, for timing against MuPDF:
//   tirven-bench redact-pages IN OUT   a page-sized Redact mark on every page in one edit,
//                                      written as one incremental update
// bench/compare-redact-pages runs it beside `mutool run bench/redact-pages.js`.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "input_bytes.h"
#include "core/document/document.h"
#include "core/redact/marks.h"
#include "core/write/edit.h"
#include "rows.h"

namespace tirven::bench_redact_pages {

namespace {

using MarkClock = std::chrono::steady_clock;

}  // namespace

int cmd_redact_pages(std::span<const std::string> args) {
  const auto start = MarkClock::now();
  auto doc = quorsel_core::document::Document::from_bytes(bench::read_input_bytes(args[0]));
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const double open_ms = bench::ms_since(start);
  std::vector<std::size_t> pages(doc->page_count());
  std::iota(pages.begin(), pages.end(), std::size_t{0});
  const quorsel_core::redact::Appearance look;
  const auto mark_start = MarkClock::now();
  auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto marked = quorsel_core::redact::mark_pages(e, pages, look, "Bench");
    if (!marked) return std::unexpected(marked.error());
    return {};
  });
  const double mark_ms = bench::ms_since(mark_start);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), bytes.error().message().c_str());
    return 1;
  }
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) return 1;
  std::printf("redact-pages pages=%zu bytes=%zu open_ms=%.1f mark_ms=%.1f ms=%.1f\n", pages.size(), bytes->size(),
              open_ms, mark_ms, bench::ms_since(start));
  return 0;
}

}  // namespace tirven::bench_redact_pages

namespace tirven::bench {

std::span<const Row> redact_pages_rows() {
  static constexpr Row kRows[] = {
      {"redact-pages", "IN.pdf OUT.pdf (a page-sized Redact mark on every page, one incremental update)", 2,
       tirven::bench_redact_pages::cmd_redact_pages},
  };
  return kRows;
}

}  // namespace tirven::bench
