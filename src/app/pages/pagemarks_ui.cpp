#include "app/pages/pagemarks_ui.h"

namespace tirven::pagemarks_ui {

void dialogs(app::QuorselApp&) {}

}  // namespace tirven::pagemarks_ui
