#pragma once
// Text as the interface draws it: the toolkit lays out one glyph per code point from left to
// right, so a line holding right-to-left letters is put in visual order, and Arabic letters
// take their joined (presentation) forms, before it is drawn. Any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::style {

// Whether the UTF-8 text holds a right-to-left letter or mark (Hebrew, Arabic and the scripts
// between them and their presentation forms, or an explicit right-to-left control); a cheap
// byte scan.
bool has_right_to_left(std::string_view text);

// Each line of the text (split at '\n', which is kept) in visual order, its direction taken
// from its first strong character, with Arabic joined into presentation forms and the bidi
// controls and ligature fillers dropped; none when the text has no right-to-left character.
std::optional<std::string> visual_text(std::string_view text);

// For each character of a line (of code points), what the visual order draws for it: its
// joined form, or 0 when nothing (a bidi control, the second half of a ligature). The line's
// width is that of these characters.
std::vector<char32_t> drawn_forms(const std::vector<char32_t>& line);

// Where a text field's caret stands on a line drawn in visual order, from the line's left
// edge: the caret before logical character `index` (counted in characters) goes at the edge
// of the character before it in reading order (its left edge when that is right-to-left).
// `advance` gives a drawn character's width.
float visual_caret_x(std::string_view line, std::size_t index, const std::function<float(char32_t)>& advance);

// The stretches of a line drawn in visual order that its logical characters [from, to) cover,
// from the line's left edge, left to right, touching ones joined: a selection that crosses a
// change of direction lies in several pieces.
struct Stretch {
  float left = 0, right = 0;
  friend bool operator==(const Stretch&, const Stretch&) = default;
};
std::vector<Stretch> visual_stretches(std::string_view line, std::size_t from, std::size_t to,
                                      const std::function<float(char32_t)>& advance);

}  // namespace tirven::style
