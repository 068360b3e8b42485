#pragma once
// Page-mark dialogs.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::pagemarks_ui {

// Draws the open page-mark dialog (header and footer, watermark, background, Bates numbering);
// none can be opened yet.
void dialogs(app::QuorselApp& app);

}  // namespace tirven::pagemarks_ui
