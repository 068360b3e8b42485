#pragma once
// Workspace layout bars.

#include "app/shell/window_ui.h"

namespace tirven::workspace {

// The workspace layout's bars, each taking its edge of `area`. They draw nothing yet, so the
// room stays with the panels drawn after them.
void top_bar(app::QuorselApp& app, app::Rect& area);
void mode_bar(app::QuorselApp& app, app::Rect& area);
void tool_row(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::workspace
