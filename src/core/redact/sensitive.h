#pragma once
// What should be redacted in the text of one page: `search` for what the user asked for
// (terms, the built-in data patterns, own expressions) and `detect` for whole categories of
// personal data (the patterns with their validators, plus weighted name and address rules).
// Pure functions of their arguments and constant tables; safe on any thread.
//
// A page on which an expression reaches the engine's limits is never read as "nothing there":
// both searches name the queries or categories that stopped, beside what they did find.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/syntax/json.h"
#include "core/text/regex.h"
#include "core/text/text.h"

namespace quorsel_core::sensitive {

enum class Pattern : std::uint8_t { Phone, Email, CreditCard, Ssn, Date, Iban, IpAddress };
inline constexpr std::array<Pattern, 7> kPatterns = {
    Pattern::Phone, Pattern::Email, Pattern::CreditCard, Pattern::Ssn,
    Pattern::Date,  Pattern::Iban,  Pattern::IpAddress};

std::string_view label(Pattern p) noexcept;
float confidence(Pattern p) noexcept;
// The variant name ("CreditCard"), as the redaction profiles store it, and back.
std::string_view variant_name(Pattern p) noexcept;
std::optional<Pattern> pattern_named(std::string_view name) noexcept;
// A pattern list as the profiles file holds it: an array of variant names.
json::Value patterns_json(std::span<const Pattern> patterns);
// Reads such an array; an element may also be an object whose only member is a variant name
// with the value null. Any other element, or anything but an array, is an error (which makes
// the whole file unreadable).
std::expected<std::vector<Pattern>, json::Error> read_patterns(const json::Value& v);
// The pattern's expressions, tried in this order.
std::span<const std::string_view> regexes(Pattern p) noexcept;
// Whether a match of the pattern stands; the accepted length in bytes (shorter than the
// match only for an IBAN followed by other words), or nullopt.
std::optional<std::size_t> validate(Pattern p, std::string_view matched);
bool valid_date(std::string_view matched);
bool iban_ok(std::string_view text);

enum class Category : std::uint8_t {
  Phone, Email, CreditCard, Ssn, Date, Iban, IpAddress, PersonName, PostalAddress
};
std::span<const Category> all_categories() noexcept;
std::string_view label(Category c) noexcept;

struct Term {
  std::string text;
  bool whole_words = false;
  bool case_sensitive = false;
};
struct Expression {
  std::string text;
  bool case_sensitive = false;
};
struct Query {
  std::variant<Term, Pattern, Expression> what;
  // “term”, /expression/, or the pattern's label.
  std::string label() const;
};

struct Match {
  std::string text;
  std::string context;
  std::size_t page = 0;
  text::Range range;
  std::size_t query = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

struct Suggestion {
  std::string text;
  std::string context;
  std::size_t page = 0;
  text::Range range;
  float confidence = 0;
  Category category = Category::Phone;
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// The page text as UTF-8 with a byte-to-character table.
struct Indexed {
  std::vector<char32_t> chars;
  std::string text;
  std::vector<std::size_t> char_of_byte;  // one entry per byte, then the character count

  // The characters as they are, or (`source` filled) with the line ends joined: a break
  // after a hyphen, an @ or an underscore, after a dot before a lower-case letter, or before
  // an @ or a dot, goes with the white space around it (an address or number broken at its
  // own hyphen reads whole); any other break reads as one space (a name or number wrapped to
  // the next line). A line that starts with a digit keeps its number apart (a footnote's
  // number), unless the line above ends in a hyphen and the digit is set as large as it.
  std::vector<std::size_t> source;  // per character, its index in the page's characters
  static Indexed from(std::span<const text::TextChar> chars);
  static Indexed joined(std::span<const text::TextChar> chars);
  static Indexed from(std::span<const char32_t> chars);
  // Neither side of the byte range touches a letter or number.
  bool bounded(std::size_t start, std::size_t end) const;
  text::Range to_chars(regex::Span bytes) const;
  // A range of these characters as a range of the page's.
  text::Range to_page(text::Range r) const;
};

struct PatternRanges {
  std::vector<regex::Span> ranges;  // in discovery order, not overlapping
  bool complete = true;
};
PatternRanges pattern_ranges(const Indexed& index, Pattern p);

struct Searched {
  std::vector<Match> matches;  // sorted by range (start, then end)
  std::size_t page = 0;
  std::vector<std::size_t> stopped;  // queries that reached a limit on this page
};
Searched search(std::span<const text::TextChar> chars, std::size_t page,
                std::span<const Query> queries);

struct Detected {
  std::vector<Suggestion> suggestions;  // sorted by range start, never overlapping
  std::size_t page = 0;
  std::vector<Category> stopped;  // categories that reached a limit on this page
};
Detected detect(std::span<const text::TextChar> chars, std::size_t page,
                std::span<const Category> categories);

// A user expression, case-insensitive unless asked, its compiled program at most 1 MiB.
// The error is the text to show.
std::expected<regex::Regex, std::string> compile(std::string_view expression, bool case_sensitive);

// The range with up to 40 characters either side, white space runs as one space, "…" where cut.
std::string context(std::span<const text::TextChar> chars, text::Range range);

}  // namespace quorsel_core::sensitive
