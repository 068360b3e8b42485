#pragma once
// Page 1 of a file named at start-up, as its check drew it: shown where the tab will show the
// page while the check finishes, then handed to the tab as its page's first texture, so that
// the page neither jumps nor blinks when the tab takes over. UI thread only.

#include "app/shell/window/window_ui.h"

namespace tirven::tab {
class Tab;
}

namespace tirven::app {
class QuorselApp;
}

namespace tirven::first_picture {

// Whether this frame shows the picture (no tab yet, the one file being opened drawn by its
// check, a view it can stand for). The window then lays out the bars and side pane a tab
// has, and the document's page mode applies as its tab will apply it, so that the page shows
// where the tab will show it.
bool showing(app::QuorselApp& app);
// With the picture showing: draws it in `area` and gives true.
bool draw(app::QuorselApp& app, const app::Rect& area);
// The tab of that file has opened: the picture becomes page 1's texture until the tab's own
// drawing comes, when the tab shows page 1 at the start of its view; either way it is let go.
void adopt(app::QuorselApp& app, const tab::Tab& tab);

}  // namespace tirven::first_picture
