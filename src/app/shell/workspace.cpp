#include "app/shell/workspace.h"

namespace tirven::workspace {

void top_bar(app::QuorselApp&, app::Rect&) {}
void mode_bar(app::QuorselApp&, app::Rect&) {}
void tool_row(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::workspace
