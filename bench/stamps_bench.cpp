// The stamp library's windows in a window-less context:
//   BM_StampWindowsFrame/0  a frame with the palette and the manager closed
//   BM_StampWindowsFrame/1  the same with both open over a 500-stamp library (library.json is
//                           read and parsed by each window in every frame)
//   BM_PaletteFirstOpen     the frames after the palette first opens over 50 pictures of
//                           4000 x 3000 pixels, until every preview has arrived: the longest
//                           frame (max_frame_ms) and the time until the last preview (all_ms)
//   build/bench/stamps_bench [--benchmark_filter=...]
// Frame figures are the 50th and 99th percentiles (p50_us, p99_us).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/comment/stamps/library.h"
#include "app/comment/stamps/windows.h"
#include "core/content/images.h"
#include "core/write/builder.h"
#include "quiet_toolkit.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace sl = tirven::stamp_library;
using Clock = std::chrono::steady_clock;

class NullTextures final : public render_pool::Textures {
 public:
  std::optional<std::uint64_t> create(const std::string&, std::uint32_t, std::uint32_t, const std::uint8_t*) override {
    return ++next;
  }
  void destroy(std::uint64_t) override {}
  void* im_texture(std::uint64_t) const override { return nullptr; }
  std::uint32_t max_side() const override { return 4096; }
  std::uint64_t next = 0;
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

fs::path temp_folder() {
  std::string tmpl = (fs::temp_directory_path() / "stamps-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

struct Gui {
  ImGuiContext* ctx = ImGui::CreateContext();
  Gui() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {1600, 1000};
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~Gui() { ImGui::DestroyContext(ctx); }
};

// Arg 0: both windows closed; 1: the palette (showing all 500) and the manager open.
void BM_StampWindowsFrame(benchmark::State& state) {
  const fs::path root = temp_folder();
  const fs::path dir = root / "lib";
  ::setenv("QUORSEL_STAMPS_DIR", dir.c_str(), 1);
  {
    sl::Library lib;
    std::vector<std::uint8_t> rgba(16 * 16 * 4, 120);
    const auto png = *quorsel_core::images::encode_png(rgba, 16, 16);
    for (int i = 0; i < 500; ++i) {
      if (i % 2 == 0) (void)lib.add_image_bytes(dir, png, "Picture " + std::to_string(i), 1, "My Stamps");
      else lib.add("Dynamic " + std::to_string(i), "My Stamps", sl::DynamicKind{"OK", "By <author>", {1, 2, 3}}, 1);
    }
    (void)lib.save(dir);
  }
  Gui gui;
  {
    bench::QuietToolkit kit;
    app::ScriptedDialogs dialogs;
    app::QuorselApp app(kit, dialogs, dialogs);
    app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(one_page()), app.prefs);
    NullTextures textures;
    sl::State& s = ext::state<sl::State>(app);
    s.textures_source = &textures;
    s.start_batch = [](std::function<void()> job) { job(); };
    s.palette_open = state.range(0) == 1;
    s.manager.open = state.range(0) == 1;
    s.palette_category = "My Stamps";
    // The previews are made once, before the timed frames.
    for (int i = 0; i < 2; ++i) {
      ImGui::NewFrame();
      sl::frame(app);
      ImGui::Render();
    }
    std::vector<double> frames;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      ImGui::NewFrame();
      sl::frame(app);
      ImGui::Render();
      frames.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["p50_us"] = percentile(frames, 50);
    state.counters["p99_us"] = percentile(frames, 99);
  }
  ::unsetenv("QUORSEL_STAMPS_DIR");
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_StampWindowsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_PaletteFirstOpen(benchmark::State& state) {
  const fs::path root = temp_folder();
  const fs::path dir = root / "lib";
  ::setenv("QUORSEL_STAMPS_DIR", dir.c_str(), 1);
  {
    // A gradient, so that the files are not trivially small to decode.
    std::vector<std::uint8_t> rgba(std::size_t{4000} * 3000 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      const std::size_t px = i / 4;
      rgba[i] = static_cast<std::uint8_t>(px % 4000 / 16);
      rgba[i + 1] = static_cast<std::uint8_t>(px / 4000 / 12);
      rgba[i + 2] = 90;
      rgba[i + 3] = 255;
    }
    const auto png = *quorsel_core::images::encode_png(rgba, 4000, 3000);
    sl::Library lib;
    fs::create_directories(dir);
    for (int i = 0; i < 50; ++i) {
      const std::string id = sl::new_id();
      write_bytes(dir / (id + ".png"), png);
      lib.add("Big " + std::to_string(i), "My Stamps", sl::ImageKind{id + ".png"}, 1);
    }
    (void)lib.save(dir);
  }
  Gui gui;
  for (auto _ : state) {
    bench::QuietToolkit kit;
    app::ScriptedDialogs dialogs;
    app::QuorselApp app(kit, dialogs, dialogs);
    app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(one_page()), app.prefs);
    NullTextures textures;
    sl::State& s = ext::state<sl::State>(app);
    s.textures_source = &textures;
    s.palette_open = true;
    s.palette_category = "My Stamps";
    double longest = 0;
    const auto start = Clock::now();
    for (;;) {
      const auto t0 = Clock::now();
      ImGui::NewFrame();
      sl::frame(app);
      ImGui::Render();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (s.previews.size() == 50) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    state.counters["max_frame_ms"] = longest;
    state.counters["all_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  ::unsetenv("QUORSEL_STAMPS_DIR");
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_PaletteFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
