// The annotation canvas's hover path: a document view frame (without the GL draw) and the hit
// test alone, over one page holding N small squares, the pointer moving every frame.
//   build/bench/canvas_bench [--benchmark_filter=...]
// The frame benchmark also reports the 50th and 99th percentile of its frames (p50_ms, p99_ms).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/comment/tools/canvas.h"
#include "app/document/tabs/app.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/view/page_view/view.h"
#include "core/write/builder.h"
#include "quiet_toolkit.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
using Clock = std::chrono::steady_clock;

using tirven::bench::QuietToolkit;

// One letter page under a grid of `count` 6-point squares, each with its own comment.
std::vector<std::uint8_t> squares(std::size_t count) {
  quorsel_core::builder::PdfBuilder builder;
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(std::max<std::size_t>(count, 1)))));
  obj::Array annots;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = 20 + 572.0 * static_cast<double>(i % side) / static_cast<double>(side);
    const double y = 20 + 752.0 * static_cast<double>(i / side) / static_cast<double>(side);
    annots.push_back(obj::Object(builder.add(obj::Dict::typed("Annot")
                                                 .with("Subtype", obj::Object::name("Square"))
                                                 .with("Rect", obj::Object::rect({x, y, x + 6, y + 6}))
                                                 .with("Contents", obj::Object::string("square")))));
  }
  const std::string text = "BT ET";
  const obj::ObjRef content = builder.add(obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
  builder.add_page_dict(obj::Dict::typed("Page")
                            .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                            .with("Contents", obj::Object(content))
                            .with("Annots", obj::Object(std::move(annots))));
  auto bytes = std::move(builder).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

tab::Tab open_tab(std::size_t count) {
  auto doc = quorsel_core::document::Document::from_bytes(squares(count));
  tab::Tab t(std::move(*doc), prefs::Prefs{});
  t.zoom_mode = prefs::ZoomMode::Custom;
  t.zoom = 1;
  t.annotations(0);  // read once, as the first frame would
  return t;
}

// A pointer path over the page: a zig-zag of 1000 positions.
geom::Vec2 pointer(std::size_t i, const geom::Rect& over) {
  const float u = static_cast<float>(i % 100) / 100.0f;
  const float v = static_cast<float>(i / 100 % 10) / 10.0f;
  return {over.x0 + 10 + u * (over.width() - 20), over.y0 + 10 + v * (over.height() - 20)};
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void BM_ViewFrameUnderPointer(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {900, 900};
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  {
    QuietToolkit kit;
    app::ScriptedDialogs dialogs;
    app::QuorselApp app(kit, dialogs, dialogs);
    tab::Tab tab = open_tab(static_cast<std::size_t>(state.range(0)));
    prefs::Prefs prefs;
    tools::Tool tool = tools::Tool::Select;
    view::ViewInteraction interaction;
    tools::ToolState tool_state;
    geom::Rect page{0, 0, 900, 900};
    std::vector<double> frames;
    std::size_t i = 0;
    for (auto _ : state) {
      io.MousePos = [&] {
        const geom::Vec2 p = pointer(i++, page);
        return ImVec2{p.x, p.y};
      }();
      const auto t0 = Clock::now();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({900, 900});
      ImGui::Begin("doc", nullptr, ImGuiWindowFlags_NoDecoration);
      const auto out = view::show(tab, *app.render_pool, prefs, app, tool, interaction, tool_state);
      ImGui::End();
      ImGui::Render();
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!out.pages.empty()) page = out.pages[0].rect;
    }
    state.counters["p50_ms"] = percentile(frames, 50);
    state.counters["p99_ms"] = percentile(frames, 99);
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ViewFrameUnderPointer)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_AnnotAt(benchmark::State& state) {
  tab::Tab tab = open_tab(static_cast<std::size_t>(state.range(0)));
  const geom::PageXf xf = geom::page_xf(tab, geom::LaidPage{0, {0, 0, 612, 792}}, {0, 0});
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto found = tools::annot_at(tab, xf, pointer(i++, xf.rect));
    hits += found.has_value();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(i, 1));
}
BENCHMARK(BM_AnnotAt)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
