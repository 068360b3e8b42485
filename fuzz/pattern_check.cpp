#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/view/find/search_highlight.h"
#include "checks.h"
#include "core/redact/sensitive.h"
#include "core/syntax/json.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace tirven::fuzz {

namespace {

std::string ranges_hold(const std::vector<quorsel_core::text::Range>& ranges, std::size_t n,
                        bool disjoint) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].start > ranges[i].end || ranges[i].end > n) return "a range lies outside the page";
    if (i == 0) continue;
    if (ranges[i].start < ranges[i - 1].start) return "the results are not sorted";
    if (disjoint && ranges[i].start < ranges[i - 1].end) return "suggestions overlap";
  }
  return {};
}

}  // namespace

std::string check_pattern(Input input) {
  namespace sensitive = quorsel_core::sensitive;
  namespace text = quorsel_core::text;
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
  // The first line is an expression, the rest the page's text.
  const std::size_t nl = bytes.find('\n');
  const std::string_view expression = bytes.substr(0, nl == std::string_view::npos ? bytes.size() : nl);
  const std::string_view body = nl == std::string_view::npos ? std::string_view{} : bytes.substr(nl + 1);
  std::vector<text::TextChar> chars;
  std::size_t pos = 0;
  while (pos < body.size()) {
    text::TextChar c;
    c.ch = quorsel_core::utf8::next(body, pos);
    chars.push_back(c);
  }

  // Each made in place: g++ 12 at -O2 warns falsely of the moved-from query's other members.
  std::vector<sensitive::Query> queries;
  queries.emplace_back().what.emplace<sensitive::Term>(
      sensitive::Term{std::string(body.substr(0, std::min<std::size_t>(body.size(), 4))), true, false});
  for (sensitive::Pattern p : sensitive::kPatterns) queries.emplace_back().what.emplace<sensitive::Pattern>(p);
  queries.emplace_back().what.emplace<sensitive::Expression>(sensitive::Expression{std::string(expression), false});
  const auto found = sensitive::search(chars, 0, queries);
  std::vector<text::Range> ranges;
  for (const auto& m : found.matches) {
    if (m.query >= queries.size()) return "a match names a query that was not asked";
    ranges.push_back(m.range);
  }
  if (auto e = ranges_hold(ranges, chars.size(), false); !e.empty()) return e;
  for (std::size_t q : found.stopped)
    if (q >= queries.size()) return "a stopped query that was not asked";

  const auto all = sensitive::all_categories();
  const auto detected = sensitive::detect(chars, 0, std::vector<sensitive::Category>(all.begin(), all.end()));
  ranges.clear();
  for (const auto& s : detected.suggestions) ranges.push_back(s.range);
  if (auto e = ranges_hold(ranges, chars.size(), true); !e.empty()) return e;

  // Search & Highlight's matching over the same page: each stored pattern and the input's own
  // expression, from one page text and from the characters alike.
  namespace sh = tirven::search_highlight;
  const sh::PageText page_text = sh::PageText::of(chars);
  for (std::size_t p = 0; p < sh::kPatternCount; ++p) {
    auto q = sh::pattern_query(static_cast<sh::Pattern>(p), expression, false);
    if (!q) continue;
    const auto built = q->find(page_text, chars);
    const auto direct = q->find(chars);
    if (built.ranges != direct.ranges || built.complete != direct.complete) return "the page text changes what is found";
    if (auto e = ranges_hold(built.ranges, chars.size(), true); !e.empty()) return e;
    for (const auto& r : built.ranges)
      if (r.start >= r.end) return "an empty range is reported";
  }
  if (auto q = sh::text_query(body.substr(0, std::min<std::size_t>(body.size(), 3)), false, false))
    if (auto e = ranges_hold(q->find(chars).ranges, chars.size(), false); !e.empty()) return e;

  // A compiled user expression over the raw bytes, valid UTF-8 or not: it finishes, stops at a
  // limit or refuses the text, and its matches lie inside the text in order.
  if (auto re = sensitive::compile(expression, true)) {
    const auto scan = re->find_all(body);
    std::size_t last = 0;
    for (const auto& m : scan.matches) {
      if (m.whole.start < last || m.whole.end > body.size()) return "matches out of order or outside";
      last = m.whole.end;
    }
  }

  // The whole input as a profiles file's pattern list: a list that reads writes back to the
  // same list, and nothing but the seven names (or their tagged form) reads.
  if (auto value = quorsel_core::json::parse(bytes)) {
    if (auto list = sensitive::read_patterns(*value)) {
      if (list->size() != value->items.size()) return "a pattern list read a different number of patterns";
      const auto again = quorsel_core::json::parse(quorsel_core::json::write_compact(sensitive::patterns_json(*list)));
      if (!again) return "a written pattern list does not parse";
      const auto back = sensitive::read_patterns(*again);
      if (!back || *back != *list) return "a written pattern list reads back differently";
      for (const auto& item : value->items) {
        const std::string_view name = item.kind == quorsel_core::json::Value::Kind::Object ? std::string_view(item.members.at(0).key)
                                                                                             : std::string_view(item.text);
        if (!sensitive::pattern_named(name)) return "a pattern list read an unknown name";
      }
    }
  }
  return {};
}

}  // namespace tirven::fuzz
