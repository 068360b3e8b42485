#include "app/commands/open_params.h"
#include "app/core/app.h"

namespace tirven::app {

// Only the page is applied so far.
void QuorselApp::apply_open_params(const open_params::OpenParams& params) {
  if (!active_tab() || !params.page) return;
  go_to(*params.page);
}

}  // namespace tirven::app
