#include "core/structure/autobookmarks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace docedit = quorsel_core::docedit;
namespace fixture = quorsel_core::testing;
namespace navedit = quorsel_core::navedit;
namespace obj = quorsel_core::obj;
using docedit::bookmarks::CleanOptions;
using docedit::bookmarks::Heading;
using docedit::bookmarks::InsertMode;
using docedit::bookmarks::LevelStyle;
using docedit::bookmarks::SearchLevel;
using docedit::bookmarks::TitleCase;
using fixture::PdfFixture;
using navedit::Bookmark;
using navedit::Target;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
namespace bm = docedit::bookmarks;

// Pages whose content shows the given (x, y, text) lines in Helvetica 12, in that order.
PdfFixture text_document(const std::vector<std::vector<std::tuple<int, int, std::string>>>& pages) {
  PdfFixture f = fixture::page_document(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string content;
    for (const auto& [x, y, text] : pages[i])
      content += "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
    f.set(ObjRef{static_cast<std::uint32_t>(4 + 2 * i), 0},
          Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  }
  return f;
}

std::vector<std::pair<std::string, std::size_t>> titles_levels(const std::vector<Heading>& hs) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (const auto& h : hs) out.emplace_back(h.title, h.level);
  return out;
}

TEST(AutoBookmarks, HeadingsFromSearch) {
  // Page 0 draws the lower line first; page 1 holds a line with two mentions.
  auto doc = fixture::open_document(text_document({
      {{72, 500, "Chapter 2 Scope"}, {90, 700, "Chapter 1 Intro  "}},
      {{72, 700, "Chapter 3 Chapter"}, {72, 600, "Appendix"}},
  }));
  ASSERT_TRUE(doc);
  const std::size_t both[] = {1, 0};
  using TL = std::vector<std::pair<std::string, std::size_t>>;
  struct Row {
    std::vector<SearchLevel> rules;
    TL want;
  };
  const std::vector<Row> rows{
      {{{"Chapter", 1, false, false}}, TL{{"Chapter 1 Intro", 1}, {"Chapter 2 Scope", 1}, {"Chapter 3 Chapter", 1}}},
      // A second rule with the same text adds a heading per line at its own level.
      {{{"Chapter", 1, false, false}, {"Chapter", 2, false, false}},
       TL{{"Chapter 1 Intro", 1}, {"Chapter 1 Intro", 2}, {"Chapter 2 Scope", 1}, {"Chapter 2 Scope", 2},
          {"Chapter 3 Chapter", 1}, {"Chapter 3 Chapter", 2}}},
      {{{"appendix", 0, false, false}, {"   ", 3, false, false}}, TL{{"Appendix", 1}}},
      {{{"appendix", 1, true, false}}, TL{}},
      {{{"Append", 1, false, true}}, TL{}},
      {{{"Append", 1, false, false}}, TL{{"Appendix", 1}}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto hs = bm::headings_from_search(*doc, both, rows[i].rules);
    ASSERT_TRUE(hs);
    EXPECT_EQ(titles_levels(*hs), rows[i].want) << "row " << i;
  }

  auto hs = bm::headings_from_search(*doc, both, std::vector<SearchLevel>{{"Chapter", 1, false, false}});
  ASSERT_TRUE(hs);
  ASSERT_EQ(hs->size(), 3u);
  const Heading& intro = (*hs)[0];
  EXPECT_EQ(intro.page, 0u);
  // The line's box in user space: its left edge at the text origin, its top above the baseline.
  EXPECT_NEAR(intro.left, 90, 1.5);
  EXPECT_GT(intro.top, 700.0);
  EXPECT_LT(intro.top, 716.0);
  EXPECT_EQ((*hs)[2].page, 1u);
}

TEST(AutoBookmarks, SearchReportsProgressAndStops) {
  auto doc = fixture::open_document(text_document({{{72, 700, "Part A"}}, {{72, 700, "Part B"}}, {{72, 700, "x"}}}));
  ASSERT_TRUE(doc);
  const std::size_t pages[] = {0, 1, 2, 7};  // a page beyond the document is skipped
  const std::vector<SearchLevel> rules{{"Part", 1, false, false}};
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  std::atomic<bool> cancel{false};
  auto hs = bm::headings_from_search(*doc, pages, rules, &cancel, [&](std::size_t done, std::size_t total) {
    calls.emplace_back(done, total);
  });
  ASSERT_TRUE(hs);
  EXPECT_EQ(hs->size(), 2u);
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));

  calls.clear();
  auto stopped = bm::headings_from_search(*doc, pages, rules, &cancel, [&](std::size_t done, std::size_t total) {
    calls.emplace_back(done, total);
    if (done == 1) cancel = true;
  });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(AutoBookmarks, SortByPageTopLeft) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  auto h = [](std::string t, std::size_t page, double top, double left) { return Heading{std::move(t), 1, page, left, top}; };
  std::vector<Heading> hs{h("p3", 3, 700, 0), h("low", 1, 500, 0), h("high", 1, 700, 50), h("left", 1, 700, 10),
                          h("nan-a", 2, nan, 0), h("nan-b", 2, 800, 0), h("p0", 0, 0, 0)};
  bm::sort_headings(hs);
  std::vector<std::string> order;
  for (const auto& x : hs) order.push_back(x.title);
  EXPECT_EQ(order, (std::vector<std::string>{"p0", "left", "high", "low", "nan-a", "nan-b", "p3"}));
}

std::vector<std::string> cleaned(std::vector<std::string> titles, const CleanOptions& o) {
  std::vector<Heading> hs;
  for (std::size_t i = 0; i < titles.size(); ++i) hs.push_back(Heading{titles[i], 1 + i, i, 1.0 * i, 2.0 * i});
  const auto out = bm::clean(std::move(hs), o);
  std::vector<std::string> res;
  for (const auto& h : out) {
    // The place of a kept heading stays with it.
    EXPECT_EQ(h.left * 2, h.top);
    EXPECT_EQ(h.level, h.page + 1);
    res.push_back(h.title);
  }
  return res;
}

TEST(AutoBookmarks, CleanTable) {
  auto opts = [](auto set) {
    CleanOptions o;
    set(o);
    return o;
  };
  using V = std::vector<std::string>;
  struct Row {
    V in;
    CleanOptions options;
    V want;
  };
  const std::vector<Row> rows{
      {{"  two \t spaces\n here "}, {}, {"two spaces here"}},
      {{"1.2  Scope — overview!"}, opts([](CleanOptions& o) { o.strip_non_alnum = true; }), {"12 Scope overview"}},
      {{"—!", "   "}, opts([](CleanOptions& o) { o.strip_non_alnum = true; }), {}},
      {{"Table of contents", "Scope"}, opts([](CleanOptions& o) { o.stop_words = {" CONTENTS "}; }), {"Scope"}},
      {{"Timetable of trains", "Table"}, opts([](CleanOptions& o) { o.stop_words = {"table of"}; }), {"Table"}},
      {{"See e.g. here", "e.g"}, opts([](CleanOptions& o) { o.stop_words = {"e.g", "  "}; }), {"See e.g. here", "e.g"}},
      {{"the QUICK brown fox"}, opts([](CleanOptions& o) { o.case_ = TitleCase::Title; }), {"The Quick Brown Fox"}},
      {{"the QUICK brown fox"}, opts([](CleanOptions& o) { o.case_ = TitleCase::Sentence; }), {"The quick brown fox"}},
      {{"straße"}, opts([](CleanOptions& o) { o.case_ = TitleCase::Upper; }), {"STRASSE"}},
      {{"ÉTÉ ΟΔΟΣ"}, opts([](CleanOptions& o) { o.case_ = TitleCase::Lower; }), {"été οδος"}},
      {{"scope"},
       opts([](CleanOptions& o) {
         o.prefix = "§ ";
         o.suffix = ".";
         o.case_ = TitleCase::Upper;
       }),
       {"§ SCOPE."}},
      {{"Introduction", "INTRODUCTION", "Scope", "Introduction"},
       opts([](CleanOptions& o) { o.no_consecutive_duplicates = true; }),
       {"Introduction", "Scope", "Introduction"}},
      // Only ASCII letters fold for the duplicate test.
      {{"Été", "ÉTÉ", "été"}, opts([](CleanOptions& o) { o.no_consecutive_duplicates = true; }), {"Été", "ÉTÉ", "été"}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(cleaned(rows[i].in, rows[i].options), rows[i].want) << "row " << i;
}

TEST(AutoBookmarks, DepthsTable) {
  const std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> rows{
      {{1, 2, 2, 1, 3}, {0, 1, 1, 0, 1}},
      {{2, 1, 2}, {0, 0, 1}},
      {{1, 2, 3, 2, 3}, {0, 1, 2, 1, 2}},
      {{3, 3, 3}, {0, 0, 0}},
      {{}, {}},
  };
  for (const auto& [levels, want] : rows) {
    std::vector<Heading> hs;
    for (std::size_t l : levels) hs.push_back(Heading{"h", l, 0, 0, 0});
    EXPECT_EQ(bm::depths(hs), want);
  }
}

TEST(AutoBookmarks, NestStylesAndCombine) {
  const std::vector<Heading> hs{{"A", 1, 0, 10, 700}, {"A.1", 2, 1, 20, 600}, {"B", 1, 2, 30, 500}, {"B.x", 3, 2, 40, 400}};
  const LevelStyle styles[] = {{std::array<float, 3>{1, 0, 0}, true, false}};
  const auto tree = bm::nest(hs, styles);
  ASSERT_EQ(tree.size(), 2u);
  Bookmark a1 = Bookmark::create("A.1", Target{Target::Page{1, 20.0, 600.0, std::nullopt}});
  Bookmark a = Bookmark::create("A", Target{Target::Page{0, 10.0, 700.0, std::nullopt}});
  a.bold = true;
  a.color = std::array<float, 3>{1, 0, 0};
  a.children = {a1};
  EXPECT_EQ(tree[0], a);
  ASSERT_EQ(tree[1].children.size(), 1u);
  EXPECT_EQ(tree[1].children[0].title, "B.x");
  EXPECT_FALSE(tree[1].children[0].bold);

  // A heading deeper than everything before it, with nothing to nest under, goes to the top.
  const auto lone = bm::nest({Heading{"deep", 4, 0, 0, 0}}, {});
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_FALSE(lone[0].bold);

  auto names = [](const std::vector<Bookmark>& v) {
    std::string s;
    for (const auto& b : v) s += b.title;
    return s;
  };
  const std::vector<Bookmark> old{Bookmark::create("x", {}), Bookmark::create("y", {})};
  const std::vector<Bookmark> added{Bookmark::create("1", {}), Bookmark::create("2", {})};
  EXPECT_EQ(names(bm::combine(old, added, InsertMode::Replace)), "12");
  EXPECT_EQ(names(bm::combine(old, added, InsertMode::After)), "xy12");
  EXPECT_EQ(names(bm::combine(old, added, InsertMode::Before)), "12xy");
}

// Levels that climb past what the outline keeps stop at its deepest level.
TEST(AutoBookmarks, NestStaysWithinTheOutlineDepth) {
  std::vector<Heading> hs;
  for (std::size_t l = 1; l <= 80; ++l) hs.push_back(Heading{"h" + std::to_string(l), l, 0, 0, 0});
  const auto tree = bm::nest(hs, {});
  EXPECT_EQ(navedit::levels(tree), navedit::kMaxLevels);
}

}  // namespace
