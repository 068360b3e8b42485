#pragma once
// Prepare Form dialogs.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::prepare_ui {

// Draws the Prepare Form dialogs; form preparation cannot be started yet.
void dialogs(app::QuorselApp& app);

}  // namespace tirven::prepare_ui
