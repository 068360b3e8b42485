#pragma once
// Word Count's counting: pure functions over extracted text, and the background job that runs
// them over a page range of a shared document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "app/shell/commands/ext.h"
#include "core/document/document.h"

namespace tirven::ext {

// Words of one line: a kana or CJK ideograph is a word by itself; a run of letters and digits
// is one word, joined across ' ’ - _ while inside a word.
std::size_t count_words(std::string_view line);
// Adds one page's text to `counts`: a blank page only to `pages_without_text`, otherwise its
// non-blank lines, their characters and words. `pages` is not touched.
void add_page_text(std::string_view text, WordCounts& counts);
// Counts the pages (0-based, valid) of the document; a page whose text cannot be extracted
// counts as without text. Stops early, with partial counts, once `cancelled` says so.
WordCounts count_pages(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                       const std::function<bool()>& cancelled);

// The id of the count running for the open Word Count dialog; 0 when none.
struct WordCountRun {
  std::uint64_t job = 0;
};

}  // namespace tirven::ext
