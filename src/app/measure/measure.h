#pragma once
// Measuring tools' dialogs.

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::measure {

// Draws the Find a Location dialog when it has been asked for; nothing asks for it yet.
void find_location_dialog(app::QuorselApp& app);

}  // namespace tirven::measure
