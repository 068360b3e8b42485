// Page text over a whole file: extraction, the interpreter's share of it, and a dump:
//   tirven-bench text FILE.pdf, text-interp FILE.pdf, text-dump FILE.pdf OUT.txt

#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/text/text.h"
#include "open_view.h"
#include "platform/pdf/interp.h"
#include "platform/pdf/parser.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using tirven::bench::Clock;
using tirven::bench::ms_since;

// The parser's view of a whole file, for the page-text commands.
using tirven::bench::open_view;

// Only counts glyphs: the interpreter's share of an extraction.
struct CountingDevice final : tirven::platform::pdf::Device {
  std::size_t glyphs = 0;
  void glyph_run(const tirven::platform::pdf::GlyphRun& run) override { glyphs += run.glyphs.size(); }
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
};

// Extracts every page's text, one page after another.
int cmd_text(std::span<const std::string> args) {
  const auto open_start = Clock::now();
  auto view = open_view(args[0]);
  if (!view) return 1;
  const double open_ms = ms_since(open_start);
  const auto start = Clock::now();
  std::size_t chars = 0;
  const std::size_t pages = view->pages().size();
  for (std::size_t i = 0; i < pages; ++i) {
    auto page = text::extract(*view, i);
    if (page) chars += page->chars.size();
  }
  const double ms = ms_since(start);
  std::printf("text pages=%zu chars=%zu ms=%.3f ms_per_page=%.3f open_ms=%.3f\n", pages, chars, ms,
              pages ? ms / static_cast<double>(pages) : 0.0, open_ms);
  return 0;
}

// Interprets every page with a device that only counts glyphs: the share of an extraction
// that holds the document's lock.
int cmd_text_interp(std::span<const std::string> args) {
  auto view = open_view(args[0]);
  if (!view) return 1;
  const auto start = Clock::now();
  CountingDevice counter;
  for (std::size_t i = 0; i < view->pages().size(); ++i)
    (void)tirven::platform::pdf::run_page(*view, i, tirven::platform::pdf::Matrix{}, counter);
  const double ms = ms_since(start);
  std::printf("text-interp pages=%zu glyphs=%zu ms=%.3f\n", view->pages().size(), counter.glyphs, ms);
  return 0;
}

// Writes every page's text to OUT, pages separated by a form feed.
int cmd_text_dump(std::span<const std::string> args) {
  auto view = open_view(args[0]);
  if (!view) return 1;
  std::ofstream out(args[1], std::ios::binary);
  for (std::size_t i = 0; i < view->pages().size(); ++i) {
    auto page = text::extract(*view, i);
    if (i > 0) out << '\f';
    if (page) out << page->text() << '\n';
  }
  return out ? 0 : 1;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> text_rows() {
  static constexpr Row kRows[] = {
      {"text", "FILE.pdf", 1, cmd_text},
      {"text-interp", "FILE.pdf", 1, cmd_text_interp},
      {"text-dump", "FILE.pdf OUT.txt", 2, cmd_text_dump},
  };
  return kRows;
}

}  // namespace tirven::bench
