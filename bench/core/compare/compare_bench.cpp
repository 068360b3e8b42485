// The two comparisons over real files:
//   tirven-bench compare-text OLD NEW      the word difference: time, deleted and inserted words
//   tirven-bench compare OLD NEW OUT       pages compared (text and graphics at 60 dpi), the
//                                          report written to OUT: time and report size
//   tirven-bench compare-stop [WORDS] [CHANGES]  the word search on two generated lists, whole,
//                                          then told to stop halfway (Cancel of Compare Files):
//                                          how long the stop takes to come through
// bench/compare-compare sets them beside pdftotext and wdiff -s.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input_bytes.h"
#include "core/compare/compare.h"
#include "core/compare/comparedocs.h"
#include "core/compare/report.h"
#include "core/document/document.h"
#include "rows.h"

namespace tirven::bench_compare {

namespace {

using CompareClock = std::chrono::steady_clock;

std::optional<quorsel_core::document::Document> open_for_compare(const std::string& path) {
  auto doc = quorsel_core::document::Document::from_bytes(bench::read_input_bytes(path));
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), doc.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*doc);
}

}  // namespace

int cmd_compare_text(std::span<const std::string> args) {
  const auto start = CompareClock::now();
  auto a = open_for_compare(args[0]);
  auto b = open_for_compare(args[1]);
  if (!a || !b) return 1;
  auto result = quorsel_core::compare::compare(*a, *b);
  if (!result) {
    std::fprintf(stderr, "compare: %s\n", result.error().message().c_str());
    return 1;
  }
  std::size_t deleted = 0, inserted = 0;
  for (const auto& c : result->changes) {
    std::size_t words = 1;
    for (char ch : c.text) words += ch == ' ';
    (c.deleted ? deleted : inserted) += words;
  }
  std::printf("compare-text old_words=%zu new_words=%zu changes=%zu deleted=%zu inserted=%zu ms=%.1f\n",
              result->old_words, result->new_words, result->changes.size(), deleted, inserted,
              bench::ms_since(start));
  return 0;
}

int cmd_compare(std::span<const std::string> args) {
  const auto start = CompareClock::now();
  auto a = open_for_compare(args[0]);
  auto b = open_for_compare(args[1]);
  if (!a || !b) return 1;
  quorsel_core::comparedocs::Options options;
  auto result = quorsel_core::comparedocs::compare(*a, *b, options, {});
  if (!result) {
    std::fprintf(stderr, "compare: %s\n", result.error().message().c_str());
    return 1;
  }
  const double compare_ms = bench::ms_since(start);
  auto pdf = quorsel_core::comparedocs::report(*a, *b, *result, args[0], args[1]);
  if (!pdf) {
    std::fprintf(stderr, "report: %s\n", pdf.error().message().c_str());
    return 1;
  }
  std::ofstream(args[2], std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()),
                                                 static_cast<std::streamsize>(pdf->size()));
  const std::size_t inputs = a->data()->size() + b->data()->size();
  std::printf("compare pairs=%zu marks=%zu report_bytes=%zu inputs_bytes=%zu compare_ms=%.1f ms=%.1f\n",
              result->pairs.size(), result->marks.size(), pdf->size(), inputs, compare_ms,
              bench::ms_since(start));
  return 0;
}

int cmd_compare_stop(std::span<const std::string> args) {
  const std::size_t words = args.size() > 0 ? std::stoul(args[0]) : 100000;
  const std::size_t changes = args.size() > 1 ? std::stoul(args[1]) : 30000;
  if (words == 0) return 1;
  std::mt19937 rng(11);
  std::vector<std::string> a, b;
  for (std::size_t i = 0; i < words; ++i) a.push_back("w" + std::to_string(rng() % 5000));
  b = a;
  for (std::size_t i = 0; i < changes; ++i) b[rng() % b.size()] = "new" + std::to_string(i);
  const std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());

  const auto start = CompareClock::now();
  const auto whole = quorsel_core::compare::myers(av, bv);
  const double whole_ms = bench::ms_since(start);

  // Told to stop at the first question past half the whole search's time.
  std::size_t asked = 0;
  CompareClock::time_point stop_at{};
  const auto begun = CompareClock::now();
  const auto stopped = quorsel_core::compare::myers(av, bv, [&] {
    ++asked;
    if (bench::ms_since(begun) < whole_ms / 2) return true;
    stop_at = CompareClock::now();
    return false;
  });
  const double latency_ms =
      std::chrono::duration<double, std::milli>(CompareClock::now() - stop_at).count();
  std::printf("compare-stop words=%zu changes=%zu edits=%zu whole_ms=%.1f stopped=%s questions=%zu "
              "stop_latency_ms=%.3f\n",
              words, changes, whole.size(), whole_ms, stopped ? "no" : "yes", asked, latency_ms);
  return stopped ? 1 : 0;
}

}  // namespace tirven::bench_compare

namespace tirven::bench {

std::span<const Row> compare_rows() {
  static constexpr Row kRows[] = {
      {"compare-text", "OLD.pdf NEW.pdf (the word difference of the two texts)", 2,
       tirven::bench_compare::cmd_compare_text},
      {"compare", "OLD.pdf NEW.pdf OUT.pdf (pages compared, text and graphics, report written)", 3,
       tirven::bench_compare::cmd_compare},
      {"compare-stop", "[WORDS] [CHANGES] (the word search whole, then stopped halfway: the stop's delay)", 0,
       tirven::bench_compare::cmd_compare_stop, 2},
  };
  return kRows;
}

}  // namespace tirven::bench
