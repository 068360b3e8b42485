// Split by File Size over a generated 2,000-page report at a 1 MB limit: the size search and
// the parts it returns, against `qpdf --split-pages=K` with K the pages of the first part
// found (the same cut made by a tool that is told the part length instead of searching it).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/organize/page_tools.h"
#include "core/write/builder.h"
#include "peer.h"
#include "scratch_input.h"

namespace {

using namespace quorsel_core;
namespace fs = std::filesystem;

constexpr std::size_t kSplitPages = 2000;
constexpr std::uint64_t kLimit = 1'048'576;

// Pages of about 2 KB of text each that does not compress away, so that 2,000 of them make
// several parts of 1 MB.
void write_wordy_report(const fs::path& file, std::size_t pages) {
  builder::PdfBuilder b;
  const obj::ObjRef font = tirven::bench::add_helvetica(b);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < pages; ++i) {
    std::string text = "BT /F1 10 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj";
    for (int line = 0; line < 40; ++line) {
      text += " 0 -14 Td (";
      for (int c = 0; c < 48; ++c) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('a' + (seed >> 16) % 26);
      }
      text += ") Tj";
    }
    text += " ET";
    b.add_page({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
               obj::Dict().with("Font", obj::Dict().with("F1", obj::Object(font))), 612, 792);
  }
  tirven::bench::save_built(std::move(b), file);
}

struct SplitInput : tirven::bench::ScratchFolder {
  fs::path file = folder / "report.pdf";
  SplitInput() : ScratchFolder("size-split-bench") { write_wordy_report(file, kSplitPages); }
};

const SplitInput& split_input() {
  static const SplitInput in;
  return in;
}

void SplitBySize(benchmark::State& state) {
  auto doc = document::Document::open_with_password(split_input().file);
  if (!doc) return state.SkipWithError("cannot open the input");
  std::size_t parts = 0, extractions = 0, first = 0;
  for (auto _ : state) {
    extractions = 0;
    pagetools::SizeSplitHooks hooks;
    hooks.extraction = [&](std::size_t, std::size_t) { ++extractions; };
    auto found = pagetools::split_by_size(*doc, kLimit, hooks);
    if (!found) return state.SkipWithError(found.error().message().c_str());
    parts = found->size();
    first = found->front().end;
    benchmark::DoNotOptimize(found);
  }
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["pages_per_part"] = static_cast<double>(first);
  state.counters["extractions"] = static_cast<double>(extractions);
}
BENCHMARK(SplitBySize)->Unit(benchmark::kMillisecond);

void QpdfSplitPages(benchmark::State& state) {
  auto doc = document::Document::open_with_password(split_input().file);
  if (!doc) return state.SkipWithError("cannot open the input");
  auto found = pagetools::split_by_size(*doc, kLimit);
  if (!found || found->empty()) return state.SkipWithError("no parts");
  const std::string k = std::to_string(found->front().end);
  const fs::path out = split_input().folder / "qpdf-part.pdf";
  tirven::bench::time_peer(state, {"/usr/bin/qpdf", "--split-pages=" + k, split_input().file.string(), out.string()});
  state.counters["pages_per_part"] = static_cast<double>(found->front().end);
}
BENCHMARK(QpdfSplitPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
