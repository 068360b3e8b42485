#pragma once
// Search & Highlight: the text or pattern a search looks for, what it finds on one page
// (character ranges, and the hits with their QuadPoints), the card-number check, the search
// job's body, the Highlight annotations made from hits, and the tool window.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/view/page_view/geom.h"
#include "core/text/regex.h"
#include "app/document/settings/settings.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"

namespace quorsel_core::document {
class Document;
}  // namespace quorsel_core::document
namespace quorsel_core::edit {
class Edit;
}  // namespace quorsel_core::edit
namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::jobs {
struct JobCtx;
}  // namespace tirven::jobs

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

// A page's characters as UTF-8 with nothing between them, and the byte where each character
// starts (no table for a page of ASCII: there byte and character offsets agree). Built once per
// page, it serves any number of expressions.
struct PageText {
  std::string utf8;
  std::vector<std::uint32_t> starts;  // one per character and the end; empty for ASCII
  static PageText of(std::span<const quorsel_core::text::TextChar> chars);
  // The character that starts at `byte` (the end: the character count).
  std::size_t char_at(std::size_t byte) const;
};

struct Query {
  std::variant<TextQuery, ExpressionQuery> what;
  PageFind find(std::span<const quorsel_core::text::TextChar> chars) const;
  // The same over a page whose text was built already.
  PageFind find(const PageText& text, std::span<const quorsel_core::text::TextChar> chars) const;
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
  std::string context;                           // the words around it, as find::snippet_of
  std::size_t context_from = 0, context_to = 0;  // the match's bytes in `context`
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

// What a search job hands back: the hits in page order and the pages (0-based, ascending) where
// the expression hit a match limit, so that the window can say matches there may be missing.
struct Found {
  std::vector<Hit> hits;
  std::vector<std::size_t> stopped;
};

// The job's body over the listed pages: before each page, progress "page {k}" (k counts the
// pages searched) and then the cancel flag; pages whose text cannot be read are skipped. The
// hits found so far are returned also when cancelled.
Found search_pages(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                   const Query& query, jobs::JobCtx& ctx);

// "The expression was too complex to finish on page(s) 2, 5; matches there may be missing."
std::string stopped_message(std::span<const std::size_t> pages);

// One Highlight annotation's dictionary from a hit: Subtype, QuadPoints, Rect (one point out),
// C, T and Contents, in that order.
quorsel_core::obj::Dict highlight(const Hit& hit, const prefs::Rgb& colour, std::string_view author);
// A Highlight for each hit, in order, on its page; the first error ends the edit.
std::expected<void, quorsel_core::Error> highlight_checked(quorsel_core::edit::Edit& e, std::span<const Hit> hits,
                                                           const prefs::Rgb& colour, std::string_view author);

// A completed search, tied to the tab searched and its edit generation at the start.
struct Results {
  std::string label;
  std::vector<Hit> hits;
  std::uint64_t doc = 0;
  std::uint64_t generation = 0;
};

// The window's state, kept in the extension state store for the whole run.
struct Panel {
  std::optional<std::uint64_t> job;
  std::string text;
  std::string expression;
  std::string range;
  std::optional<Results> results;
  std::optional<std::string> message;
  bool shown = false;
  bool whole_words = false;
  bool case_sensitive = false;
  bool focus_request = false;
  std::optional<Pattern> pattern;  // none: text mode
};

// Every frame: the job watch, the window while shown, and what its buttons asked for.
void frame(app::QuorselApp& app);

// The window's actions, also reached by the main-action request.
void start_search(app::QuorselApp& app);
void highlight_results(app::QuorselApp& app);
void go_to_hit(app::QuorselApp& app, std::size_t index);

}  // namespace tirven::search_highlight
