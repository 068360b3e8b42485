#include <cstddef>
#include <string>
#include <string_view>

#include "checks.h"
#include "core/compare/compare.h"
#include "core/compare/comparedocs.h"
#include "core/compare/report.h"
#include "core/document/document.h"

namespace tirven::fuzz {

namespace {

constexpr std::size_t kComparePagesMax = 6;

// The input cut after its first end-of-file marker (else in half): the old and the new file.
std::pair<Input, Input> cut_in_two(Input input) {
  const std::string_view s(reinterpret_cast<const char*>(input.data()), input.size());
  std::size_t at = s.find("%%EOF");
  at = at == std::string_view::npos ? input.size() / 2 : at + 5;
  return {input.first(at), input.subspan(at)};
}

}  // namespace

std::string check_compare(Input input) {
  namespace cd = quorsel_core::comparedocs;
  const auto [first, second] = cut_in_two(input);
  auto a = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(first.begin(), first.end()));
  auto b = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(second.begin(), second.end()));
  if (!a || !b) return {};
  if (a->page_count() > kComparePagesMax || b->page_count() > kComparePagesMax) return {};

  if (auto text = quorsel_core::compare::compare(*a, *b)) {
    for (const auto& c : text->changes)
      if (c.page >= (c.deleted ? a->page_count() : b->page_count())) return "compare: a change on no page";
    // Stopped after a few questions (a cancelled job): nothing, or all when it was done by then.
    std::size_t asked = 0;
    bool past_end = false;
    auto stopped = quorsel_core::compare::compare(*a, *b, [&](std::size_t done, std::size_t total) {
      past_end = past_end || done > total;
      return ++asked < 3;
    });
    if (!stopped) return "compare: a stopped comparison failed where the whole one did not";
    if (past_end) return "compare: more pages read than there are";
    if (*stopped && (*stopped)->changes != text->changes) return "compare: a stopped comparison differs";
  }

  cd::Options options;
  options.dpi = 20;
  auto pages = cd::compare(*a, *b, options, {});
  if (!pages) return {};
  for (const cd::PagePair& p : pages->pairs) {
    if (!p.old_page && !p.new_page) return "pages: a pair without pages";
    if ((p.old_page && *p.old_page >= a->page_count()) || (p.new_page && *p.new_page >= b->page_count()))
      return "pages: a pair past the page count";
  }
  for (const cd::Mark& m : pages->marks)
    for (const auto* rects : {&m.old_rects, &m.new_rects})
      for (const cd::Rect& r : *rects)
        if (!(r.x0 <= r.x1) || !(r.y0 <= r.y1)) return "pages: a mark with unordered corners";

  auto report = cd::report(*a, *b, *pages, "old (a).pdf", "new\\b.pdf");
  if (!report) return {};
  auto back = quorsel_core::document::Document::from_bytes(std::move(*report));
  if (!back) return "report: does not open";
  if (back->was_repaired()) return "report: opens only with repair";
  if (back->page_count() != 1 + pages->pairs.size()) return "report: not one page per pair after the summary";
  return {};
}

}  // namespace tirven::fuzz
