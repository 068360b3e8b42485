// Review copies: making one from a PDF, and reading the record back (only the catalog read).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "core/document/document.h"
#include "share/review/meta.h"
#include "share/util/util.h"

namespace tirven::bench_review {

namespace {

using ReviewBenchClock = std::chrono::steady_clock;

double review_bench_ms(ReviewBenchClock::time_point since) {
  return std::chrono::duration<double, std::milli>(ReviewBenchClock::now() - since).count();
}

}  // namespace

int cmd_review_copy(std::span<const std::string> args) {
  namespace review = quorsel_share::review;
  auto start = ReviewBenchClock::now();
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s\n", doc.error().message().c_str());
    return 1;
  }
  const double open_ms = review_bench_ms(start);
  auto meta = review::ReviewMeta::make(review::Kind::Shared, "Benchmark", review::Person::make("Bench", "bench@example.org"),
                                       {}, std::nullopt);
  meta.document = std::filesystem::path(args[1]).filename().string();
  start = ReviewBenchClock::now();
  const auto bytes = review::make_review_copy(*doc, meta);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  const double copy_ms = review_bench_ms(start);
  if (auto w = quorsel_share::util::write_atomic(args[1], *bytes); !w) {
    std::fprintf(stderr, "%s\n", w.error().message().c_str());
    return 1;
  }
  auto copy = quorsel_core::document::Document::from_bytes(*bytes);
  if (!copy) {
    std::fprintf(stderr, "the copy does not open: %s\n", copy.error().message().c_str());
    return 1;
  }
  start = ReviewBenchClock::now();
  const auto back = review::read_meta(*copy);
  const double read_ms = review_bench_ms(start);
  if (!back || !(*back == meta)) {
    std::fprintf(stderr, "the copy's record does not read back\n");
    return 1;
  }
  std::printf("pages %zu, comments named %zu, open %.1f ms, review copy %.1f ms, read_meta %.3f ms\n", copy->page_count(),
              meta.base.size(), open_ms, copy_ms, read_ms);
  return 0;
}

}  // namespace tirven::bench_review
