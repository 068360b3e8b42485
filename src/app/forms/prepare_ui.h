#pragma once
// Prepare Form dialogs, and the handle rule shared by the page canvases that resize boxes.

#include <cstdint>

#include "app/view/geom.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::prepare_ui {

// Draws the Prepare Form dialogs; form preparation cannot be started yet.
void dialogs(app::QuorselApp& app);

// `rect` with the edges that handle `handle` touches moved by `offset`, normalised. Handles go
// clockwise from the top-left corner: 0 left and top, 1 top, 2 right and top, 3 right, 4 right
// and bottom, 5 bottom, 6 left and bottom, 7 left. Any other number leaves the rectangle as it is.
geom::Rect resized(const geom::Rect& rect, std::uint8_t handle, geom::Vec2 offset);

}  // namespace tirven::prepare_ui
