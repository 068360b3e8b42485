// The cross-reference search over a generated 1,000-page report (every page's text extracted,
// every mention resolved), against `pdftotext` extracting the text of the same file as a whole
// process: the search costs about one extraction plus the lookups.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/structure/weblinks.h"
#include "core/text/text.h"
#include "core/write/builder.h"
#include "core/write/persist.h"
#include "peer.h"
#include "scratch_input.h"

namespace {

using namespace quorsel_core;
namespace fs = std::filesystem;

constexpr std::size_t kPages = 1000;

// Each page: a heading, a figure and a table caption, and running text that mentions pages,
// figures, tables and sections elsewhere in the report.
struct Input : tirven::bench::ScratchFolder {
  fs::path file = folder / "report.pdf";

  Input() : ScratchFolder("links-bench") {
    builder::PdfBuilder b;
    const obj::ObjRef font = tirven::bench::add_helvetica(b);
    for (std::size_t i = 0; i < kPages; ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string other = std::to_string((i * 7) % kPages + 1);
      const std::vector<std::string> lines = {
          n + " Chapter heading number " + n,
          "Figure " + n + ": the measured values of run " + n,
          "Table " + n + ": summary of the values in Figure " + other,
          "As Figure " + other + " shows, see page " + other + " and Section " + other + " for details.",
          "Table " + other + " lists the inputs; page 3 of 10 is a counter, not a reference.",
          "Further reading on pp. " + other + " and in Sec. " + n + ", with Fig. " + other + "b.",
      };
      std::string c = "BT /F1 18 Tf 72 740 Td (" + lines[0] + ") Tj ET\n";
      for (std::size_t l = 1; l < lines.size(); ++l)
        c += "BT /F1 11 Tf 72 " + std::to_string(700 - 24 * static_cast<int>(l)) + " Td (" + lines[l] + ") Tj ET\n";
      for (int filler = 0; filler < 20; ++filler)
        c += "BT /F1 11 Tf 72 " + std::to_string(520 - 20 * filler) +
             " Td (Running text without references, line " + std::to_string(filler) + " of the body.) Tj ET\n";
      b.add_page({reinterpret_cast<const std::uint8_t*>(c.data()), c.size()},
                 obj::Dict().with("Font", obj::Dict().with("F1", obj::Object(font))), 612, 792);
    }
    tirven::bench::save_built(std::move(b), file);
  }
};

const Input& input() {
  static const Input in;
  return in;
}

void BM_FindCrossRefs(benchmark::State& state) {
  using docedit::links::RefKind;
  const std::vector<RefKind> kinds = {RefKind::Page, RefKind::Figure, RefKind::Table, RefKind::Section};
  std::vector<std::size_t> pages(kPages);
  for (std::size_t i = 0; i < kPages; ++i) pages[i] = i;
  std::size_t found = 0;
  for (auto _ : state) {
    auto doc = document::Document::open_with_password(input().file);
    if (!doc) return state.SkipWithError("cannot open the input");
    const auto refs = docedit::links::find_cross_refs(*doc, pages, kinds);
    if (!refs) return state.SkipWithError("the search was cancelled");
    found = refs->size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["refs"] = static_cast<double>(found);
}

// The floor under the search: extracting the text of every page once.
void BM_ExtractEveryPage(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = document::Document::open_with_password(input().file);
    if (!doc) return state.SkipWithError("cannot open the input");
    std::size_t chars = 0;
    for (std::size_t i = 0; i < kPages; ++i)
      if (auto tp = text::extract(*doc, i)) chars += tp->chars.size();
    benchmark::DoNotOptimize(chars);
  }
}

void BM_PdftotextSameFile(benchmark::State& state) {
  tirven::bench::time_peer(state, {"/usr/bin/pdftotext", "-enc", "UTF-8", input().file.string(),
                                   (input().folder / "out.txt").string()});
}

BENCHMARK(BM_FindCrossRefs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdftotextSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
