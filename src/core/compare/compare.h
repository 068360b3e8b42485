#pragma once
// The text-level comparison of two documents: their running text as words, the shortest
// script of word deletions and insertions between them, and that script grouped into runs
// with the page of each run. The search is also what the page-by-page comparison uses.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"

namespace quorsel_core::compare {

struct Word {
  std::string text;
  std::size_t page = 0;
};

// −1 deletes old word `index`, +1 inserts new word `index`.
struct Edit {
  std::int8_t dir = 0;
  std::size_t index = 0;
  friend bool operator==(const Edit&, const Edit&) = default;
};

struct Change {
  std::string text;   // the run's words joined by single spaces
  std::size_t page = 0;  // in the old document for a deletion, in the new one for an insertion
  bool deleted = false;
  friend bool operator==(const Change&, const Change&) = default;
};

struct Comparison {
  std::vector<Change> changes;
  std::size_t old_pages = 0, new_pages = 0;
  std::size_t old_words = 0, new_words = 0;
};

// Past this many edits the search gives up looking for the shortest script.
inline constexpr std::size_t kMaxEdits = 20000;

// The page texts split at runs of white space, in page order; the first extraction error.
std::expected<std::vector<Word>, Error> words(const document::Document& doc);

// The text split at runs of Unicode white space; empty pieces dropped.
std::vector<std::string_view> split_words(std::string_view text);

// The shortest edit script in path order (deletions first where words are replaced), found in
// space linear in the input. When it would need more than kMaxEdits edits, the script keeps the
// common start and end and deletes, then inserts, everything between.
std::vector<Edit> myers(std::span<const std::string_view> old_words,
                        std::span<const std::string_view> new_words);

// As above, asking `keep_going` now and then while it searches: nothing once it answers false.
std::optional<std::vector<Edit>> myers(std::span<const std::string_view> old_words,
                                       std::span<const std::string_view> new_words,
                                       const std::function<bool()>& keep_going);

// The script grouped into runs: consecutive edits of one direction on one page.
Comparison group(std::span<const Word> old_words, std::span<const Word> new_words,
                 std::span<const Edit> script);

std::expected<Comparison, Error> compare(const document::Document& old_doc,
                                         const document::Document& new_doc);

// (pages read, pages of both documents) → whether to go on.
using Progress = std::function<bool(std::size_t, std::size_t)>;

// As above, telling `progress` of each page read and asking it again now and then while the
// words are matched: nothing once it answers false. An empty `progress` never stops.
std::expected<std::optional<Comparison>, Error> compare(const document::Document& old_doc,
                                                        const document::Document& new_doc,
                                                        const Progress& progress);

}  // namespace quorsel_core::compare
