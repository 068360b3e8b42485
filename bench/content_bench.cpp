// Content-stream parse and serialize throughput over a large generated page stream.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/content/content.h"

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

}  // namespace

BENCHMARK_MAIN();
