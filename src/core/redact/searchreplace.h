#pragma once
// Finding and replacing words in the text that a page's content streams show. Search works on
// the editable view of the page (contentedit::scan), so a match is tied to the runs and glyphs
// that draw it; replacing rewrites those show operations in place: the run's own font when it
// can show the new text, else an installed font embedded as a subset; the rest of the line
// moves by the change of width, and a paragraph that would overflow its box is set again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/contentedit/model.h"
#include "core/contentedit/runtext.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/redact_metrics.h"
#include "core/write/edit.h"

namespace quorsel_core::searchreplace {

using contentedit::Point;

// The searchable text of one block: lines joined, with spaces where the layout shows a gap.
struct Seq {
  std::vector<char32_t> chars;
  // Per character: (run index into PageContent::runs, glyph index in that run); none for
  // layout spaces and characters without a glyph of their own.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> glyphs;
};

struct Occurrence {
  std::string text;    // UTF-8, as it stands (not folded)
  std::string before;  // up to 30 characters before
  std::string after;   // up to 30 characters after
  std::size_t page = 0;
  // The page's own blocks come first, then those of each form XObject it draws (scan_parts).
  std::size_t block = 0;
  std::size_t start = 0, end = 0;  // [start, end) in the block's Seq
  std::optional<obj::ObjRef> form;  // the form XObject that draws it, when one does
  std::array<double, 4> rect{};    // x0, y0, x1, y1 in page space
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// (position in the page list, length of the list) before each page; false stops the search.
using Progress = std::function<bool(std::size_t, std::size_t)>;

Seq block_seq(const contentedit::PageContent& content, std::size_t block);
// Corners of the glyph's box in page space: from 0.22 of the size below the baseline to 0.8
// above, along the run's direction: bottom start, bottom end, top start, top end.
std::array<Point, 4> glyph_corners(const contentedit::TextRun& run, std::size_t glyph);

// The occurrences on one page (its own content, then the forms it draws), by block and then
// by position; the scan's error.
std::expected<std::vector<Occurrence>, Error> find_on_page(const document::Document& doc, std::size_t page,
                                                           std::string_view query, bool case_sensitive,
                                                           bool whole_words);
// How often the query shows on the page in text that find_on_page does not see and replace
// does not change (forms drawn inside forms, text the editing view cannot tie to glyphs):
// matches in the page's extracted text where no occurrence stands. 0 for a page that draws no
// form.
std::expected<std::size_t, Error> count_in_forms(const document::Document& doc, std::size_t page,
                                                 std::string_view query, bool case_sensitive, bool whole_words);

// The pages in the order given; stops early (keeping what was found) when `progress` says so.
// The first page that cannot be read ends the search with its error. With `in_forms`, adds
// count_in_forms of each page searched to it.
std::expected<std::vector<Occurrence>, Error> find(const document::Document& doc, std::span<const std::size_t> pages,
                                                   std::string_view query, bool case_sensitive, bool whole_words,
                                                   const Progress& progress = {}, std::size_t* in_forms = nullptr);

struct ReplaceReport {
  std::vector<std::string> notes;    // substituted fonts, reflowed paragraphs
  std::vector<std::string> skipped;  // what was not replaced, and why
  std::uint64_t replaced = 0;
  std::uint64_t reflowed = 0;
};

// One change inside one run: glyphs [from, to) give way to `text` (empty: only removed).
struct RunEdit {
  std::string text;
  std::size_t from = 0, to = 0;
};

// What an edit puts in place of its glyphs: TJ elements, in the run's font or in the
// substitute font under `font`.
struct Insert {
  std::optional<std::string> font;
  obj::Array items;
};

// Text-space advance of the codes in `bytes` shown by `run` (contentedit/runtext.h).
using contentedit::encode_in_run;

inline constexpr std::string_view kMultiLineReplacement =
    "the replacement has a line break; replacement text must be one line";

// Replaces the occurrences (found on the document the edit holds) with one line of text. An
// occurrence inside a form XObject is replaced in a copy of the form that the page then draws,
// so other pages drawing the form keep it. The changes go into the edit; applying it is the
// caller's. Unsupported kMultiLineReplacement for a line feed (nothing changed); a page that
// cannot be read or written ends the call with its error, and the edit must then be discarded.
std::expected<ReplaceReport, Error> replace(edit::Edit& edit, std::span<const Occurrence> occurrences,
                                            std::string_view text);
// The same for the occurrences of one page, whose view `content` is.
std::expected<void, Error> replace_on_page(edit::Edit& edit, const contentedit::PageContent& content,
                                           std::span<const Occurrence> occurrences, std::string_view text,
                                           ReplaceReport& report);

}  // namespace quorsel_core::searchreplace
