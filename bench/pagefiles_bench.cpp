// New files from whole documents, the road a user's command takes: open the inputs, build the
// new file(s) and save them. Combining 200 ten-page files and splitting a 2,000-page file into
// single pages, against qpdf (and mutool merge) doing the same as a whole process.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/organize/extract.h"
#include "core/write/builder.h"
#include "core/write/persist.h"
#include "peer.h"

namespace {

using namespace quorsel_core;
namespace fs = std::filesystem;

constexpr std::size_t kFiles = 200;
constexpr std::size_t kFilePages = 10;
constexpr std::size_t kLongPages = 2000;

// Pages with their own small content stream over one shared font.
bool write_pages(const fs::path& file, std::size_t pages, std::size_t tag) {
  builder::PdfBuilder b;
  const obj::ObjRef font = b.add(obj::Dict::typed("Font")
                                     .with("Subtype", obj::Object::name("Type1"))
                                     .with("BaseFont", obj::Object::name("Helvetica")));
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string text =
        "BT /F1 12 Tf 72 720 Td (File " + std::to_string(tag) + " page " + std::to_string(i + 1) + ") Tj ET";
    b.add_page({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
               obj::Dict().with("Font", obj::Dict().with("F1", obj::Object(font))), 612, 792);
  }
  auto bytes = std::move(b).finish_with(obj::Dict{}, std::nullopt, std::nullopt);
  return bytes && persist::save(file, *bytes).has_value();
}

struct Inputs {
  fs::path folder;
  std::vector<fs::path> files;
  fs::path long_file;

  Inputs() {
    folder = fs::temp_directory_path() / ("pagefiles-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "in");
    for (std::size_t k = 0; k < kFiles; ++k) {
      // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "f" + std::string.
      std::string name = "f";
      name += std::to_string(k);
      name += ".pdf";
      files.push_back(folder / "in" / name);
      if (!write_pages(files.back(), kFilePages, k)) std::fprintf(stderr, "cannot write %s\n", files.back().c_str());
    }
    long_file = folder / "long.pdf";
    if (!write_pages(long_file, kLongPages, 0)) std::fprintf(stderr, "cannot write %s\n", long_file.c_str());
  }
  ~Inputs() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

void run_tool(benchmark::State& state, std::vector<std::string> argv) {
  tirven::bench::time_peer(state, std::move(argv));
}

void BM_Combine200(benchmark::State& state) {
  const fs::path out = inputs().folder / "ours.pdf";
  for (auto _ : state) {
    std::vector<organize::CombineInput> docs;
    docs.reserve(kFiles);
    for (const fs::path& f : inputs().files) {
      auto doc = document::Document::open_with_password(f);
      if (!doc) return state.SkipWithError("cannot open an input");
      docs.push_back({f.filename().string(), std::move(*doc)});
    }
    auto bytes = organize::combine(docs);
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    if (!persist::save(out, *bytes)) return state.SkipWithError("cannot save");
  }
}
void BM_QpdfCombine200(benchmark::State& state) {
  std::vector<std::string> argv{"/usr/bin/qpdf", "--empty", "--pages"};
  for (const fs::path& f : inputs().files) argv.push_back(f.string());
  argv.push_back("--");
  argv.push_back((inputs().folder / "qpdf.pdf").string());
  run_tool(state, std::move(argv));
}
void BM_MutoolMerge200(benchmark::State& state) {
  std::vector<std::string> argv{"/usr/bin/mutool", "merge", "-o", (inputs().folder / "mutool.pdf").string()};
  for (const fs::path& f : inputs().files) argv.push_back(f.string());
  run_tool(state, std::move(argv));
}

void BM_SplitSingles2000(benchmark::State& state) {
  const fs::path dir = inputs().folder / "ours-split";
  fs::create_directories(dir);
  for (auto _ : state) {
    auto doc = document::Document::open_with_password(inputs().long_file);
    if (!doc) return state.SkipWithError("cannot open the input");
    auto parts = organize::split_every(*doc, 1);
    if (!parts) return state.SkipWithError(parts.error().message().c_str());
    for (std::size_t i = 0; i < parts->size(); ++i)
      if (!persist::save(dir / ("part-" + std::to_string(i + 1) + ".pdf"), (*parts)[i]))
        return state.SkipWithError("cannot save");
  }
}
// The same parts written plainly, without the flush to disk of the application's durable save,
// as qpdf writes its files.
void BM_SplitSingles2000Plain(benchmark::State& state) {
  const fs::path dir = inputs().folder / "plain-split";
  fs::create_directories(dir);
  for (auto _ : state) {
    auto doc = document::Document::open_with_password(inputs().long_file);
    if (!doc) return state.SkipWithError("cannot open the input");
    auto parts = organize::split_every(*doc, 1);
    if (!parts) return state.SkipWithError(parts.error().message().c_str());
    for (std::size_t i = 0; i < parts->size(); ++i) {
      std::ofstream out(dir / ("part-" + std::to_string(i + 1) + ".pdf"), std::ios::binary);
      out.write(reinterpret_cast<const char*>((*parts)[i].data()), static_cast<std::streamsize>((*parts)[i].size()));
      if (!out) return state.SkipWithError("cannot write");
    }
  }
}
void BM_QpdfSplitPages2000(benchmark::State& state) {
  const fs::path dir = inputs().folder / "qpdf-split";
  fs::create_directories(dir);
  run_tool(state, {"/usr/bin/qpdf", "--split-pages", inputs().long_file.string(), (dir / "part.pdf").string()});
}

BENCHMARK(BM_Combine200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfCombine200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolMerge200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitSingles2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitSingles2000Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfSplitPages2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
