#pragma once
// Strips above shared documents.

#include "app/shell/window_ui.h"

namespace tirven::share_ui::cloud {

// Draws the strip above a document opened from a WebDAV server at the top of `area`; no
// document comes from a server yet, so it draws nothing.
void bar(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::share_ui::cloud

namespace tirven::share_ui::review {

// Draws the strip above a review document at the top of `area`; no review exists yet.
void bar(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::share_ui::review
