// tirven-bench layout FILE.pdf: every page analysed for export, the reading order written to
// standard output (one block a line: "h2 ...", "li ...", "p ...", a table as rows of
// tab-separated cells; a form feed between pages) and the timing to standard error. Peers:
// pdftotext, pdftotext -layout and mutool convert -F text on the same file.

#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <variant>

#include "core/document/document.h"
#include "export/layout/analyze.h"
#include "rows.h"

namespace tirven::bench_layout {

namespace {

using Clock = std::chrono::steady_clock;
namespace layout = quorsel_export::layout;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_page(const layout::PageLayout& page, std::string& out) {
  for (const auto& block : page.blocks) {
    if (const auto* p = std::get_if<layout::Paragraph>(&block)) {
      if (p->heading) out += "h" + std::to_string(*p->heading + 0) + " ";
      else if (p->marker) out += "li ";
      else out += "p ";
      out += p->text();
      out += '\n';
    } else if (const auto* t = std::get_if<layout::Table>(&block)) {
      for (std::size_t r = 0; r < t->rows(); ++r) {
        for (std::size_t c = 0; c < t->columns(); ++c) {
          if (c > 0) out += '\t';
          const auto& cell = t->at(r, c);
          if (cell.covered) continue;
          std::string text = cell.text();
          for (char& ch : text)
            if (ch == '\n' || ch == '\t') ch = ' ';
          out += text;
        }
        out += '\n';
      }
    }
  }
}

}  // namespace

int cmd_layout(std::span<const std::string> args) {
  const auto open_start = Clock::now();
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const double open_ms = ms_since(open_start);
  const auto start = Clock::now();
  std::string out;
  std::size_t blocks = 0;
  const std::size_t pages = doc->page_count();
  for (std::size_t i = 0; i < pages; ++i) {
    const auto page = layout::analyze(*doc, i, layout::AnalyzeOptions{true, true});
    if (i > 0) out += '\f';
    if (!page) continue;
    blocks += page->blocks.size();
    write_page(*page, out);
  }
  const double ms = ms_since(start);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "layout pages=%zu blocks=%zu ms=%.3f ms_per_page=%.3f open_ms=%.3f\n", pages, blocks, ms,
               pages ? ms / static_cast<double>(pages) : 0.0, open_ms);
  return 0;
}

}  // namespace tirven::bench_layout

namespace tirven::bench {

std::span<const Row> layout_rows() {
  static constexpr Row kRows[] = {
      {"layout", "FILE.pdf (every page analysed for export, the reading order to standard output)", 1,
       tirven::bench_layout::cmd_layout},
  };
  return kRows;
}

}  // namespace tirven::bench
