// The full-text index: built over a folder and saved, then queried:
//   tirven-bench index-build FOLDER OUT.tirvenindex [--checked], index-query INDEX.tirvenindex [--list WORD]

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "app/tools/index/index.h"
#include "index/index.h"
#include "index/search.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// A full-text index built over a folder and saved (compare with pdftotext over the same files);
// with --checked every file first passes the window's separate-process check.
int cmd_index_build(std::span<const std::string> args) {
  const bool checked = args.size() > 2 && args[2] == "--checked";
  if (args.size() > 2 && !checked) return 2;
  auto ix = quorsel_index::Index::create("bench", {args[0]}, quorsel_index::Options{true, true, true, {}});
  const auto start = Clock::now();
  const auto report = ix.update({}, checked ? tirven::index::outside_file_check() : quorsel_index::FileCheck{});
  const double build_ms = ms_since(start);
  const auto save_start = Clock::now();
  if (auto saved = ix.save(args[1]); !saved) {
    std::fprintf(stderr, "index-build: %s\n", saved.error().message().c_str());
    return 1;
  }
  std::size_t pages = 0;
  for (const auto& [n, e] : ix.entries()) pages += e->pages;
  std::printf("index-build checked=%d files=%zu pages=%zu terms=%zu skipped=%zu build_ms=%.3f save_ms=%.3f "
              "bytes=%ju peak_mib=%.1f\n",
              checked ? 1 : 0, ix.entries().size(), pages, ix.terms.size(), report.skipped.size(), build_ms,
              ms_since(save_start), static_cast<std::uintmax_t>(std::filesystem::file_size(args[1])), peak_mib());
  for (const auto& [path, reason] : report.skipped) std::printf("  skipped %s: %s\n", path.c_str(), reason.c_str());
  return 0;
}

// A table of queries on a loaded index (compare with grep -l -i over the pages as text files);
// with --list WORD, that one query and each hit's file and page.
int cmd_index_query(std::span<const std::string> args) {
  const bool list = args.size() > 1 && args[1] == "--list";
  if (args.size() > 1 && (!list || args.size() != 3)) return 2;
  const auto load_start = Clock::now();
  auto ix = quorsel_index::Index::load(args[0]);
  if (!ix) {
    std::fprintf(stderr, "index-query: %s\n", ix.error().message().c_str());
    return 1;
  }
  const double load_ms = ms_since(load_start);
  if (list) {
    const auto start = Clock::now();
    const auto hits = ix->search(args[2], quorsel_index::SearchOptions{std::numeric_limits<std::size_t>::max(), false});
    const double ms = ms_since(start);
    for (const auto& h : hits)
      std::printf("  hit %s %s\n", h.path.c_str(), h.page ? std::to_string(*h.page + 1).c_str() : "-");
    std::printf("index-query query=%s hits=%zu ms=%.3f load_ms=%.3f\n", args[2].c_str(), hits.size(), ms, load_ms);
    return 0;
  }
  static constexpr std::string_view kQueries[] = {"outline", "glyph path", "\"of text\"", "pa*", "curve OR fill",
                                                  "text -page", "page"};
  for (const auto q : kQueries) {
    const auto start = Clock::now();
    const auto hits = ix->search(q, quorsel_index::SearchOptions{500, false});
    std::printf("index-query query=%.*s hits=%zu ms=%.3f\n", static_cast<int>(q.size()), q.data(), hits.size(),
                ms_since(start));
  }
  std::printf("index-query load_ms=%.3f peak_mib=%.1f\n", load_ms, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> index_rows() {
  static constexpr Row kRows[] = {
      {"index-build", "FOLDER OUT.tirvenindex [--checked]", 2, cmd_index_build, 1},
      {"index-query", "INDEX.tirvenindex [--list WORD]", 1, cmd_index_query, 2},
  };
  return kRows;
}

}  // namespace tirven::bench
