#pragma once
// Automatic bookmarks: headings found in page text (or given by the text-style analysis),
// titles cleaned, nested by level and merged with the existing bookmarks. Pure functions.

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/structure/navedit.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::docedit::bookmarks {

// One candidate bookmark.
struct Heading {
  std::string title;
  std::size_t level = 1;  // 1 is the top level
  std::size_t page = 0;   // zero-based
  double left = 0, top = 0;  // user space of the page

  friend bool operator==(const Heading&, const Heading&) = default;
};

struct SearchLevel {
  std::string text;
  std::size_t level = 1;
  bool match_case = false;
  bool whole_words = false;
};

enum class TitleCase { AsIs, Upper, Lower, Title, Sentence };

struct CleanOptions {
  bool no_consecutive_duplicates = false;
  bool strip_non_alnum = false;
  std::vector<std::string> stop_words;
  std::string prefix;
  std::string suffix;
  TitleCase case_ = TitleCase::AsIs;
};

enum class InsertMode { Replace, After, Before };

struct LevelStyle {
  std::optional<std::array<float, 3>> color;
  bool bold = false;
  bool italic = false;
};

// Called after each page with (pages done, pages in all).
using Progress = std::function<void(std::size_t, std::size_t)>;

// The lines of the listed pages that hold a rule's text, one heading per line, rule and
// page, sorted (sort_headings). Pages whose text cannot be extracted are skipped. Nothing
// once `cancel` is seen set (checked before each page). Extracts each page once.
std::optional<std::vector<Heading>> headings_from_search(const document::Document& doc,
                                                         std::span<const std::size_t> pages,
                                                         std::span<const SearchLevel> rules,
                                                         const std::atomic<bool>* cancel = nullptr,
                                                         const Progress& progress = {});

// Stable: by page, then higher on the page first, then from the left. Tops or lefts that are
// not numbers compare equal.
void sort_headings(std::vector<Heading>& headings);

// Cleaned titles; headings emptied or refused by the options are dropped.
std::vector<Heading> clean(std::vector<Heading> headings, const CleanOptions& options);

// Whole-text case changes; upper case may lengthen the text (ß becomes SS).
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// Each space-separated piece: first character upper case, the rest lower case.
std::string change_case(std::string_view text);

// The nesting depth of each heading: below the nearest earlier heading of a smaller level.
std::vector<std::size_t> depths(const std::vector<Heading>& headings);

// The headings as Bookmark trees leading to their places; styles[level - 1] gives the look.
std::vector<navedit::Bookmark> nest(const std::vector<Heading>& headings, std::span<const LevelStyle> styles);

std::vector<navedit::Bookmark> combine(std::vector<navedit::Bookmark> existing, std::vector<navedit::Bookmark> added,
                                       InsertMode mode);

}  // namespace quorsel_core::docedit::bookmarks
