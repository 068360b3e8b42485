// Sensitive-data search and detection over page characters: the patterns with their
// validators and boundaries, search's query order, detect's confidence order and rules,
// contexts, labels and user expressions.

#include "core/redact/sensitive.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace {

namespace sensitive = quorsel_core::sensitive;
namespace text = quorsel_core::text;
using sensitive::Category;
using sensitive::Pattern;

std::vector<text::TextChar> page_of(std::string_view utf8) {
  std::vector<text::TextChar> out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    text::TextChar c;
    c.ch = quorsel_core::utf8::next(utf8, pos);
    out.push_back(c);
  }
  return out;
}

// The texts a pattern finds in the page, in discovery order.
std::vector<std::string> found(Pattern p, std::string_view page) {
  auto chars = page_of(page);
  auto index = sensitive::Indexed::from(std::span<const text::TextChar>(chars));
  auto ranges = sensitive::pattern_ranges(index, p);
  EXPECT_TRUE(ranges.complete);
  std::vector<std::string> out;
  for (auto s : ranges.ranges) out.push_back(index.text.substr(s.start, s.end - s.start));
  return out;
}

struct PatternCase {
  const char* name;
  Pattern pattern;
  std::string_view page;
  std::vector<std::string> want;
};

class PatternTable : public testing::TestWithParam<PatternCase> {};

TEST_P(PatternTable, FindsWhatStands) {
  const auto& c = GetParam();
  EXPECT_EQ(found(c.pattern, c.page), c.want) << c.page;
}

using V = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Table, PatternTable,
    testing::Values(
        PatternCase{"phone_dashes", Pattern::Phone, "Call 555-123-4567 now", V{"555-123-4567"}},
        PatternCase{"phone_parens", Pattern::Phone, "(555) 123-4567", V{"(555) 123-4567"}},
        PatternCase{"phone_plus_one", Pattern::Phone, "at +1 555.123.4567.", V{"+1 555.123.4567"}},
        PatternCase{"phone_equal_digits", Pattern::Phone, "111-111-1111", V{}},
        PatternCase{"phone_international", Pattern::Phone, "ring +44 20 7946 0958 today",
                    V{"+44 20 7946 0958"}},
        // The first expression takes the number; the second's overlapping match is dropped.
        PatternCase{"phone_second_overlap", Pattern::Phone, "+1 555-123-4567", V{"+1 555-123-4567"}},
        PatternCase{"card_spaces", Pattern::CreditCard, "card 4111 1111 1111 1111 ok",
                    V{"4111 1111 1111 1111"}},
        PatternCase{"card_plain", Pattern::CreditCard, "4111111111111111", V{"4111111111111111"}},
        PatternCase{"card_mixed_separators", Pattern::CreditCard, "4111 1111-1111 1111", V{}},
        PatternCase{"card_zeros", Pattern::CreditCard, "0000 0000 0000 0000", V{}},
        PatternCase{"card_checksum", Pattern::CreditCard, "4111 1111 1111 1112", V{}},
        PatternCase{"ssn", Pattern::Ssn, "SSN 123-45-6789.", V{"123-45-6789"}},
        PatternCase{"ssn_000", Pattern::Ssn, "000-12-3456", V{}},
        PatternCase{"ssn_666", Pattern::Ssn, "666-12-3456", V{}},
        PatternCase{"ssn_9", Pattern::Ssn, "912-34-5678", V{}},
        PatternCase{"ssn_group_00", Pattern::Ssn, "123-00-4567", V{}},
        PatternCase{"ssn_serial_0000", Pattern::Ssn, "123-45-0000", V{}},
        PatternCase{"ssn_mixed", Pattern::Ssn, "123-45 6789", V{}},
        PatternCase{"ssn_arabic_indic", Pattern::Ssn, "١٢٣-٤٥-٦٧٨٩", V{}},
        PatternCase{"ssn_glued", Pattern::Ssn, "123-45-6789a", V{}},
        PatternCase{"ssn_underscores", Pattern::Ssn, "_123-45-6789_", V{"123-45-6789"}},
        PatternCase{"date_leap", Pattern::Date, "2024-02-29", V{"2024-02-29"}},
        PatternCase{"date_not_leap", Pattern::Date, "2023-02-29", V{}},
        PatternCase{"date_month_first", Pattern::Date, "12/31/24", V{"12/31/24"}},
        PatternCase{"date_day_first", Pattern::Date, "31/12/2024", V{"31/12/2024"}},
        PatternCase{"date_neither", Pattern::Date, "13/13/2024", V{}},
        PatternCase{"date_mixed_separators", Pattern::Date, "1.2-2024", V{}},
        PatternCase{"date_text_day_first", Pattern::Date, "on 5th March 2024.", V{"5th March 2024"}},
        PatternCase{"date_text_month_first", Pattern::Date, "March 5, 2024", V{"March 5, 2024"}},
        PatternCase{"date_text_year_3000", Pattern::Date, "March 5, 3000", V{}},
        PatternCase{"date_arabic_indic", Pattern::Date, "٢٠٢٤-٠٢-٢٩", V{}},
        PatternCase{"iban", Pattern::Iban, "DE89 3704 0044 0532 0130 00", V{"DE89 3704 0044 0532 0130 00"}},
        PatternCase{"iban_currency_cut", Pattern::Iban, "DE89 3704 0044 0532 0130 00 EUR",
                    V{"DE89 3704 0044 0532 0130 00"}},
        PatternCase{"iban_bad_check", Pattern::Iban, "DE88 3704 0044 0532 0130 00", V{}},
        PatternCase{"ipv4", Pattern::IpAddress, "host 192.168.0.1 up", V{"192.168.0.1"}},
        PatternCase{"ipv4_leading_zero", Pattern::IpAddress, "192.168.00.1", V{}},
        PatternCase{"ipv4_256", Pattern::IpAddress, "256.1.1.1", V{}},
        PatternCase{"ipv4_fifth_part", Pattern::IpAddress, "1.2.3.4.5", V{}},
        PatternCase{"ipv4_glued", Pattern::IpAddress, "x192.168.0.1", V{}},
        PatternCase{"ipv4_underscores", Pattern::IpAddress, "_192.168.0.1_", V{"192.168.0.1"}},
        PatternCase{"ipv6", Pattern::IpAddress, "at 2001:db8::1 now", V{"2001:db8::1"}},
        PatternCase{"ipv6_clock", Pattern::IpAddress, "12:30:45", V{}},
        PatternCase{"ipv6_loopback_short", Pattern::IpAddress, "::1", V{}},
        PatternCase{"email", Pattern::Email, "mail Jo.Doe+x@Example.co.uk.", V{"Jo.Doe+x@Example.co.uk"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SensitiveValidators, DatesAndIbansDirectly) {
  EXPECT_TRUE(sensitive::valid_date("2000-02-29"));
  EXPECT_FALSE(sensitive::valid_date("1900-02-29"));
  EXPECT_TRUE(sensitive::valid_date("02/29/24"));
  EXPECT_FALSE(sensitive::valid_date("02/30/24"));
  EXPECT_TRUE(sensitive::valid_date("Dec 1999"));
  EXPECT_FALSE(sensitive::valid_date("Dec 999"));
  EXPECT_FALSE(sensitive::valid_date("0/5/2024"));
  EXPECT_TRUE(sensitive::iban_ok("GB82 WEST 1234 5698 7654 32"));
  EXPECT_TRUE(sensitive::iban_ok("gb82west12345698765432") == false);  // country in lower case
  EXPECT_FALSE(sensitive::iban_ok("GB82WEST1234569876543"));            // a digit short
  auto cut = sensitive::validate(Pattern::Iban, "DE89 3704 0044 0532 0130 00 EUR");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, std::string_view("DE89 3704 0044 0532 0130 00").size());
}

std::vector<text::Range> ranges_of(const std::vector<sensitive::Match>& ms) {
  std::vector<text::Range> out;
  for (const auto& m : ms) out.push_back(m.range);
  return out;
}

TEST(SensitiveSearch, FirstQueryKeepsEqualRangesAndOverlapsStay) {
  auto chars = page_of("alpha Alpha 555-123-4567");
  std::vector<sensitive::Query> qs = {
      {sensitive::Term{"alpha", false, false}},
      {sensitive::Term{"Alpha", false, false}},
      {Pattern::Phone},
      {sensitive::Term{"4567", false, false}},
  };
  auto r = sensitive::search(chars, 3, qs);
  ASSERT_EQ(r.matches.size(), 4u);
  EXPECT_EQ(ranges_of(r.matches),
            (std::vector<text::Range>{{0, 5}, {6, 11}, {12, 24}, {20, 24}}));
  EXPECT_EQ(r.matches[0].query, 0u);
  EXPECT_EQ(r.matches[1].query, 0u);
  EXPECT_EQ(r.matches[2].query, 2u);
  EXPECT_EQ(r.matches[3].query, 3u);
  EXPECT_EQ(r.matches[2].text, "555-123-4567");
  EXPECT_EQ(r.matches[2].page, 3u);
  EXPECT_TRUE(r.stopped.empty());
}

TEST(SensitiveSearch, ExpressionsSkipBlankMatchesAndBadOnesGiveNothing) {
  auto chars = page_of("INV-00042 and\n  INV-00043");
  std::vector<sensitive::Query> qs = {
      {sensitive::Expression{R"(\s+)", false}},
      {sensitive::Expression{"(", false}},
      {sensitive::Expression{R"(inv-\d{5})", false}},
      {sensitive::Expression{R"(inv-\d{5})", true}},
  };
  auto r = sensitive::search(chars, 0, qs);
  EXPECT_EQ(ranges_of(r.matches), (std::vector<text::Range>{{0, 9}, {16, 25}}));
  for (const auto& m : r.matches) EXPECT_EQ(m.query, 2u);
  // The match's text squeezes white space; Greek text keeps character ranges.
  auto greek = page_of("Τιμή: ΑΒΓ-123");
  std::vector<sensitive::Query> g = {{sensitive::Expression{R"(\p{Greek}+-\d+)", true}}};
  auto gr = sensitive::search(greek, 0, g);
  ASSERT_EQ(gr.matches.size(), 1u);
  EXPECT_EQ(gr.matches[0].range, (text::Range{6, 13}));
  EXPECT_EQ(gr.matches[0].text, "ΑΒΓ-123");
}

TEST(SensitiveSearch, ATooComplexExpressionIsReportedWithWhatWasFound) {
  auto chars = page_of(std::string(30, 'a') + "b 555-123-4567");
  std::vector<sensitive::Query> qs = {{Pattern::Phone}, {sensitive::Expression{"(a+)+$", true}}};
  auto r = sensitive::search(chars, 7, qs);
  EXPECT_EQ(r.page, 7u);
  EXPECT_EQ(r.stopped, (std::vector<std::size_t>{1}));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].text, "555-123-4567");
}

TEST(SensitiveCompile, Errors) {
  auto empty = sensitive::compile("", true);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "Enter a regular expression.");
  auto paren = sensitive::compile("(", true);
  ASSERT_FALSE(paren.has_value());
  EXPECT_EQ(paren.error().rfind("The regular expression is not valid: ", 0), 0u) << paren.error();
  auto huge = sensitive::compile("(?:(?:abcdefghij|ABCDEFGHIJ){100}){100}", true);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().rfind("The regular expression is not valid: ", 0), 0u) << huge.error();
  EXPECT_NE(huge.error().find("too large"), std::string::npos) << huge.error();
  auto insensitive = sensitive::compile("abc", false);
  ASSERT_TRUE(insensitive.has_value());
  EXPECT_EQ(insensitive->find_all("ABC abc").matches.size(), 2u);
}

TEST(SensitiveDetect, ConfidenceDecidesOverlaps) {
  struct Case {
    std::string_view page;
    std::vector<Category> cats;
    std::vector<std::pair<std::string, float>> want;
  };
  const std::vector<Case> cases = {
      // Rule 1 (0.8, title included) beats rule 3 (0.55); the phone stands beside it.
      {"Dr. John Smith, 555-123-4567",
       {Category::Phone, Category::PersonName},
       {{"Dr. John Smith", 0.8f}, {"555-123-4567", 0.8f}}},
      // Rule 4 takes "4567 Main Street" but loses to the phone number.
      {"555-123-4567 Main Street",
       {Category::Phone, Category::PostalAddress},
       {{"555-123-4567", 0.8f}}},
      // Heuristics stop at a line break drawn as a character (the layout's breaks join).
      {"Mr.\nSmith", {Category::PersonName}, {}},
      {"Mr. Smith", {Category::PersonName}, {{"Mr. Smith", 0.8f}}},
      // A labelled name leaves the label out.
      {"Patient: Jane Roe", {Category::PersonName}, {{"Jane Roe", 0.7f}}},
      {"12 Baker Street, Springfield, IL 62704",
       {Category::PostalAddress},
       {{"12 Baker Street, Springfield, IL 62704", 0.75f}}},
      {"PO Box 123", {Category::PostalAddress}, {{"PO Box 123", 0.7f}}},
      {"London SW1A 1AA", {Category::PostalAddress}, {{"SW1A 1AA", 0.5f}}},
      {"anything 555-123-4567", {}, {}},
      // Listed twice is the same as once.
      {"on 2024-02-29", {Category::Date, Category::Date}, {{"2024-02-29", 0.75f}}},
  };
  for (const auto& c : cases) {
    auto chars = page_of(c.page);
    auto d = sensitive::detect(chars, 2, c.cats);
    std::vector<std::pair<std::string, float>> got;
    for (const auto& s : d.suggestions) {
      got.emplace_back(s.text, s.confidence);
      EXPECT_EQ(s.page, 2u);
    }
    EXPECT_EQ(got, c.want) << c.page;
    EXPECT_TRUE(d.stopped.empty());
  }
}

// Page characters where "|" stands for a line break the layout inserted.
std::vector<text::TextChar> wrapped_page(std::string_view utf8) {
  auto out = page_of(utf8);
  for (auto& c : out)
    if (c.ch == U'|') {
      c.ch = U'\n';
      c.inserted = true;
    }
  return out;
}

TEST(SensitiveDetect, AddressesNumbersAndNamesBrokenAtALineEndAreOneMatch) {
  struct Case {
    std::string_view page;
    Category category;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"write to R-windows@R-|project.org today", Category::Email, {"R-windows@R-project.org"}},
      {"write to bob@|example.com", Category::Email, {"bob@example.com"}},
      {"write to bob|@example.com", Category::Email, {"bob@example.com"}},
      {"mail bob@example.|org now", Category::Email, {"bob@example.org"}},
      // A dot that ends a sentence does not take the next line along.
      {"mail bob@example.com.|The office", Category::Email, {"bob@example.com"}},
      {"call 555-123-|4567 now", Category::Phone, {"555-123-4567"}},
      {"card 4111 1111|1111 1111", Category::CreditCard, {"4111 1111 1111 1111"}},
      {"signed Mary|Smith", Category::PersonName, {"Mary Smith"}},
      {"one line|two line", Category::Email, {}},
  };
  for (const auto& c : cases) {
    const auto chars = wrapped_page(c.page);
    const auto d = sensitive::detect(chars, 0, std::vector<Category>{c.category});
    std::vector<std::string> got;
    for (const auto& s : d.suggestions) {
      got.push_back(s.text);
      // The range is the page's: from the first character of the match to its last.
      std::string covered;
      for (std::size_t i = s.range.start; i < s.range.end; ++i) quorsel_core::utf8::append(covered, chars[i].ch);
      EXPECT_EQ(covered.front(), s.text.front()) << c.page;
      EXPECT_EQ(covered.back(), s.text.back()) << c.page;
      EXPECT_EQ(covered.find('\n') != std::string::npos, std::string_view(c.page).substr(s.range.start).find('|') <
                                                             s.range.end - s.range.start)
          << c.page;
    }
    EXPECT_EQ(got, c.want) << c.page;
  }
  // Search finds it the same way, its range across the break.
  const auto chars = wrapped_page("write to R-windows@R-|project.org today");
  const std::vector<sensitive::Query> q{{Pattern::Email}};
  const auto found = sensitive::search(chars, 0, q);
  ASSERT_EQ(found.matches.size(), 1u);
  EXPECT_EQ(found.matches[0].text, "R-windows@R-project.org");
  EXPECT_EQ(found.matches[0].range, (text::Range{9, 33}));
}

// A page set at 11 points where "|" is a line break the layout inserted and "[...]" is set at
// 7 points (a footnote's number), the brackets left out.
std::vector<text::TextChar> sized_page(std::string_view marked) {
  std::vector<text::TextChar> out;
  double size = 11;
  for (std::size_t pos = 0; pos < marked.size();) {
    const char32_t ch = quorsel_core::utf8::next(marked, pos);
    if (ch == U'[' || ch == U']') {
      size = ch == U'[' ? 7 : 11;
      continue;
    }
    text::TextChar& c = out.emplace_back();
    c.ch = ch == U'|' ? U'\n' : ch;
    c.inserted = ch == U'|';
    c.size = size;
  }
  return out;
}

TEST(SensitiveDetect, ANumberThatStartsALineIsThatLinesOwn) {
  struct Case {
    std::string_view page;
    Category category;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // A footnote's number under a body line that ends in a dotted version.
      {"one against 2.8.1.|[3] If otool is installed", Category::IpAddress, {}},
      {"one against 2.8.1.|3 If otool is installed", Category::IpAddress, {}},
      {"automake-1.16.5.|[4] The tools", Category::IpAddress, {}},
      {"host 10.0.0.1 answers|[2] A note", Category::IpAddress, {"10.0.0.1"}},
      // A mark beside its word on the same line stays with it.
      {"see 10.0.0.[1] answers", Category::IpAddress, {"10.0.0.1"}},
      // A number broken at its own hyphen still reads whole; a smaller one is the next line's.
      {"call 555-123-|4567 now", Category::Phone, {"555-123-4567"}},
      {"call 555-123-|[4567] now", Category::Phone, {}},
      {"mail bob@example.|org now", Category::Email, {"bob@example.org"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const auto chars = sized_page(c.page);
    std::vector<std::string> got;
    for (const auto& s : sensitive::detect(chars, 0, std::vector<Category>{c.category}).suggestions)
      got.push_back(s.text);
    EXPECT_EQ(got, c.want);
    // Pattern search reads the same tokens.
    const std::vector<sensitive::Query> q{{static_cast<Pattern>(c.category)}};
    std::vector<std::string> searched;
    for (const auto& m : sensitive::search(chars, 0, q).matches) searched.push_back(m.text);
    EXPECT_EQ(searched, c.want);
  }
  // Whole-word Find sees the footnote's number as a word of its own.
  const auto chars = sized_page("one against 2.8.1.|[3] If otool");
  const auto hits = text::find_in_chars(std::span<const text::TextChar>(chars), "3",
                                        text::FindOptions{.whole_words = true});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], (text::Range{19, 20}));
}

TEST(SensitiveDetect, CategoriesAndRangesOfSuggestions) {
  auto chars = page_of("ip 10.0.0.1 card 4111 1111 1111 1111");
  auto all = sensitive::all_categories();
  auto d = sensitive::detect(chars, 0, std::vector<Category>(all.begin(), all.end()));
  ASSERT_EQ(d.suggestions.size(), 2u);
  EXPECT_EQ(d.suggestions[0].category, Category::IpAddress);
  EXPECT_EQ(d.suggestions[0].range, (text::Range{3, 11}));
  EXPECT_EQ(d.suggestions[1].category, Category::CreditCard);
  EXPECT_FLOAT_EQ(d.suggestions[1].confidence, 0.95f);
  EXPECT_EQ(d.suggestions[1].range, (text::Range{17, 36}));
}

TEST(SensitiveContext, EllipsesWhereCut) {
  auto short_page = page_of("a 30-character page of text ok");
  ASSERT_EQ(short_page.size(), 30u);
  EXPECT_EQ(sensitive::context(short_page, {10, 14}), "a 30-character page of text ok");
  std::string long_text(100, 'x');
  long_text += " HIT ";
  long_text += std::string(100, 'y');
  auto long_page = page_of(long_text);
  auto c = sensitive::context(long_page, {101, 104});
  EXPECT_EQ(c, "…" + std::string(39, 'x') + " HIT " + std::string(39, 'y') + "…");
  // White-space runs, line breaks included, become one space.
  EXPECT_EQ(sensitive::context(page_of("a \n\t b"), {0, 1}), "a b");
}

TEST(SensitiveLabels, QueriesAndCategories) {
  EXPECT_EQ((sensitive::Query{sensitive::Term{"project plan", false, false}}.label()),
            "“project plan”");
  EXPECT_EQ((sensitive::Query{sensitive::Expression{R"(INV-\d+)", false}}.label()), "/INV-\\d+/");
  EXPECT_EQ((sensitive::Query{Pattern::Iban}.label()), "Bank account numbers (IBAN)");
  EXPECT_EQ(sensitive::label(Category::PersonName), "Person names (heuristic)");
  EXPECT_EQ(sensitive::all_categories().size(), 9u);
  EXPECT_EQ(sensitive::all_categories()[8], Category::PostalAddress);
  for (Pattern p : sensitive::kPatterns)
    EXPECT_EQ(sensitive::pattern_named(sensitive::variant_name(p)), p);
  EXPECT_FALSE(sensitive::pattern_named("Passport").has_value());
}

TEST(SensitiveProfiles, PatternListsReadStrictlyAndWriteBack) {
  namespace json = quorsel_core::json;
  struct Case {
    std::string_view text;
    std::optional<std::vector<Pattern>> want;  // none: unreadable
  };
  const std::vector<Case> cases = {
      {R"([])", std::vector<Pattern>{}},
      {R"(["Phone", "Email"])", std::vector<Pattern>{Pattern::Phone, Pattern::Email}},
      {R"([{"Iban": null}, "IpAddress", "Phone"])", std::vector<Pattern>{Pattern::Iban, Pattern::IpAddress, Pattern::Phone}},
      {R"(["Phone", "Phone"])", std::vector<Pattern>{Pattern::Phone, Pattern::Phone}},
      {R"(["Phone", "Passport"])", std::nullopt},
      {R"(["phone"])", std::nullopt},
      {R"(["Credit card numbers"])", std::nullopt},
      {R"([{"Iban": 1}])", std::nullopt},
      {R"([{"Iban": null, "Ssn": null}])", std::nullopt},
      {R"([{}])", std::nullopt},
      {R"([{"Fax": null}])", std::nullopt},
      {R"([3])", std::nullopt},
      {R"([["Phone"]])", std::nullopt},
      {R"("Phone")", std::nullopt},
      {R"({"Phone": null})", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    const auto got = sensitive::read_patterns(*v);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.text;
      if (!got) {
        EXPECT_TRUE(got.error().pos.has_value()) << c.text << ": " << got.error().text();
      }
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, *c.want) << c.text;
  }
  // All seven are written by name, in the list's order, and read back the same.
  const std::vector<Pattern> all(sensitive::kPatterns.rbegin(), sensitive::kPatterns.rend());
  const std::string written = json::write_compact(sensitive::patterns_json(all));
  EXPECT_EQ(written, R"(["IpAddress","Iban","Date","Ssn","CreditCard","Email","Phone"])");
  auto back = json::parse(written);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(sensitive::read_patterns(*back), all);
}

TEST(SensitiveDetect, ThreadsRacingTheFirstUseAgree) {
  auto chars = page_of("Dr. Jane Roe 123-45-6789 jane@example.org");
  auto all = sensitive::all_categories();
  std::vector<Category> cats(all.begin(), all.end());
  std::vector<std::size_t> counts(6);
  std::vector<std::thread> ts;
  for (std::size_t i = 0; i < counts.size(); ++i)
    ts.emplace_back([&, i] { counts[i] = sensitive::detect(chars, 0, cats).suggestions.size(); });
  for (auto& t : ts) t.join();
  for (auto n : counts) EXPECT_EQ(n, 3u);
}

}  // namespace
