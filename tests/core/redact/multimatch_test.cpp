// The one-pass matcher against std::string_view::find, on patterns and texts over a small
// alphabet so that overlaps, shared prefixes and suffix chains are common.

#include "core/redact/multimatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace multimatch_tests {
namespace {

namespace rl = quorsel_core::release;

std::vector<std::size_t> by_find(const std::vector<std::string>& patterns, std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < patterns.size(); ++i)
    if (text.find(patterns[i]) != std::string_view::npos) out.push_back(i);
  return out;
}

std::vector<std::size_t> by_matcher(rl::MultiMatch& m, std::string_view text) {
  std::vector<std::size_t> out;
  m.matches(text, out);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MultiMatch, AgreesWithFindOnRandomPatternsAndTexts) {
  std::mt19937 rng(83);
  // 'a'/'b' make overlaps common; the NUL and high bytes are the UTF-16 and UTF-8 forms' bytes.
  const std::string alphabet{'a', 'b', 'c', '\0', '\xC3', '\xA9'};
  auto random_string = [&](std::size_t min, std::size_t max) {
    std::string s(std::uniform_int_distribution<std::size_t>(min, max)(rng), ' ');
    for (char& c : s) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    return s;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> patterns;
    for (int i = 0; i < 40; ++i) patterns.push_back(random_string(1, 6));
    patterns.push_back(patterns.front());  // a duplicate is reported under both indices
    rl::MultiMatch m(patterns);
    for (int t = 0; t < 20; ++t) {
      const std::string text = random_string(0, 40) + "xyz" + random_string(0, 40);  // bytes no pattern has
      EXPECT_EQ(by_matcher(m, text), by_find(patterns, text)) << "round " << round << " text " << t;
    }
  }
}

TEST(MultiMatch, SuffixChainsEmptyPatternsAndRepeatedTexts) {
  struct Case {
    std::vector<std::string> patterns;
    std::string text;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      // Each pattern a suffix of the one before: all end at the same byte.
      {{"abcd", "bcd", "cd", "d", "abce"}, "xabcd", {0, 1, 2, 3}},
      // A found suffix state must not hide a longer pattern found later.
      {{"ab", "xab"}, "ab xab", {0, 1}},
      {{"he", "she", "his", "hers"}, "ushers", {0, 1, 3}},
      {{"", "zz"}, "", {0}},
      {{"aaa"}, "aa", {}},
      {{}, "anything", {}},
  };
  for (const Case& c : cases) {
    rl::MultiMatch m(c.patterns);
    EXPECT_EQ(by_matcher(m, c.text), c.expected) << c.text;
    // The same matcher again gives the same answer: nothing carries over between texts.
    EXPECT_EQ(by_matcher(m, c.text), c.expected) << c.text;
    EXPECT_EQ(by_matcher(m, "-"), by_find(c.patterns, "-")) << c.text;
  }
}

}  // namespace
}  // namespace multimatch_tests
