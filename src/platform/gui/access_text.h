#pragma once
// Character offsets and reading units over the UTF-8 text a reader asks for by character
// (the desktop's accessibility service counts characters, not bytes). Invalid bytes count as
// one character each, so any text and any offset a reader sends give an answer.

#include <cstddef>
#include <string_view>
#include <utility>

namespace tirven::platform::gui::access {

std::size_t char_count(std::string_view text);
// The byte where character `chars` starts; the text's size from its end on.
std::size_t byte_at(std::string_view text, std::size_t chars);
// Characters [start, end); an end below 0 or past the text means its end, a start below 0 its
// start.
std::string_view char_range(std::string_view text, long start, long end);
// The character at `offset`; 0 outside the text or for an invalid byte.
char32_t char_at(std::string_view text, long offset);

enum class Unit { Char, Word, Sentence, Line, Paragraph };
// The unit holding character `offset` as [first, last) in characters: a word with the white
// space after it, a sentence up to the next one's start, a line with its line feed, a
// paragraph up to the next one. An offset at or past the end gives the last unit; an empty
// text gives {0, 0}.
std::pair<std::size_t, std::size_t> unit_at(std::string_view text, long offset, Unit unit);

}  // namespace tirven::platform::gui::access
