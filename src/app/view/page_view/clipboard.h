#pragma once
// The desktop clipboard, and the Snapshot tool's copy of a page area as a picture.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>
#include <string>

#include "app/shell/window/ui_services.h"
#include "app/view/page_view/geom.h"
#include "core/document/document.h"

namespace tirven::app {
// The system clipboard: text through the GUI toolkit, pictures through xclip (X11) or
// wl-copy / wl-paste (Wayland) as PNG, started with an argument vector, never a shell. Without
// a window, text goes through the same programs. UI thread: set_image waits (at most 5 s)
// until the program has taken the picture, its server staying behind; image_png waits as long
// for the picture and answers none at once while the clipboard holds text this program put
// there (the program would wait for an answer from this very thread).
Clipboard& system_clipboard();
}  // namespace tirven::app

namespace tirven::clipboard {

// The program and arguments that print the clipboard's data of the MIME type (none: text):
// wl-paste on Wayland, else xclip on X11, found on PATH as an absolute path. None when no
// display is set or the program for it is not installed.
std::optional<std::vector<std::string>> paste_command(std::optional<std::string_view> mime);

// Renders the page under the screen rectangle again at twice the view's scale (at most 8),
// crops the area, turns it as the view is turned and puts it on the clipboard.
std::expected<void, std::string> copy_snapshot(app::Clipboard& clipboard,
                                               const quorsel_core::document::Document& doc,
                                               const geom::PageXf& xf, const geom::Rect& screen);

}  // namespace tirven::clipboard
