#pragma once
// Structure-editing dialogs.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::navedit_ui {

// Draws the link properties dialog when it is open; nothing opens it yet.
void link_dialog(app::QuorselApp& app);

}  // namespace tirven::navedit_ui
