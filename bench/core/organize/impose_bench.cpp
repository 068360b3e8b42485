// Imposition of every page on A4 as the print dialog asks for it:
//   tirven-bench impose nup|booklet|poster IN.pdf OUT.pdf

#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/organize/impose.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Imposition of every page on A4 as the print dialog asks for it: 4-up with borders, a
// booklet, or a poster at scale 2 with overlap 18 and marks (compare with `qpdf --empty
// --pages IN -- OUT`, which copies each page once, and `mutool poster -x 2 -y 2 IN OUT`).
int cmd_impose(std::span<const std::string> args) {
  const std::string& layout = args[0];
  if (layout != "nup" && layout != "booklet" && layout != "poster") return usage();
  double open_ms = 0;
  auto doc = open_timed(args[1], open_ms);
  if (!doc) return 1;
  std::vector<std::size_t> pages(doc->page_count());
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  constexpr double w = 595.2756, h = 841.8898;
  const auto start = Clock::now();
  auto r = layout == "nup"       ? impose::n_up(*doc, pages, 4, true, w, h)
           : layout == "booklet" ? impose::booklet(*doc, pages, w, h)
                                 : impose::poster(*doc, pages, {2, 18, true, true}, w, h);
  const double impose_ms = ms_since(start);
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", args[1].c_str(), r.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(r->bytes.data()), static_cast<std::streamsize>(r->bytes.size()));
  file.close();
  if (!file) return 1;
  std::printf("impose layout=%s pages=%zu bytes=%zu incomplete=%zu impose_ms=%.3f open_ms=%.3f total_ms=%.3f "
              "peak_mib=%.1f\n",
              layout.c_str(), pages.size(), r->bytes.size(), r->incomplete_pages.size(), impose_ms, open_ms,
              ms_since(start) + open_ms, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> impose_rows() {
  static constexpr Row kRows[] = {
      {"impose", "nup|booklet|poster IN.pdf OUT.pdf", 3, cmd_impose},
  };
  return kRows;
}

}  // namespace tirven::bench
