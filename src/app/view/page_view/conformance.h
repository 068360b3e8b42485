#pragma once
// Standards notices.

#include "app/shell/window/window_ui.h"

namespace tirven::conformance {

// Draws the PDF/A notice bar at the top of `area` and takes its room; draws nothing while no
// document's conformance claim is read.
void pdfa_bar(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::conformance
