// The comment tools: a document view frame in Select Comments with 5,000 comments selected on
// the page against the same frame with the Select tool, and a Pick Numbers marquee over a page
// of 20,000 numbers (text extraction, tokens and boxes) against `pdftotext -bbox` of that page.
//   build/bench/comment_tools_bench [--benchmark_filter=...]
// The frame benchmark reports the 50th and 99th percentile of its frames (p50_ms, p99_ms).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/view/page_view/view.h"
#include "core/write/builder.h"
#include "quiet_toolkit.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
using Clock = std::chrono::steady_clock;

using tirven::bench::QuietToolkit;

std::vector<std::uint8_t> one_page(const std::string& content, obj::Array annots) {
  quorsel_core::builder::PdfBuilder builder;
  obj::Array placed;
  for (auto& a : annots) placed.push_back(obj::Object(builder.add(std::move(*a.as_dict()))));
  const obj::ObjRef stream = builder.add(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())});
  const obj::ObjRef font = builder.add(obj::Dict::typed("Font")
                                           .with("Subtype", obj::Object::name("Type1"))
                                           .with("BaseFont", obj::Object::name("Helvetica")));
  builder.add_page_dict(obj::Dict::typed("Page")
                            .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                            .with("Resources", obj::Object(obj::Dict().with(
                                                   "Font", obj::Object(obj::Dict().with("F1", obj::Object(font))))))
                            .with("Contents", obj::Object(stream))
                            .with("Annots", obj::Object(std::move(placed))));
  auto bytes = std::move(builder).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// A grid of `count` 6-point squares.
std::vector<std::uint8_t> squares(std::size_t count) {
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(std::max<std::size_t>(count, 1)))));
  obj::Array annots;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = 20 + 572.0 * static_cast<double>(i % side) / static_cast<double>(side);
    const double y = 20 + 752.0 * static_cast<double>(i / side) / static_cast<double>(side);
    annots.push_back(obj::Object(obj::Dict::typed("Annot")
                                     .with("Subtype", obj::Object::name("Square"))
                                     .with("Rect", obj::Object::rect({x, y, x + 6, y + 6}))
                                     .with("F", obj::Object(4))));
  }
  return one_page("BT ET", std::move(annots));
}

// 20,000 numbers: 200 lines of 100 numbers in 2-point type.
std::vector<std::uint8_t> numbers_page() {
  std::string content;
  for (int line = 0; line < 200; ++line) {
    content += "BT /F1 2 Tf 10 " + std::to_string(780 - line * 3.8) + " Td (";
    for (int n = 0; n < 100; ++n) content += std::to_string(line * 100 + n) + " ";
    content += ") Tj ET\n";
  }
  return one_page(content, {});
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size(), std::max<std::size_t>(rank, 1)) - 1];
}

struct Gui {
  ImGuiContext* ctx;
  Gui() : ctx(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {900, 900};
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    // As the OpenGL renderer does: draw lists may pass 65,536 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~Gui() { ImGui::DestroyContext(ctx); }
};

// Arg 0: the Select tool; arg 1: Select Comments with every comment selected.
void BM_FrameWithSelectedComments(benchmark::State& state) {
  Gui gui;
  QuietToolkit kit;
  app::ScriptedDialogs dialogs;
  app::QuorselApp app(kit, dialogs, dialogs);
  auto doc = quorsel_core::document::Document::from_bytes(squares(5000));
  app.tabs.emplace_back(std::move(*doc), app.prefs);
  app.active = 0;
  tab::Tab& tab = app.tabs[0];
  tab.zoom_mode = prefs::ZoomMode::Custom;
  tab.zoom = 1;
  const bool selecting = state.range(0) == 1;
  tools::Tool tool = selecting ? tools::Tool::CommentTool : tools::Tool::Select;
  app.tool_state.comment = tools::CommentKind::SelectComments;
  if (selecting) {
    comment_tools::MultiSel sel;
    sel.tab = tab.id;
    for (const auto& a : *tab.annotations(0))
      if (a.reference) sel.refs.push_back(*a.reference);
    sel.anchor = sel.refs.back();
    // Stored in the memory of the first frame's context.
    ImGui::NewFrame();
    comment_tools::set_temp(comment_tools::kSelection, sel);
    ImGui::EndFrame();
    state.counters["selected"] = static_cast<double>(sel.refs.size());
  }
  view::ViewInteraction interaction;
  std::vector<double> frames;
  std::size_t i = 0;
  for (auto _ : state) {
    ImGui::GetIO().MousePos = {100.0f + static_cast<float>(i++ % 600), 300.0f};
    const auto t0 = Clock::now();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({900, 900});
    ImGui::Begin("doc", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto out = view::show(tab, *app.render_pool, app.prefs, app, tool, interaction, app.tool_state);
    benchmark::DoNotOptimize(out);
    ImGui::End();
    ImGui::Render();
    frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  state.counters["p50_ms"] = percentile(frames, 50);
  state.counters["p99_ms"] = percentile(frames, 99);
}
BENCHMARK(BM_FrameWithSelectedComments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The marquee's work over the whole page: a fresh extraction each time, then every token's box.
void BM_PickNumbersMarquee(benchmark::State& state) {
  const auto bytes = numbers_page();
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  std::size_t picked = 0;
  for (auto _ : state) {
    auto page = quorsel_core::text::extract(*doc, 0);
    if (!page) {
      state.SkipWithError("no text");
      return;
    }
    picked = 0;
    for (const auto& t : comment_tools::number_tokens(page->chars)) {
      quorsel_core::text::Box box = page->chars[t.start].box;
      for (std::size_t k = t.start + 1; k < t.end; ++k) {
        const auto& b = page->chars[k].box;
        box.x0 = std::min(box.x0, b.x0), box.y0 = std::min(box.y0, b.y0);
        box.x1 = std::max(box.x1, b.x1), box.y1 = std::max(box.y1, b.y1);
      }
      benchmark::DoNotOptimize(box);
      benchmark::DoNotOptimize(page->text_in(t.start, t.end));
      ++picked;
    }
  }
  state.counters["numbers"] = static_cast<double>(picked);
}
BENCHMARK(BM_PickNumbersMarquee)->Unit(benchmark::kMillisecond);

// The same page's words and boxes from poppler.
void BM_PdftotextBbox(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("tirven-bench-numbers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto pdf = dir / "numbers.pdf";
  {
    const auto bytes = numbers_page();
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "pdftotext -q -bbox -f 1 -l 1 '" + pdf.string() + "' '" + (dir / "out.html").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("pdftotext failed");
      break;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PdftotextBbox)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
