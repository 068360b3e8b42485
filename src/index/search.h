#pragma once
// The query language over an index: plain words, "phrases", prefix*, -exclusions and OR;
// scoring, ordering and the excerpt shown under a hit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_index {

struct Clause {
  enum class Kind { Word, Prefix, Phrase };
  Kind kind = Kind::Word;
  // One term for Word and Prefix, two or more for Phrase. In a phrase an empty term stands
  // for any word (a stop word of the index).
  std::vector<std::string> terms;
  friend bool operator==(const Clause&, const Clause&) = default;
};

struct Group {
  std::vector<Clause> clauses;  // alternatives, at least one
  bool negated = false;
  friend bool operator==(const Group&, const Group&) = default;
};

struct SearchOptions {
  std::size_t limit = 500;
  bool same_document = false;
};

struct Hit {
  std::string path;
  std::string title;
  std::optional<std::uint32_t> page;  // 0-based; absent for the document level
  std::uint32_t score = 0;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// A query of more terms than this, over all its clauses, finds nothing.
inline constexpr std::size_t kMaxQueryTerms = 256;

std::vector<Group> parse(std::string_view query);
// The number of terms over all clauses of all groups.
std::size_t term_count(const std::vector<Group>& groups);
// True when the query is past kMaxQueryTerms (for the window's message).
bool too_many_terms(const std::vector<Group>& groups);
// The terms of the clauses of groups that are not negated, in query order.
std::vector<std::string> query_words(const std::vector<Group>& groups);

// The first 100 characters, or up to 40 before and 60 after the first query word, with
// ellipses where cut; nothing when the page text cannot be read or holds no query word.
std::optional<std::string> snippet(const quorsel_core::document::Document& doc, std::size_t page,
                                   std::string_view query);
// The same over a page's text already extracted.
std::optional<std::string> snippet_of_text(std::string_view text, std::string_view query);

}  // namespace quorsel_index
