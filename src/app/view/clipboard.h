#pragma once
// The desktop clipboard, and the Snapshot tool's copy of a page area as a picture.

#include <expected>
#include <string>

#include "app/shell/ui_services.h"
#include "app/view/geom.h"
#include "core/document/document.h"

namespace tirven::app {
// The system clipboard: text through the GUI toolkit, pictures through xclip (X11) or wl-copy
// (Wayland) as PNG, started with an argument vector, never a shell. UI thread: set_image
// waits (at most 5 s) until the program has taken the picture; its server stays behind.
Clipboard& system_clipboard();
}  // namespace tirven::app

namespace tirven::clipboard {

// Renders the page under the screen rectangle again at twice the view's scale (at most 8),
// crops the area, turns it as the view is turned and puts it on the clipboard.
std::expected<void, std::string> copy_snapshot(app::Clipboard& clipboard,
                                               const quorsel_core::document::Document& doc,
                                               const geom::PageXf& xf, const geom::Rect& screen);

}  // namespace tirven::clipboard
