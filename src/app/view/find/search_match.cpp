// Search & Highlight's matching, on its own so that the fuzz checks reach it without the window:
// the stored patterns and their labels, the card-number check, the page text the expressions
// run over, the queries and their labels.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/view/find/search_highlight.h"
#include "core/syntax/utf8.h"

namespace tirven::search_highlight {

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

PageText PageText::of(std::span<const quorsel_core::text::TextChar> chars) {
  PageText out;
  out.utf8.resize(chars.size() * 4);
  std::size_t bytes = 0;
  bool ascii = true;
  std::string one;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i].ch;
    if (c < 0x80 && ascii) {
      out.utf8[bytes++] = static_cast<char>(c);
      continue;
    }
    if (ascii) {
      ascii = false;
      out.starts.reserve(chars.size() + 1);
      for (std::size_t k = 0; k < i; ++k) out.starts.push_back(static_cast<std::uint32_t>(k));
    }
    out.starts.push_back(static_cast<std::uint32_t>(bytes));
    one.clear();
    quorsel_core::utf8::append(one, c);
    std::memcpy(out.utf8.data() + bytes, one.data(), one.size());
    bytes += one.size();
  }
  out.utf8.resize(bytes);
  if (!ascii) out.starts.push_back(static_cast<std::uint32_t>(bytes));
  return out;
}

std::size_t PageText::char_at(std::size_t byte) const {
  if (starts.empty()) return byte;
  return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), byte) - starts.begin());
}

PageFind Query::find(std::span<const quorsel_core::text::TextChar> chars) const {
  if (std::holds_alternative<TextQuery>(what)) return find(PageText{}, chars);
  return find(PageText::of(chars), chars);
}

PageFind Query::find(const PageText& page, std::span<const quorsel_core::text::TextChar> chars) const {
  PageFind out;
  if (const auto* t = std::get_if<TextQuery>(&what)) {
    out.ranges = quorsel_core::text::find_in_chars(chars, t->text,
                                     {.case_sensitive = t->case_sensitive, .whole_words = t->whole_words,
                                      .fold_diacritics = false});
    return out;
  }
  const auto& q = std::get<ExpressionQuery>(what);
  const std::string_view utf8 = page.utf8;
  const quorsel_core::regex::Scan scan = q.re.find_all(utf8);
  out.complete = scan.complete();
  for (const auto& m : scan.matches) {
    if (q.pattern == Pattern::CreditCardNumbers && !luhn(utf8.substr(m.whole.start, m.whole.end - m.whole.start)))
      continue;
    const quorsel_core::text::Range r{page.char_at(m.whole.start), page.char_at(m.whole.end)};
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
    expr.append(case_sensitive ? "" : "(?i)").append(user_expression);
  else
    expr = std::string(expression(p));
  auto re = quorsel_core::regex::Regex::compile(expr, quorsel_core::regex::Options{.max_compiled_bytes = 1024 * 1024});
  if (!re) return std::unexpected(std::string("The regular expression is not valid: ").append(re.error().message));
  return Query{ExpressionQuery{p, std::move(*re)}};
}

std::string query_label(Pattern p, std::string_view text_or_expression, bool text_mode) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely of overlapping copies in the sums.
  std::string out;
  if (text_mode) return out.append("“").append(quorsel_core::utf8::trim_white_space(text_or_expression)).append("”");
  if (p == Pattern::RegularExpression) return out.append("/").append(text_or_expression).append("/");
  std::string l(label(p));
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return l;
}

}  // namespace tirven::search_highlight
