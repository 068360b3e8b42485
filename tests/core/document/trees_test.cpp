#include "core/document/trees.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::document {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::name;
using testing::open_or_throw;
using testing::ref;
using testing::str;

struct TreeObjects : testing::ObjectMap {
  TreeWalk walk() const { return TreeWalk{resolver(), {}}; }
};

std::vector<std::string> keys_of(const std::vector<NameTreeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.key);
  return out;
}

// ---------------------------------------------------------------- numerals

struct NumeralCase {
  std::uint64_t n;
  std::string expected;
};

class RomanTest : public ::testing::TestWithParam<NumeralCase> {};
TEST_P(RomanTest, GreedyLowerCaseNumerals) { EXPECT_EQ(roman(GetParam().n), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Table, RomanTest,
                         ::testing::Values(NumeralCase{0, ""}, NumeralCase{1, "i"},
                                           NumeralCase{4, "iv"}, NumeralCase{9, "ix"},
                                           NumeralCase{14, "xiv"}, NumeralCase{40, "xl"},
                                           NumeralCase{49, "xlix"}, NumeralCase{90, "xc"},
                                           NumeralCase{400, "cd"}, NumeralCase{944, "cmxliv"},
                                           NumeralCase{1994, "mcmxciv"},
                                           NumeralCase{3999, "mmmcmxcix"},
                                           NumeralCase{4000, "mmmm"}));

class LettersTest : public ::testing::TestWithParam<NumeralCase> {};
TEST_P(LettersTest, RepeatedLetter) { EXPECT_EQ(letters(GetParam().n), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Table, LettersTest,
                         ::testing::Values(NumeralCase{0, ""}, NumeralCase{1, "a"},
                                           NumeralCase{2, "b"}, NumeralCase{26, "z"},
                                           NumeralCase{27, "aa"}, NumeralCase{28, "bb"},
                                           NumeralCase{52, "zz"}, NumeralCase{53, "aaa"}));

struct StyleCase {
  char style;
  std::uint64_t value;
  std::string expected;
};

class LabelNumeralTest : public ::testing::TestWithParam<StyleCase> {};
TEST_P(LabelNumeralTest, StyleAndLengthCap) {
  EXPECT_EQ(label_numeral(GetParam().style, GetParam().value), GetParam().expected);
}
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
INSTANTIATE_TEST_SUITE_P(
    Table, LabelNumeralTest,
    ::testing::Values(
        StyleCase{'D', 7, "7"}, StyleCase{'R', 1994, "MCMXCIV"}, StyleCase{'r', 4, "iv"},
        StyleCase{'A', 28, "BB"}, StyleCase{'a', 53, "aaa"}, StyleCase{'X', 5, ""},
        StyleCase{'d', 5, ""}, StyleCase{0, 5, ""},
        // The longest numerals still written as such: exactly 1,000 characters.
        StyleCase{'R', 1'000'000, std::string(1000, 'M')},
        StyleCase{'a', 26'000, std::string(1000, 'z')},
        // One character more and the value is written in decimal.
        StyleCase{'r', 1'000'001, "1000001"}, StyleCase{'r', 999'999, "999999"},
        StyleCase{'A', 26'001, "26001"}, StyleCase{'R', kMax64, "18446744073709551615"},
        StyleCase{'a', kMax64, "18446744073709551615"}));

// ---------------------------------------------------------------- name trees

// Root 1: Kids [2 3 4]. Kid 2 has Limits (b)..(d); 3 has a single limit; 4 has (x)..(z).
TreeObjects limits_tree() {
  TreeObjects o;
  o.add(1, Object(Dict().with("Kids", Object(Array{ref(2), ref(3), ref(4)}))));
  o.add(2, Object(Dict()
                      .with("Limits", Object(Array{str("b"), str("d")}))
                      .with("Names", Object(Array{str("a"), Object(1), str("b"), Object(2),
                                                  str("c"), Object(3), str("d"), Object(4),
                                                  str("e"), Object(5)}))));
  o.add(3, Object(Dict()
                      .with("Limits", Object(Array{str("q")}))
                      .with("Names", Object(Array{str("q"), Object(6), str("r"), Object(7)}))));
  o.add(4, Object(Dict()
                      .with("Limits", Object(Array{str("x"), str("z")}))
                      .with("Names", Object(Array{str("y"), ref(9)}))));
  o.add(9, Object(Dict::typed("Filespec")));
  return o;
}

struct FindCase {
  std::string key;
  std::optional<Object> expected;
};

class NameTreeFindTest : public ::testing::TestWithParam<FindCase> {};
TEST_P(NameTreeFindTest, KidsOutsideTheirLimitsAreSkipped) {
  const TreeObjects o = limits_tree();
  TreeWalk walk = o.walk();
  EXPECT_EQ(name_tree_find(walk, ref(1), GetParam().key, 0), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, NameTreeFindTest,
    ::testing::Values(
        // "a" and "e" stand in kid 2's Names, but outside its Limits: never searched there.
        FindCase{"a", std::nullopt}, FindCase{"e", std::nullopt}, FindCase{"b", Object(2)},
        FindCase{"c", Object(3)}, FindCase{"d", Object(4)},
        // A kid with a single limit is searched whatever the key.
        FindCase{"r", Object(7)}, FindCase{"q", Object(6)},
        // The value's reference is followed.
        FindCase{"y", Object(Dict::typed("Filespec"))},
        // Byte comparison: a longer key, or a key with a different length, is another key.
        FindCase{"bb", std::nullopt}, FindCase{std::string("c\0", 2), std::nullopt}));

TEST(NameTree, LimitsCompareBytesAsUnsignedWithPrefixesFirst) {
  TreeObjects o;
  o.add(1, Object(Dict().with("Kids", Object(Array{ref(2), ref(3)}))));
  o.add(2, Object(Dict()
                      .with("Limits", Object(Array{str("\x01"), str("\xFF")}))
                      .with("Names", Object(Array{str("\x80"), Object(1)}))));
  o.add(3, Object(Dict()
                      .with("Limits", Object(Array{str("ab"), str("abc")}))
                      .with("Names", Object(Array{str("ab"), Object(2), str("a"), Object(3),
                                                  str("abd"), Object(4)}))));
  struct Case {
    std::string key;
    std::optional<Object> expected;
  };
  for (const Case& c : {Case{"\x80", Object(1)}, Case{"ab", Object(2)},
                        Case{"a", std::nullopt}, Case{"abd", std::nullopt}}) {
    TreeWalk walk = o.walk();
    EXPECT_EQ(name_tree_find(walk, ref(1), c.key, 0), c.expected) << c.key;
  }
}

TEST(NameTree, OwnNamesAreSearchedBeforeKids) {
  TreeObjects o;
  o.add(1, Object(Dict()
                      .with("Names", Object(Array{str("k"), Object(1)}))
                      .with("Kids", Object(Array{ref(2)}))));
  o.add(2, Object(Dict().with("Names", Object(Array{str("k"), Object(2), str("m"), Object(3)}))));
  TreeWalk walk = o.walk();
  EXPECT_EQ(name_tree_find(walk, ref(1), "k", 0), Object(1));
  TreeWalk walk2 = o.walk();
  EXPECT_EQ(name_tree_find(walk2, ref(1), "m", 0), Object(3));
}

TEST(NameTree, KeysAreBytesSoUtf16DoesNotMatchPdfDocEncoding) {
  TreeObjects o;
  o.add(1, Object(Dict().with("Names", Object(Array{str(std::string("\xFE\xFF\0A", 4)),
                                                    Object(1)}))));
  TreeWalk walk = o.walk();
  EXPECT_EQ(name_tree_find(walk, ref(1), "A", 0), std::nullopt);
  TreeWalk walk2 = o.walk();
  EXPECT_EQ(name_tree_find(walk2, ref(1), std::string("\xFE\xFF\0A", 4), 0), Object(1));
}

TEST(NameTree, NamesWalkEndsAtNonStringKeyOrMissingValue) {
  TreeObjects o;
  o.add(1, Object(Dict().with("Names", Object(Array{str("a"), Object(1), name("b"), Object(2),
                                                    str("c"), Object(3)}))));
  o.add(2, Object(Dict().with("Names", Object(Array{str("a"), Object(1), str("dangling")}))));
  std::vector<NameTreeEntry> got;
  TreeWalk walk = o.walk();
  name_tree_collect(walk, ref(1), 0, got);
  EXPECT_EQ(got, (std::vector<NameTreeEntry>{{"a", Object(1)}}));

  got.clear();
  TreeWalk walk2 = o.walk();
  name_tree_collect(walk2, ref(2), 0, got);
  EXPECT_EQ(got, (std::vector<NameTreeEntry>{{"a", Object(1)}}));
  TreeWalk walk3 = o.walk();
  EXPECT_EQ(name_tree_find(walk3, ref(1), "c", 0), std::nullopt);
}

TEST(NameTree, CollectListsInTreeOrderWithoutLimitsTest) {
  const TreeObjects o = limits_tree();
  std::vector<NameTreeEntry> got;
  TreeWalk walk = o.walk();
  name_tree_collect(walk, ref(1), 0, got);
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"a", "b", "c", "d", "e", "q", "r", "y"}));
  EXPECT_EQ(got.back().value, Object(Dict::typed("Filespec")));
}

TEST(NameTree, KidsWalkEndsAtFirstKidThatIsNoDictionary) {
  TreeObjects o;
  o.add(1, Object(Dict().with("Kids", Object(Array{ref(2), Object(5), ref(3)}))));
  o.add(2, Object(Dict().with("Names", Object(Array{str("a"), Object(1)}))));
  o.add(3, Object(Dict().with("Names", Object(Array{str("b"), Object(2)}))));
  std::vector<NameTreeEntry> got;
  TreeWalk walk = o.walk();
  name_tree_collect(walk, ref(1), 0, got);
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"a"}));
  TreeWalk walk2 = o.walk();
  EXPECT_EQ(name_tree_find(walk2, ref(1), "b", 0), std::nullopt);
}

TEST(NameTree, CyclesAndRepeatedKidsAreWalkedOnce) {
  TreeObjects o;
  // The root lists 2 twice; 2 lists the root again; 3 lists itself.
  o.add(1, Object(Dict().with("Kids", Object(Array{ref(2), ref(2)}))));
  o.add(2, Object(Dict()
                      .with("Names", Object(Array{str("a"), Object(1)}))
                      .with("Kids", Object(Array{ref(1), ref(3)}))));
  o.add(3, Object(Dict()
                      .with("Names", Object(Array{str("b"), Object(2)}))
                      .with("Kids", Object(Array{ref(3)}))));
  std::vector<NameTreeEntry> got;
  TreeWalk walk = o.walk();
  name_tree_collect(walk, ref(1), 0, got);
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"a", "b"}));
  TreeWalk walk2 = o.walk();
  EXPECT_EQ(name_tree_find(walk2, ref(1), "b", 0), Object(2));
  TreeWalk walk3 = o.walk();
  EXPECT_EQ(name_tree_find(walk3, ref(1), "zz", 0), std::nullopt);
}

// A chain 1 → 2 → ... → 40; node n (at depth n - 1) holds the key "k<n>".
TreeObjects chain(std::uint32_t length) {
  TreeObjects o;
  for (std::uint32_t n = 1; n <= length; ++n) {
    Dict d;
    d.set("Names", Object(Array{str("k" + std::to_string(n)), Object(std::int64_t{n})}));
    d.set("Nums", Object(Array{Object(std::int64_t{n}), Object(Dict().with("N", Object(n)))}));
    if (n < length) d.set("Kids", Object(Array{ref(n + 1)}));
    o.add(n, Object(std::move(d)));
  }
  return o;
}

TEST(NameTree, NodesBelowDepth32AreNotVisited) {
  const TreeObjects o = chain(40);
  TreeWalk walk = o.walk();
  EXPECT_EQ(name_tree_find(walk, ref(1), "k33", 0), Object(std::int64_t{33}));  // depth 32
  TreeWalk walk2 = o.walk();
  EXPECT_EQ(name_tree_find(walk2, ref(1), "k34", 0), std::nullopt);  // depth 33
  std::vector<NameTreeEntry> got;
  TreeWalk walk3 = o.walk();
  name_tree_collect(walk3, ref(1), 0, got);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().key, "k33");
  // A walk that starts deeper reaches correspondingly less.
  got.clear();
  TreeWalk walk4 = o.walk();
  name_tree_collect(walk4, ref(1), 30, got);
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"k1", "k2", "k3"}));
}

// ---------------------------------------------------------------- number trees

TEST(NumberTree, PairsWithDictionaryValuesNegativeKeysAsZero) {
  TreeObjects o;
  o.add(1, Object(Dict()
                      .with("Nums", Object(Array{Object(-3), Object(Dict().with("S", name("D"))),
                                                 Object(2), Object(7),  // not a dictionary
                                                 Object(4), ref(5)}))
                      .with("Kids", Object(Array{ref(2)}))));
  o.add(2, Object(Dict().with("Nums", Object(Array{Object(9), Object(Dict().with("S", name("r"))),
                                                   Object(1.5), Object(Dict()),  // real key ends
                                                   Object(10), Object(Dict())}))));
  o.add(5, Object(Dict().with("S", name("A"))));
  std::vector<NumberTreeEntry> got;
  TreeWalk walk = o.walk();
  number_tree_collect(walk, ref(1), 0, got);
  EXPECT_EQ(got, (std::vector<NumberTreeEntry>{{0, Dict().with("S", name("D"))},
                                               {4, Dict().with("S", name("A"))},
                                               {9, Dict().with("S", name("r"))}}));
}

TEST(NumberTree, CyclesEndAndDepthIsBounded) {
  TreeObjects o;
  o.add(1, Object(Dict()
                      .with("Nums", Object(Array{Object(0), Object(Dict())}))
                      .with("Kids", Object(Array{ref(2), ref(2)}))));
  o.add(2, Object(Dict()
                      .with("Nums", Object(Array{Object(5), Object(Dict())}))
                      .with("Kids", Object(Array{ref(1)}))));
  std::vector<NumberTreeEntry> got;
  TreeWalk walk = o.walk();
  number_tree_collect(walk, ref(1), 0, got);
  EXPECT_EQ(got, (std::vector<NumberTreeEntry>{{0, Dict()}, {5, Dict()}}));

  const TreeObjects deep = chain(40);
  got.clear();
  TreeWalk walk2 = deep.walk();
  number_tree_collect(walk2, ref(1), 0, got);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().key, 33u);
}

// ---------------------------------------------------------------- page labels

// A catalog whose PageLabels Nums are the given pairs.
struct Labels {
  TreeObjects objects;
  Dict catalog;
  std::vector<LabelRange> ranges() const { return label_ranges(catalog, objects.resolver()); }
};

Labels labels(Array nums) {
  Labels l;
  l.objects.add(20, Object(Dict().with("Nums", Object(std::move(nums)))));
  l.catalog = Dict::typed("Catalog").with("PageLabels", ref(20));
  return l;
}

Object range(Dict d) { return Object(std::move(d)); }
Dict style(std::string_view s) { return Dict().with("S", name(s)); }

struct LabelCase {
  std::string what;
  Array nums;
  std::vector<std::pair<std::size_t, std::string>> pages;  // index → label
};

class PageLabelTest : public ::testing::TestWithParam<LabelCase> {};
TEST_P(PageLabelTest, LabelsOfPages) {
  const Labels l = labels(GetParam().nums);
  const auto ranges = l.ranges();
  for (const auto& [index, expected] : GetParam().pages)
    EXPECT_EQ(label_for(ranges, index), expected) << "page " << index;
}
INSTANTIATE_TEST_SUITE_P(
    Table, PageLabelTest,
    ::testing::Values(
        LabelCase{"lower_roman",
                  {Object(0), range(style("r"))},
                  {{0, "i"}, {1, "ii"}, {2, "iii"}, {3, "iv"}}},
        LabelCase{"roman_then_decimal",
                  {Object(0), range(style("r")), Object(4),
                   range(style("D").with("St", Object(1)))},
                  {{3, "iv"}, {4, "1"}, {6, "3"}}},
        LabelCase{"prefix_and_start",
                  {Object(0), range(style("D").with("P", str("A-")).with("St", Object(5)))},
                  {{0, "A-5"}, {2, "A-7"}}},
        LabelCase{"start_zero_or_negative_counts_as_one",
                  {Object(0), range(style("D").with("St", Object(0))), Object(3),
                   range(style("D").with("St", Object(-4))), Object(6),
                   range(style("D").with("St", Object(2.0)))},
                  {{0, "1"}, {3, "1"}, {6, "1"}}},
        LabelCase{"negative_key_is_zero", {Object(-3), range(style("a"))}, {{0, "a"}, {2, "c"}}},
        LabelCase{"pages_before_first_range_are_decimal",
                  {Object(2), range(style("r"))},
                  {{0, "1"}, {1, "2"}, {2, "i"}}},
        LabelCase{"later_range_with_same_key_wins",
                  {Object(0), range(style("r")), Object(0), range(style("A"))},
                  {{0, "A"}, {1, "B"}}},
        LabelCase{"unknown_or_long_style_gives_prefix_alone",
                  {Object(0), range(style("AA").with("P", str("x"))), Object(2),
                   range(style("X").with("P", str("y"))), Object(4),
                   range(Dict().with("P", str("z")).with("S", str("D")))},
                  {{0, "x"}, {1, "x"}, {2, "y"}, {4, "z"}}},
        LabelCase{"no_prefix_no_style_is_empty", {Object(0), range(Dict())}, {{0, ""}, {9, ""}}},
        LabelCase{"letters_and_roman_upper",
                  {Object(0), range(style("A").with("St", Object(28))), Object(1),
                   range(style("R").with("St", Object(1994)))},
                  {{0, "BB"}, {1, "MCMXCIV"}}},
        LabelCase{"prefix_is_a_text_string",
                  {Object(0), range(style("D").with("P", str(std::string("\xFE\xFF\x00\xC4\x00-", 6))))},
                  {{0, "\xC3\x84-1"}}},
        LabelCase{"huge_start_saturates_and_falls_back_to_decimal",
                  {Object(0), range(style("r").with(
                                  "St", Object(std::numeric_limits<std::int64_t>::max())))},
                  {{0, "9223372036854775807"}, {1, "9223372036854775808"}}}),
    [](const auto& info) { return info.param.what; });

TEST(PageLabel, StartPlusOffsetSaturatesAt64Bits) {
  const std::vector<LabelRange> ranges{{0, "", 'D', kMax64 - 1}};
  EXPECT_EQ(label_for(ranges, 0), "18446744073709551614");
  EXPECT_EQ(label_for(ranges, 1), "18446744073709551615");
  EXPECT_EQ(label_for(ranges, 1000), "18446744073709551615");
}

TEST(PageLabel, NoPageLabelsGivesDecimal) {
  TreeObjects none;
  EXPECT_TRUE(label_ranges(Dict::typed("Catalog"), none.resolver()).empty());
  EXPECT_EQ(label_for({}, 0), "1");
  EXPECT_EQ(label_for({}, 41), "42");
}

TEST(PageLabel, RangesAreReadAndSortedStably) {
  const Labels l = labels({Object(5), range(style("r").with("P", str("p"))), Object(0),
                           range(style("D")), Object(5), range(style("A").with("St", Object(3)))});
  EXPECT_EQ(l.ranges(), (std::vector<LabelRange>{{0, "", 'D', 1}, {5, "p", 'r', 1},
                                                 {5, "", 'A', 3}}));
}

// Labels i, ii, iii, 1, 2, 3 on six pages.
std::vector<LabelRange> roman_then_decimal() {
  return {{0, "", 'r', 1}, {3, "", 'D', 1}};
}

struct FindLabelCase {
  std::string text;
  std::optional<std::size_t> expected;
};

class PageFromLabelTest : public ::testing::TestWithParam<FindLabelCase> {};
TEST_P(PageFromLabelTest, LabelFirstThenPageNumber) {
  EXPECT_EQ(page_for_label(roman_then_decimal(), 6, GetParam().text), GetParam().expected)
      << "'" << GetParam().text << "'";
}
INSTANTIATE_TEST_SUITE_P(
    Table, PageFromLabelTest,
    ::testing::Values(FindLabelCase{" iii ", 2}, FindLabelCase{"III", 2}, FindLabelCase{"Ii", 1},
                      FindLabelCase{"\t\xE2\x80\x83ii\n", 1},  // Unicode white space trimmed
                      FindLabelCase{"3", 5},  // the label, not the third page
                      FindLabelCase{"1", 3},
                      // No label reads 4 or +2: the 1-based page number decides.
                      FindLabelCase{"4", 3}, FindLabelCase{"+2", 1}, FindLabelCase{"6", 5},
                      FindLabelCase{"7", std::nullopt}, FindLabelCase{"0", std::nullopt},
                      FindLabelCase{"-1", std::nullopt}, FindLabelCase{"", std::nullopt},
                      FindLabelCase{"   ", std::nullopt}, FindLabelCase{"+", std::nullopt},
                      FindLabelCase{"++2", std::nullopt}, FindLabelCase{"1 0", std::nullopt},
                      FindLabelCase{"2a", std::nullopt}, FindLabelCase{"iv", std::nullopt},
                      FindLabelCase{"18446744073709551617", std::nullopt},
                      FindLabelCase{"00000000000000000000004", 3}));

TEST(PageFromLabel, PrefixCaseIsIgnoredForAsciiOnly) {
  const std::vector<LabelRange> ranges{{0, "A-", 'D', 1}, {3, "\xC3\x84-", 'D', 1}};
  EXPECT_EQ(page_for_label(ranges, 6, "a-3"), 2u);
  EXPECT_EQ(page_for_label(ranges, 6, "\xC3\x84-2"), 4u);
  EXPECT_EQ(page_for_label(ranges, 6, "\xC3\xA4-2"), std::nullopt);  // ä is not folded to Ä
}

TEST(PageFromLabel, RangeOverriddenBySameKeyLabelsNothing) {
  // The first range at 0 is replaced by the second; its prefix must not match anything.
  const std::vector<LabelRange> ranges{{0, "old-", 'D', 1}, {0, "new-", 'D', 1}};
  EXPECT_EQ(page_for_label(ranges, 3, "old-1"), std::nullopt);
  EXPECT_EQ(page_for_label(ranges, 3, "new-3"), 2u);
}

TEST(PageFromLabel, LabelsBeyondPageCountAreNotMatched) {
  EXPECT_EQ(page_for_label(roman_then_decimal(), 2, "iii"), std::nullopt);
  const std::vector<LabelRange> late{{10, "x", 'D', 1}};
  EXPECT_EQ(page_for_label(late, 5, "x1"), std::nullopt);
}

TEST(PageFromLabel, HugeDocumentIsSearchedInLinearTime) {
  // A million pages with roman labels near the length cap; a quadratic search would not
  // finish within the test's time.
  const std::vector<LabelRange> ranges{{0, "", 'r', 990'000}};
  const std::size_t pages = 1'000'000;
  EXPECT_EQ(page_for_label(ranges, pages, label_for(ranges, 9'000)), 9'000u);
  EXPECT_EQ(page_for_label(ranges, pages, "999999"), 9'999u);  // decimal above the cap
  EXPECT_EQ(page_for_label(ranges, pages, "not a label"), std::nullopt);
  EXPECT_EQ(page_for_label(ranges, pages, "1000000"), 999'999u);
}

// ---------------------------------------------------------------- through a document

using testing::PdfFixture;

void set_catalog_entry(PdfFixture& f, std::string_view key, Object value) {
  f.objects.at(ObjRef{1, 0}).as_dict()->set(key, std::move(value));
}

TEST(DocumentTrees, NameTreeLookupAndEntriesFollowReferences) {
  PdfFixture f = testing::page_document(1);
  const ObjRef dest = f.add(Object(Array{Object(ObjRef{3, 0}), name("Fit")}));
  const ObjRef leaf = f.add(Object(Dict()
                                       .with("Limits", Object(Array{str("intro"), str("outro")}))
                                       .with("Names", Object(Array{str("intro"), Object(dest),
                                                                   str("outro"), Object(7)}))));
  const ObjRef self = f.add(Object(Dict()));
  // The root lists the leaf and itself: the cycle is walked once.
  f.set(self, Object(Dict().with("Kids", Object(Array{Object(leaf), Object(self)}))));
  const ObjRef names = f.add(Object(Dict().with("Dests", Object(self))));
  set_catalog_entry(f, "Names", Object(names));
  const Document doc = open_or_throw(f);

  const Object expected_dest(Array{Object(ObjRef{3, 0}), name("Fit")});
  EXPECT_EQ(name_tree_lookup(doc, "Dests", "intro"), expected_dest);
  EXPECT_EQ(name_tree_lookup(doc, "Dests", "outro"), Object(7));
  EXPECT_EQ(name_tree_lookup(doc, "Dests", "middle"), std::nullopt);
  EXPECT_EQ(name_tree_lookup(doc, "EmbeddedFiles", "intro"), std::nullopt);
  EXPECT_EQ(name_tree_entries(doc, "Dests"),
            (std::vector<NameTreeEntry>{{"intro", expected_dest}, {"outro", Object(7)}}));
  EXPECT_TRUE(name_tree_entries(doc, "JavaScript").empty());
}

TEST(DocumentTrees, MissingNamesDictionaryGivesNoTree) {
  PdfFixture f = testing::page_document(1);
  set_catalog_entry(f, "Names", Object(Array{}));
  const Document doc = open_or_throw(f);
  EXPECT_EQ(name_tree_lookup(doc, "Dests", "a"), std::nullopt);
  EXPECT_TRUE(name_tree_entries(doc, "Dests").empty());
}

TEST(DocumentTrees, PageLabelsAndPageFromLabel) {
  PdfFixture f = testing::page_document(6);
  const ObjRef labels = f.add(Object(Dict().with(
      "Nums", Object(Array{Object(0), range(style("r")), Object(3),
                           range(style("D").with("P", str("p")))}))));
  set_catalog_entry(f, "PageLabels", Object(labels));
  const Document doc = open_or_throw(f);
  const std::vector<std::string> expected{"i", "ii", "iii", "p1", "p2", "p3"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(page_label(doc, i), expected[i]);
  EXPECT_EQ(page_label(doc, 10), "p8");  // the index is not tested against the page count
  EXPECT_EQ(page_from_label(doc, " P2 "), 4u);
  EXPECT_EQ(page_from_label(doc, "II"), 1u);
  EXPECT_EQ(page_from_label(doc, "3"), 2u);
  EXPECT_EQ(page_from_label(doc, "p7"), std::nullopt);
}

TEST(DocumentTrees, WithoutPageLabelsPagesAreNumbered) {
  const Document doc = open_or_throw(testing::page_document(3));
  EXPECT_EQ(page_label(doc, 0), "1");
  EXPECT_EQ(page_label(doc, 2), "3");
  EXPECT_EQ(page_from_label(doc, "2"), 1u);
  EXPECT_EQ(page_from_label(doc, "4"), std::nullopt);
}

}  // namespace
}  // namespace quorsel_core::document
