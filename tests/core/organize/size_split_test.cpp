#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/organize/extract.h"
#include "core/organize/page_cutting.h"
#include "core/organize/page_tools.h"
#include "pdf_fixture.h"

namespace quorsel_core::pagetools {
namespace {

namespace fixture = quorsel_core::testing;
using document::Document;

// Pages whose texts differ in length, so that parts break at uneven places.
Document uneven_pages(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < n; ++i) {
    std::string t(200 + rng() % 1800, 'a');
    for (char& ch : t) ch = static_cast<char>('a' + rng() % 26);
    texts.push_back(std::move(t));
  }
  return fixture::open_or_throw(fixture::text_pages(texts));
}

std::uint64_t run_size(const Document& doc, std::size_t first, std::size_t end) {
  std::vector<std::size_t> pages;
  for (std::size_t i = first; i < end; ++i) pages.push_back(i);
  auto bytes = organize::extract(doc, pages, {});
  EXPECT_TRUE(bytes.has_value());
  return bytes ? bytes->size() : 0;
}

struct SizeCase {
  const char* what;
  std::size_t pages;
  std::uint64_t limit;  // 0: a third of the whole document's size
};

class SplitBySize : public ::testing::TestWithParam<SizeCase> {};

// Parts cover the document in order; none is over the limit unless it is one page; each is the
// longest that fits (one more page would not); its bytes are the extraction of its run.
TEST_P(SplitBySize, LongestRunsUnderTheLimit) {
  const auto& c = GetParam();
  const Document doc = uneven_pages(c.pages, 7);
  const std::uint64_t limit = c.limit ? c.limit : run_size(doc, 0, c.pages) / 3;
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  SizeSplitHooks hooks;
  hooks.progress = [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); };
  auto parts = split_by_size(doc, limit, hooks);
  ASSERT_TRUE(parts.has_value()) << parts.error().debug();
  ASSERT_FALSE(parts->empty());
  std::size_t next = 0;
  for (std::size_t k = 0; k < parts->size(); ++k) {
    const SizePart& p = (*parts)[k];
    SCOPED_TRACE(std::string(c.what) + " part " + std::to_string(k));
    EXPECT_EQ(p.first, next);
    ASSERT_GT(p.end, p.first);
    EXPECT_EQ(p.bytes.size(), run_size(doc, p.first, p.end));
    if (p.end - p.first > 1) {
      EXPECT_LE(p.bytes.size(), limit);
    }
    if (p.end < c.pages) {
      EXPECT_GT(run_size(doc, p.first, p.end + 1), limit);
    }
    EXPECT_EQ(progress.at(k), (std::pair<std::size_t, std::size_t>{p.end, c.pages}));
    auto opened = Document::from_bytes(p.bytes);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->page_count(), p.end - p.first);
    next = p.end;
  }
  EXPECT_EQ(next, c.pages);
  EXPECT_EQ(progress.size(), parts->size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitBySize,
                         ::testing::Values(SizeCase{"a third of the file", 23, 0},
                                           SizeCase{"larger than the file", 9, 1u << 30},
                                           SizeCase{"smaller than any page", 5, 1},
                                           SizeCase{"one page", 1, 1u << 30},
                                           SizeCase{"one page over the limit", 1, 1}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(SplitBySize, WholeDocumentWhenItFitsAndPagesAloneWhenNothingDoes) {
  const Document doc = uneven_pages(9, 3);
  auto whole = split_by_size(doc, 1u << 30);
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_EQ(whole->front().end, 9u);
  auto alone = split_by_size(doc, 1);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->size(), 9u);
}

// Extractions per part grow with the log of its pages, never with the pages themselves.
TEST(SplitBySize, ExtractionsGrowWithTheLogOfThePart) {
  for (const std::size_t n : {8u, 64u, 300u}) {
    const Document doc = fixture::open_or_throw(fixture::page_document(n));
    for (const std::uint64_t limit : {std::uint64_t{1} << 30, run_size(doc, 0, n) / 4}) {
      std::vector<std::pair<std::size_t, std::size_t>> tried;
      SizeSplitHooks hooks;
      hooks.extraction = [&](std::size_t first, std::size_t end) { tried.emplace_back(first, end); };
      auto parts = split_by_size(doc, limit, hooks);
      ASSERT_TRUE(parts.has_value());
      std::size_t t = 0;
      for (const auto& p : *parts) {
        std::size_t count = 0;
        while (t < tried.size() && tried[t].first == p.first) ++count, ++t;
        const std::size_t k = p.end - p.first;
        SCOPED_TRACE("n " + std::to_string(n) + " part of " + std::to_string(k));
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, 2 * std::bit_width(k) + 1);
      }
      EXPECT_EQ(t, tried.size());
      if (parts->size() == 1) {
        EXPECT_LE(tried.size(), std::bit_width(n) + 1);
      }
    }
  }
}

// A cancel between extractions ends the search with the finished parts only.
TEST(SplitBySize, CancelStopsBetweenExtractions) {
  const Document doc = uneven_pages(12, 5);
  std::size_t extractions = 0;
  SizeSplitHooks hooks;
  hooks.extraction = [&](std::size_t, std::size_t) { ++extractions; };
  hooks.cancelled = [&] { return extractions >= 3; };
  auto parts = split_by_size(doc, 1, hooks);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(extractions, 3u);
  EXPECT_EQ(parts->size(), 3u);
}

TEST(SplitBySize, PartsKeepNoBookmarksOrFields) {
  auto f = fixture::page_document(4);
  fixture::add_outline(f, {{"One", 0}, {"Three", 2}});
  const Document doc = fixture::open_or_throw(f);
  auto parts = split_by_size(doc, 1u << 30);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 1u);
  auto opened = Document::from_bytes(parts->front().bytes);
  ASSERT_TRUE(opened.has_value());
  const auto catalog = fixture::catalog_of(*opened);
  EXPECT_EQ(catalog.get("Outlines"), nullptr);
  EXPECT_EQ(catalog.get("AcroForm"), nullptr);
}

TEST(EvenLines, EqualParts) {
  EXPECT_EQ(docedit::split::even(0), std::vector<double>{});
  EXPECT_EQ(docedit::split::even(1), std::vector<double>{0.5});
  const auto three = docedit::split::even(2);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_DOUBLE_EQ(three[0], 1.0 / 3);
  EXPECT_DOUBLE_EQ(three[1], 2.0 / 3);
  const auto ten = docedit::split::even(9);
  ASSERT_EQ(ten.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_DOUBLE_EQ(ten[i], (i + 1) / 10.0);
  }
}

}  // namespace
}  // namespace quorsel_core::pagetools
