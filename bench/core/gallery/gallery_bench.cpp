// Every gallery design built on both papers and drawn as its preview:
//   tirven-bench gallery [FOLDER]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>

#include "core/content/render.h"
#include "core/document/document.h"
#include "core/gallery/gallery.h"
#include "platform/pdf/render.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using tirven::bench::Clock;
using tirven::bench::ms_since;

// Each gallery design built on both papers and its first page drawn at the preview size (220
// pixels on the long side). With FOLDER, each file is written there as ID-PAPER.pdf, so that
// `mutool draw -w W -h H -o /dev/null FILE` can be timed beside it.
int cmd_gallery(std::span<const std::string> args) {
  double build_total = 0, render_total = 0;
  for (const gallery::Design& d : gallery::designs())
    for (const gallery::Paper paper : {gallery::Paper::Letter, gallery::Paper::A4}) {
      const char* paper_name = paper == gallery::Paper::A4 ? "a4" : "letter";
      auto start = Clock::now();
      auto bytes = gallery::build(d.id, {paper, std::pair{2024, 2u}});
      const double build_ms = ms_since(start);
      if (!bytes) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(d.id.size()), d.id.data(), bytes.error().debug().c_str());
        return 1;
      }
      if (!args.empty()) {
        const auto path = std::filesystem::path(args[0]) / (std::string(d.id) + "-" + paper_name + ".pdf");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      }
      const std::size_t size = bytes->size();
      auto doc = document::Document::from_bytes(std::move(*bytes));
      if (!doc) return 1;
      const auto page = doc->page_size(0);
      const float longer = page ? std::max(page->first, page->second) : 841.8898f;
      start = Clock::now();
      auto bitmap = render::render_page(*doc->pdf(), 0, render::RenderOptions{.scale = 220.0f / longer});
      const double render_ms = ms_since(start);
      if (!bitmap) return 1;
      build_total += build_ms;
      render_total += render_ms;
      std::printf("gallery %.*s %s bytes=%zu build_ms=%.3f render_ms=%.3f pixels=%ux%u\n", static_cast<int>(d.id.size()),
                  d.id.data(), paper_name, size, build_ms, render_ms, bitmap->width, bitmap->height);
    }
  std::printf("gallery total build_ms=%.3f render_ms=%.3f\n", build_total, render_total);
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> gallery_rows() {
  static constexpr Row kRows[] = {
      {"gallery", "[FOLDER] (every design on both papers, built and drawn as a preview)", 0, cmd_gallery, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
