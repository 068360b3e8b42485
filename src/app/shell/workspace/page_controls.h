#pragma once
// The workspace layout's floating page controls at the bottom centre of the document area:
// previous and next page with the page box, zoom out, the zoom box and zoom in, fit width,
// fit page and two pages side by side. It keeps no state. UI thread only.

#include <optional>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/document/settings/settings.h"
#include "app/view/page_view/geom.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::workspace {

// Whether the bar shows over a document area: a real area at least 160 points high, a
// document, and not its portfolio view.
bool page_controls_shown(const geom::Rect& area, bool has_document, bool portfolio);

// The three toggles' states and what "Two pages side by side" runs.
struct PageToggles {
  bool fit_width = false;
  bool fit_page = false;
  bool two_pages = false;
  commands::Cmd two_pages_cmd;  // SingleContinuous when on, TwoContinuous otherwise
};
PageToggles page_toggles(prefs::ZoomMode zoom_mode, prefs::PageLayout layout);

// Every glyph the bar draws, for the font check.
std::vector<char32_t> page_control_glyphs();

// Draws the bar over the recorded document area, or nothing.
void page_controls(app::QuorselApp& app);

}  // namespace tirven::workspace
