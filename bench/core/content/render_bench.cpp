// Renders every page at 150 dpi into straight RGBA on N threads, each taking the next page
// not yet taken, as the render pool's workers take jobs: fixed slices would leave threads
// idle behind one that was slowed (compare with `mutool draw -r 150 -F pam -o /dev/null FILE`).
//   tirven-bench render FILE.pdf [--threads N]
// It needs only the core library, so tirven-bench runs it in its own light process: timed as a
// whole process, it then counts the drawing, not the loading of the window and mail libraries.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "core/content/render.h"
#include "input_bytes.h"
#include "open_view.h"
#include "platform/pdf/render.h"
#include "rows.h"

namespace tirven::bench_render {

namespace {

namespace pdf = tirven::platform::pdf;
namespace render = quorsel_core::render;

double rusage_ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

}  // namespace

int cmd_render(std::span<const std::string> args) {
  unsigned threads = 1;
  if (args.size() != 1) {
    const long n = args.size() == 3 && args[1] == "--threads" ? std::strtol(args[2].c_str(), nullptr, 10) : 0;
    if (n <= 0 || n > 1024) {
      std::fprintf(stderr, "usage: tirven-bench render FILE.pdf [--threads N]\n");
      return 2;
    }
    threads = static_cast<unsigned>(n);
  }
  const auto view = bench::open_view(args[0]);
  if (!view) return 1;
  const std::size_t pages = view->pages().size();
  std::vector<std::size_t> pixels(threads), failed(threads), copies(threads);
  std::atomic<std::size_t> next{0};
  struct rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        try {
          // The render pool's workers draw the same way: each with an engine of its own.
          const render::ThreadEngine engine;
          for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pages;) {
            auto bitmap = render::render_page(*view, i, render::RenderOptions{.scale = 150.0f / 72});
            if (bitmap) pixels[t] += std::size_t{bitmap->width} * bitmap->height;
            else ++failed[t];
          }
          // Each worker opens the file once, however many pages it draws.
          copies[t] = pdf::OwnEngine::copies_opened();
        } catch (...) {
          ++failed[t];
        }
      });
  }
  const double ms = bench::ms_since(start);
  struct rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Beside the wall time: on a busy machine the processor time shows the work itself.
  const double cpu = rusage_ms(after.ru_utime) + rusage_ms(after.ru_stime) - rusage_ms(before.ru_utime) -
                     rusage_ms(before.ru_stime);
  std::size_t all_pixels = 0, all_failed = 0, all_copies = 0;
  for (unsigned t = 0; t < threads; ++t) all_pixels += pixels[t], all_failed += failed[t], all_copies += copies[t];
  std::printf("render pages=%zu threads=%u failed=%zu mpixels=%.3f ms=%.3f ms_per_page=%.3f cpu_ms=%.3f peak_mib=%.1f "
              "copies=%zu\n",
              pages, threads, all_failed, static_cast<double>(all_pixels) / 1e6, ms,
              pages ? ms / static_cast<double>(pages) : 0.0, cpu, static_cast<double>(after.ru_maxrss) / 1024.0,
              all_copies);
  return all_failed ? 1 : 0;
}

}  // namespace tirven::bench_render

namespace tirven::bench {

std::span<const Row> render_rows() {
  static constexpr Row kRows[] = {
      {"render", "FILE.pdf [--threads N]", 1, tirven::bench_render::cmd_render, 2},
  };
  return kRows;
}

}  // namespace tirven::bench
