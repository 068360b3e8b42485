#pragma once
// Where a range of page text lies, in the terms marks use, and the text that lies under the
// marks a document already has.

#include <cstddef>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"

namespace quorsel_core::redact {

// The rectangles (one per line run) of the characters [first, end) of `text`, the page's
// extracted text, in default user space, zero-area ones dropped. Empty for a page index not
// below the page count.
std::vector<obj::Rect> text_areas(const document::Document& doc, std::size_t page, const text::TextPage& text,
                                  std::size_t first, std::size_t end);

// Whether a drawn character lies under a rectangle (both in display space) beyond the margin
// in which readers' glyph boxes disagree: its advance without a sliver at either end, from the
// baseline to a little under the x-height (a letter standing on a mark's edge keeps its ink
// outside, and its place); rotated text by its box less a third of the em each side. Inserted
// characters never do.
bool char_under(const text::TextChar& c, const text::Box& rect);

// Which characters of `text`, page `page`'s extracted text, lie under the rectangles (default
// user space) as the redactor decides it: a character whose glyph the interpreter draws with
// an inked outline by that outline (outline_under), any other by its box (char_under). One
// entry per character.
std::vector<bool> chars_under(const document::Document& doc, std::size_t page, const text::TextPage& text,
                              const std::vector<obj::Rect>& rects);

// What the marks of a document cover, kept for checking a copy once they are applied.
struct UnderMarks {
  struct Area {
    std::size_t page = 0;
    obj::Rect rect;  // default user space
  };
  struct Sequence {
    std::size_t page = 0;
    std::string text;  // its words with one space between them
  };
  std::vector<Area> areas;
  // The words of the marks' overlay texts, which the copy draws in the areas.
  std::vector<std::string> overlay_words;
  // The text under each mark cut into sentences (at words ending in . ! or ?), those of at
  // least three words, each once.
  std::vector<Sequence> sequences;
  // The words under each mark with one space between them, each once, those long enough to
  // name something (see under_marks): found, white space aside, in the copy's page text read
  // without its breaks, the marks missed an occurrence, however that page's lines were built.
  std::vector<Sequence> phrases;
};

// The areas, overlay words, sentences and phrases under the marks of every page; pages whose
// text does not extract give their areas only. A phrase has at least six letters, digits or
// combining marks, a character of a script written without spaces between words (Han, kana,
// Hangul, Thai and its neighbours) counting three. Never fails.
UnderMarks under_marks(const document::Document& doc);

// The lines of text under the marks of every page, white space collapsed, each once, in the
// order first found; lines with fewer than two letters or digits are left out, as are pages
// whose text does not extract. Never fails.
std::vector<std::string> text_under_marks(const document::Document& doc);

}  // namespace quorsel_core::redact
