#pragma once
// Search & Highlight's matching: the text or pattern a search looks for, what it finds on one
// page (character ranges, and the hits with their QuadPoints), and the card-number check.
// The window and the job that drive it come on top of this.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/view/geom.h"
#include "core/text/regex.h"
#include "core/text/text.h"

namespace tirven::search_highlight {

enum class Pattern : std::uint8_t {
  PhoneNumbers,
  EmailAddresses,
  SocialSecurityNumbers,
  CreditCardNumbers,
  Dates,
  WebAddresses,
  ZipCodes,
  RegularExpression,
};
inline constexpr std::size_t kPatternCount = 8;

std::string_view label(Pattern p) noexcept;
// The stored expression of patterns 0 to 6; empty for RegularExpression.
std::string_view expression(Pattern p) noexcept;

// At least 13 ASCII digits whose Luhn sum is a multiple of 10.
bool luhn(std::string_view matched);

struct TextQuery {
  std::string text;  // trimmed
  bool case_sensitive = false;
  bool whole_words = false;
};

struct ExpressionQuery {
  Pattern pattern = Pattern::PhoneNumbers;
  quorsel_core::regex::Regex re;
};

// What one page gave: ranges in order, and whether the expression finished the page.
struct PageFind {
  std::vector<quorsel_core::text::Range> ranges;
  bool complete = true;
};

struct Query {
  std::variant<TextQuery, ExpressionQuery> what;
  PageFind find(std::span<const quorsel_core::text::TextChar> chars) const;
};

// The query for text mode, a stored pattern, or the user's expression ("(?i)" in front unless
// case-sensitive). Errors are the texts the window shows.
std::expected<Query, std::string> text_query(std::string_view text, bool case_sensitive, bool whole_words);
std::expected<Query, std::string> pattern_query(Pattern p, std::string_view user_expression,
                                                bool case_sensitive);
// “text”, the pattern's label in lower case, or /expression/.
std::string query_label(Pattern p, std::string_view text_or_expression, bool text_mode);

struct Hit {
  std::vector<double> quads;  // user space, eight numbers per line rectangle
  std::string text;
  std::string context;
  std::size_t page = 0;
  bool checked = true;
  bool highlighted = false;
};

// The hits of one page; ranges without rectangles are dropped.
struct PageHits {
  std::vector<Hit> hits;
  bool complete = true;
};
PageHits page_hits(const quorsel_core::text::TextPage& text, std::size_t page, const geom::Affine& to_device,
                   const Query& query);

}  // namespace tirven::search_highlight
