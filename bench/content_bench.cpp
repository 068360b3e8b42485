// Content-stream parse and serialize throughput over a large generated page stream, and the
// editing scan of that page and of two hostile pages against the parse of the same bytes, and
// the object view of the large page and of two pages hostile to it.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/content/content.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/write.h"
#include "core/document/document.h"
#include "core/pageobjects/pageobjects.h"
#include "core/text/text.h"
#include "content_pages.h"
#include "pageobjects/hostile_pages.h"
#include "core/write/edit.h"

namespace {

using namespace quorsel_core;
using content_pages::crowded_cell;
using content_pages::lonely_runs;
using content_pages::make_stream;
using content_pages::page_document;

constexpr std::size_t kTotal = 16u << 20;

// The same 16 MiB either as one stream or cut into page-sized streams (the argument, in
// KiB): one page's content is what text extraction, redaction and editing parse at once.
const std::vector<std::string>& pages(std::size_t page_kib) {
  static std::vector<std::pair<std::size_t, std::vector<std::string>>> cache;
  for (const auto& [kib, streams] : cache) {
    if (kib == page_kib) return streams;
  }
  std::vector<std::string> streams;
  for (std::size_t total = 0; total < kTotal;) {
    streams.push_back(make_stream(page_kib << 10));
    total += streams.back().size();
  }
  cache.emplace_back(page_kib, std::move(streams));
  return cache.back().second;
}

void BM_ContentParse(benchmark::State& state) {
  const auto& streams = pages(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0, ops = 0;
  for (const auto& s : streams) bytes += s.size();
  for (auto _ : state) {
    ops = 0;
    for (const auto& s : streams) {
      auto parsed = content::parse(s);
      ops += parsed.size();
      benchmark::DoNotOptimize(parsed.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_ContentParse)->Arg(64)->Arg(1024)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

void BM_ContentSerialize(benchmark::State& state) {
  const auto& streams = pages(static_cast<std::size_t>(state.range(0)));
  std::vector<std::vector<content::Op>> parsed;
  for (const auto& s : streams) parsed.push_back(content::parse(s));
  std::size_t written = 0;
  for (auto _ : state) {
    written = 0;
    for (const auto& ops : parsed) {
      auto out = content::serialize(ops);
      written += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_ContentSerialize)->Arg(64)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

// ---- editing scan ----------------------------------------------------------------------------

// Processor time of this thread: the three are compared on a machine that may be busy.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double seconds_of(F&& f, int reps) {
  const double start = thread_seconds();
  for (int i = 0; i < reps; ++i) f();
  return (thread_seconds() - start) / reps;
}

// Scan's own work is the scan less the text extraction it runs; both are put beside one parse
// of the same bytes as counters (own_vs_parse should stay at most 3). model_vs_parse is a copy
// of the runs and blocks the scan returns: the least any scan must spend writing its result.
void scan_bench(benchmark::State& state, const std::string& content, double width, double height) {
  const document::Document doc = page_document(content, width, height);
  std::size_t runs = 0, blocks = 0;
  for (auto _ : state) {
    auto c = contentedit::scan(doc, 0);
    runs = c ? c->runs.size() : 0;
    blocks = c ? c->blocks.size() : 0;
    benchmark::DoNotOptimize(c);
  }
  const double scan = seconds_of([&] { benchmark::DoNotOptimize(contentedit::scan(doc, 0)); }, 2);
  const double extract = seconds_of([&] { benchmark::DoNotOptimize(text::extract(doc, 0)); }, 2);
  const double parse = seconds_of([&] { benchmark::DoNotOptimize(content::parse(content)); }, 2);
  const auto result = contentedit::scan(doc, 0);
  const double model = result ? seconds_of(
                                    [&] {
                                      auto copied_runs = result->runs;
                                      auto copied_blocks = result->blocks;
                                      benchmark::DoNotOptimize(copied_runs.data());
                                      benchmark::DoNotOptimize(copied_blocks.data());
                                    },
                                    2)
                              : 0;
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["own_vs_parse"] = (scan - extract) / parse;
  state.counters["extract_share"] = extract / scan;
  state.counters["model_vs_parse"] = model / parse;
}

void BM_ContentEditScan(benchmark::State& state) {
  static const std::string page = make_stream(kTotal);
  scan_bench(state, page, 612, 792);
}
BENCHMARK(BM_ContentEditScan)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ContentEditScanLonelyRuns(benchmark::State& state) {
  static const std::string page = lonely_runs();
  scan_bench(state, page, 1300, 800);
}
BENCHMARK(BM_ContentEditScanLonelyRuns)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ContentEditScanCrowdedCell(benchmark::State& state) {
  static const std::string page = crowded_cell();
  scan_bench(state, page, 612, 792);
}
BENCHMARK(BM_ContentEditScanCrowdedCell)->Unit(benchmark::kMillisecond)->Iterations(2);

// A one-operation change of the large page written back, beside what rewriting the stream
// from its operations would cost: serialise plus Flate (write_vs_serialize should stay at most
// 1.5).
void BM_ContentEditWrite(benchmark::State& state) {
  static const std::string page = make_stream(kTotal);
  const document::Document doc = page_document(page, 612, 792);
  const auto content = contentedit::scan(doc, 0);
  if (!content || content->streams.empty()) {
    state.SkipWithError("no content");
    return;
  }
  const auto write_once = [&] {
    auto edit = edit::Edit::create(doc);
    contentedit::Changes ch;
    ch.replace[contentedit::Position{0, 0}] = {content->streams[0].ops[0]};
    benchmark::DoNotOptimize(contentedit::write(*edit, *content, std::move(ch)));
  };
  for (auto _ : state) write_once();
  const double write = seconds_of(write_once, 3);
  const double rewrite = seconds_of(
      [&] {
        const obj::Bytes bytes = content::serialize(content->streams[0].ops);
        benchmark::DoNotOptimize(obj::Stream::deflated(obj::Dict{}, bytes));
      },
      3);
  state.counters["write_vs_serialize"] = write / rewrite;
}
BENCHMARK(BM_ContentEditWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- object view ------------------------------------------------------------------------------

using hostile_pages::clips_over_paths;
using hostile_pages::states_then_paths;

// The object view's work beyond the editing scan it builds on: the walk over a content model
// read once, with the objects it made released; the model itself is released outside, as it
// is the editing scan's. Kept out of line so that an instruction profile can single it out
// (valgrind --tool=callgrind --toggle-collect='*objects_beyond_scan*').
[[gnu::noinline]] void objects_beyond_scan(const document::Document& doc, contentedit::PageContent& content) {
  auto o = pageobjects::scan(doc, 0, std::move(content));
  if (o) content = std::move(o->content);
  benchmark::DoNotOptimize(o);
}

[[gnu::noinline]] void objects_parse(const std::string& content) {
  benchmark::DoNotOptimize(content::parse(content));
}

template <class F>
double median_seconds(F&& f, int reps) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) t.push_back(seconds_of(f, 1));
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// That work beside one parse of the same bytes, medians of five (beyond_vs_parse should stay at
// most 3).
void objects_bench(benchmark::State& state, const std::string& content, double width, double height) {
  const document::Document doc = page_document(content, width, height);
  std::size_t objects = 0;
  for (auto _ : state) {
    auto o = pageobjects::scan(doc, 0);
    objects = o ? o->objects.size() : 0;
    benchmark::DoNotOptimize(o);
  }
  auto base = contentedit::scan(doc, 0);
  if (!base) {
    state.SkipWithError("no content");
    return;
  }
  constexpr int kReps = 5;
  const double walk = median_seconds([&] { objects_beyond_scan(doc, *base); }, kReps);
  const double parse = median_seconds([&] { objects_parse(content); }, kReps);
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["beyond_vs_parse"] = walk / parse;
}

void BM_PageObjectsScan(benchmark::State& state) {
  static const std::string page = make_stream(kTotal);
  objects_bench(state, page, 612, 792);
}
BENCHMARK(BM_PageObjectsScan)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PageObjectsScanStatesThenPaths(benchmark::State& state) {
  static const std::string page = states_then_paths();
  objects_bench(state, page, 612, 792);
}
BENCHMARK(BM_PageObjectsScanStatesThenPaths)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PageObjectsScanClipsOverPaths(benchmark::State& state) {
  static const std::string page = clips_over_paths();
  objects_bench(state, page, 612, 792);
}
BENCHMARK(BM_PageObjectsScanClipsOverPaths)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
