// The tokenizer and its folding.

#include <gtest/gtest.h>

#include "index/tokens.h"

namespace qi = quorsel_index;

TEST(IndexTokens, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> terms;
  };
  const std::vector<Case> cases = {
      {"Don't STOP", {"dont", "stop"}},
      {"it\u2019s", {"its"}},
      {"Élan", {"elan"}},
      {"Straße", {"straße"}},
      {"東京タワー", {"東", "京", "タ", "ワ", "ー"}},
      {"abc東def", {"abc", "東", "def"}},
      {"e-mail", {"e", "mail"}},
      {"3.14", {"3", "14"}},
      {"x²", {"x²"}},
      {"한국어 text", {"한", "국", "어", "text"}},
      {"ΑΒΓ δέλτα", {"αβγ", "δέλτα"}},
      {"", {}},
      {" \t\n", {}},
      {"a", {"a"}},
      // Decomposed accents fold as composed ones do.
      {"nai\u0308ve", {"naive"}},
      {"E\u0301LAN", {"elan"}},
      // The full lower-case mapping of U+0130 is i and a combining dot.
      {"\u0130stanbul", {"i\u0307stanbul"}},
      {"Łódź ĀŞ", {"łodz", "as"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qi::tokens(c.text), c.terms) << c.text;
}

TEST(IndexTokens, FoldTable) {
  const std::u32string from = U"àáâãäåāăąçćčďèéêëēėęěìíîïīįñńňòóôõöøōőřśşšţťùúûüūůűýÿźżž";
  const std::u32string to = U"aaaaaaaaacccdeeeeeeeeiiiiiinnnoooooooorsssttuuuuuuuyyzzz";
  ASSERT_EQ(from.size(), to.size());
  for (std::size_t k = 0; k < from.size(); ++k) EXPECT_EQ(qi::fold(from[k]), to[k]) << k;
  // Left alone, unlike the find tool's diacritic folding.
  for (const char32_t c : std::u32string(U"ßæðþłĕĭŏŭabcΩ"))
    EXPECT_EQ(qi::fold(c), c) << static_cast<unsigned>(c);
}
