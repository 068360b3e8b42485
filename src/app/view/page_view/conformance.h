#pragma once
// Standards notices.

#include <optional>
#include <string>
#include <string_view>

#include "app/shell/window/window_ui.h"

namespace tirven::conformance {

// The PDF/A part and conformance level an XMP packet claims, as the standard names them
// ("PDF/A-2b"); nothing without a part number from 1 to 4.
std::optional<std::string> pdfa_claim(std::string_view xmp);

// Draws the PDF/A notice bar at the top of `area` and takes its room while the active tab's
// document claims PDF/A conformance, until the user dismisses it for that tab.
void pdfa_bar(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::conformance
