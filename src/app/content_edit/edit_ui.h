#pragma once
// Content-editing windows.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::edit_ui {

// Draws the paragraph editor window; content editing cannot be started yet.
void editor(app::QuorselApp& app);

}  // namespace tirven::edit_ui
