#pragma once
// The annotation context menu: the note, a reply, the embedded file, the review status,
// deletion and the properties of the annotation a secondary click picked. UI thread only.

#include "app/comment/tools/tools.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::editors {

// Why a locked annotation stays; shown in the status line.
inline constexpr const char* kLockedNotDeleted = "This annotation is locked. Unlock it in its Properties to delete it.";

// Removes the annotation with its pop-up and every reply to it as one undoable step and
// clears the tab's annotation selection. A locked annotation (flag 128) is refused with
// kLockedNotDeleted in state.status; one that no page lists fails with "annotation not
// found". True when the annotation was removed.
bool delete_annotation(tab::Tab& tab, tools::ToolState& state, quorsel_core::obj::ObjRef target);

// Draws the menu while tool_state.context_target is set, at the pointer position of the frame
// it opened in, and carries out the chosen entry. It closes on a choice, on a press outside it,
// on Escape, and when its tab is no longer the active one.
void context_menu(app::QuorselApp& app);

}  // namespace tirven::editors
