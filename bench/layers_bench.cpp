// Layer delete on a generated 1,000-page file, the whole road a user's change takes: open the
// bytes, rewrite every page's content in one edit and append the update. Two shapes: one
// layer drawn on every page (every page is rewritten), and a layer of its own on each page
// with one of them deleted (one page changes, all are read).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/structure/layers.h"
#include "core/write/builder.h"
#include "core/write/edit.h"

namespace {

using namespace quorsel_core;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr std::size_t kPages = 1000;

struct Input {
  std::vector<std::uint8_t> bytes;
  ObjRef first_layer{};
};

// Each page: some text, then a section of its layer drawing a mark over it.
Input make_input(bool shared_layer) {
  builder::PdfBuilder b;
  const ObjRef font = b.add(Dict::typed("Font")
                                .with("Subtype", Object::name("Type1"))
                                .with("BaseFont", Object::name("Helvetica")));
  obj::Array ocgs;
  auto layer = [&](const std::string& name) {
    const ObjRef r = b.add(Dict::typed("OCG").with("Name", Object::string(name)));
    ocgs.emplace_back(r);
    return r;
  };
  Input in;
  const ObjRef shared = shared_layer ? layer("Watermark") : ObjRef{};
  in.first_layer = shared;
  for (std::size_t i = 0; i < kPages; ++i) {
    const ObjRef l = shared_layer ? shared : layer("Page " + std::to_string(i + 1));
    if (i == 0) in.first_layer = l;
    std::string text;
    for (int line = 0; line < 40; ++line)
      text += "BT /F1 11 Tf 72 " + std::to_string(740 - line * 16) + " Td (Line " + std::to_string(line) +
              " of page " + std::to_string(i + 1) + ") Tj ET\n";
    text += "/OC /L BDC q 0.8 g 100 300 400 200 re f Q EMC\n";
    b.add_page({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
               Dict()
                   .with("Font", Object(Dict().with("F1", Object(font))))
                   .with("Properties", Object(Dict().with("L", Object(l)))),
               612, 792);
  }
  obj::Array order = ocgs;
  const Dict props = Dict().with("OCGs", Object(std::move(ocgs))).with("D", Object(Dict().with("Order", Object(std::move(order)))));
  auto bytes = std::move(b).finish_with(Dict().with("OCProperties", Object(props)), std::nullopt, std::nullopt);
  if (bytes) in.bytes = std::move(*bytes);
  return in;
}

void delete_layer(benchmark::State& state, const Input& in) {
  for (auto _ : state) {
    auto doc = document::Document::from_bytes(in.bytes);
    if (!doc) return state.SkipWithError("cannot open the input");
    auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      auto removed = docedit::layers::delete_layers(e, std::vector<ObjRef>{in.first_layer});
      if (!removed) return std::unexpected(removed.error());
      return {};
    });
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    benchmark::DoNotOptimize(bytes->size());
  }
}

void BM_DeleteLayerOnEveryPage(benchmark::State& state) {
  static const Input in = make_input(true);
  delete_layer(state, in);
}

void BM_DeleteOneOfALayerPerPage(benchmark::State& state) {
  static const Input in = make_input(false);
  delete_layer(state, in);
}

BENCHMARK(BM_DeleteLayerOnEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeleteOneOfALayerPerPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
