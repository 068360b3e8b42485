// A text watermark on every page of a generated 2,000-page file, the whole road a user's change
// takes: open the file, mark every page in one edit, append the update and save it. The Qpdf
// figure overlays a one-page watermark file on every page of the same file, as a whole process.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/document/document.h"
#include "core/marks/watermarks.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "peer.h"
#include "scratch_input.h"

namespace {

using namespace quorsel_core;
namespace fs = std::filesystem;

constexpr std::size_t kPages = 2000;

obj::Bytes bytes_of(const std::string& text) { return obj::Bytes(text.begin(), text.end()); }

struct Input : tirven::bench::ScratchFolder {
  fs::path file = folder / "long.pdf";
  fs::path mark = folder / "wm.pdf";

  Input() : ScratchFolder("marks-bench") {
    tirven::bench::write_long_report(file, kPages);

    // The same watermark as one page of its own, for qpdf to lay over every page.
    builder::PdfBuilder w;
    const obj::ObjRef bold = w.add(obj::Dict::typed("Font")
                                       .with("Subtype", obj::Object::name("Type1"))
                                       .with("BaseFont", obj::Object::name("Helvetica-Bold")));
    const obj::ObjRef gs = w.add(obj::Dict::typed("ExtGState").with("ca", 0.5).with("CA", 0.5));
    const obj::Bytes text = bytes_of(
        "q /G gs 1 0 0 1 306 396 cm 0.707107 0.707107 -0.707107 0.707107 0 0 cm 0.5 0.5 0.5 rg "
        "BT /F 48 Tf -120 -16.8 Td (CONFIDENTIAL) Tj ET Q");
    w.add_page(text,
               obj::Dict()
                   .with("Font", obj::Dict().with("F", obj::Object(bold)))
                   .with("ExtGState", obj::Dict().with("G", obj::Object(gs))),
               612, 792);
    tirven::bench::save_built(std::move(w), mark);
  }
};

const Input& input() {
  static const Input in;
  return in;
}

void BM_WatermarkEveryPage(benchmark::State& state) {
  const fs::path out = input().folder / "ours.pdf";
  pagemarks::Watermark wm;
  wm.source = pagemarks::WatermarkText{"CONFIDENTIAL"};
  for (auto _ : state) {
    auto doc = document::Document::open_with_password(input().file);
    if (!doc) return state.SkipWithError("cannot open the input");
    auto bytes = edit::apply(*doc, [&](edit::Edit& e) { return pagemarks::watermark(e, wm, {}); });
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    if (!persist::save(out, *bytes)) return state.SkipWithError("cannot save");
  }
}

void BM_QpdfOverlayEveryPage(benchmark::State& state) {
  const fs::path out = input().folder / "qpdf.pdf";
  tirven::bench::time_peer(state, {"/usr/bin/qpdf", input().file.string(), "--overlay", input().mark.string(),
                                   "--repeat=1", "--", out.string()});
}

BENCHMARK(BM_WatermarkEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfOverlayEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
