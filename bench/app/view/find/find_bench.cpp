// Find, folder search and Search & Highlight's patterns as the windows run them:
//   tirven-bench find FILE.pdf QUERY [--from PAGE] [--list], folder-search FOLDER QUERY [--list],
//   patterns FILE.pdf [--list]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/view/find/find.h"
#include "app/view/find/folder.h"
#include "app/view/find/search_highlight.h"
#include "core/document/document.h"
#include "core/redact/sensitive.h"
#include "core/text/text.h"
#include "open_view.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Find as the window runs it: a worker from the start page to the end, then from the first
// page, drained by polls every millisecond as frames drain it (compare with
// `mutool draw -F txt -o - FILE | grep -i -m1 QUERY` and `grep -i -c`, and `pdftotext FILE - |
// grep -i -c`). --from PAGE (1-based) is the page shown; --list adds each hit's page and context;
// --ignore-accents and --case set the find bar's options of those names.
int cmd_find(std::span<const std::string> args) {
  std::size_t from = 0;
  bool list = false, accents = false, match_case = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--list") {
      list = true;
    } else if (args[i] == "--ignore-accents") {
      accents = true;
    } else if (args[i] == "--case") {
      match_case = true;
    } else if (args[i] == "--from" && i + 1 < args.size()) {
      const long n = std::strtol(args[++i].c_str(), nullptr, 10);
      if (n <= 0) return usage();
      from = static_cast<std::size_t>(n - 1);
    } else {
      return usage();
    }
  }
  double open_ms = 0;
  auto opened = open_timed(args[0], open_ms);
  if (!opened) return 1;
  auto doc = std::make_shared<const document::Document>(std::move(*opened));
  const std::size_t pages = doc->page_count();
  from = std::min(from, pages == 0 ? 0 : pages - 1);
  tirven::find::FindState find;
  find.query = args[1];
  find.ignore_diacritics = accents;
  find.case_sensitive = match_case;
  const auto start = Clock::now();
  if (auto started = find.start({1, 1}, doc, from); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  double first_ms = -1, selected_ms = -1;
  while (find.running) {
    find.poll();
    if (first_ms < 0 && !find.hits.empty()) first_ms = ms_since(start);
    if (selected_ms < 0 && find.current) selected_ms = ms_since(start);
    if (find.running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double ms = ms_since(start);
  if (list)
    for (const auto& hit : find.hits) std::printf("%zu: %s\n", hit.page + 1, hit.context.c_str());
  const std::size_t selected_page = find.current ? find.hits[*find.current].page + 1 : 0;
  std::printf("find pages=%zu from=%zu hits=%zu first_ms=%.3f selected_ms=%.3f selected_page=%zu ms=%.3f "
              "pages_per_s=%.1f open_ms=%.3f peak_mib=%.1f\n",
              pages, from + 1, find.hits.size(), first_ms, selected_ms, selected_page, ms,
              ms > 0 ? static_cast<double>(pages) * 1000.0 / ms : 0.0, open_ms, peak_mib());
  return 0;
}

// Folder search as the Advanced Search window runs it (compare with `pdfgrep -r -i -c QUERY
// FOLDER`); --list adds each file with hits and its count, as pdfgrep -c prints them.
int cmd_folder_search(std::span<const std::string> args) {
  bool list = false;
  if (args.size() == 3) {
    if (args[2] != "--list") return usage();
    list = true;
  }
  tirven::find::FolderSearch search;
  // pdfgrep -i: case ignored, as the window's default options do.
  const auto start = Clock::now();
  if (auto started = search.start(args[0], args[1], {}); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  while (search.running) {
    search.poll();
    if (search.running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double ms = ms_since(start);
  std::vector<std::pair<std::string, std::size_t>> per_file;
  for (const auto& [path, hit] : search.results) {
    if (per_file.empty() || per_file.back().first != path.string()) per_file.emplace_back(path.string(), 0);
    ++per_file.back().second;
  }
  if (list)
    for (const auto& [path, n] : per_file) std::printf("%s:%zu\n", path.c_str(), n);
  std::printf("folder-search files=%zu files_with_hits=%zu hits=%zu ms=%.3f peak_mib=%.1f\n", search.files_done,
              per_file.size(), search.results.size(), ms, peak_mib());
  return 0;
}

// Search & Highlight's seven patterns and detect's nine categories over every page; the text is
// extracted first and timed apart. --list prints every match and suggestion with its page.
int cmd_patterns(std::span<const std::string> args) {
  namespace sh = tirven::search_highlight;
  const bool list = args.size() > 1 && args[1] == "--list";
  auto view = open_view(args[0]);
  if (!view) return 1;
  auto start = Clock::now();
  std::vector<text::TextPage> pages;
  for (std::size_t i = 0; i < view->pages().size(); ++i) {
    auto page = text::extract(*view, i);
    pages.push_back(page ? std::move(*page) : text::TextPage{});
  }
  std::printf("patterns pages=%zu extract_ms=%.3f\n", pages.size(), ms_since(start));
  // Each page's UTF-8 text, built once for every pattern (what grep reads from pdftotext).
  start = Clock::now();
  std::vector<sh::PageText> texts;
  for (const auto& page : pages) texts.push_back(sh::PageText::of(page.chars));
  std::printf("patterns text_ms=%.3f\n", ms_since(start));
  for (std::size_t p = 0; p + 1 < sh::kPatternCount; ++p) {
    const auto pattern = static_cast<sh::Pattern>(p);
    auto query = sh::pattern_query(pattern, "", false);
    if (!query) return 1;
    start = Clock::now();
    std::size_t count = 0, stopped = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto found = query->find(texts[i], pages[i].chars);
      count += found.ranges.size();
      stopped += found.complete ? 0 : 1;
      if (list)
        for (const auto& r : found.ranges)
          std::printf("  page %zu %s: %s\n", i + 1, std::string(sh::label(pattern)).c_str(),
                      pages[i].text_in(r.start, r.end).c_str());
    }
    std::printf("pattern \"%s\" matches=%zu stopped_pages=%zu ms=%.3f expr=%s\n",
                std::string(sh::label(pattern)).c_str(), count, stopped, ms_since(start),
                std::string(sh::expression(pattern)).c_str());
  }
  const auto all = quorsel_core::sensitive::all_categories();
  const std::vector<quorsel_core::sensitive::Category> cats(all.begin(), all.end());
  start = Clock::now();
  std::size_t suggestions = 0, stopped = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto found = quorsel_core::sensitive::detect(pages[i].chars, i, cats);
    suggestions += found.suggestions.size();
    stopped += found.stopped.empty() ? 0 : 1;
    if (list)
      for (const auto& s : found.suggestions)
        std::printf("  page %zu %s: %s\n", i + 1, std::string(quorsel_core::sensitive::label(s.category)).c_str(),
                    s.text.c_str());
  }
  std::printf("detect suggestions=%zu stopped_pages=%zu ms=%.3f\n", suggestions, stopped, ms_since(start));
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> find_rows() {
  static constexpr Row kRows[] = {
      {"find", "FILE.pdf QUERY [--from PAGE] [--list] [--ignore-accents] [--case]", 2, cmd_find, 5},
      {"folder-search", "FOLDER QUERY [--list]", 2, cmd_folder_search, 1},
      {"patterns", "FILE.pdf [--list]", 1, cmd_patterns, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
