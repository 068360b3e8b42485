#include "app/core/app.h"

namespace tirven::app {

// Addresses are not followed yet.
void QuorselApp::open_uri(std::string_view) { set_status("Opening addresses is not available yet."); }

}  // namespace tirven::app
