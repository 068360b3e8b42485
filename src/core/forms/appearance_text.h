#pragma once
// Normal appearances of text, combo box and list box widgets, and the pieces every widget
// appearance shares: the widget's look, its frame, the font choice and its resources, and the
// Form XObject that honours /MK /R. Appearances are plain values; storing them is the caller's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/obj.h"
#include "core/text/metrics.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::unifont {
class LineFont;
}

namespace quorsel_core::forms {

struct Field;

// The drawing look of one widget (/MK and /BS).
struct Look {
  std::string style = "S";                   // /BS /S
  std::optional<std::vector<double>> background;    // /MK /BG
  std::optional<std::vector<double>> border_color;  // /MK /BC
  double border_width = 0;                   // 1 with a border colour, /BS /W overrides
  std::optional<std::string> caption;        // /MK /CA, decoded
};

// The form's box for a widget rectangle [x0 y0 x1 y1]: width and height, swapped when the
// rotation is 90 or 270.
std::pair<double, double> form_size(const std::array<double, 4>& rect, std::int64_t rotation);

// Ascent and descent (negative) of the line font in em, for vertical placement: fixed values
// for the standard fonts, the face's own for an embedded font.
std::pair<double, double> line_extent(const unifont::LineFont& font);

// The text a widget shows: `text` when given, else the field's value (a combo box's display
// text for its export value); one "*" per character for password fields.
std::string display_text(const Field& field, const std::optional<std::string>& text);

Look look(const document::Document& doc, const obj::Dict& widget);

// Appends the background and the border (styles S, D, U, B, I) for a w × h form.
void draw_frame(std::string& content, const Look& look, double w, double h);

// The standard font the text is measured with and the /DR /Font entry under `name` as stored
// (a reference stays a reference). A Type0 or Type3 entry is not returned: text is written as
// WinAnsi bytes, which would select the wrong glyphs in such a font.
std::pair<metrics::StdFont, std::optional<obj::Object>> layout_font(
    const std::optional<obj::Dict>& acroform, const document::Document& doc, std::string_view name);

// { /Font { /name entry } }, with a new Type1 WinAnsi font of the standard font when no entry
// was found.
obj::Dict font_resources(std::string_view name, const std::optional<obj::Object>& entry,
                         metrics::StdFont font);

// The Form XObject: BBox [0 0 w h], /Matrix for rotations 90, 180 and 270, Flate content.
obj::Stream form_stream(std::string_view content, obj::Dict resources, std::int64_t rotation,
                        double w, double h);

// The normal appearance of one widget of a Text, Combo or List field showing `text` (a list
// box draws its options instead; a barcode field its symbol). Never fails. Text beyond
// Latin-1 embeds an installed font under QrsU (loads fonts).
obj::Stream text_appearance(const document::Document& doc, const Field& field,
                            const obj::Dict& widget, const std::array<double, 4>& rect,
                            std::string_view text, std::int64_t rotation);
// The same with the AcroForm dictionary already read (nothing when the document has none), for
// callers drawing many widgets: reading it for each would copy its whole /Fields every time.
obj::Stream text_appearance(const document::Document& doc, const std::optional<obj::Dict>& acroform,
                            const Field& field, const obj::Dict& widget, const std::array<double, 4>& rect,
                            std::string_view text, std::int64_t rotation);

}  // namespace quorsel_core::forms
