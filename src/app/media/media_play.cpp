#include "app/core/app.h"

namespace tirven::app {

// Media is not played yet.
void QuorselApp::play_annotation_media(int, int) {
  if (!active_tab()) return;
  set_status("This media annotation has no playable content.");
}

}  // namespace tirven::app

namespace tirven::app {

void QuorselApp::perform_media(const quorsel_core::action::Action&) {
  if (!active_tab()) return;
  set_status("This rendition has no playable media.");
}

}  // namespace tirven::app
