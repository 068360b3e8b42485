#pragma once
// The one form every search compares text in (find, Search & Highlight, Search & Replace,
// Search & Redact, folder search, the full-text index): the query and the text go through the
// same folding, and each folded character remembers the character it came from, so that a hit
// maps back to exactly the characters (and glyphs) it matched.
//
// Characters are decomposed (canonically; with compatibility mappings and full case folding
// when case is ignored), marks in canonical order; default-ignorable characters (soft hyphen,
// joiners, variation selectors) fold to nothing. Ignoring marks drops every combining mark after
// decomposition, in every script, and reads the Latin letters with a stroke (ø, ł, đ, ħ, ŧ)
// as their base letters.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/text.h"

namespace quorsel_core::text {

struct FoldOptions {
  bool case_sensitive = false;
  bool ignore_marks = false;
  // A hyphen that ends a line between two letters, with the line break after it: left as drawn
  // (the break reads as a space), dropped with the break so the word reads whole, or kept with
  // the break dropped (for a query that has a hyphen of its own).
  enum class LineHyphens : std::uint8_t { AsDrawn, Join, JoinKeepingHyphen };
  LineHyphens line_hyphens = LineHyphens::AsDrawn;
  // Each run of white space reads as one space; else each white space character is one.
  bool collapse_white_space = true;
};

// Folded text: chars[k] came from the source character from[k]. White space reads as U+0020.
struct Folded {
  std::u32string chars;
  std::vector<std::uint32_t> from;
};

// Appends the folded form of one character (white space is not collapsed here).
void fold_char(char32_t c, bool case_sensitive, bool ignore_marks, std::u32string& out);

Folded fold(std::span<const char32_t> chars, const FoldOptions& options);
Folded fold(std::span<const TextChar> chars, const FoldOptions& options);
// The query trimmed and folded; its line hyphens are left as typed.
std::u32string fold_query(std::string_view query, const FoldOptions& options);

// Where `needle` (folded the same way) occurs in `hay`, in order, not overlapping, as ranges of
// the source characters. A hit begins and ends where a source character's folded form does and
// is never followed by a combining mark it leaves out (so "e" does not find "é" while marks
// count). Whole words: a needle that begins (ends) with a letter or digit is not preceded
// (followed) by one.
std::vector<Range> match(const Folded& hay, std::u32string_view needle, bool whole_words);

// The line hyphen handling a query calls for: joined words, keeping the hyphen when the query
// has one.
FoldOptions::LineHyphens line_hyphens_for(std::string_view query) noexcept;

// True for the hyphens a line may end with (-, soft hyphen, U+2010, U+2011).
bool is_line_hyphen(char32_t c) noexcept;

}  // namespace quorsel_core::text
