#pragma once
// The annotation properties dialog: colour, fill, opacity, border thickness, author, subject
// and the Locked flag of one existing annotation, written as one undoable change on OK. The
// values being edited live in the toolkit's temporary memory, not in the application state.
// UI thread only.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/comment/tools/tools.h"
#include "core/annot/annot.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::editors::properties {

// The dialog's edit buffer.
struct Edit {
  std::string author;
  std::string subject;
  std::optional<tools::Rgb> fill;
  float opacity = 1.0f;
  float width = 1.0f;  // points
  bool locked = false;
  tools::Rgb color{0, 0, 0};
  friend bool operator==(const Edit&, const Edit&) = default;
};

// Bit 8 of the annotation flags: the annotation may not be moved, resized or deleted.
inline constexpr std::uint32_t kLocked = 128;

// A colour component in 0..1 as a byte: min(255, trunc(c x 255)), so 0.5 gives 127; below 0
// and not-a-number give 0.
std::uint8_t component_byte(float c);

// The buffer as the dialog opens: author and subject (the display type when there is none),
// the first three components of C (black when fewer or none) and IC (absent without IC, black
// when fewer), opacity and border width as read, and the Locked flag.
Edit from_annotation(const quorsel_core::annot::Annotation& a);

// Whether the dialog shows the "Fill color:" and "Thickness:" rows for the subtype.
bool shows_fill(std::string_view subtype);
bool shows_thickness(std::string_view subtype);

// The edit step: C, IC (set or removed), CA, the border width into BS (an existing BS, also
// one reached through a reference, is copied inline; a missing one is made only for the kinds
// whose border is drawn), T, Subj, F with the Locked bit (from 4 when F is missing), M; then
// a new appearance. Malformed "annotation not found" when the reference holds no dictionary.
std::expected<void, quorsel_core::Error> write(quorsel_core::edit::Edit& e, quorsel_core::obj::ObjRef target,
                                               const Edit& values);

// Writes the values through tools::commit as one undoable step; false when nothing changed
// (the reason is in state.message or state.status).
bool apply(tab::Tab& tab, tools::ToolState& state, quorsel_core::obj::ObjRef target, const Edit& values);

// Opens the dialog on `target` of the tab `tab_id`, dropping the buffer of a dialog open on
// another annotation. Needs a current toolkit context.
void open(tools::ToolState& state, quorsel_core::obj::ObjRef target, std::uint64_t tab_id);

// Draws the dialog while state.properties_target is set and its tab is active, and writes the
// values on OK. The dialog closes when its annotation is no longer on any page of the tab, or
// when the tab has closed.
void dialog(app::QuorselApp& app);

}  // namespace tirven::editors::properties
