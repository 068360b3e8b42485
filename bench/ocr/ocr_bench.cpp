// tirven-bench make-ocr-words IN.pdf OUT.json [PER_PAGE]: a word list in the stored form for
// every page of IN.pdf, PER_PAGE words (300 without) in rows over the page.
// tirven-bench ocr-layer IN.pdf WORDS.json OUT.pdf: WORDS.json is an array with one stored word
// list per page of IN.pdf; every page's invisible text layer is written in one edit and saved
// incrementally.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/json.h"
#include "core/write/edit.h"
#include "ocr/layer.h"
#include "ocr/words.h"
#include "rows.h"

namespace tirven::bench_ocr {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double peak_rss_mib() {
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int cmd_make_ocr_words(std::span<const std::string> args) {
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const std::size_t per_page = args.size() > 2 ? std::stoul(args[2]) : 300;
  static constexpr const char* kWords[] = {"Invoice", "total", "amount", "due", "caf\xC3\xA9", "payment", "ref", "2026"};
  std::string out = "[";
  for (std::size_t p = 0; p < doc->page_count(); ++p) {
    const auto box = doc->page(p)->media_box;
    const std::size_t columns = 10;
    const double cell_w = (box.x1 - box.x0 - 40) / columns;
    const std::size_t rows = (per_page + columns - 1) / columns;
    const double cell_h = (box.y1 - box.y0 - 40) / static_cast<double>(std::max<std::size_t>(rows, 1));
    std::vector<quorsel_ocr::PageWord> words;
    for (std::size_t i = 0; i < per_page; ++i) {
      const double x = box.x0 + 20 + static_cast<double>(i % columns) * cell_w;
      const double y = box.y1 - 20 - static_cast<double>(i / columns + 1) * cell_h;
      words.push_back({kWords[i % std::size(kWords)], static_cast<float>(40 + (i * 7) % 60),
                       {x, y}, {cell_w * 0.8, 0}, {0, cell_h * 0.6}, static_cast<std::uint32_t>(i / columns)});
    }
    if (p) out += ',';
    out += quorsel_ocr::words_to_json(words);
  }
  out += ']';
  return write_bytes(args[1], std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size())) ? 0 : 1;
}

int cmd_ocr_layer(std::span<const std::string> args) {
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  std::ifstream in(args[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto read_start = Clock::now();
  auto lists = quorsel_core::json::parse(text);
  if (!lists || lists->kind != quorsel_core::json::Value::Kind::Array || lists->items.size() != doc->page_count()) {
    std::fprintf(stderr, "%s: not an array of one word list per page\n", args[1].c_str());
    return 1;
  }
  std::vector<std::vector<quorsel_ocr::PageWord>> pages;
  std::size_t word_count = 0;
  for (const auto& list : lists->items) {
    auto words = quorsel_ocr::words_from_stored_json(quorsel_core::json::write_compact(list));
    if (!words) {
      std::fprintf(stderr, "%s: %s\n", args[1].c_str(), words.error().message().c_str());
      return 1;
    }
    word_count += words->size();
    pages.push_back(std::move(*words));
  }
  *lists = quorsel_core::json::Value();
  const double read_ms = ms_since(read_start);

  const auto start = Clock::now();
  std::string failure;
  auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (std::size_t p = 0; p < pages.size(); ++p) {
      if (auto r = quorsel_ocr::write_layer(e, p, pages[p]); !r) {
        failure = r.error().message();
        return std::unexpected(quorsel_core::Error::invalid());
      }
    }
    return {};
  });
  const double write_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), failure.empty() ? bytes.error().message().c_str() : failure.c_str());
    return 1;
  }
  if (!write_bytes(args[2], *bytes)) return 1;
  const std::size_t added = bytes->size() - doc->data()->size();
  const double n = static_cast<double>(std::max<std::size_t>(pages.size(), 1));
  std::printf("ocr-layer pages=%zu words=%zu s=%.3f read_s=%.3f peak_mib=%.1f bytes_added=%zu bytes_per_page=%.0f\n",
              pages.size(), word_count, write_ms / 1000, read_ms / 1000, peak_rss_mib(), added,
              static_cast<double>(added) / n);
  return 0;
}

}  // namespace tirven::bench_ocr

namespace tirven::bench {

std::span<const Row> ocr_rows() {
  static constexpr Row kRows[] = {
      {"make-ocr-words", "IN.pdf OUT.json [PER_PAGE] (a stored word list per page, 300 words without)", 2,
       tirven::bench_ocr::cmd_make_ocr_words, 1},
      {"ocr-layer", "IN.pdf WORDS.json OUT.pdf (every page's text layer in one edit, saved incrementally)", 3,
       tirven::bench_ocr::cmd_ocr_layer},
  };
  return kRows;
}

}  // namespace tirven::bench
