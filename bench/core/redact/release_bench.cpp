// The redacted-copy job and one whiteout, for timing against MuPDF:
//   tirven-bench release IN OUT    a Redact mark over the upper half of each page; the copy job's
//                                  steps: the words under the marks, every mark applied, the
//                                  release copy, the check for leftovers, the file written
//   tirven-bench whiteout IN OUT   one area on page 50 (the last page when shorter) erased, the
//                                  document written anew
//   tirven-bench leak-check IN FIRST LAST [PLANT]
//                                  pages FIRST to LAST (from 1) marked whole and applied, the
//                                  release copy checked as Apply Redactions checks it; with PLANT,
//                                  the first sentence under the marks is first written again on
//                                  page PLANT, which must then be the one finding. Lists the
//                                  findings.
// bench/compare-release runs both beside `mutool run bench/release.js`.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "input_bytes.h"
#include "core/annot/annot_edit.h"
#include "core/contentedit/textedit.h"
#include "core/document/document.h"
#include "core/redact/apply.h"
#include "core/redact/areas.h"
#include "core/redact/marks.h"
#include "core/redact/release.h"
#include "core/write/edit.h"
#include "rows.h"

namespace tirven::bench_release {

namespace {

using ReleaseClock = std::chrono::steady_clock;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;

bool write_release_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

obj::Rect upper_half(const Document& doc, std::size_t page) {
  const auto* info = doc.page(page);
  if (!info) return {};
  const auto& c = info->crop_box;
  return {c.x0, (c.y0 + c.y1) / 2, c.x1, c.y1};
}

// The document with one Redact mark over `area(i)` on each page i in [from, to).
template <class Area>
std::expected<Document, quorsel_core::Error> with_marks(const Document& doc, std::size_t from, std::size_t to, Area area) {
  auto bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (std::size_t i = from; i < to; ++i) {
      const std::vector<obj::Rect> rects{area(i)};
      auto added = quorsel_core::edit::add_annotation(e, i, quorsel_core::redact::mark_dict(rects, {}, "Bench"));
      if (!added) return std::unexpected(std::move(added).error());
    }
    return {};
  });
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return Document::from_bytes(std::move(*bytes));
}

int release_fail(const std::string& what, const quorsel_core::Error& e) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), e.message().c_str());
  return 1;
}

}  // namespace

int cmd_release(std::span<const std::string> args) {
  auto opened = Document::from_bytes(bench::read_input_bytes(args[0]));
  if (!opened) return release_fail(args[0], opened.error());
  // The marks are the input, made before the clock starts, as the user made them earlier.
  auto doc = with_marks(*opened, 0, opened->page_count(), [&](std::size_t i) { return upper_half(*opened, i); });
  if (!doc) return release_fail(args[0], doc.error());

  const auto start = ReleaseClock::now();
  const std::vector<std::string> terms = quorsel_core::redact::text_under_marks(*doc);
  const double terms_ms = bench::ms_since(start);
  std::uint64_t removed = 0;
  auto applied = quorsel_core::edit::apply_shared(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto r = quorsel_core::redact::apply(e, {});
    if (!r) return std::unexpected(r.error());
    removed = r->removed_glyphs;
    return {};
  });
  if (!applied) return release_fail(args[0], applied.error());
  auto reloaded = doc->reload(std::move(*applied));
  if (!reloaded) return release_fail(args[0], reloaded.error());
  const double apply_ms = bench::ms_since(start) - terms_ms;
  quorsel_core::release::ReleaseOptions options;
  options.terms = terms;
  options.remove_metadata = true;
  options.remove_comments = true;
  options.keep_encryption = true;
  auto copy = quorsel_core::release::release_copy(*reloaded, options);
  if (!copy) return release_fail(args[0], copy.error());
  const double copy_ms = bench::ms_since(start) - terms_ms - apply_ms;
  auto findings = quorsel_core::release::find_remaining(copy->bytes, std::nullopt, terms);
  if (!findings) return release_fail(args[0], findings.error());
  const double check_ms = bench::ms_since(start) - terms_ms - apply_ms - copy_ms;
  if (!write_release_output(args[1], copy->bytes)) return 1;
  const double total = bench::ms_since(start);
  std::printf("release pages=%zu terms=%zu removed=%llu findings=%zu ms=%.1f terms_ms=%.1f apply_ms=%.1f "
              "copy_ms=%.1f check_ms=%.1f\n",
              doc->page_count(), terms.size(), static_cast<unsigned long long>(removed), findings->size(), total,
              terms_ms, apply_ms, copy_ms, check_ms);
  return 0;
}

int cmd_leak_check(std::span<const std::string> args) {
  auto opened = Document::from_bytes(bench::read_input_bytes(args[0]));
  if (!opened) return release_fail(args[0], opened.error());
  const std::size_t first = std::stoul(args[1]), last = std::stoul(args[2]);
  if (first == 0 || last < first || last > opened->page_count()) {
    std::fprintf(stderr, "pages %zu to %zu: not in the document\n", first, last);
    return 1;
  }
  auto doc = with_marks(*opened, first - 1, last, [&](std::size_t i) {
    const auto* info = opened->page(i);
    return info ? info->crop_box : obj::Rect{};
  });
  if (!doc) return release_fail(args[0], doc.error());
  const auto under = quorsel_core::redact::under_marks(*doc);
  if (args.size() > 3) {
    if (under.sequences.empty()) {
      std::fprintf(stderr, "no sentence under the marks to plant\n");
      return 1;
    }
    const std::size_t plant = std::stoul(args[3]);
    const std::string& sentence = under.sequences.front().text;
    auto planted = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      quorsel_core::contentedit::ParagraphStyle style;
      style.size = 8;
      return quorsel_core::contentedit::add_text(e, plant - 1, sentence, style, 36, 30, 0);
    });
    if (!planted) return release_fail(args[0], planted.error());
    auto again = Document::from_bytes(std::move(*planted));
    if (!again) return release_fail(args[0], again.error());
    doc = std::move(again);
    std::printf("planted on page %zu: %s\n", plant, sentence.c_str());
  }
  const auto start = ReleaseClock::now();
  auto applied = quorsel_core::edit::apply_shared(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto r = quorsel_core::redact::apply(e, {});
    if (!r) return std::unexpected(r.error());
    return {};
  });
  if (!applied) return release_fail(args[0], applied.error());
  auto reloaded = doc->reload(std::move(*applied));
  if (!reloaded) return release_fail(args[0], reloaded.error());
  auto copy = quorsel_core::release::release_copy(*reloaded, {});
  if (!copy) return release_fail(args[0], copy.error());
  auto findings = quorsel_core::release::find_left(copy->bytes, std::nullopt, under);
  if (!findings) return release_fail(args[0], findings.error());
  for (const auto& f : *findings) std::printf("finding: %s: %s\n", f.place.c_str(), f.term.c_str());
  std::printf("leak-check pages=%zu-%zu sentences=%zu findings=%zu ms=%.1f\n", first, last, under.sequences.size(),
              findings->size(), bench::ms_since(start));
  return 0;
}

int cmd_whiteout(std::span<const std::string> args) {
  auto doc = Document::from_bytes(bench::read_input_bytes(args[0]));
  if (!doc) return release_fail(args[0], doc.error());
  if (doc->page_count() == 0) return 1;
  const std::size_t page = std::min<std::size_t>(49, doc->page_count() - 1);
  const auto start = ReleaseClock::now();
  const std::vector<obj::Rect> rects{upper_half(*doc, page)};
  std::uint64_t removed = 0;
  auto erased = quorsel_core::edit::apply_shared(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto r = quorsel_core::redact::whiteout(e, page, rects);
    if (!r) return std::unexpected(r.error());
    removed = *r;
    return {};
  });
  if (!erased) return release_fail(args[0], erased.error());
  auto reloaded = doc->reload(std::move(*erased));
  if (!reloaded) return release_fail(args[0], reloaded.error());
  quorsel_core::release::ReleaseOptions options;
  options.keep_encryption = true;
  auto copy = quorsel_core::release::release_copy(*reloaded, options);
  if (!copy) return release_fail(args[0], copy.error());
  const double total = bench::ms_since(start);
  if (!write_release_output(args[1], copy->bytes)) return 1;
  std::printf("whiteout page=%zu removed=%llu bytes=%zu ms=%.1f\n", page + 1, static_cast<unsigned long long>(removed),
              copy->bytes.size(), total);
  return 0;
}

}  // namespace tirven::bench_release

namespace tirven::bench {

std::span<const Row> release_rows() {
  static constexpr Row kRows[] = {
      {"release", "IN.pdf OUT.pdf (the redacted-copy job over a mark on the upper half of each page)", 2,
       tirven::bench_release::cmd_release},
      {"leak-check", "IN.pdf FIRST LAST [PLANT] (pages marked whole and applied, the copy checked; PLANT: a sentence planted)",
       3, tirven::bench_release::cmd_leak_check, 4},
      {"whiteout", "IN.pdf OUT.pdf (one area on page 50 erased, the document written anew)", 2,
       tirven::bench_release::cmd_whiteout},
  };
  return kRows;
}

}  // namespace tirven::bench
