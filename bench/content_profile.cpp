// The editing scan of one generated page split into its steps, each run once in a function of
// its own, for instruction counts that a busy machine does not disturb:
//   valgrind --tool=callgrind content_profile lonely [GLYPHS]
//   callgrind_annotate --inclusive=yes callgrind.out.N | grep step_
// step_scan less step_extract is the scan's own work, to put beside step_parse; step_copy is a
// copy of the runs and blocks the scan returns. Without valgrind it prints processor times.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content_pages.h"
#include "core/content/content.h"
#include "core/contentedit/scan.h"
#include "core/text/text.h"

namespace {

using namespace quorsel_core;

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class T>
void keep(const T& v) {
  asm volatile("" : : "r"(&v) : "memory");
}

[[gnu::noinline]] std::size_t step_scan(const document::Document& doc) {
  auto c = contentedit::scan(doc, 0);
  keep(c);
  return c ? c->runs.size() : 0;
}

[[gnu::noinline]] std::size_t step_extract(const document::Document& doc) {
  auto t = text::extract(doc, 0);
  keep(t);
  return t ? t->chars.size() : 0;
}

[[gnu::noinline]] std::size_t step_parse(const std::string& content) {
  auto ops = content::parse(content);
  keep(ops);
  return ops.size();
}

[[gnu::noinline]] std::size_t step_copy(const contentedit::PageContent& c) {
  auto runs = c.runs;
  auto blocks = c.blocks;
  keep(runs);
  keep(blocks);
  return runs.size() + blocks.size();
}

}  // namespace

int main(int argc, char** argv) {
  const char* which = argc > 1 ? argv[1] : "";
  // The hostile pages take a glyph count, so that growth can be read off two runs.
  const int glyphs = argc > 2 ? std::atoi(argv[2]) : 100000;
  std::string content;
  double width = 612, height = 792;
  if (std::strcmp(which, "large") == 0) {
    content = content_pages::make_stream(16u << 20);
  } else if (std::strcmp(which, "lonely") == 0) {
    content = content_pages::lonely_runs(glyphs);
    width = 1300;
    height = 800;
  } else if (std::strcmp(which, "crowded") == 0) {
    content = content_pages::crowded_cell(glyphs);
  } else {
    std::fprintf(stderr, "usage: content_profile large|lonely|crowded [GLYPHS]\n");
    return 2;
  }
  const document::Document doc = content_pages::page_document(content, width, height);
  const auto model = contentedit::scan(doc, 0);  // also loads what the first extraction loads
  if (!model) return 1;

  const double t0 = thread_seconds();
  const std::size_t runs = step_scan(doc);
  const double t1 = thread_seconds();
  const std::size_t chars = step_extract(doc);
  const double t2 = thread_seconds();
  const std::size_t ops = step_parse(content);
  const double t3 = thread_seconds();
  step_copy(*model);
  const double t4 = thread_seconds();
  const double scan = t1 - t0, extract = t2 - t1, parse = t3 - t2, copy = t4 - t3;
  std::printf("%s: %zu runs, %zu chars, %zu ops\n", which, runs, chars, ops);
  std::printf("scan %.2f ms, extract %.2f ms, parse %.2f ms, copy %.2f ms\n", scan * 1e3, extract * 1e3,
              parse * 1e3, copy * 1e3);
  std::printf("own_vs_parse %.2f, extract_share %.2f, copy_vs_parse %.2f\n", (scan - extract) / parse,
              extract / scan, copy / parse);
  return 0;
}
