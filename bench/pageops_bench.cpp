// Page operations on a generated 10,000-page file, the whole road a user's change takes: open
// the file, run the operation in one edit, append the update and save it atomically. The
// Qpdf* figures run `qpdf --pages` doing the same on the same file, as a whole process.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/organize/page_ops.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "peer.h"
#include "scratch_input.h"

namespace {

using namespace quorsel_core;
namespace fs = std::filesystem;

constexpr std::size_t kPages = 10000;

// Every page with its own small content stream over one shared font, as a long report.
struct Input : tirven::bench::ScratchFolder {
  fs::path file = folder / "long.pdf";

  Input() : ScratchFolder("pageops-bench") { tirven::bench::write_long_report(file, kPages); }
};

const Input& input() {
  static const Input in;
  return in;
}

template <class Step>
void edit_and_save(benchmark::State& state, Step step) {
  const fs::path out = input().folder / "ours.pdf";
  for (auto _ : state) {
    auto doc = document::Document::open_with_password(input().file);
    if (!doc) return state.SkipWithError("cannot open the input");
    auto bytes = edit::apply(*doc, step);
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    if (!persist::save(out, *bytes)) return state.SkipWithError("cannot save");
  }
}

void qpdf_pages(benchmark::State& state, const std::string& range) {
  const fs::path out = input().folder / "qpdf.pdf";
  tirven::bench::time_peer(state, {"/usr/bin/qpdf", input().file.string(), "--pages", ".", range, "--", out.string()});
}

// Deleting every second page: half the page list goes.
std::vector<std::size_t> every_second() {
  std::vector<std::size_t> out;
  for (std::size_t i = 1; i < kPages; i += 2) out.push_back(i);
  return out;
}

void BM_ReversePages(benchmark::State& state) {
  edit_and_save(state, [](edit::Edit& e) { return pagetools::reverse_pages(e, {}); });
}
void BM_QpdfReversePages(benchmark::State& state) {
  qpdf_pages(state, "z-1");
}
void BM_DeletePages(benchmark::State& state) {
  const std::vector<std::size_t> gone = every_second();
  edit_and_save(state, [&](edit::Edit& e) { return organize::delete_pages(e, gone); });
}
void BM_QpdfDeletePages(benchmark::State& state) {
  qpdf_pages(state, "1-z:odd");
}

BENCHMARK(BM_ReversePages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfReversePages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeletePages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfDeletePages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
