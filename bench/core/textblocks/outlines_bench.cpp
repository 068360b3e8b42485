// Text turned into outlines: a generated page of N glyphs, and every block of a page converted:
//   tirven-bench make-glyphs N OUT.pdf, outlines FILE.pdf OUT.pdf [PAGE]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classic_file.h"
#include "core/contentedit/scan.h"
#include "core/document/document.h"
#include "core/syntax/writer.h"
#include "core/textblocks/outlines.h"
#include "core/write/edit.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// One page of N glyphs of Helvetica: paragraphs of ten lines of 100 characters at 4 points.
int cmd_make_glyphs(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  ClassicFile file(6);
  const long lines = (n + 99) / 100;
  const double height = 40.0 + static_cast<double>(lines) * 5 + static_cast<double>(lines / 10) * 5;
  file.obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  file.obj(2, obj::Dict::typed("Pages").with("Kids", obj::Array{obj::ObjRef{3, 0}}).with("Count", 1));
  file.obj(3, obj::Dict::typed("Page")
                  .with("Parent", obj::ObjRef{2, 0})
                  .with("MediaBox", obj::Object::rect({0, 0, 280, height}))
                  .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{5, 0})))
                  .with("Contents", obj::ObjRef{4, 0}));
  static constexpr std::string_view kWords[] = {"outline", "glyph", "path", "of", "text", "a", "page", "curve", "fill"};
  std::string text;
  long left = n;
  unsigned seed = 7;
  double y = height - 20;
  for (long line = 0; line < lines; ++line) {
    if (line % 10 == 0) {
      if (line) text += "ET\n";
      y -= 5;
      text += "BT /F1 4 Tf 5 TL 20 " + std::to_string(y) + " Td\n";
    }
    std::string chars;
    while (static_cast<long>(chars.size()) < std::min<long>(100, left)) {
      seed = seed * 1103515245u + 12345u;
      chars += kWords[(seed >> 16) % std::size(kWords)];
      chars += ' ';
    }
    chars.resize(static_cast<std::size_t>(std::min<long>(100, left)));
    left -= static_cast<long>(chars.size());
    text += "(" + chars + ") Tj T*\n";
    y -= 5;
  }
  text += "ET\n";
  file.obj(4, obj::Stream::deflated(obj::Dict(), std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  file.obj(5, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica"))
                  .with("Encoding", obj::Object::name("WinAnsiEncoding")));
  if (!file.finish(5, args[1])) return 1;
  std::printf("make-glyphs glyphs=%ld bytes=%zu\n", n, file.out.size());
  return 0;
}

// Every block of one page (the first unless given) turned into outlines, written to OUT.
int cmd_outlines(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const std::size_t page = args.size() > 2 ? std::strtoul(args[2].c_str(), nullptr, 10) : 0;
  auto start = Clock::now();
  const auto content = contentedit::scan(*doc, page);
  const double scan_ms = ms_since(start);
  if (!content) {
    std::fprintf(stderr, "%s\n", content.error().message().c_str());
    return 1;
  }
  std::vector<std::size_t> blocks(content->blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = i;
  textblocks::ShapesReport report;
  start = Clock::now();
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto r = textblocks::to_shapes(e, page, blocks);
    if (!r) return std::unexpected(r.error());
    report = std::move(*r);
    return {};
  });
  const double convert_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  if (!write_whole(args[1], *bytes)) return 1;
  std::printf("outlines blocks=%zu converted=%zu skipped=%zu open_ms=%.3f scan_ms=%.3f convert_ms=%.3f total_ms=%.3f "
              "peak_mib=%.1f\n",
              blocks.size(), report.converted, report.skipped.size(), open_ms, scan_ms, convert_ms, ms_since(total_start),
              peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> outlines_rows() {
  static constexpr Row kRows[] = {
      {"make-glyphs", "N OUT.pdf", 2, cmd_make_glyphs},
      {"outlines", "FILE.pdf OUT.pdf [PAGE]", 2, cmd_outlines, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
