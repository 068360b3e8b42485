#pragma once
// Feature modules' per-frame windows.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::ext {

// Draws every feature module's windows and dialogs for this frame. No feature module registers
// windows yet, so it draws nothing.
void frame(app::QuorselApp& app);

}  // namespace tirven::ext
