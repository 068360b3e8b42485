// The word difference: the search against a dynamic-programming count of the shortest script
// on random small inputs, the cap on widely different long inputs (in range, in path order,
// a valid script, bounded memory), and the grouping of runs on generated documents.

#include "core/compare/compare.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace compare_words_tests {
namespace {

namespace cmp = quorsel_core::compare;
namespace qt = quorsel_core::testing;

std::vector<std::string_view> views_of(const std::vector<std::string>& list) {
  return {list.begin(), list.end()};
}

// The new list rebuilt from the old one and the script; empty optional when the script is
// out of range or out of path order.
std::optional<std::vector<std::string_view>> apply_script(std::span<const std::string_view> a,
                                                          std::span<const std::string_view> b,
                                                          std::span<const cmp::Edit> script) {
  std::vector<std::string_view> out;
  std::size_t x = 0, y = 0;
  for (const cmp::Edit& e : script) {
    if (e.dir < 0) {
      if (e.index < x || e.index >= a.size()) return std::nullopt;
      // The shared words before it are copied from the old side.
      while (x < e.index) {
        if (y >= b.size()) return std::nullopt;
        out.push_back(a[x++]);
        ++y;
      }
      ++x;
    } else if (e.dir > 0) {
      if (e.index < y || e.index >= b.size()) return std::nullopt;
      while (y < e.index) {
        if (x >= a.size()) return std::nullopt;
        out.push_back(a[x++]);
        ++y;
      }
      out.push_back(b[y++]);
    } else {
      return std::nullopt;
    }
  }
  while (x < a.size()) out.push_back(a[x++]);
  return out;
}

std::size_t lcs_length(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;)
      next[j] = a[i] == b[j] ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
    std::swap(row, next);
  }
  return row[0];
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  for (auto w : cmp::split_words(text)) out.emplace_back(w);
  return out;
}

TEST(CompareMyers, ShortestValidScriptOnRandomInputs) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = rng() % 25, m = rng() % 25, letters = 1 + rng() % 4;
    std::vector<std::string> a, b;
    for (std::size_t i = 0; i < n; ++i) a.push_back(std::string(1, static_cast<char>('a' + rng() % letters)));
    for (std::size_t i = 0; i < m; ++i) b.push_back(std::string(1, static_cast<char>('a' + rng() % letters)));
    const auto av = views_of(a), bv = views_of(b);
    const auto script = cmp::myers(av, bv);
    const auto rebuilt = apply_script(av, bv, script);
    ASSERT_TRUE(rebuilt.has_value()) << "round " << round;
    EXPECT_EQ(*rebuilt, bv) << "round " << round;
    EXPECT_EQ(script.size(), n + m - 2 * lcs_length(av, bv)) << "round " << round;
  }
}

TEST(CompareMyers, EdgeCases) {
  struct Case {
    const char* old_text;
    const char* new_text;
    std::vector<cmp::Edit> want;
  };
  const std::vector<Case> cases = {
      {"", "", {}},
      {"same words here", "same words here", {}},
      {"the cat sat", "the dog sat", {{-1, 1}, {+1, 1}}},
      {"a b c", "c b a", {{-1, 0}, {-1, 1}, {+1, 1}, {+1, 2}}},
      {"", "x y", {{+1, 0}, {+1, 1}}},
      {"x y", "", {{-1, 0}, {-1, 1}}},
      // Replaced words: deletions first, whichever way the halves met.
      {"p q r s", "p x y s", {{-1, 1}, {-1, 2}, {+1, 1}, {+1, 2}}},
      {"Word word.", "word word", {{-1, 0}, {-1, 1}, {+1, 0}, {+1, 1}}},
      {"c c b b c", "a", {{-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {-1, 4}, {+1, 0}}},
      {"b", "a c", {{-1, 0}, {+1, 0}, {+1, 1}}},
      {"a a a a a", "b b", {{-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {-1, 4}, {+1, 0}, {+1, 1}}},
  };
  for (const Case& c : cases) {
    const auto a = split_list(c.old_text), b = split_list(c.new_text);
    EXPECT_EQ(cmp::myers(views_of(a), views_of(b)), c.want) << c.old_text << " -> " << c.new_text;
  }
}

TEST(CompareMyers, SplitsAtEveryKindOfWhiteSpace) {
  // Tab, line feed, no-break space, ideographic space, line separator.
  const auto words = cmp::split_words("  one\ttwo\n\nthree\u00A0four\u3000five\u2028six  ");
  EXPECT_EQ(words, (std::vector<std::string_view>{"one", "two", "three", "four", "five", "six"}));
}

// The search on the two lists with the address space allowed to grow by 100 MB at most; the
// exit status says whether the script was the cap's: the common start and end kept, all
// between deleted and then inserted, and valid.
[[noreturn]] void cap_child(const std::vector<std::string_view>& av, const std::vector<std::string_view>& bv,
                            std::size_t first, std::size_t last) {
  std::size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t limit = pages * 4096 + 100u * 1024 * 1024;
  const rlimit lim{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
  const auto script = cmp::myers(av, bv);
  const auto rebuilt = apply_script(av, bv, script);
  const std::size_t span = last - first + 1;
  const bool ok = rebuilt && *rebuilt == bv && script.size() == 2 * span &&
                  script.front() == (cmp::Edit{-1, first}) && script[span] == (cmp::Edit{+1, first}) &&
                  script.back() == (cmp::Edit{+1, last});
  std::_Exit(ok ? 0 : 1);
}

// Two lists of 100,000 words with 30,000 scattered replacements: far past the cap.
TEST(CompareMyers, CapKeepsAValidScriptInBoundedMemory) {
  std::mt19937 rng(11);
  std::vector<std::string> a, b;
  for (int i = 0; i < 100000; ++i) a.push_back("w" + std::to_string(rng() % 5000));
  b = a;
  std::vector<std::size_t> changed;
  for (int i = 0; i < 30000; ++i) {
    const std::size_t at = rng() % b.size();
    b[at] = "new" + std::to_string(i);
    changed.push_back(at);
  }
  const auto first = *std::min_element(changed.begin(), changed.end());
  const auto last = *std::max_element(changed.begin(), changed.end());
  const auto av = views_of(a), bv = views_of(b);
  EXPECT_EXIT(cap_child(av, bv, first, last), ::testing::ExitedWithCode(0), "");
}

TEST(CompareMyers, ExactBelowTheCap) {
  std::mt19937 rng(5);
  std::vector<std::string> a, b;
  for (int i = 0; i < 20000; ++i) a.push_back("w" + std::to_string(rng() % 300));
  b = a;
  // 500 insertions and 500 deletions, far apart: the shortest script has 1,000 edits.
  for (int i = 0; i < 500; ++i) b[static_cast<std::size_t>(i) * 40] = "ins" + std::to_string(i);
  const auto av = views_of(a), bv = views_of(b);
  const auto script = cmp::myers(av, bv);
  const auto rebuilt = apply_script(av, bv, script);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(*rebuilt, bv);
  EXPECT_EQ(script.size(), 1000u);
}

// The stoppable search: asked while it runs, it gives up within a few questions of a "no",
// and asked nothing but "yes" it finds the same script as the plain one.
TEST(CompareMyers, StopsWhenAskedAndOtherwiseAgrees) {
  std::mt19937 rng(3);
  std::vector<std::string> a, b;
  for (int i = 0; i < 20000; ++i) a.push_back("w" + std::to_string(rng() % 400));
  b = a;
  for (int i = 0; i < 1500; ++i) b[rng() % b.size()] = "x" + std::to_string(i);
  const auto av = views_of(a), bv = views_of(b);

  std::size_t asked = 0;
  const auto stopped = cmp::myers(av, bv, [&] { return ++asked < 5; });
  EXPECT_FALSE(stopped.has_value());
  EXPECT_EQ(asked, 5u);  // not asked again once it said no

  std::size_t yes = 0;
  const auto full = cmp::myers(av, bv, [&] { return ++yes > 0; });
  ASSERT_TRUE(full.has_value());
  EXPECT_GT(yes, 5u);
  EXPECT_EQ(*full, cmp::myers(av, bv));
  // A "no" at once: not even the first step.
  EXPECT_FALSE(cmp::myers(av, bv, [] { return false; }).has_value());
}

// ---- whole documents ---------------------------------------------------------------------------

quorsel_core::document::Document doc_of(const std::vector<std::string>& pages) {
  return qt::open_or_throw(qt::text_pages(pages));
}

std::vector<cmp::Change> changes_of(const std::vector<std::string>& old_pages,
                                    const std::vector<std::string>& new_pages) {
  auto result = cmp::compare(doc_of(old_pages), doc_of(new_pages));
  EXPECT_TRUE(result.has_value());
  return result ? result->changes : std::vector<cmp::Change>{};
}

TEST(CompareDocuments, RunsWithTheirPages) {
  struct Case {
    const char* name;
    std::vector<std::string> old_pages, new_pages;
    std::vector<cmp::Change> want;
  };
  const std::vector<Case> cases = {
      {"identical", {"one two", "three"}, {"one two", "three"}, {}},
      {"spacing only", {"one two"}, {"one    two  "}, {}},
      {"one word", {"the cat sat"}, {"the dog sat"}, {{"cat", 0, true}, {"dog", 0, false}}},
      {"reversed", {"a b c"}, {"c b a"}, {{"a b", 0, true}, {"b a", 0, false}}},
      {"run over a page end", {"keep x y", "z w end"}, {"keep end"},
       {{"x y", 0, true}, {"z w", 1, true}}},
      {"case and punctuation", {"Word end."}, {"word end"},
       {{"Word end.", 0, true}, {"word end", 0, false}}},
      {"text against no text", {"", ""}, {"new a", "new b"},
       {{"new a", 0, false}, {"new b", 1, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(changes_of(c.old_pages, c.new_pages), c.want) << c.name;
}

TEST(CompareDocuments, CountsPagesAndWords) {
  auto result = cmp::compare(doc_of({"a b", "c"}), doc_of({"a", "", "d e f"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->old_pages, 2u);
  EXPECT_EQ(result->new_pages, 3u);
  EXPECT_EQ(result->old_words, 3u);
  EXPECT_EQ(result->new_words, 4u);
  auto empty = cmp::compare(doc_of({""}), doc_of({""}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->changes.empty());
  EXPECT_EQ(empty->old_words + empty->new_words, 0u);
}

TEST(CompareDocuments, ProgressCountsPagesAndStops) {
  const auto old_doc = doc_of({"the cat sat", "b", "c"});
  const auto new_doc = doc_of({"the dog sat", "b"});
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  auto full = cmp::compare(old_doc, new_doc, [&](std::size_t done, std::size_t total) {
    seen.emplace_back(done, total);
    return true;
  });
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(full->has_value());
  const auto plain = cmp::compare(old_doc, new_doc);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*full)->changes, plain->changes);
  EXPECT_EQ((*full)->old_pages, 3u);
  EXPECT_EQ((*full)->new_pages, 2u);
  // Before the first page, then one per page of both; the search may ask again at the end.
  ASSERT_GE(seen.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(seen[i], (std::pair<std::size_t, std::size_t>{i, 5})) << i;
  for (std::size_t i = 6; i < seen.size(); ++i) EXPECT_EQ(seen[i], (std::pair<std::size_t, std::size_t>{5, 5}));

  // A "no" after a page of the new document: nothing, and nothing asked after it.
  std::size_t asked = 0;
  auto stopped = cmp::compare(old_doc, new_doc, [&](std::size_t done, std::size_t) {
    ++asked;
    return done < 4;
  });
  ASSERT_TRUE(stopped.has_value());
  EXPECT_FALSE(stopped->has_value());
  EXPECT_EQ(asked, 5u);
  // A stop before the first page.
  auto at_once = cmp::compare(old_doc, new_doc, [](std::size_t, std::size_t) { return false; });
  ASSERT_TRUE(at_once.has_value());
  EXPECT_FALSE(at_once->has_value());
}

}  // namespace
}  // namespace compare_words_tests
