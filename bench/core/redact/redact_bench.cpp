// Redaction applied and hidden information removed, each file written whole:
//   tirven-bench redact IN.pdf OUT.pdf [MARKS], sanitize IN.pdf OUT.pdf

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/redact/apply.h"
#include "core/redact/sanitize.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// A mark over the upper half of every page applied in one edit, the result reloaded and
// rewritten whole (compare with MuPDF: a Redact annotation a page, applyRedactions(true, 2),
// saved with garbage=4,compress, in `mutool run`). With MARKS, a file of lines "PAGE X0 Y0 X1
// Y1" (pages from 1, default user space), those rectangles instead, one mark a page.
int cmd_redact(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::optional<std::vector<std::vector<obj::Rect>>> listed;
  if (args.size() > 2) {
    std::ifstream in(args[2]);
    if (!in) return 1;
    listed.emplace(doc->page_count());
    std::size_t page = 0;
    obj::Rect r;
    while (in >> page >> r.x0 >> r.y0 >> r.x1 >> r.y1)
      if (page >= 1 && page <= doc->page_count()) (*listed)[page - 1].push_back(r);
  }
  const auto start = Clock::now();
  std::uint64_t glyphs = 0;
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    for (std::size_t i = 0; i < doc->page_count(); ++i) {
      const auto* info = doc->page(i);
      if (!info) continue;
      const auto& c = info->crop_box;
      redact::Mark m;
      if (listed) {
        if ((*listed)[i].empty()) continue;
        m.rects = (*listed)[i];
      } else {
        m.rects = {{c.x0, (c.y0 + c.y1) / 2, c.x1, c.y1}};
      }
      auto n = redact::apply_page(e, i, std::span(&m, 1));
      if (!n) return std::unexpected(n.error());
      glyphs += *n;
    }
    return {};
  });
  const double apply_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), bytes.error().message().c_str());
    return 1;
  }
  const auto rewrite_start = Clock::now();
  auto again = document::Document::from_bytes(std::move(*bytes));
  if (!again) return 1;
  auto out = save::rewrite(*again);
  const double rewrite_ms = ms_since(rewrite_start);
  if (!out) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), out.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out->data()), static_cast<std::streamsize>(out->size()));
  file.close();
  if (!file) return 1;
  const double total = apply_ms + rewrite_ms;
  const double pages = static_cast<double>(std::max<std::size_t>(doc->page_count(), 1));
  std::printf("redact pages=%zu glyphs=%llu ms=%.3f ms_per_page=%.3f apply_ms=%.3f rewrite_ms=%.3f open_ms=%.3f\n",
              doc->page_count(), static_cast<unsigned long long>(glyphs), total, total / pages, apply_ms, rewrite_ms,
              open_ms);
  return 0;
}

// Remove Hidden Information with every switch on: the cleaned file written whole (compare
// with `mutool clean -gggg IN OUT` and `qpdf IN OUT`).
int cmd_sanitize(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  auto r = sanitize::sanitize(*doc, sanitize::Options());
  const double ms = ms_since(start);
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), r.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(r->bytes.data()), static_cast<std::streamsize>(r->bytes.size()));
  file.close();
  if (!file) return 1;
  std::string lines;
  for (const auto& l : r->report.lines()) lines += (lines.empty() ? "" : ", ") + l;
  std::printf("sanitize pages=%zu bytes=%zu ms=%.3f open_ms=%.3f peak_mib=%.1f removed=\"%s\"\n", doc->page_count(),
              r->bytes.size(), ms, open_ms, peak_mib(), lines.c_str());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> redact_rows() {
  static constexpr Row kRows[] = {
      {"redact", "IN.pdf OUT.pdf [MARKS] (a mark over the upper half of each page, or MARKS, applied, rewritten)", 2,
       cmd_redact, 1},
      {"sanitize", "IN.pdf OUT.pdf (every Remove Hidden Information switch, written whole)", 2, cmd_sanitize},
  };
  return kRows;
}

}  // namespace tirven::bench
