#pragma once
// Floating annotation editors: the pop-up note window with its replies and review status, the
// in-place free-text editor, the context menu and the properties dialog.
// Replies and statuses are hidden Text annotations (F 30) pointing at the commented
// annotation through IRT, as PDF review workflows store them. UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::editors {

// Draws the floating annotation editors of this frame and carries out what the user chose in
// them. The note window shows only while the tab it was opened on is active; a note whose tab
// has closed is dropped.
void show(app::QuorselApp& app);

// Adds one reply by the preference author to `target` on the active tab as one undoable step;
// its Rect is a 20-point square at the top-left corner of the commented annotation found on
// `page` ([0 -20 20 0] when it is not there). Nothing without an active tab; a failure leaves
// its text in tool_state.message, a refusal of the permission in tool_state.status.
void add_reply(app::QuorselApp& app, quorsel_core::obj::ObjRef target, std::size_t page,
               std::string_view text);

// Adds one review status annotation ("None" when `status` is empty) on the first page that
// lists `target`. Nothing without an active tab or when no page lists it.
void set_review_status(app::QuorselApp& app, quorsel_core::obj::ObjRef target,
                       std::optional<std::string> status);

// What the user did in the note window in one frame.
struct NoteActions {
  bool closed = false;  // the window's close button
  bool save = false;    // the comment field lost focus or Post was pressed with a changed text
  std::optional<std::string> reply;   // Post with a reply that is not only white space
  std::optional<std::string> status;  // chosen in Set Status
};

// Carries out the note window's actions on the tab the editor was opened on, in order: save
// the text (also on close when it changed), add the reply, set the status (each reopening the
// editor), close. A failed save keeps the editor open with its text, even when it was being
// closed; closing it again discards the text.
void note_steps(app::QuorselApp& app, const NoteActions& did);

// The note window's fill as premultiplied red, green, blue, alpha: (255, 250, 205) scaled by
// the opacity, alpha 255 x opacity rounded and limited to 255.
std::array<std::uint8_t, 4> note_fill(float popup_opacity);

}  // namespace tirven::editors
