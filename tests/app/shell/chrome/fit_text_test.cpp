#include "app/shell/chrome/fit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/syntax/utf8.h"

namespace {

namespace fit = tirven::chrome::fit;
namespace u8 = quorsel_core::utf8;

// A font where every character is 1 wide, "W" 2 and combining marks 0: widths are counted by hand.
float width_of(std::string_view text) {
  float w = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = u8::next(text, pos);
    w += c == U'W' ? 2 : (c >= 0x0300 && c <= 0x036F) ? 0 : 1;
  }
  return w;
}

struct PrefixRow {
  std::string text;
  float width;
  std::string shown;
};

TEST(FitText, ShowsTheLongestStartThatFitsWithItsEllipsisAndNeverHalfACharacter) {
  const PrefixRow rows[] = {
      {"Hello", 5, "Hello"},  // exactly as wide as the room: whole, no ellipsis
      {"Hello", 40, "Hello"},
      {"Hello world", 8, "Hello w\u2026"},  // seven characters and the ellipsis
      {"Hello world", 7, "Hello\u2026"},    // the space before the ellipsis is left out
      {"Hello world", 6, "Hello\u2026"},
      {"Hello", 0, "\u2026"},  // no room at all: the ellipsis says there is more
      {"", 0, ""},
      {"3 Installing R under Windows", 26, "3 Installing R under Win\u2026"},
      // Two-byte letters: the cut falls between characters, not inside one.
      {"Gr\u00f6\u00dfe \u00fcber", 5, "Gr\u00f6\u00df\u2026"},
      {"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", 4, "\u65e5\u672c\u8a9e\u2026"},
      // Four bytes each.
      {"a\U0001F600b", 2, "a\u2026"},
      {"a\U0001F600b", 3, "a\U0001F600b"},
      {"a\U0001F600bc", 3, "a\U0001F600\u2026"},
      // A combining accent stays with its letter.
      {"e\u0301te\u0301s", 2, "e\u0301\u2026"},
      {"e\u0301te\u0301s", 3, "e\u0301t\u2026"},
      // Wider letters.
      {"WWW", 4, "W\u2026"},
      {"WWW", 6, "WWW"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text + " in " + std::to_string(r.width));
    const fit::Prefix p = fit::prefix(r.text, r.width, width_of);
    const std::string shown = fit::shown(r.text, p);
    EXPECT_EQ(shown, r.shown);
    EXPECT_EQ(p.cut, shown != r.text);
    EXPECT_TRUE(u8::is_valid(shown));
    if (r.width >= 1) {
      EXPECT_LE(width_of(shown), r.width);
    }
  }
}

TEST(FitText, BrokenBytesAreCutBetweenTheirReplacementCharacters) {
  const std::string text =
      "\xff\xfe"
      "abc";
  const fit::Prefix p = fit::prefix(text, 3, width_of);
  EXPECT_EQ(p, (fit::Prefix{2, true}));
}

struct AroundRow {
  std::string text;
  std::string match;
  float width;
  std::string shown;
};

TEST(FitText, AStretchAroundAMatchStartsAtAWordAndShowsTheMatch) {
  const std::string fox = "the quick brown fox jumps over the lazy dog";
  const std::string german = "die Stra\u00dfe \u00fcber dem gro\u00dfen Flu\u00df";
  const AroundRow rows[] = {
      {fox, "jumps", 100, fox},
      // The match in the first half, the words before it that fit there, the rest after.
      {fox, "jumps", 20, "\u2026fox jumps over the\u2026"},
      // A match inside a word: the stretch starts where the word does.
      {fox, "ump", 20, "\u2026fox jumps over the\u2026"},
      // At the end: what is left of the room goes to the words before it.
      {fox, "dog", 12, "\u2026lazy dog"},
      // At the start: no ellipsis before it.
      {fox, "the", 10, "the quick\u2026"},
      // Wider than the room: the match's own start, as much as fits.
      {fox, "quick brown fox", 8, "\u2026quick\u2026"},
      // Multi-byte letters around the match are never split.
      {german, "\u00fcber", 12, "\u2026\u00fcber dem g\u2026"},
      {german, "Flu\u00df", 12, "\u2026gro\u00dfen Flu\u00df"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.match + " in " + std::to_string(r.width));
    const std::size_t at = r.text.find(r.match);
    ASSERT_NE(at, std::string::npos);
    const fit::Span s = fit::around(r.text, at, at + r.match.size(), r.width, width_of);
    const std::string shown = fit::shown(r.text, s);
    EXPECT_EQ(shown, r.shown);
    EXPECT_TRUE(u8::is_valid(shown));
    EXPECT_LE(width_of(shown), r.width);
    EXPECT_EQ(s.left, s.from > 0);
    EXPECT_EQ(s.right, s.to < r.text.size());
    if (width_of(r.match) + 2 <= r.width) {
      EXPECT_NE(shown.find(r.match), std::string::npos);
    }
  }
}

}  // namespace
