#pragma once
// Floating annotation editors.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::editors {

// Draws the floating annotation editors of this frame; none can be opened yet.
void show(app::QuorselApp& app);

}  // namespace tirven::editors
