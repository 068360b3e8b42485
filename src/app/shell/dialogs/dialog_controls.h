#pragma once
// Small controls drawn inside the general dialogs' bodies. They keep no state: each reads and
// changes only what it is given, and none writes the preferences file (the window drawing
// them saves when it closes). UI thread only, inside an ImGui window.

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/document/settings/settings.h"

namespace tirven::dialogs {

// A text in bold at body size, or the body face where there is no bold.
void strong(std::string_view text);

// Before the window `name` is begun: when it stood partly below or right of the main window's
// work area in the last frame (opened on a larger window, or the main window shrank since), it
// is moved back inside, and made smaller only where it is larger than the area, so that its
// button row stays in view.
void keep_in_view(const char* name);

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
// content)". `label_width` is the window's label column for the colours' form (0 fits its own).
void accessibility_controls(prefs::Prefs& prefs, float label_width = 0);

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

// A form of labelled fields: one label column as wide as its widest label, every field starting
// at one x after it, and each label on its field's text line (aligned to the frame padding, not
// to the top of the row). Rows go between begin_form and end_form (only when it returned true).
// `label_width` sets the label column (label_column of the window's labels) so that forms split
// by headings line up too; 0 fits the column to this form's labels.
bool begin_form(const char* id, float label_width = 0);
void end_form();
// The width of the widest of these labels in the current font.
float label_column(std::initializer_list<std::string_view> labels);
// The next row: its label, then the cell of its field. The label is a text of its own that
// names the next control drawn (a field named after it is what looking the label up finds, so
// clicking the label lands in the field).
void form_row(std::string_view label);
// A label followed on its line by a framed control (a field, combo box, button): the label is set
// on the control's text line and names it, as form_row's does. The caller puts the control after
// it with ImGui::SameLine().
void label_for_field(std::string_view label);
// A prompt set above the field drawn next, at its x: a question, or the caption of a multi-line
// box that takes the form's whole width. It names the field as a row's label does.
void prompt_above(std::string_view prompt);

// The width of a one-line field that shows about eight characters, or `at_least` when wider.
float field_width(float at_least = 0);

}  // namespace tirven::dialogs
