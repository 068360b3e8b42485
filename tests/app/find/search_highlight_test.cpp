#include "app/find/search_highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/syntax/utf8.h"

namespace search_highlight_tests {
namespace {

namespace sh = tirven::search_highlight;
namespace text = quorsel_core::text;
using sh::Pattern;

// A page of 10-point cells, one line per '\n' (an inserted break), lines 20 points apart.
text::TextPage cells(std::string_view utf8) {
  text::TextPage page;
  std::size_t pos = 0, col = 0, line = 0;
  while (pos < utf8.size()) {
    text::TextChar c;
    c.ch = quorsel_core::utf8::next(utf8, pos);
    if (c.ch == U'\n') {
      c.inserted = true;
      ++line;
      col = 0;
    } else {
      c.box = {10.0 + 10.0 * static_cast<double>(col), 20.0 + 20.0 * static_cast<double>(line),
               20.0 + 10.0 * static_cast<double>(col), 30.0 + 20.0 * static_cast<double>(line)};
      ++col;
    }
    page.chars.push_back(c);
  }
  page.width = 600;
  page.height = 800;
  return page;
}

std::vector<std::string> texts(const sh::Query& q, std::string_view page) {
  const auto tp = cells(page);
  const auto found = q.find(tp.chars);
  EXPECT_TRUE(found.complete);
  std::vector<std::string> out;
  for (const auto& r : found.ranges) out.push_back(tp.text_in(r.start, r.end));
  return out;
}

constexpr std::string_view kFixture =
    "Call 555-123-4567 or (555) 987-6543, card 4111 1111 1111 1111 or 4111 1111 1111 1112";

TEST(SearchHighlight, StoredPatternsOnTheFixtureLine) {
  struct Case {
    Pattern p;
    std::string_view page;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {Pattern::PhoneNumbers, kFixture, {"555-123-4567", "(555) 987-6543"}},
      {Pattern::CreditCardNumbers, kFixture, {"4111 1111 1111 1111"}},
      {Pattern::SocialSecurityNumbers, "id 123-45-6789 x", {"123-45-6789"}},
      {Pattern::EmailAddresses, "to jo@example.org.", {"jo@example.org"}},
      {Pattern::Dates, "on 12/31/2024 or Jan 5, 2024 or 5 March 2024", {"12/31/2024", "Jan 5, 2024", "5 March 2024"}},
      {Pattern::WebAddresses, "see https://example.org/a?b=1. or www.x.org,", {"https://example.org/a?b=1", "www.x.org"}},
      {Pattern::ZipCodes, "IL 62704-1234 or 1234567", {"62704-1234"}},
  };
  for (const auto& c : cases) {
    auto q = sh::pattern_query(c.p, "", false);
    ASSERT_TRUE(q.has_value()) << sh::label(c.p);
    EXPECT_EQ(texts(*q, c.page), c.want) << sh::label(c.p);
  }
}

TEST(SearchHighlight, LuhnTable) {
  struct Case {
    std::string_view digits;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"4111 1111 1111 1111", true}, {"4111 1111 1111 1112", false}, {"4111-1111-1111-1111", true},
      {"79927398713", false},  // valid sum but only 11 digits
      {"0000000000000", true},  {"5500 0000 0000 0004", true}, {"5500 0000 0000 0005", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sh::luhn(c.digits), c.ok) << c.digits;
}

TEST(SearchHighlight, OwnExpressionsAndTheirErrors) {
  auto folded = sh::pattern_query(Pattern::RegularExpression, R"(inv-\d{5})", false);
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(texts(*folded, "INV-00042 inv-00043 INV-1"), (std::vector<std::string>{"INV-00042", "inv-00043"}));
  auto exact = sh::pattern_query(Pattern::RegularExpression, R"(inv-\d{5})", true);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(texts(*exact, "INV-00042 inv-00043"), (std::vector<std::string>{"inv-00043"}));
  auto bad = sh::pattern_query(Pattern::RegularExpression, "(", false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().rfind("The regular expression is not valid: ", 0), 0u) << bad.error();
  // Empty matches are dropped.
  auto empty = sh::pattern_query(Pattern::RegularExpression, "x*", true);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(texts(*empty, "abc").empty());
  // A page the expression cannot finish says so.
  auto hard = sh::pattern_query(Pattern::RegularExpression, "(a+)+$", true);
  ASSERT_TRUE(hard.has_value());
  const auto tp = cells(std::string(30, 'a') + "b");
  EXPECT_FALSE(hard->find(tp.chars).complete);
  EXPECT_EQ(sh::text_query("  ", false, false).error(), "Type the text to find.");
}

TEST(SearchHighlight, Labels) {
  EXPECT_EQ(sh::query_label(Pattern::PhoneNumbers, "", false), "phone numbers");
  EXPECT_EQ(sh::query_label(Pattern::RegularExpression, R"(INV-\d{5})", false), R"(/INV-\d{5}/)");
  EXPECT_EQ(sh::query_label(Pattern::PhoneNumbers, "  plan ", true), "“plan”");
  EXPECT_EQ(sh::label(Pattern::ZipCodes), "ZIP codes");
}

TEST(SearchHighlight, TwoLineMatchGivesOneQuadPerLineInSeenOrder) {
  // A match broken over two lines.
  const auto tp = cells("card 4111 1111\n1111 1111 end");
  auto q = sh::pattern_query(Pattern::RegularExpression, R"(4111\s1111\s1111\s1111)", true);
  ASSERT_TRUE(q.has_value());
  // Upright letter page: display y = 792 - user y.
  const tirven::geom::Affine upright{1, 0, 0, -1, 0, 792};
  auto hits = sh::page_hits(tp, 4, upright, *q);
  ASSERT_EQ(hits.hits.size(), 1u);
  const auto& h = hits.hits[0];
  EXPECT_EQ(h.page, 4u);
  EXPECT_TRUE(h.checked);
  EXPECT_FALSE(h.highlighted);
  ASSERT_EQ(h.quads.size(), 16u);
  // Line 1: "4111 1111" at columns 5..13, y 20..30 in display space.
  const std::vector<double> first = {60, 772, 150, 772, 60, 762, 150, 762};
  const std::vector<double> second = {10, 752, 100, 752, 10, 742, 100, 742};
  EXPECT_EQ(std::vector<double>(h.quads.begin(), h.quads.begin() + 8), first);
  EXPECT_EQ(std::vector<double>(h.quads.begin() + 8, h.quads.end()), second);
  EXPECT_EQ(h.context, "card 4111 1111 1111 1111 end");
  EXPECT_EQ(h.text, "4111 1111\n1111 1111");

  // A page turned 90°: display (x, y) = (user y, user x). Corners still come top-left,
  // top-right, bottom-left, bottom-right as seen.
  const tirven::geom::Affine turned{0, 1, 1, 0, 0, 0};
  const auto one_line = cells("INV-00042");
  auto inv = sh::pattern_query(Pattern::RegularExpression, R"(INV-\d{5})", true);
  ASSERT_TRUE(inv.has_value());
  auto th = sh::page_hits(one_line, 1, turned, *inv);
  ASSERT_EQ(th.hits.size(), 1u);
  EXPECT_EQ(th.hits[0].quads, (std::vector<double>{20, 10, 20, 100, 30, 10, 30, 100}));
}

}  // namespace
}  // namespace search_highlight_tests
