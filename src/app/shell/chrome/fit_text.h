#pragma once
// Text in a width: what does not fit ends in an ellipsis ("…"), never in half a glyph, and the
// whole text shows as hover text and stays the accessible node's name, so that a screen reader
// reads all of it and a row is found by its whole title. Texts meant to be read whole (notes,
// hints) wrap instead.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct ImFont;

namespace tirven::chrome::fit {

inline constexpr std::string_view kEllipsis = "\u2026";

// The width of a piece of text, in points.
using Measure = std::function<float(std::string_view)>;

// How much of a text shows from its start.
struct Prefix {
  std::size_t bytes = 0;  // the shown start of the text, whole characters
  bool cut = false;       // an ellipsis follows it
  friend bool operator==(const Prefix&, const Prefix&) = default;
};

// The whole text when it fits in `width`; otherwise the longest start of it that ends on a
// character boundary (never inside a UTF-8 sequence, nor before a combining mark) and fits
// together with the ellipsis, white space before the ellipsis left out. Possibly empty.
Prefix prefix(std::string_view text, float width, const Measure& measure);

// A stretch of a text around a match in it.
struct Span {
  std::size_t from = 0, to = 0;  // bytes of the text shown
  bool left = false;             // an ellipsis before it
  bool right = false;            // and one after it
  friend bool operator==(const Span&, const Span&) = default;
};

// The part of `text` to show in `width` so that the match [match_from, match_to) shows: the
// whole text when it fits; otherwise from the start of the word holding the match, or of an
// earlier word while the match stays in the first half of the room (or the room is left over
// on the right), with an ellipsis before it when it does not start at the beginning, running on
// as far as fits, with an ellipsis after it when the text goes on. A match wider than the room
// shows from its own start, as much of it as fits.
Span around(std::string_view text, std::size_t match_from, std::size_t match_to, float width,
            const Measure& measure);

// The texts those choices show.
std::string shown(std::string_view text, const Prefix& p);
std::string shown(std::string_view text, const Span& s);

// ---- in the window (UI thread) ----

// A text fitted for a widget's label.
struct Fitted {
  std::string shown;
  std::string whole;
  bool cut = false;
};

// `text` fitted to `width` points in `font` at `size` (the current font and size when null).
Fitted fit(std::string_view text, float width, ImFont* font = nullptr, float size = 0);
// The same, keeping the match [match_from, match_to) of `text` in view.
Fitted fit_around(std::string_view text, std::size_t match_from, std::size_t match_to, float width);

// After the widget that shows `f.shown` was drawn: when the text was cut, its whole text
// is the widget's accessible name (a combo box's value) and its hover text.
void explain(const Fitted& f);

// A line of text in `width` points (the rest of the line when 0 or less), ended by an
// ellipsis when it does not fit, as above.
void text(std::string_view text, float width = 0);
void text_disabled(std::string_view text, float width = 0);

// A note in the disabled colour that wraps at the right edge of the content region.
void note(std::string_view text);

// The width for a field followed on its row by a button labelled `button` ("##" and what
// follows not shown): `wanted`, or less so that the button fits beside it in what is left of the
// row, but never less than eight characters (the button then belongs on the next row).
float field_beside(std::string_view button, float wanted);

}  // namespace tirven::chrome::fit
