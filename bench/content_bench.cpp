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
#include "pageobjects/hostile_pages.h"
#include "core/write/builder.h"
#include "core/write/edit.h"

namespace {

using namespace quorsel_core;

// Shaped like real page content: text blocks with TJ kerning arrays, paths with real
// coordinates, marked content with property dictionaries, and small inline images.
std::string make_stream(std::size_t target_bytes) {
  std::string s;
  s.reserve(target_bytes + 4096);
  std::uint32_t seed = 12345;
  const auto rnd = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (std::uint32_t i = 0; s.size() < target_bytes; ++i) {
    switch (i % 4) {
      case 0:
        s += "/P <</MCID " + std::to_string(i) + ">> BDC\nBT\n/F1 9.5 Tf\n1 0 0 1 72 " +
             std::to_string(700 - i % 600) + ".25 Tm\n";
        for (int k = 0; k < 6; ++k) {
          s += "[(Lorem ipsum) -250 (dolor sit) 120.5 (amet, consectetur) -33 (adipiscing)] TJ\n"
               "0 -11.4 Td\n(elit, sed do eiusmod tempor) Tj\n";
        }
        s += "ET\nEMC\n";
        break;
      case 1:
        s += "q\n0.5 0 0 0.5 10.25 20.125 cm\n0.2 0.4 0.6 rg\n1.5 w\n";
        for (int k = 0; k < 12; ++k) {
          s += std::to_string(rnd() % 600) + "." + std::to_string(rnd() % 100) + " " +
               std::to_string(rnd() % 800) + ".5 m " + std::to_string(rnd() % 600) + " " +
               std::to_string(rnd() % 800) + " l 100.25 200.5 300.75 400 500 600.125 c\n";
        }
        s += "h f*\nQ\n";
        break;
      case 2:
        s += "/Artifact <</Type /Pagination /Subtype /Header /Attached [/Top]>> BDC\n"
             "/GS0 gs /Im" + std::to_string(i % 17) + " Do\nEMC\n";
        break;
      default: {
        s += "q 16 0 0 16 300 400 cm\nBI /W 16 /H 16 /BPC 8 /CS /RGB /F /Fl ID ";
        for (int k = 0; k < 768; ++k) {
          char c = static_cast<char>(rnd() & 0xFF);
          // Keep the data free of a white-space-framed "EI".
          if (c == 'E') c = 'e';
          s.push_back(c);
        }
        s += "\nEI\nQ\n";
        break;
      }
    }
  }
  return s;
}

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

// A one-page document around the content, with the resources the generated page names.
document::Document page_document(const std::string& content, double width, double height) {
  builder::PdfBuilder b;
  const obj::ObjRef font = b.add(obj::Dict::typed("Font")
                                     .with("Subtype", obj::Object::name("Type1"))
                                     .with("BaseFont", obj::Object::name("Helvetica"))
                                     .with("Encoding", obj::Object::name("WinAnsiEncoding")));
  obj::Dict xobjects;
  const obj::Bytes px{128};
  for (int i = 0; i < 17; ++i) {
    std::string name = "Im";
    name += std::to_string(i);
    xobjects.set(name,
                 obj::Object(b.add(obj::Stream{obj::Dict::typed("XObject")
                                                   .with("Subtype", obj::Object::name("Image"))
                                                   .with("Width", obj::Object(1))
                                                   .with("Height", obj::Object(1))
                                                   .with("ColorSpace", obj::Object::name("DeviceGray"))
                                                   .with("BitsPerComponent", obj::Object(8)),
                                               px})));
  }
  const obj::Bytes bytes(content.begin(), content.end());
  b.add_page(bytes,
             obj::Dict()
                 .with("Font", obj::Object(obj::Dict().with("F1", obj::Object(font))))
                 .with("XObject", obj::Object(std::move(xobjects)))
                 .with("ExtGState", obj::Object(obj::Dict().with("GS0", obj::Object(obj::Dict())))),
             width, height);
  auto file = std::move(b).finish_with(obj::Dict{}, std::nullopt, std::nullopt);
  auto doc = document::Document::from_bytes(std::move(*file));
  if (!doc) std::fprintf(stderr, "bench page does not open\n");
  return std::move(*doc);
}

// 100,000 one-glyph runs three sizes apart in both directions: none joins a line or a block.
std::string lonely_runs() {
  std::string s = "BT /F1 1 Tf\n";
  for (int i = 0; i < 100000; ++i) {
    s += "1 0 0 1 ";
    s += std::to_string(10 + 3 * (i % 400));
    s += ' ';
    s += std::to_string(10 + 3 * (i / 400));
    s += " Tm (x) Tj\n";
  }
  s += "ET\n";
  return s;
}

// 100,000 glyphs within one 4-unit cell: a tiny horizontal scaling packs them into 3.4 units.
// The letters cycle so that the extraction keeps every one (it drops a glyph that repeats the
// one before it at the same place).
std::string crowded_cell() {
  const std::string alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s = "BT /F1 10 Tf 0.0006 Tz 100.3 100.5 Td\n";
  for (int k = 0; k < 100; ++k) {
    s += '(';
    for (int i = 0; i < 1000; ++i) s += alnum[static_cast<std::size_t>(k * 1000 + i) % alnum.size()];
    s += ") Tj\n";
  }
  s += "ET\n";
  return s;
}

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
