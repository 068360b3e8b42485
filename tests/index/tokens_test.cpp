// The tokenizer and its folding.

#include <gtest/gtest.h>

#include "core/syntax/utf8.h"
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
      {"Straße", {"strasse"}},
      {"東京タワー", {"東", "京", "タ", "ワ", "ー"}},
      {"abc東def", {"abc", "東", "def"}},
      {"e-mail", {"e", "mail"}},
      {"3.14", {"3", "14"}},
      {"x²", {"x2"}},
      {"한국어 text", {"한", "국", "어", "text"}},
      {"ΑΒΓ δέλτα ΤΕΛΟΣ", {"αβγ", "δελτα", "τελοσ"}},
      {"", {}},
      {" \t\n", {}},
      {"a", {"a"}},
      // Decomposed accents fold as composed ones do.
      {"nai\u0308ve", {"naive"}},
      {"E\u0301LAN", {"elan"}},
      // The dot of İ is no accent: it folds to i.
      {"\u0130stanbul", {"istanbul"}},
      {"Łódź ĀŞ", {"lodz", "as"}},
      // Marks of every script are folded away, and never end a term.
      {"Tiếng Việt", {"tieng", "viet"}},
      {"ἀρχῇ", {"αρχη"}},
      {"во\u0301да", {"вода"}},
      {"\u0627\u0644\u0644\u0651\u064E\u0647", {"\u0627\u0644\u0644\u0647"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qi::tokens(c.text), c.terms) << c.text;
}

TEST(IndexTokens, FoldTable) {
  const std::u32string from = U"àáâãäåāăąçćčďèéêëēėęěìíîïīįñńňòóôõöøōőřśşšţťùúûüūůűýÿźżžĕĭŏŭłđ";
  const std::u32string to = U"aaaaaaaaacccdeeeeeeeeiiiiiinnnoooooooorsssttuuuuuuuyyzzzeiould";
  ASSERT_EQ(from.size(), to.size());
  const auto one = [](char32_t c) {
    std::string s;
    quorsel_core::utf8::append(s, c);
    return s;
  };
  for (std::size_t k = 0; k < from.size(); ++k) EXPECT_EQ(qi::fold_term(one(from[k])), one(to[k])) << k;
  EXPECT_EQ(qi::fold_term("ß"), "ss");
  EXPECT_EQ(qi::fold_term("Ω"), "ω");
  // Letters of their own, no base letter with a mark.
  for (const char32_t c : std::u32string(U"æðþı")) EXPECT_EQ(qi::fold_term(one(c)), one(c)) << static_cast<unsigned>(c);
  // Folding a folded term changes nothing, so stored terms can be folded again.
  for (const char* t : {"Straße", "ἀρχῇ", "한국", "ﬁne", "İ", "ΣΟΦΌΣ"})
    EXPECT_EQ(qi::fold_term(qi::fold_term(t)), qi::fold_term(t)) << t;
}
