#pragma once
// Small controls drawn inside the general dialogs' bodies. They keep no state: each reads and
// changes only what it is given, and none writes the preferences file (the window drawing
// them saves when it closes). UI thread only, inside an ImGui window.

#include <array>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/document/settings/settings.h"

namespace tirven::dialogs {

// A text in bold at body size, or the body face where there is no bold.
void strong(std::string_view text);

// Puts the next item, `width` wide, beside the last one when it fits in what is left of the
// window (or table cell), else on a line of its own: a narrow window wraps a row of controls
// instead of cutting them off.
void beside_if_fits(float width);
// One button of a set of which exactly one is chosen: drawn as a button, the chosen one
// filled with the ticked-box colour, and recorded for assistive tools as a toggle button that is
// selected while chosen. True when pressed (also on the chosen one). A size of 0 on an axis fits
// the label. Tab rows, tool lists and toggles use it, so that none of them reads as plain text.
bool choice_button(const char* label, bool chosen, ImVec2 size = {0, 0});

// The widths items of these labels take ("##" and what follows are not shown).
float button_width(const char* label);
float marked_width(const char* label);  // a check box or radio button

// A colour button with its picker, named `name` for assistive tools; only red, green and
// blue are taken from it, and only a change by the user writes them back.
void colour_button(const char* id, const char* name, prefs::Rgb& color);

// The document colour controls: "Replace Document Colors" (ticking sets the yellow-on-black
// scheme, unticking sets Document), then, enabled only while it is ticked, the five schemes,
// the two custom colours and "Only change the color of black text or line art (keep colored
// content)".
void accessibility_controls(prefs::Prefs& prefs);

// One row of a two-column table the caller has begun: the key in the strong style, then the
// value.
void kv(std::string_view key, std::string_view value);

// The collapsible "XMP metadata" section, closed at first, holding the packet in monospace in
// a scroll area at most 240 points high. Draws nothing without a packet.
void xmp_section(const std::string* packet);

// The real-world units of the measuring scale, in the order offered.
inline constexpr std::array<std::string_view, 9> kMeasureUnits{"in", "ft", "yd", "mi", "mm",
                                                               "cm", "m",  "km", "pt"};

// The unit entries inside an open drop-down: each is selected while `units` equals it, and
// choosing one sets `units`. A value not in the list selects nothing.
void unit_list(std::string& units);

}  // namespace tirven::dialogs
