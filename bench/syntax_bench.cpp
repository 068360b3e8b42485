// Lexing and writing throughput over a large generated body of indirect objects.

#include <benchmark/benchmark.h>

#include <string>

#include "core/syntax/lexer.h"
#include "core/syntax/writer.h"

namespace {

using namespace quorsel_core;
using obj::Array;
using obj::Dict;
using obj::Object;

// A mix shaped like real files: page dictionaries, number arrays, text strings, names,
// binary strings and stream data.
std::vector<Object> make_objects(std::size_t target_bytes) {
  std::vector<Object> objects;
  std::size_t approx = 0;
  for (std::uint32_t i = 1; approx < target_bytes; ++i) {
    switch (i % 4) {
      case 0: {
        Dict page = Dict::typed("Page")
                        .with("Parent", obj::ObjRef{2, 0})
                        .with("MediaBox", Object::rect({0, 0, 612, 792}))
                        .with("Contents", obj::ObjRef{i + 1, 0})
                        .with("Resources", Dict().with("Font", Dict().with("F1", obj::ObjRef{5, 0})))
                        .with("Annots", Array{Object(obj::ObjRef{i + 2, 0}), Object(obj::ObjRef{i + 3, 0})});
        objects.emplace_back(std::move(page));
        approx += 180;
        break;
      }
      case 1: {
        Array nums;
        for (int k = 0; k < 24; ++k) nums.emplace_back(k * 13.37 + i * 0.001);
        objects.emplace_back(std::move(nums));
        approx += 24 * 9;
        break;
      }
      case 2: {
        Dict annot = Dict::typed("Annot")
                         .with("Subtype", Object::name("Text"))
                         .with("Contents", Object::string("A comment (with parens) and text number " + std::to_string(i)))
                         .with("ID", Object::string(std::string("\x01\x02\xfe\xff\x80\x90\xa0\xb0", 8)))
                         .with("Rect", Object::rect({10.5, 20.25, 30, 40}));
        objects.emplace_back(std::move(annot));
        approx += 170;
        break;
      }
      default: {
        std::string content;
        for (int k = 0; k < 8; ++k) content += "BT /F1 12 Tf 72 " + std::to_string(700 - k * 14) + " Td (Line) Tj ET\n";
        objects.emplace_back(obj::Stream{Dict().with("Length", content.size()),
                                         obj::Bytes(content.begin(), content.end())});
        approx += content.size() + 40;
        break;
      }
    }
  }
  return objects;
}

const std::vector<Object>& objects() {
  static const std::vector<Object> all = make_objects(32u << 20);
  return all;
}

const writer::Buffer& body() {
  static const writer::Buffer bytes = [] {
    writer::Buffer out;
    std::uint32_t num = 1;
    for (const auto& o : objects()) writer::write_indirect(out, num++, 0, o);
    return out;
  }();
  return bytes;
}

void BM_Write(benchmark::State& state) {
  const auto& all = objects();
  std::size_t written = 0;
  for (auto _ : state) {
    writer::Buffer out;
    out.reserve(body().size());
    std::uint32_t num = 1;
    for (const auto& o : all) writer::write_indirect(out, num++, 0, o);
    written = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_Lex(benchmark::State& state) {
  const auto& bytes = body();
  for (auto _ : state) {
    lexer::Lexer lx(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    std::size_t count = 0;
    while (!lx.at_end()) {
      const std::size_t before = lx.pos();
      if (auto o = lx.object()) {
        ++count;
        benchmark::DoNotOptimize(o);
      } else if (lx.pos() == before) {
        lx.set_pos(before + 1);
      }
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
