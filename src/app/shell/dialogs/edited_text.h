#pragma once

namespace tirven::dialogs {

// ImGui keeps its own copy of the text being edited: a window holding a password calls this
// when it closes or its password has been used, so that no copy stays there.
void wipe_edited_text();

}  // namespace tirven::dialogs
