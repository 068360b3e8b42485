// The workspace chrome's share of a frame: the top bar, mode bar, tool row and rail drawn in a
// window-less context for one open document, with the pointer moving over them.
//   build/bench/bars_bench [--benchmark_filter=...]
// It reports the 50th and 99th percentile of its frames (p50_us, p99_us).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/shell/workspace/workspace.h"
#include "app/shell/workspace/workspace_bars.h"
#include "core/write/builder.h"
#include "quiet_toolkit.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
using Clock = std::chrono::steady_clock;

using tirven::bench::QuietToolkit;

struct NoWindows final : commands::Windows {
  void request_quit() override {}
};

std::vector<std::uint8_t> one_page() {
  quorsel_core::builder::PdfBuilder builder;
  builder.add_page_dict(obj::Dict::typed("Page").with("MediaBox", obj::Object::rect({0, 0, 612, 792})));
  auto bytes = std::move(builder).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// Arg: the mode (0 View, 1 Comment, ...); the second arg the window width.
void BM_WorkspaceChromeFrame(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  const auto width = static_cast<float>(state.range(1));
  io.DisplaySize = {width, 860};
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  {
    QuietToolkit kit;
    app::ScriptedDialogs dialogs;
    app::QuorselApp app(kit, dialogs, dialogs);
    app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(one_page()), app.prefs);
    app.active = 0;
    workspace::set_mode(app, workspace::kModes[static_cast<std::size_t>(state.range(0))]);
    NoWindows windows;
    std::vector<double> frames;
    std::size_t i = 0;
    for (auto _ : state) {
      // The pointer sweeps the bars, so that hover fills and hover texts take their turn.
      io.MousePos = {static_cast<float>(i * 37 % static_cast<std::size_t>(width)), static_cast<float>(10 + i % 130)};
      ++i;
      const auto t0 = Clock::now();
      ImGui::NewFrame();
      app::Rect free{{0, 0}, io.DisplaySize};
      workspace::top_bar(app, windows, free);
      workspace::mode_bar(app, free);
      workspace::tool_row(app, free);
      workspace::rail(app, free);
      ImGui::Render();
      frames.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["p50_us"] = percentile(frames, 50);
    state.counters["p99_us"] = percentile(frames, 99);
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_WorkspaceChromeFrame)
    ->Args({0, 1280})
    ->Args({1, 1280})
    ->Args({0, 900})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
