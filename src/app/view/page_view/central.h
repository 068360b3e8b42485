#pragma once
// The central panel of a window: the start page without a document, otherwise the document
// area, its accessibility node, and the carrying-out of the view's events. UI thread only.

namespace tirven::app {

class QuorselApp;
struct Rect;

// Draws into the current ImGui window, which covers `area` without padding. `workspace` is
// the workspace layout in use; `chrome` is false in full screen and read mode.
void central_area(QuorselApp& app, bool workspace, bool chrome, Rect area);

}  // namespace tirven::app
