#include "app/find/search_highlight.h"

#include <algorithm>
#include <cctype>

#include "app/comments/tools.h"
#include "core/syntax/utf8.h"

namespace tirven::search_highlight {

namespace text = quorsel_core::text;
namespace regex = quorsel_core::regex;

namespace {

constexpr std::string_view kShExpressions[] = {
    R"((?:\+\d{1,3}[\s.-]?)?(?:\(\d{2,4}\)|\b\d{3})[\s.-]?\d{3}[\s.-]?\d{4}\b)",
    R"(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)",
    R"(\b\d{3}-\d{2}-\d{4}\b)",
    R"(\b(?:\d[ -]?){12,18}\d\b)",
    R"((?i)\b(?:\d{1,2}[/.-]\d{1,2}[/.-](?:\d{4}|\d{2})|\d{4}-\d{2}-\d{2}|(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.? \d{1,2},? \d{4}|\d{1,2} (?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.? \d{4})\b)",
    R"((?i)\b(?:https?://|www\.)[^\s<>()]+[^\s<>().,;:!?])",
    R"(\b\d{5}(?:-\d{4})?\b)",
};

constexpr std::string_view kShLabels[] = {"Phone numbers", "E-mail addresses", "Social security numbers",
                                          "Credit card numbers", "Dates", "Web addresses", "ZIP codes",
                                          "Regular expression"};

std::string sh_context(std::span<const text::TextChar> chars, std::size_t s, std::size_t e) {
  const std::size_t from = s < 30 ? 0 : s - 30;
  const std::size_t to = std::min(chars.size(), e + 30);
  std::string out;
  for (std::size_t i = from; i < to; ++i) quorsel_core::utf8::append(out, chars[i].ch == U'\n' ? U' ' : chars[i].ch);
  return out;
}

}  // namespace

std::string_view label(Pattern p) noexcept { return kShLabels[static_cast<std::size_t>(p)]; }

std::string_view expression(Pattern p) noexcept {
  const auto i = static_cast<std::size_t>(p);
  return i < std::size(kShExpressions) ? kShExpressions[i] : std::string_view{};
}

bool luhn(std::string_view matched) {
  std::string digits;
  for (char c : matched)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() < 13) return false;
  int sum = 0;
  bool even = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (even) d = d * 2 >= 10 ? d * 2 - 9 : d * 2;
    sum += d;
    even = !even;
  }
  return sum % 10 == 0;
}

PageFind Query::find(std::span<const text::TextChar> chars) const {
  PageFind out;
  if (const auto* t = std::get_if<TextQuery>(&what)) {
    out.ranges = text::find_in_chars(chars, t->text,
                                     {.case_sensitive = t->case_sensitive, .whole_words = t->whole_words,
                                      .fold_diacritics = false});
    return out;
  }
  const auto& q = std::get<ExpressionQuery>(what);
  std::string page;
  std::vector<std::size_t> char_of_byte;
  page.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::size_t before = page.size();
    quorsel_core::utf8::append(page, chars[i].ch);
    char_of_byte.insert(char_of_byte.end(), page.size() - before, i);
  }
  char_of_byte.push_back(chars.size());
  const regex::Scan scan = q.re.find_all(page);
  out.complete = scan.complete();
  for (const auto& m : scan.matches) {
    if (q.pattern == Pattern::CreditCardNumbers &&
        !luhn(std::string_view(page).substr(m.whole.start, m.whole.end - m.whole.start)))
      continue;
    const text::Range r{char_of_byte[m.whole.start], char_of_byte[m.whole.end]};
    if (r.start < r.end) out.ranges.push_back(r);
  }
  return out;
}

std::expected<Query, std::string> text_query(std::string_view text_in, bool case_sensitive, bool whole_words) {
  const std::string_view t = quorsel_core::utf8::trim_white_space(text_in);
  if (t.empty()) return std::unexpected("Type the text to find.");
  return Query{TextQuery{std::string(t), case_sensitive, whole_words}};
}

std::expected<Query, std::string> pattern_query(Pattern p, std::string_view user_expression, bool case_sensitive) {
  std::string expr;
  if (p == Pattern::RegularExpression)
    expr = case_sensitive ? std::string(user_expression) : "(?i)" + std::string(user_expression);
  else
    expr = std::string(expression(p));
  auto re = regex::Regex::compile(expr, regex::Options{.max_compiled_bytes = 1024 * 1024});
  if (!re) return std::unexpected("The regular expression is not valid: " + re.error().message);
  return Query{ExpressionQuery{p, std::move(*re)}};
}

std::string query_label(Pattern p, std::string_view text_or_expression, bool text_mode) {
  if (text_mode) return "“" + std::string(quorsel_core::utf8::trim_white_space(text_or_expression)) + "”";
  if (p == Pattern::RegularExpression) return "/" + std::string(text_or_expression) + "/";
  std::string l(label(p));
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return l;
}

PageHits page_hits(const text::TextPage& page_text, std::size_t page, const geom::Affine& to_device,
                   const Query& query) {
  PageHits out;
  const PageFind found = query.find(page_text.chars);
  out.complete = found.complete;
  for (const auto& r : found.ranges) {
    Hit h;
    h.quads = tools::text_quads(page_text, r.start, r.end, to_device);
    if (h.quads.empty()) continue;
    h.text = page_text.text_in(r.start, r.end);
    h.context = sh_context(page_text.chars, r.start, r.end);
    h.page = page;
    out.hits.push_back(std::move(h));
  }
  return out;
}

}  // namespace tirven::search_highlight
