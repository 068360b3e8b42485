// Apply to All of the Measurement Settings on a generated 10,000-page file, the whole road a
// user's change takes: open the file, store the scale in every page in one edit, append the
// update and save it atomically. MutoolSetViewports runs a `mutool run` script that sets the
// same /VP on every page and saves incrementally, as a whole process.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/measure/measure_scale.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "peer.h"
#include "scratch_input.h"

namespace {

using namespace quorsel_core;
namespace fs = std::filesystem;

constexpr std::size_t kPages = 10000;

// The peer's script: the viewport and measure dictionary this system writes, without the
// calibration record.
constexpr const char* kScript = R"js(var doc = new PDFDocument(scriptArgs[0]);
var n = doc.countPages();
for (var i = 0; i < n; ++i) {
  var page = doc.findPage(i);
  var fmt = function (u, c) {
    var f = doc.newDictionary();
    f.put("Type", doc.newName("NumberFormat"));
    f.put("U", doc.newString(u));
    f.put("C", doc.newReal(c));
    f.put("F", doc.newName("D"));
    f.put("D", doc.newInteger(100));
    f.put("RT", doc.newString(""));
    var a = doc.newArray();
    a.push(f);
    return a;
  };
  var m = doc.newDictionary();
  m.put("Type", doc.newName("Measure"));
  m.put("Subtype", doc.newName("RL"));
  m.put("R", doc.newString("1 in = 10 ft"));
  m.put("X", fmt("ft", 10 / 72));
  m.put("D", fmt("ft", 1));
  m.put("A", fmt("sq ft", 1));
  var vp = doc.newDictionary();
  vp.put("Type", doc.newName("Viewport"));
  var box = doc.newArray();
  box.push(0); box.push(0); box.push(612); box.push(792);
  vp.put("BBox", box);
  vp.put("Name", doc.newString("Scale 1 in = 10 ft"));
  vp.put("Measure", m);
  var list = doc.newArray();
  list.push(vp);
  page.put("VP", list);
}
doc.save(scriptArgs[1], "incremental");
)js";

// Every page with its own small content stream over one shared font, as a long report.
struct Input : tirven::bench::ScratchFolder {
  fs::path file = folder / "long.pdf";

  Input() : ScratchFolder("measure-bench") { tirven::bench::write_long_report(file, kPages); }
};

const Input& input() {
  static const Input in;
  return in;
}

void BM_ApplyScaleToAllPages(benchmark::State& state) {
  const fs::path out = input().folder / "ours.pdf";
  const measure_scale::RulerScale scale{"in", 1, 10, "ft", 2};
  for (auto _ : state) {
    auto doc = document::Document::open_with_password(input().file);
    if (!doc) return state.SkipWithError("cannot open the input");
    auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      for (std::size_t p = 0; p < kPages; ++p) {
        if (auto r = measure_scale::set_page_scale(e, p, scale, std::nullopt); !r) return r;
      }
      return {};
    });
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    if (!persist::save(out, *bytes)) return state.SkipWithError("cannot save");
  }
}

void BM_MutoolSetViewports(benchmark::State& state) {
  const fs::path script = input().folder / "vp.js";
  std::ofstream(script) << kScript;
  const fs::path out = input().folder / "mutool.pdf";
  tirven::bench::time_peer(state, {"/usr/bin/mutool", "run", script.string(), input().file.string(), out.string()});
}

BENCHMARK(BM_ApplyScaleToAllPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolSetViewports)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
