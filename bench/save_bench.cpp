// The edit step of a user's Save of one note on a generated 6,000-page file that holds nine
// links on every page (54,000 annotations, as the merged Debian manuals of bench/make-inputs
// have) and about 8 KB of incompressible data per page: the edit transaction and the tab taking
// its bytes in, which `tirven-bench save` reports as edit_ms. The parts are timed apart as well,
// beside what they stand in for: opening the edited bytes afresh (the whole page tree walked)
// and a display pass over every annotation.
//   build/bench/save_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <vector>

#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/write/builder.h"
#include "noise_figure.h"
#include "core/write/edit.h"

namespace {

namespace core = quorsel_core;
namespace obj = quorsel_core::obj;
using core::document::Document;

constexpr std::size_t kPages = 6000;
constexpr std::size_t kLinksPerPage = 9;
constexpr std::size_t kDataPerPage = 8 * 1024;

std::vector<std::uint8_t> long_manual() {
  core::builder::PdfBuilder b;
  const obj::ObjRef font = b.add(obj::Dict::typed("Font")
                                     .with("Subtype", obj::Object::name("Type1"))
                                     .with("BaseFont", obj::Object::name("Helvetica")));
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < kPages; ++i) {
    // Noise, so that the file is as large as the pages of a real manual.
    const obj::ObjRef figure = tirven::bench::noise_figure(b, kDataPerPage, x);
    obj::Array links;
    for (std::size_t k = 0; k < kLinksPerPage; ++k) {
      const double y = 700 - 60.0 * static_cast<double>(k);
      const std::string uri = "https://example.org/manual/" + std::to_string(i) + "#" + std::to_string(k);
      links.push_back(obj::Object(b.add(obj::Dict::typed("Annot")
                                            .with("Subtype", obj::Object::name("Link"))
                                            .with("Rect", obj::Object::rect({72, y, 300, y + 12}))
                                            .with("Border", obj::Array{obj::Object(0), obj::Object(0), obj::Object(0)})
                                            .with("A", obj::Dict::typed("Action")
                                                           .with("S", obj::Object::name("URI"))
                                                           .with("URI", obj::Object::string(uri))))));
    }
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET /Fig Do";
    const obj::Bytes content(text.begin(), text.end());
    const obj::ObjRef contents = b.add(obj::Stream{obj::Dict(), content});
    b.add_page_dict(obj::Dict::typed("Page")
                        .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                        .with("Resources", obj::Dict()
                                               .with("Font", obj::Dict().with("F1", obj::Object(font)))
                                               .with("XObject", obj::Dict().with("Fig", obj::Object(figure))))
                        .with("Contents", obj::Object(contents))
                        .with("Annots", obj::Object(std::move(links))));
  }
  auto bytes = std::move(b).finish_with(obj::Dict{}, std::nullopt, std::nullopt);
  if (!bytes) std::fprintf(stderr, "cannot build the input: %s\n", bytes.error().message().c_str());
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

const Document& input() {
  static const Document doc = [] {
    auto d = Document::from_bytes(long_manual());
    if (!d) std::fprintf(stderr, "the input does not open: %s\n", d.error().message().c_str());
    return std::move(*d);
  }();
  return doc;
}

std::expected<void, core::Error> add_note(core::edit::Edit& e) {
  obj::Dict note = obj::Dict()
                       .with("Subtype", obj::Object::name("Text"))
                       .with("Rect", obj::Object::rect({72, 72, 96, 96}))
                       .with("Contents", obj::Object::string("timed note"));
  auto added = core::edit::add_annotation(e, 0, std::move(note));
  if (!added) return std::unexpected(added.error());
  return {};
}

// One note on the first page, as `tirven-bench save` and a user's comment tool add it.
std::expected<core::document::SharedBytes, core::Error> one_note(const Document& doc) {
  return core::edit::apply_shared(doc, add_note);
}

// The same as new bytes of their own: the document's copied, then the update.
std::expected<std::vector<std::uint8_t>, core::Error> one_note_copied(const Document& doc) {
  return core::edit::apply(doc, add_note);
}

const std::vector<std::uint8_t>& edited() {
  static const std::vector<std::uint8_t> bytes = [] {
    auto b = one_note_copied(input());
    return b ? std::move(*b) : std::vector<std::uint8_t>{};
  }();
  return bytes;
}

// The input as a file read from disk is held: with room after its bytes for edits to append.
Document with_room(const Document& doc) {
  const auto& bytes = *doc.data();
  std::vector<std::uint8_t> copy;
  tirven::platform::pdf::reserve_file_buffer(copy, bytes.size());
  copy.insert(copy.end(), bytes.begin(), bytes.end());
  auto d = Document::from_bytes(std::move(copy));
  return std::move(*d);
}

// The whole edit step on an open tab: the note, then the tab landing the bytes (reading them
// on from its document, the display pass over the change). Each run adds one more note.
void BM_OneNoteEditStep(benchmark::State& state) {
  tirven::tab::Tab tab(with_room(input()), tirven::prefs::Prefs{});
  for (auto _ : state) {
    auto bytes = one_note(*tab.doc);
    if (!bytes || !tab.apply_edit(std::move(*bytes))) {
      state.SkipWithError("the edit failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(tab.doc->data()->size());
}
BENCHMARK(BM_OneNoteEditStep)->Unit(benchmark::kMillisecond);

// The edit transaction alone: the new file's bytes, the update appended to the document's in
// their buffer. Each run edits the version the run before made.
void BM_EditTransaction(benchmark::State& state) {
  Document doc = with_room(input());
  for (auto _ : state) {
    auto bytes = one_note(doc);
    state.PauseTiming();
    auto next = bytes ? doc.reload(*bytes) : std::unexpected(bytes.error());
    if (!next) {
      state.SkipWithError("the edit failed");
      break;
    }
    doc = std::move(*next);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditTransaction)->Unit(benchmark::kMillisecond);

// The edit transaction writing the document's bytes and the update into a buffer of their own.
void BM_EditTransactionCopying(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(one_note_copied(input()));
}
BENCHMARK(BM_EditTransactionCopying)->Unit(benchmark::kMillisecond);

// The edited bytes read on from the document they extend: the page list kept.
void BM_ReloadReadingOn(benchmark::State& state) {
  const auto bytes = core::document::share_bytes(edited());
  for (auto _ : state) benchmark::DoNotOptimize(input().reload(bytes));
}
BENCHMARK(BM_ReloadReadingOn)->Unit(benchmark::kMillisecond);

// The same bytes opened afresh, the page tree walked: what the reload cost before.
void BM_ReloadAfresh(benchmark::State& state) {
  const auto bytes = core::document::share_bytes(edited());
  for (auto _ : state) benchmark::DoNotOptimize(Document::from_bytes(bytes));
}
BENCHMARK(BM_ReloadAfresh)->Unit(benchmark::kMillisecond);

// The display pass over the edited version with the memo of the pass before the edit.
void BM_DisplayPassReadingOn(benchmark::State& state) {
  core::appearance::SynthesisMemo before;
  (void)core::appearance::synthesize_missing(input(), before);
  auto doc = input().reload(edited());
  for (auto _ : state) {
    state.PauseTiming();
    core::appearance::SynthesisMemo memo = before;
    state.ResumeTiming();
    benchmark::DoNotOptimize(core::appearance::synthesize_missing(*doc, memo));
  }
}
BENCHMARK(BM_DisplayPassReadingOn)->Unit(benchmark::kMillisecond);

// The display pass over every annotation of the edited version.
void BM_DisplayPassEverything(benchmark::State& state) {
  auto doc = input().reload(edited());
  for (auto _ : state) benchmark::DoNotOptimize(core::appearance::synthesize_missing(*doc));
}
BENCHMARK(BM_DisplayPassEverything)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
