#pragma once
// Extra OS windows around the main window's frame. No tab can be detached into an extra
// window yet, so the application holds none and these steps have nothing to do. UI thread only.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::windows {

// Records the main window's outer rectangle for the frame.
void before_frame(app::QuorselApp& app);
// Moves the tabs of every extra window back into the main window.
void merge_all(app::QuorselApp& app);
// Moves tabs marked for detaching into new windows.
void settle(app::QuorselApp& app);
// Carries out the queued window operations and drops windows left without tabs.
void apply_ops(app::QuorselApp& app);

}  // namespace tirven::windows
