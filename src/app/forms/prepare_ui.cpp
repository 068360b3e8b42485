#include "app/forms/prepare_ui.h"

namespace tirven::prepare_ui {

void dialogs(app::QuorselApp&) {}

}  // namespace tirven::prepare_ui
